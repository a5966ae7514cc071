// The MTFTP4 driver: it binds to every UDP4 service that has no MTFTP4
// service beside it (a firmware's own stays).
#include "Mtftp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The driver puts an MTFTP4 service binding on each handle that has a UDP4 one. The entry point
// registers the binding; the firmware then asks Supported, lets Start build and publish one
// MTFTP4_SERVICE for the controller, and calls Stop to take down children or the whole service.
// Start opens nothing on the controller, so the published binding is the only link to the record,
// and Stop gets back to it from there.
EFI_STATUS EFIAPI Mtftp4Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                  IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiMtftp4ServiceBindingProtocolGuid, &Existing, nullptr, nullptr,
                                   EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  // A test open only asks whether the protocol is there, so there is nothing to close afterwards.
  return gBS->OpenProtocol(Controller, &gEfiUdp4ServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                           Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Mtftp4DriverStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                    IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  auto *Service = static_cast<MTFTP4_SERVICE *>(AllocateZeroPool(sizeof(MTFTP4_SERVICE)));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = MTFTP4_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = Mtftp4CreateChild;
  Service->ServiceBinding.DestroyChild = Mtftp4DestroyChild;
  Service->Controller = Controller;
  Service->ImageHandle = This->DriverBindingHandle;
  // The list must be ready before the install below, because children can be created as soon as
  // the binding is published.
  InitializeListHead(&Service->Children);
  const EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiMtftp4ServiceBindingProtocolGuid,
                                                                   &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    // The binding was not published, so nothing else points to the record.
    FreePool(Service);
  }
  return Status;
}

EFI_STATUS EFIAPI Mtftp4DriverStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                   IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The UDP children are opened BY_DRIVER for Controller, so Stop may be
  // called for a UDP child's handle too: the service sits on Controller.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiMtftp4ServiceBindingProtocolGuid,
                                  reinterpret_cast<VOID **>(&Binding), This->DriverBindingHandle, Controller,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  MTFTP4_SERVICE *Service = MTFTP4_SERVICE_FROM_BINDING(Binding);
  // With children listed, only those are destroyed and the service stays; a call with none takes
  // down the rest. The first failure ends the loop, with the earlier children already gone.
  if (NumberOfChildren != 0) {
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      const EFI_STATUS Status = Mtftp4DestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  // The head is read afresh each round, so the loop ends only because a successful destroy takes
  // the child off the list.
  while (!IsListEmpty(&Service->Children)) {
    MTFTP4_INSTANCE *Instance = BASE_CR(Service->Children.ForwardLink, MTFTP4_INSTANCE, Link);
    if (EFI_ERROR(Mtftp4DestroyChild(Binding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  const EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiMtftp4ServiceBindingProtocolGuid,
                                                                     &Service->ServiceBinding, nullptr);
  // While the binding is still installed its record must live, so it is freed only after the
  // uninstall succeeds.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreePool(Service);
  return EFI_SUCCESS;
}

}  // namespace

constinit EFI_DRIVER_BINDING_PROTOCOL gMtftp4DriverBinding = {
    Mtftp4Supported, Mtftp4DriverStart, Mtftp4DriverStop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI Mtftp4DxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The image handle is known only at load, so the static table leaves both handles null until
  // here. The protocol then goes onto the image's own handle.
  gMtftp4DriverBinding.ImageHandle = ImageHandle;
  gMtftp4DriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gMtftp4DriverBinding.DriverBindingHandle,
                                                &gEfiDriverBindingProtocolGuid, &gMtftp4DriverBinding, nullptr);
}
