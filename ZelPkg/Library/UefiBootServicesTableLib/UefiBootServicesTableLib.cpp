// The image handle and the system and boot-services tables, captured once
// by the constructor for the whole image.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;

EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The reports quote these conditions in exactly this form.
  // clang-format off
  gImageHandle = ImageHandle;
  ASSERT(gImageHandle != ((void *) 0));
  gST = SystemTable;
  ASSERT(gST != ((void *) 0));
  gBS = SystemTable->BootServices;
  ASSERT(gBS != ((void *) 0));
  // clang-format on
  return EFI_SUCCESS;
}
