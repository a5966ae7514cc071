// The managed network driver: it binds to every simple network interface
// that has no managed network service yet (a firmware's own stays), puts
// the untagged service and the VLAN configuration on the interface's
// handle, makes the card's stored VLANs and polls the interface.
#include "MnpInternal.h"

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

// Binds the managed network driver to network interfaces and keeps one MNP_DEVICE for each bound
// controller. MnpSupported screens a controller, MnpStart brings its interface up and builds the
// device, and MnpStop takes it apart again. In between, a periodic timer calls MnpPollNotify with
// the device as its context. MnpStop gets back to the device through the VLAN configuration
// protocol embedded in it, so that protocol must stay installed as long as the device is in use.
VOID EFIAPI MnpPollNotify(IN EFI_EVENT Event, IN VOID *Context) {
  MnpPollInterface(static_cast<MNP_DEVICE *>(Context));
}

EFI_STATUS EFIAPI MnpSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                               IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
  // Tested first, so a controller that already has a service is turned down before its network
  // interface is looked at.
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, &Existing, nullptr,
                                   nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol(Controller, &gEfiSimpleNetworkProtocolGuid, nullptr, This->DriverBindingHandle, Controller,
                           EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Brings the interface up to the initialized state, whatever it was in.
EFI_STATUS StartInterface(EFI_SIMPLE_NETWORK_PROTOCOL *Snp) {
  if (Snp->Mode->State == EfiSimpleNetworkStopped) {
    EFI_STATUS Status = Snp->Start(Snp);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Not an else branch: a stopped interface has just moved to the started state above and still
  // needs Initialize. One that was already initialized falls through untouched.
  if (Snp->Mode->State == EfiSimpleNetworkStarted) {
    return Snp->Initialize(Snp, 0, 0);
  }
  return EFI_SUCCESS;
}

VOID CloseDevice(MNP_DEVICE *Device) {
  // The timer is null when its creation failed. It must be closed before the memory goes, or the
  // next tick would poll a freed device.
  if (Device->PollTimer != nullptr) {
    gBS->CloseEvent(Device->PollTimer);
  }
  FreePool(Device);
}

EFI_STATUS EFIAPI MnpStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                           IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  // Holds the BY_DRIVER open and gives it up on the early returns below, until Keep is called.
  Zel::OpenedProtocol<EFI_SIMPLE_NETWORK_PROTOCOL> Snp;
  EFI_STATUS Status = Snp.Open(Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = StartInterface(Snp.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Device = static_cast<MNP_DEVICE *>(AllocateZeroPool(sizeof(MNP_DEVICE)));
  if (Device == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Device->Signature = MNP_DEVICE_SIGNATURE;
  Device->Controller = Controller;
  Device->ImageHandle = This->DriverBindingHandle;
  Device->Snp = Snp.Get();
  Device->VlanConfig = gMnpVlanConfig;
  // The list must be valid before the timer starts, since the poll is handed this device.
  InitializeListHead(&Device->Services);
  Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MnpPollNotify, Device, &Device->PollTimer);
  if (!EFI_ERROR(Status)) {
    Status = gBS->SetTimer(Device->PollTimer, TimerPeriodic, MNP_POLL_INTERVAL);
  }
  if (!EFI_ERROR(Status)) {
    // Controller is not null, so the protocol goes onto the existing handle and no new one is
    // made.
    Status =
        gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiVlanConfigProtocolGuid, &Device->VlanConfig, nullptr);
  }
  if (EFI_ERROR(Status)) {
    CloseDevice(Device);
    return Status;
  }
  Status = MnpAddService(Device, 0, 0, nullptr);
  // Undone in reverse order: the protocol lies inside Device and has to be uninstalled before the
  // memory is freed.
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiVlanConfigProtocolGuid, &Device->VlanConfig, nullptr);
    CloseDevice(Device);
    return Status;
  }
  // From here the open belongs to the running driver, and MnpStop closes it explicitly.
  Snp.Keep();
  // Comes after the last step that can fail, and Start reports success whatever becomes of the
  // stored VLANs.
  MnpRestoreVlans(Device);
  return EFI_SUCCESS;
}

// The service whose handle Child is (a VLAN's child controller), or the
// one whose child it is; NULL for neither.
MNP_SERVICE *ServiceOf(MNP_DEVICE *Device, EFI_HANDLE Child) {
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    MNP_SERVICE *Service = BASE_CR(Link, MNP_SERVICE, Link);
    if (Service->Handle == Child) {
      return Service;
    }
    for (LIST_ENTRY *Entry = Service->Children.ForwardLink; Entry != &Service->Children; Entry = Entry->ForwardLink) {
      if (BASE_CR(Entry, MNP_INSTANCE, Link)->Handle == Child) {
        return Service;
      }
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI MnpStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                          IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // Works in two modes: with children listed it removes just those, and with none it tears down
  // the whole device.
  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiVlanConfigProtocolGuid, reinterpret_cast<VOID **>(&VlanConfig),
                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  MNP_DEVICE *Device = MNP_DEVICE_FROM_VLAN_CONFIG(VlanConfig);
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    MNP_SERVICE *Service = ServiceOf(Device, ChildHandleBuffer[Index]);
    if (Service == nullptr) {
      continue;  // already gone with its VLAN
    }
    // A handle that is the service's own stands for a VLAN and takes the whole service with it.
    // Otherwise just the one instance is destroyed.
    const EFI_STATUS Status = Service->Handle == ChildHandleBuffer[Index]
                                  ? MnpRemoveService(Service)
                                  : MnpDestroyChild(&Service->ServiceBinding, ChildHandleBuffer[Index]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The interface stays bound here. The UEFI driver model calls Stop again with no children to
  // release the controller itself.
  if (NumberOfChildren != 0) {
    return EFI_SUCCESS;
  }
  // Ends only because MnpRemoveService unlinks what it removes. A failure returns with Device and
  // the remaining services still in place.
  while (!IsListEmpty(&Device->Services)) {
    const EFI_STATUS Status = MnpRemoveService(BASE_CR(Device->Services.BackLink, MNP_SERVICE, Link));
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiVlanConfigProtocolGuid, &Device->VlanConfig, nullptr);
  // If the protocol cannot be uninstalled, someone may still reach it, so Device must not be
  // freed.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->CloseProtocol(Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller);
  CloseDevice(Device);
  return EFI_SUCCESS;
}

}  // namespace

// Both handles stay null until the entry point fills them in.
constinit EFI_DRIVER_BINDING_PROTOCOL gMnpDriverBinding = {MnpSupported, MnpStart, MnpStop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI ManagedNetworkDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gMnpDriverBinding.ImageHandle = ImageHandle;
  gMnpDriverBinding.DriverBindingHandle = ImageHandle;
  // DriverBindingHandle already holds the image handle, so the binding is installed there and not
  // on a new handle.
  return gBS->InstallMultipleProtocolInterfaces(&gMnpDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &gMnpDriverBinding, nullptr);
}
