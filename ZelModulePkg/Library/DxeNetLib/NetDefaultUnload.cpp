// The unload routine of the network drivers.
#include <Library/NetLib.h>

#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>

namespace {

// Uninstalls the instance of Guid on Handle, when there is one.
VOID UninstallIfPresent(EFI_HANDLE Handle, EFI_GUID *Guid) {
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, Guid, &Interface))) {
    gBS->UninstallProtocolInterface(Handle, Guid, Interface);
  }
}

}  // namespace

EFI_STATUS EFIAPI NetLibDefaultUnload(IN EFI_HANDLE ImageHandle) {
  Zel::HandleBuffer All;
  EFI_STATUS Status = All.Locate(AllHandles, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (EFI_HANDLE Handle : All) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding)) ||
        Binding->ImageHandle != ImageHandle) {
      continue;
    }
    // The binding lives on its own handle, which stays valid while this
    // image's protocols come off it.
    EFI_HANDLE BindingHandle = Binding->DriverBindingHandle;
    for (EFI_HANDLE Controller : All) {
      gBS->DisconnectController(Controller, BindingHandle, NULL);
    }
    gBS->UninstallProtocolInterface(BindingHandle, &gEfiDriverBindingProtocolGuid, Binding);
    UninstallIfPresent(BindingHandle, &gEfiComponentNameProtocolGuid);
    UninstallIfPresent(BindingHandle, &gEfiComponentName2ProtocolGuid);
  }
  return EFI_SUCCESS;
}
