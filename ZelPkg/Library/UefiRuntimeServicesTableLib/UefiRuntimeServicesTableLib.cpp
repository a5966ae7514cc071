// The runtime-services table, captured once by the constructor.
#include <Library/DebugLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

EFI_RUNTIME_SERVICES *gRT = NULL;

EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gRT = SystemTable->RuntimeServices;
  // The report quotes the condition in exactly this form.
  // clang-format off
  ASSERT(gRT != ((void *) 0));
  // clang-format on
  return EFI_SUCCESS;
}
