// The ARP driver: it binds to every managed network service that has no
// ARP service beside it (a firmware's own stays), takes a managed network
// child for ARP frames and keeps the cache's clock.
#include "ArpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Only tests for the protocols and opens nothing that would need closing. An ARP service already
// on the controller, this driver's own included, gives EFI_ALREADY_STARTED; otherwise the result
// of the second test is the answer.
EFI_STATUS EFIAPI ArpSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                               IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiArpServiceBindingProtocolGuid, &Existing, nullptr, nullptr,
                                   EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr,
                           This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// The managed network child that carries ARP: broadcasts and frames for the
// card, of the ARP type only.
EFI_STATUS OpenMnp(ARP_SERVICE *Service) {
  // On failure the steps already done are left in Service, and ArpStart has CloseService undo
  // them.
  EFI_STATUS Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle,
                                               &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->MnpChild);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Opening BY_DRIVER for Controller records the tie between child and controller, which ArpStop
  // follows when it is called with the child's handle.
  Status =
      gBS->OpenProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Service->Mnp),
                        Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  Config.ProtocolTypeFilter = ARP_ETHER_TYPE;
  Config.EnableUnicastReceive = TRUE;
  Config.EnableBroadcastReceive = TRUE;
  Status = Service->Mnp->Configure(Service->Mnp, &Config);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_NETWORK_MODE Mode{};
  Status = Service->Mnp->GetModeData(Service->Mnp, nullptr, &Mode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The cache and the messages have fixed room for 6-byte Ethernet addresses, so an interface of
  // another kind is refused before its address is copied.
  if (Mode.HwAddressSize != ARP_HW_LENGTH || Mode.IfType != ARP_HW_ETHERNET) {
    return EFI_UNSUPPORTED;
  }
  CopyMem(Service->StationMac, Mode.CurrentAddress.Addr, ARP_HW_LENGTH);
  // The event must exist before the token is queued, as Receive reports completion through it.
  // Queuing comes last, once the station address that ArpRxNotify's service holds is known.
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ArpRxNotify, Service, &Service->RxToken.Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Service->Mnp->Receive(Service->Mnp, &Service->RxToken);
}

// Works on a service that is only partly set up: the memory came zeroed, so a field that is still
// NULL marks a step that never happened. Children are not freed here; ArpStop destroys them first.
VOID CloseService(ARP_SERVICE *Service) {
  // The clock stops first, so that ArpTimerNotify cannot run on a service being taken apart.
  if (Service->Timer != nullptr) {
    gBS->CloseEvent(Service->Timer);
  }
  if (Service->Mnp != nullptr) {
    // Configuring with NULL resets the child and aborts the receive still queued, so the event in
    // RxToken is closed only after this.
    Service->Mnp->Configure(Service->Mnp, nullptr);
    gBS->CloseProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Service->RxToken.Event != nullptr) {
    gBS->CloseEvent(Service->RxToken.Event);
  }
  if (Service->TxEvent != nullptr) {
    gBS->CloseEvent(Service->TxEvent);
  }
  if (Service->MnpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                              Service->MnpChild);
  }
  // Entries still pending have their waiters signalled as they go. This needs Service, so it comes
  // before the final free.
  while (!IsListEmpty(&Service->Cache)) {
    ArpRemoveEntry(Service, BASE_CR(Service->Cache.ForwardLink, ARP_ENTRY, Link));
  }
  FreePool(Service);
}

// Each step runs only if those before it succeeded, and a failure at any point ends in the single
// CloseService call below.
EFI_STATUS EFIAPI ArpStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                           IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  auto *Service = static_cast<ARP_SERVICE *>(AllocateZeroPool(sizeof(ARP_SERVICE)));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = ARP_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = ArpCreateChild;
  Service->ServiceBinding.DestroyChild = ArpDestroyChild;
  Service->Controller = Controller;
  Service->ImageHandle = This->DriverBindingHandle;
  // Both lists are set up before the first step that can fail, because CloseService walks the
  // cache and zeroed links are not a valid empty list.
  InitializeListHead(&Service->Children);
  InitializeListHead(&Service->Cache);
  // An event of type 0 has no notification function; its state can be polled with CheckEvent.
  EFI_STATUS Status = gBS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &Service->TxEvent);
  if (!EFI_ERROR(Status)) {
    Status = OpenMnp(Service);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ArpTimerNotify, Service, &Service->Timer);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->SetTimer(Service->Timer, TimerPeriodic, ARP_TICK);
  }
  if (!EFI_ERROR(Status)) {
    // Published last, so no child can be created before reception and the timer are running. From
    // here on the service is found again through its ServiceBinding member.
    Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiArpServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  }
  if (EFI_ERROR(Status)) {
    CloseService(Service);
  }
  return Status;
}

EFI_STATUS EFIAPI ArpStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                          IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The MNP child is opened BY_DRIVER for Controller, so Stop may be called
  // for the MNP child's handle too (when its service goes, as a removed VLAN's
  // does): the service sits on the controller the child was opened for.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiArpServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // Controller is replaced by the handle the child was opened for, and the rest of the function,
    // the uninstall included, works on that one.
    Controller = NetLibGetNicHandle(Controller, &gEfiManagedNetworkProtocolGuid);
    if (Controller == nullptr ||
        EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiArpServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                                    This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      return EFI_DEVICE_ERROR;
    }
  }
  ARP_SERVICE *Service = ARP_SERVICE_FROM_BINDING(Binding);
  // A call that lists children destroys only those and keeps the service; the one that follows
  // with a count of 0 takes the service down. If a child fails, the ones before it are already
  // gone.
  if (NumberOfChildren != 0) {
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      const EFI_STATUS Status = ArpDestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  // Reads the head again each time and so relies on ArpDestroyChild unlinking the instance.
  // Returning on an error keeps the loop from repeating on the same child.
  while (!IsListEmpty(&Service->Children)) {
    ARP_INSTANCE *Instance = BASE_CR(Service->Children.ForwardLink, ARP_INSTANCE, Link);
    if (EFI_ERROR(ArpDestroyChild(Binding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  // The interface lies inside Service, so it must be off the handle before the memory is freed. If
  // the uninstall fails, the service stays whole and running.
  const EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiArpServiceBindingProtocolGuid,
                                                                     &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CloseService(Service);
  return EFI_SUCCESS;
}

}  // namespace

// Initialized at compile time, so no constructor has to run before the entry point. Both handles
// are NULL until ArpDxeEntry sets them.
constinit EFI_DRIVER_BINDING_PROTOCOL gArpDriverBinding = {ArpSupported, ArpStart, ArpStop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI ArpDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The handles are set before the binding is installed, since ArpStart may be called afterwards
  // and takes DriverBindingHandle as the agent for its opens.
  gArpDriverBinding.ImageHandle = ImageHandle;
  gArpDriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gArpDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &gArpDriverBinding, nullptr);
}
