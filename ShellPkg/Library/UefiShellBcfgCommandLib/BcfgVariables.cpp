// The global variables bcfg reads and writes, and their names.
#include <Guid/GlobalVariable.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "Bcfg.h"

namespace {

constexpr UINT32 kOptionAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Sizes that keep changing between the size query and the read.
constexpr UINTN kReadTries = 4;

}  // namespace

// Every kind other than BcfgListDriver counts as Boot, here and in BcfgOrderName.
CONST CHAR16 *BcfgListPrefix(IN UINT32 ListKind) {
  return ListKind == BcfgListDriver ? u"Driver" : u"Boot";
}

CONST CHAR16 *BcfgOrderName(IN UINT32 ListKind) {
  return ListKind == BcfgListDriver ? u"DriverOrder" : u"BootOrder";
}

VOID BcfgOptionName(OUT CHAR16 (&Name)[kBcfgNameLength], IN CONST CHAR16 *Prefix, IN UINTN Number) {
  // PrintLib's %x prints upper-case digits, so number 10 under Boot gives Boot000A. sizeof sees
  // the whole array because Name is passed by reference.
  UnicodeSPrint(Name, sizeof(Name), u"%s%04x", Prefix, static_cast<UINT32>(Number));
}

// Asks for the size with no buffer, then allocates and reads, again with the newly reported size
// if the variable has grown meanwhile. If it still does not fit after kReadTries reads,
// EFI_BUFFER_TOO_SMALL is returned.
EFI_STATUS BcfgReadVariable(IN CONST CHAR16 *Name, OUT Zel::PoolPtr<UINT8> &Data, OUT UINTN *Size) {
  *Size = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, NULL, Size, NULL);
  for (UINTN Try = 0; Try < kReadTries && Status == EFI_BUFFER_TOO_SMALL; Try++) {
    Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(*Size + 1)));
    if (!Data) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, NULL, Size, Data.Get());
  }
  // A success with no data skips the loop; one zero byte is allocated so that success still comes
  // with a non-null buffer.
  if (!EFI_ERROR(Status) && !Data) {
    Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(1)));
    Status = Data ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return Status;
}

// Size 0 deletes the variable, so writing an empty order removes it.
EFI_STATUS BcfgWriteVariable(IN CONST CHAR16 *Name, IN UINTN Size, IN CONST VOID *Data) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Size == 0 ? 0 : kOptionAttributes, Size,
                          const_cast<VOID *>(Data));
}
