// Variable writes of the boot path whose failure is reported as a status
// code with the write's details.
#include "InternalBm.h"

#include <Library/BaseMemoryLib.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

inline EFI_GUID gVariableErrorStatusDataGuid = {
    0xf6ee6dbb, 0xd67f, 0x4ea0, {0x8b, 0x96, 0x6a, 0x71, 0xb1, 0x9d, 0x84, 0xad}};

constexpr EFI_STATUS_CODE_VALUE kVariableWriteFailed = 0x03058002;

// Extended data of a failed write; the name and the data follow it.
struct VARIABLE_ERROR_STATUS_DATA {
  EFI_GUID VendorGuid;
  UINTN NameSize;
  UINTN DataSize;
  EFI_STATUS SetStatus;
  UINT32 Attributes;
};
// The name starts at this fixed offset, not at sizeof. With 8-byte UINTN the fields take 44 bytes
// and padding brings the struct to 48; where UINTN is narrower, the zeroed gap stays in front of
// the name.
constexpr UINTN kErrorHeaderSize = 48;
static_assert(sizeof(VARIABLE_ERROR_STATUS_DATA) <= kErrorHeaderSize, "VARIABLE_ERROR_STATUS_DATA layout");

}  // namespace

EFI_STATUS BmSetVariableAndReportStatusCodeOnError(CONST CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes,
                                                   UINTN DataSize, VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), Guid, Attributes, DataSize, Data);
  // EFI_ERROR tests only the high bit, so warnings return here too, unreported.
  if (!EFI_ERROR(Status) || !StatusCodeErrorEnabled()) {
    return Status;
  }
  // StrSize counts the terminator: "Boot0000" takes 18 bytes, so its data would start at offset 48
  // + 18 = 66.
  UINTN NameSize = StrSize(Name);
  Zel::PoolPtr<UINT8> Report(static_cast<UINT8 *>(AllocateZeroPool(kErrorHeaderSize + NameSize + DataSize)));
  if (!Report) {
    // Running out of memory loses only the report; the caller still gets SetVariable's own status.
    return Status;
  }
  VARIABLE_ERROR_STATUS_DATA Header;
  // Clears the padding too, because the whole struct is copied into the report.
  ZeroMem(&Header, sizeof(Header));
  CopyGuid(&Header.VendorGuid, Guid);
  Header.NameSize = NameSize;
  Header.DataSize = DataSize;
  Header.SetStatus = Status;
  Header.Attributes = Attributes;
  CopyMem(Report.Get(), &Header, sizeof(Header));
  CopyMem(Report.Get() + kErrorHeaderSize, Name, NameSize);
  // Deleting a variable passes no data, and Data may then be null.
  if (DataSize != 0) {
    CopyMem(Report.Get() + kErrorHeaderSize + NameSize, Data, DataSize);
  }
  ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kVariableWriteFailed, 0, NULL, &gVariableErrorStatusDataGuid,
                                   Report.Get(), kErrorHeaderSize + NameSize + DataSize);
  return Status;
}
