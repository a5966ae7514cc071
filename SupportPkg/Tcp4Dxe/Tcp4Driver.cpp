// The TCP driver: it binds to every IPv4 service that has no TCP service
// beside it and keeps the clock of the connections on it.
#include "Tcp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Attaches a TCP service to a controller that offers IPv4 and takes it away again. Tcp4DxeEntry
// publishes the driver binding; Start then builds one TCP4_SERVICE with its lists and timer and
// installs the service binding embedded in it, from which Stop gets back to the record. Stop
// serves two kinds of call: with child handles it destroys those children, and without any it
// dismantles the whole service. The record is the timer's context, so the event is closed before
// the memory is freed.
EFI_STATUS EFIAPI Tcp4Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiTcp4ServiceBindingProtocolGuid, nullptr, nullptr, nullptr,
                                   EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  // A test open leaves no record behind, so nothing has to be closed afterwards.
  return gBS->OpenProtocol(Controller, &gEfiIp4ServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                           Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Tcp4Start(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                            IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  auto *Service = static_cast<TCP4_SERVICE *>(AllocateZeroPool(sizeof(TCP4_SERVICE)));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = TCP4_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = Tcp4CreateChild;
  Service->ServiceBinding.DestroyChild = Tcp4DestroyChild;
  Service->Controller = Controller;
  Service->ImageHandle = This->DriverBindingHandle;
  // The remainder is 0 to 16383, so the first port lies between 49152 and 65535 and fits in 16
  // bits.
  Service->NextPort = static_cast<UINT16>(TCP4_FIRST_EPHEMERAL_PORT + NetRandomSeed() % 16384);
  // Zeroed links are not an empty list: both heads must point to themselves before the timer runs
  // or a child is made.
  InitializeListHead(&Service->Instances);
  InitializeListHead(&Service->Endpoints);
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tcp4TimerNotify, Service, &Service->Timer);
  if (!EFI_ERROR(Status)) {
    // SetTimer counts in units of 100 ns: 10 ms * 10 * 1000 gives 100000 units.
    Status = gBS->SetTimer(Service->Timer, TimerPeriodic, TCP4_TICK_MS * 10 * 1000);
  }
  if (!EFI_ERROR(Status)) {
    // Installed last, because callers can create children as soon as the binding is visible.
    Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiTcp4ServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  }
  if (EFI_ERROR(Status)) {
    // The pool was zeroed, so Timer is null if CreateEvent failed.
    if (Service->Timer != nullptr) {
      gBS->CloseEvent(Service->Timer);
    }
    FreePool(Service);
  }
  return Status;
}

EFI_STATUS EFIAPI Tcp4Stop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                           IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The endpoints' IPv4 children are opened BY_DRIVER for the interface, so
  // Stop comes for their handles when the IPv4 service goes: without them
  // no connection can go on, so the whole service on the interface stops.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiTcp4ServiceBindingProtocolGuid, nullptr, nullptr, nullptr,
                                  EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    // The handle is then taken for an IPv4 child, and the lookup leads back to the controller for
    // which its protocol was opened BY_DRIVER.
    Controller = NetLibGetNicHandle(Controller, &gEfiIp4ProtocolGuid);
    if (Controller == nullptr) {
      return EFI_DEVICE_ERROR;
    }
  }
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiTcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  TCP4_SERVICE *Service = TCP4_SERVICE_FROM_BINDING(Binding);
  if (NumberOfChildren != 0) {
    // The first failure ends the call; children destroyed before it stay destroyed.
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      const EFI_STATUS Status = Tcp4DestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  while (!IsListEmpty(&Service->Instances)) {
    // The head is read afresh each round because destroying a child changes the list. A failure
    // leaves the loop, or the same head would be tried forever.
    TCP4_INSTANCE *Instance = BASE_CR(Service->Instances.ForwardLink, TCP4_INSTANCE, Link);
    if (EFI_ERROR(Tcp4DestroyChild(Binding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  const EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiTcp4ServiceBindingProtocolGuid,
                                                                     &Service->ServiceBinding, nullptr);
  // If the binding can't be removed, callers can still reach the record, so the timer and the
  // memory must stay.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->CloseEvent(Service->Timer);
  FreePool(Service);
  return EFI_SUCCESS;
}

}  // namespace

// Not const, because Tcp4DxeEntry fills in the two null handles.
constinit EFI_DRIVER_BINDING_PROTOCOL gTcp4DriverBinding = {Tcp4Supported, Tcp4Start, Tcp4Stop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI Tcp4DxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gTcp4DriverBinding.ImageHandle = ImageHandle;
  gTcp4DriverBinding.DriverBindingHandle = ImageHandle;
  // The binding goes on the image's own handle, so no new handle is created.
  return gBS->InstallMultipleProtocolInterfaces(&gTcp4DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &gTcp4DriverBinding, nullptr);
}
