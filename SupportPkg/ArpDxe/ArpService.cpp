// The service binding: each child is a handle with an ARP protocol of its
// own; all of them share the service's cache and managed network child.
#include "ArpInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Creates and destroys the children of the ARP service binding. Creation installs the protocol,
// ties the new handle to the managed network child and lists the instance last; destruction undoes
// the first two before it unlinks and frees. The function table is copied into each instance
// because the instance is found again from the address of its own Protocol member.
constexpr EFI_ARP_PROTOCOL kArpProtocol = {ArpConfigure, ArpAdd, ArpFind, ArpDelete, ArpFlush, ArpRequest, ArpCancel};

}  // namespace

EFI_STATUS EFIAPI ArpCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_SERVICE *Service = ARP_SERVICE_FROM_BINDING(This);
  // The pool pointer frees the instance on every early return, until Take gives it up to the list.
  Zel::PoolPtr<ARP_INSTANCE> Instance(static_cast<ARP_INSTANCE *>(AllocateZeroPool(sizeof(ARP_INSTANCE))));
  if (!Instance) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = ARP_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = kArpProtocol;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiArpProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Mnp = nullptr;
  // The open records the child handle as a user of the managed network child; the interface it
  // returns is not needed here. If it fails, the protocol just installed is removed again.
  Status = gBS->OpenProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, &Mnp, Service->ImageHandle,
                             *ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiArpProtocolGuid, &Instance->Protocol, nullptr);
    return Status;
  }
  Instance->Handle = *ChildHandle;
  // The receive path walks this list, so it is changed only at the raised level.
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&Service->Children, &Instance->Link);
  Service->ChildCount++;
  Instance.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ArpDestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_SERVICE *Service = ARP_SERVICE_FROM_BINDING(This);
  EFI_ARP_PROTOCOL *Protocol = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiArpProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                                  Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(Protocol);
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  // Uninstalling the protocol can make its users stop and destroy this child again from within the
  // call below. The inner call reports success and leaves the work to the outer one.
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Instance->Destroying = TRUE;
  gBS->CloseProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, Service->ImageHandle, ChildHandle);
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiArpProtocolGuid, &Instance->Protocol, nullptr);
  // The protocol is still in use: the open is restored and the flag cleared, so the child lives on
  // and can be destroyed later.
  if (EFI_ERROR(Status)) {
    VOID *Mnp = nullptr;
    gBS->OpenProtocol(Service->MnpChild, &gEfiManagedNetworkProtocolGuid, &Mnp, Service->ImageHandle, ChildHandle,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Waiters hold a pointer to the instance and must go before it is freed.
  ArpDropWaiters(Service, Instance, nullptr, nullptr);
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  FreePool(Instance);
  return EFI_SUCCESS;
}
