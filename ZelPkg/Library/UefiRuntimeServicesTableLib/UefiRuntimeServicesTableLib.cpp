// The runtime-services table, captured once by the constructor.
#include <Library/DebugLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

EFI_RUNTIME_SERVICES *gRT = NULL;

EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gRT = SystemTable->RuntimeServices;
  ASSERT_NOT_NULL(gRT);
  return EFI_SUCCESS;
}
