// The DHCP4 driver: it binds to every UDP4 service that has no DHCP4
// service beside it (a firmware's own stays) and keeps the client's clock.
#include "Dhcp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Attaches a DHCP4 service to a controller that offers UDP4 service binding, and takes it off
// again. Dhcp4DxeEntry publishes the binding, Supported only probes, and Start builds one
// DHCP4_SERVICE, whose address is the context of both notify functions. The UDP child is not
// opened here but left to Dhcp4OpenUdp. Stop finds the service again through the installed
// ServiceBinding, and both it and a failed Start end in CloseService.
EFI_STATUS EFIAPI Dhcp4Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                 IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiDhcp4ServiceBindingProtocolGuid, &Existing, nullptr, nullptr,
                                   EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol(Controller, &gEfiUdp4ServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                           Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Takes a service in any stage of construction: Start allocates it zeroed, so an event not created
// yet is null and is skipped. The timer goes first so that no tick meets a half-dismantled
// service. The receive event goes only after Dhcp4DestroyUdp, because unconfiguring UDP completes
// the pending token and signals that event.
VOID CloseService(DHCP4_SERVICE *Service) {
  if (Service->Timer != nullptr) {
    gBS->CloseEvent(Service->Timer);
  }
  Dhcp4AbortExchanges(Service);
  Dhcp4ClearLease(Service);
  Dhcp4DestroyUdp(Service);
  if (Service->RxToken.Event != nullptr) {
    gBS->CloseEvent(Service->RxToken.Event);
  }
  Dhcp4FreeConfig(&Service->Config);
  FreePool(Service);
}

EFI_STATUS EFIAPI Dhcp4DriverStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                   IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  auto *Service = static_cast<DHCP4_SERVICE *>(AllocateZeroPool(sizeof(DHCP4_SERVICE)));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = DHCP4_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = Dhcp4CreateChild;
  Service->ServiceBinding.DestroyChild = Dhcp4DestroyChild;
  Service->Controller = Controller;
  // The same handle is the agent when the UDP child is opened and when it is closed; the two must
  // match for the close to find the open.
  Service->ImageHandle = This->DriverBindingHandle;
  Service->State = Dhcp4Stopped;
  // Both lists must be valid before the first step that can fail, since CloseService runs on that
  // path.
  InitializeListHead(&Service->Children);
  InitializeListHead(&Service->Exchanges);
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Dhcp4RxNotify, Service, &Service->RxToken.Event);
  if (!EFI_ERROR(Status)) {
    // Ticks and receive notifications share TPL_CALLBACK, so neither interrupts the other while it
    // works on the service.
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Dhcp4OnTick, Service, &Service->Timer);
  }
  if (!EFI_ERROR(Status)) {
    // The clock runs from here on, even with no child configured, so Dhcp4OnTick also fires in
    // Dhcp4Stopped.
    Status = gBS->SetTimer(Service->Timer, TimerPeriodic, DHCP4_TICK);
  }
  if (!EFI_ERROR(Status)) {
    // Installed last: once the protocol is visible, others can create children, and by then the
    // events and lists exist.
    Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiDhcp4ServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  }
  if (EFI_ERROR(Status)) {
    CloseService(Service);
  }
  return Status;
}

EFI_STATUS EFIAPI Dhcp4DriverStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                  IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The UDP child is opened BY_DRIVER for Controller, so Stop may be called
  // for the UDP child's handle too: the service sits on Controller.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiDhcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  DHCP4_SERVICE *Service = DHCP4_SERVICE_FROM_BINDING(Binding);
  // With children listed, only those are destroyed and the service stays; the call with a count of
  // 0 takes down the service itself.
  if (NumberOfChildren != 0) {
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      const EFI_STATUS Status = Dhcp4DestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  // Reads the head afresh on each pass, because destroying a child invalidates its link. The loop
  // advances only if Dhcp4DestroyChild unlinks the instance.
  while (!IsListEmpty(&Service->Children)) {
    DHCP4_INSTANCE *Instance = BASE_CR(Service->Children.ForwardLink, DHCP4_INSTANCE, Link);
    if (EFI_ERROR(Dhcp4DestroyChild(Binding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  // Uninstalling comes before freeing: if it fails, the interface is still published and the
  // service behind it must stay intact.
  const EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiDhcp4ServiceBindingProtocolGuid,
                                                                     &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CloseService(Service);
  return EFI_SUCCESS;
}

}  // namespace

// Not const, because the entry point fills in the two null handles, which are known only once the
// image is loaded.
constinit EFI_DRIVER_BINDING_PROTOCOL gDhcp4DriverBinding = {Dhcp4Supported, Dhcp4DriverStart, Dhcp4DriverStop,
                                                             0x10,           nullptr,          nullptr};

EFI_STATUS EFIAPI Dhcp4DxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gDhcp4DriverBinding.ImageHandle = ImageHandle;
  gDhcp4DriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gDhcp4DriverBinding.DriverBindingHandle,
                                                &gEfiDriverBindingProtocolGuid, &gDhcp4DriverBinding, nullptr);
}
