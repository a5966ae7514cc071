// Status codes through the status-code runtime protocol, filtered by the
// build's property mask.
#include <Library/ReportStatusCodeLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/StatusCode.h>

namespace {

// Found at the first report after the protocol appears; NULL until then.
EFI_STATUS_CODE_PROTOCOL *mReportStatusCodeLibStatusCodeProtocol = NULL;

// Fixed at build time: bit 0 lets progress codes through, bit 1 error codes and bit 2 debug codes.
// A mask of 0x06 refuses progress and reports the other two.
constexpr UINT8 kPropertyMask = PcdGet8(PcdReportStatusCodePropertyMask);
// Bytes for the whole stack record, header included: 512 less the 20-byte header leaves 492 for
// data.
constexpr UINTN kRecordBufferSize = 512;
// The record's Size field is 16 bits wide.
constexpr UINTN kMaxDataSize = 0xFFFF;

// Only the kind bits of Type are compared, so an error code with EFI_ERROR_MAJOR set still counts
// as an error. A kind outside these three, zero included, is refused whatever the mask says.
BOOLEAN KindEnabled(EFI_STATUS_CODE_TYPE Type) {
  switch (Type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE:
      return StatusCodeProgressEnabled();
    case EFI_ERROR_CODE:
      return StatusCodeErrorEnabled();
    case EFI_DEBUG_CODE:
      return StatusCodeDebugEnabled();
    default:
      return FALSE;
  }
}

}  // namespace

BOOLEAN EFIAPI StatusCodeProgressEnabled(VOID) {
  return (kPropertyMask & BIT0) != 0;
}

BOOLEAN EFIAPI StatusCodeErrorEnabled(VOID) {
  return (kPropertyMask & BIT1) != 0;
}

BOOLEAN EFIAPI StatusCodeDebugEnabled(VOID) {
  return (kPropertyMask & BIT2) != 0;
}

// A found protocol is kept and not looked up again, while a failed lookup leaves the pointer NULL
// and is repeated at the next report.
VOID EFIAPI StatusCodeLibLocateProtocol(VOID) {
  if (mReportStatusCodeLibStatusCodeProtocol != NULL || gBS == NULL || gBS->LocateProtocol == NULL) {
    return;
  }
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, NULL, (VOID **)&mReportStatusCodeLibStatusCodeProtocol);
  if (EFI_ERROR(Status)) {
    // Callers test the pointer, not a status, so it must be NULL after any failure.
    mReportStatusCodeLibStatusCodeProtocol = NULL;
  }
}

EFI_STATUS EFIAPI InternalReportStatusCode(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                           IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                           IN EFI_STATUS_CODE_DATA *Data OPTIONAL) {
  if (!KindEnabled(Type)) {
    return EFI_UNSUPPORTED;
  }
  StatusCodeLibLocateProtocol();
  if (mReportStatusCodeLibStatusCodeProtocol == NULL) {
    return EFI_UNSUPPORTED;
  }
  return mReportStatusCodeLibStatusCodeProtocol->ReportStatusCode(Type, Value, Instance, CallerId, Data);
}

EFI_STATUS EFIAPI ReportStatusCodeValue(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value) {
  return InternalReportStatusCode(Type, Value, 0, &gBrindleFileGuid, NULL);
}

// Header and data are joined in one contiguous record, which lives only until this call returns. A
// receiver that needs it later must copy it.
EFI_STATUS EFIAPI ReportStatusCodeWithExtendedData(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                   IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                                   IN CONST EFI_GUID *ExtendedDataGuid OPTIONAL,
                                                   IN CONST VOID *ExtendedData OPTIONAL, IN UINTN ExtendedDataSize) {
  ASSERT(!((ExtendedData == NULL) && (ExtendedDataSize != 0)));
  ASSERT(!((ExtendedData != NULL) && (ExtendedDataSize == 0)));
  if (gBS == NULL || gBS->AllocatePool == NULL || gBS->FreePool == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Pool memory cannot be had above TPL_NOTIFY; a record on the stack must
  // do there. Data whose size the record cannot express is never cut short.
  EFI_STATUS_CODE_DATA *PoolRecord = NULL;
  // The size limit comes first: it keeps the sum below from wrapping and the 16-bit Size exact.
  if (ExtendedDataSize <= kMaxDataSize && GetCurrentTpl() <= TPL_NOTIFY) {
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_STATUS_CODE_DATA) + ExtendedDataSize,
                                    (VOID **)&PoolRecord))) {
      PoolRecord = NULL;
    }
  }
  // UINT64 elements give the record 8-byte alignment, which a plain byte array would not promise.
  UINT64 StackRecord[kRecordBufferSize / sizeof(UINT64)];
  EFI_STATUS_CODE_DATA *Record = PoolRecord;
  if (Record == NULL) {
    // Reached at a high TPL, after a failed allocation, or with a size above 0xFFFF. 492 bytes fit
    // and 493 do not, so an oversized request is refused here too.
    if (ExtendedDataSize > kRecordBufferSize - sizeof(EFI_STATUS_CODE_DATA)) {
      DEBUG((DEBUG_ERROR, "Status code extended data is too large to be reported!\n"));
      return EFI_OUT_OF_RESOURCES;
    }
    Record = (EFI_STATUS_CODE_DATA *)StackRecord;
  }

  Record->HeaderSize = (UINT16)sizeof(EFI_STATUS_CODE_DATA);
  Record->Size = (UINT16)ExtendedDataSize;
  CopyGuid(&Record->Type, ExtendedDataGuid != NULL ? ExtendedDataGuid : &gEfiStatusCodeSpecificDataGuid);
  if (ExtendedDataSize != 0) {
    // Record + 1 is the first byte behind the header. Without data the copy is skipped, as
    // ExtendedData may then be NULL.
    CopyMem(Record + 1, ExtendedData, ExtendedDataSize);
  }
  EFI_STATUS Status =
      InternalReportStatusCode(Type, Value, Instance, CallerId != NULL ? CallerId : &gBrindleFileGuid, Record);
  if (PoolRecord != NULL) {
    gBS->FreePool(PoolRecord);
  }
  return Status;
}
