// Reading one UEFI variable whole, for dmpstore and setvar.
#include <Library/UefiRuntimeServicesTableLib.h>

#include "UefiShellDebug1CommandsLib.h"

namespace {

// Sizes that keep changing between the size query and the read.
constexpr UINTN kReadTries = 4;

}  // namespace

EFI_STATUS Debug1ReadVariable(IN CONST CHAR16 *Name, IN EFI_GUID &Guid, OUT UINT32 *Attributes,
                              OUT Zel::PoolPtr<UINT8> &Data, OUT UINTN *Size) {
  *Size = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &Guid, Attributes, Size, NULL);
  for (UINTN Try = 0; Try < kReadTries && Status == EFI_BUFFER_TOO_SMALL; Try++) {
    Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(*Size + 1)));
    if (!Data) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &Guid, Attributes, Size, Data.Get());
  }
  if (!EFI_ERROR(Status) && !Data) {
    Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(1)));
    Status = Data ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return Status;
}
