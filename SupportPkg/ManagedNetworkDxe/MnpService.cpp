// The services of a device and their service binding: each child is a
// handle with a managed network protocol of its own that holds the
// interface BY_CHILD_CONTROLLER, and so does each VLAN's child controller.
#include "MnpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Each new instance gets a copy, because the members find their instance from the address of the
// protocol embedded in it. The entries must keep the member order of EFI_MANAGED_NETWORK_PROTOCOL.
constexpr EFI_MANAGED_NETWORK_PROTOCOL kMnpProtocol = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups,
                                                       MnpTransmit,    MnpReceive,   MnpCancel,       MnpPoll};

}  // namespace

EFI_STATUS EFIAPI MnpCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_SERVICE *Service = MNP_SERVICE_FROM_BINDING(This);
  // Zeroed memory leaves the child unconfigured, so transmit, receive, cancel and poll answer
  // EFI_NOT_STARTED at first. Until Take below, the pool pointer still owns the record and frees
  // it on an early return.
  Zel::PoolPtr<MNP_INSTANCE> Instance(static_cast<MNP_INSTANCE *>(AllocateZeroPool(sizeof(MNP_INSTANCE))));
  if (!Instance) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = MNP_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = kMnpProtocol;
  InitializeListHead(&Instance->RxTokens);
  InitializeListHead(&Instance->RxFrames);
  // A NULL *ChildHandle gets a new handle; an existing handle has the protocol added to it.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiManagedNetworkProtocolGuid,
                                                             &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Snp = nullptr;
  MNP_DEVICE *Device = Service->Device;
  // This records the child as a user of the interface. If it fails, the protocol must come off the
  // handle again, because the instance that holds it is about to be freed.
  Status = gBS->OpenProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Device->ImageHandle,
                             *ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiManagedNetworkProtocolGuid, &Instance->Protocol,
                                             nullptr);
    return Status;
  }
  Instance->Handle = *ChildHandle;
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Linking comes last, when nothing can fail any more, so no error path has to take the instance
  // out of the list.
  InsertNodeAtTail(&Service->Children, &Instance->Link);
  Service->ChildCount++;
  Instance.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpDestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_SERVICE *Service = MNP_SERVICE_FROM_BINDING(This);
  MNP_DEVICE *Device = Service->Device;
  EFI_MANAGED_NETWORK_PROTOCOL *Protocol = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(ChildHandle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                        Device->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(Protocol);
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;  // a child of another service
  }
  // Uninstalling the protocol can make a driver on the child stop and call in here again. The
  // nested call reports success and leaves the work to the outer one.
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Instance->Destroying = TRUE;
  gBS->CloseProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, Device->ImageHandle, ChildHandle);
  Status = gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiManagedNetworkProtocolGuid, &Instance->Protocol,
                                                    nullptr);
  // The protocol could not be removed, for instance because a driver still holds it. The hold on
  // the interface is taken again and the flag cleared, so that a later call can try once more.
  if (EFI_ERROR(Status)) {
    VOID *Snp = nullptr;
    gBS->OpenProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Device->ImageHandle, ChildHandle,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // The protocol is off the handle now. Tokens and queued frames must go before the record that
  // lists them is freed, and the filters are worked out after the unlinking, so that this child's
  // wishes no longer count.
  MnpResetInstance(Instance);
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  MnpUpdateFilters(Device);
  FreePool(Instance);
  return EFI_SUCCESS;
}

// VLAN 0 finds the untagged service, and NULL means that the device has no service for the id.
// Received frames are routed by this lookup as well.
MNP_SERVICE *MnpFindService(MNP_DEVICE *Device, UINT16 VlanId) {
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    MNP_SERVICE *Service = BASE_CR(Link, MNP_SERVICE, Link);
    if (Service->VlanId == VlanId) {
      return Service;
    }
  }
  return nullptr;
}

// A VLAN's child controller: the interface's path and a VLAN node, the
// service binding, and the interface held BY_CHILD_CONTROLLER.
static EFI_STATUS MakeVlanHandle(MNP_DEVICE *Device, MNP_SERVICE *Service) {
  VLAN_DEVICE_PATH Node{};
  Node.Header.Type = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_VLAN_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof(Node));
  Node.VlanId = Service->VlanId;
  // The appended path is a new pool allocation that the service keeps. On a later failure it stays
  // in DevicePath for MnpAddService to free.
  Service->DevicePath = AppendDevicePathNode(DevicePathFromHandle(Device->Controller), &Node.Header);
  if (Service->DevicePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Handle is still NULL from the zeroed record, so the installation creates a new handle.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath, &gEfiManagedNetworkServiceBindingProtocolGuid,
      &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Snp = nullptr;
  Status = gBS->OpenProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Device->ImageHandle,
                             Service->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  // The protocols must come off here, since MnpAddService frees the service and the path they
  // point to when this function fails.
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath,
                                             &gEfiManagedNetworkServiceBindingProtocolGuid, &Service->ServiceBinding,
                                             nullptr);
  }
  return Status;
}

EFI_STATUS MnpAddService(MNP_DEVICE *Device, UINT16 VlanId, UINT8 Priority, MNP_SERVICE **Made) {
  Zel::PoolPtr<MNP_SERVICE> Service(static_cast<MNP_SERVICE *>(AllocateZeroPool(sizeof(MNP_SERVICE))));
  if (!Service) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = MNP_SERVICE_SIGNATURE;
  Service->Device = Device;
  Service->ServiceBinding.CreateChild = MnpCreateChild;
  Service->ServiceBinding.DestroyChild = MnpDestroyChild;
  Service->VlanId = VlanId;
  Service->Priority = Priority;
  InitializeListHead(&Service->Children);
  EFI_STATUS Status = EFI_SUCCESS;
  // The untagged service sits on the interface's own handle, so it needs neither a path nor a
  // child's hold on the interface.
  if (VlanId == 0) {
    Service->Handle = Device->Controller;
    Status = gBS->InstallMultipleProtocolInterfaces(&Service->Handle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  } else {
    Status = MakeVlanHandle(Device, Service.Get());
  }
  if (EFI_ERROR(Status)) {
    if (Service->DevicePath != nullptr) {
      FreePool(Service->DevicePath);
    }
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Insertion at the tail keeps the order of creation, so the untagged service is first as long as
  // it is added first.
  InsertNodeAtTail(&Device->Services, &Service->Link);
  if (Made != nullptr) {
    *Made = Service.Get();
  }
  Service.Take();
  return EFI_SUCCESS;
}

EFI_STATUS MnpRemoveService(MNP_SERVICE *Service) {
  MNP_DEVICE *Device = Service->Device;
  // The head is read afresh each time, because destroying a child unlinks and frees it. A refusal
  // ends the removal with the service and its remaining children in place, but children already
  // destroyed stay gone.
  while (!IsListEmpty(&Service->Children)) {
    MNP_INSTANCE *Instance = BASE_CR(Service->Children.ForwardLink, MNP_INSTANCE, Link);
    const EFI_STATUS Status = MnpDestroyChild(&Service->ServiceBinding, Instance->Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Service->VlanId == 0) {
    Status = gBS->UninstallMultipleProtocolInterfaces(Service->Handle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                      &Service->ServiceBinding, nullptr);
  } else {
    gBS->CloseProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, Device->ImageHandle, Service->Handle);
    Status = gBS->UninstallMultipleProtocolInterfaces(Service->Handle, &gEfiDevicePathProtocolGuid, Service->DevicePath,
                                                      &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                      &Service->ServiceBinding, nullptr);
    // The VLAN's handle stays, so the hold on the interface that was just given up is taken again.
    if (EFI_ERROR(Status)) {
      VOID *Snp = nullptr;
      gBS->OpenProtocol(Device->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Device->ImageHandle, Service->Handle,
                        EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // The service leaves the list before it is freed, so that MnpFindService cannot return it. After
  // success the caller's pointer is dead; after an error above it is still valid.
  RemoveListNode(&Service->Link);
  if (Service->DevicePath != nullptr) {
    FreePool(Service->DevicePath);
  }
  FreePool(Service);
  return EFI_SUCCESS;
}
