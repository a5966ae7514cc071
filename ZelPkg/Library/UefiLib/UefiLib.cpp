// The UEFI support library's constructor: nothing to set up yet.
#include <Library/UefiLib.h>

EFI_STATUS EFIAPI UefiLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  return EFI_SUCCESS;
}
