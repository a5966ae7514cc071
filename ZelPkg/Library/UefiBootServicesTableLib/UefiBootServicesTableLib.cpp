// The image handle and the system and boot-services tables, captured once
// by the constructor for the whole image.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;

EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  ASSERT_NOT_NULL(gImageHandle);
  gST = SystemTable;
  ASSERT_NOT_NULL(gST);
  gBS = SystemTable->BootServices;
  ASSERT_NOT_NULL(gBS);
  return EFI_SUCCESS;
}
