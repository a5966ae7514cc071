// The DXE services table every later call of the image uses.
#include <Library/DxeServicesTableLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiLib.h>

EFI_DXE_SERVICES *gDS = NULL;

EFI_STATUS EFIAPI DxeServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LookUpConfigurationTable(&gEfiDxeServicesTableGuid, (VOID **)&gDS);
  ASSERT_EFI_ERROR(Status);
  ASSERT_NOT_NULL(gDS);
  return Status;
}
