// The service binding: each child is a handle with a UDP4 protocol of its
// own over an IPv4 child of its own, so each child's station address and
// filters are IPv4's to apply.
#include "Udp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Brings UDP4 children into being and takes them down again. Udp4CreateChild fills a zeroed
// instance, gets it an IPv4 child and a receive event through OpenIpChild, publishes the protocol
// and then records the new handle as a user of the IPv4 child; a failure after the allocation ends
// in ReleaseInstance. Udp4DestroyChild withdraws that record and the protocol before it frees
// memory, so a refused uninstall leaves the child working. The service's child list and count are
// changed at TPL_CALLBACK. This table is copied into the instance, which is how an interface
// pointer leads back to its instance.
constexpr EFI_UDP4_PROTOCOL kUdp4Protocol = {Udp4GetModeData, Udp4Configure, Udp4Groups, Udp4Routes,
                                             Udp4Transmit,    Udp4Receive,   Udp4Cancel, Udp4Poll};

// Everything CreateChild took, in reverse; safe on a half-made instance.
VOID ReleaseInstance(UDP4_INSTANCE *Instance) {
  UDP4_SERVICE *Service = Instance->Service;
  // Ip4 is set only while the BY_DRIVER open stands, so this close has an open to match. It comes
  // before the child is destroyed, which would otherwise find its protocol still held.
  if (Instance->Ip4 != nullptr) {
    gBS->CloseProtocol(Instance->IpChild, &gEfiIp4ProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Instance->IpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiIp4ServiceBindingProtocolGuid,
                              Instance->IpChild);
  }
  if (Instance->IpRxToken.Event != nullptr) {
    gBS->CloseEvent(Instance->IpRxToken.Event);
  }
  Udp4FlushReceived(Instance, TRUE);
  NetMapClean(&Instance->RxTokens);
  FreePool(Instance);
}

EFI_STATUS OpenIpChild(UDP4_INSTANCE *Instance) {
  UDP4_SERVICE *Service = Instance->Service;
  EFI_STATUS Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle,
                                               &gEfiIp4ServiceBindingProtocolGuid, &Instance->IpChild);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(Instance->IpChild, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Instance->Ip4),
                             Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    // ReleaseInstance takes a non-null Ip4 for an open to close. IpChild stays set, so the child
    // made above is still destroyed.
    Instance->Ip4 = nullptr;
    return Status;
  }
  return gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Udp4IpRxNotify, Instance, &Instance->IpRxToken.Event);
}

}  // namespace

EFI_STATUS EFIAPI Udp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_SERVICE *Service = UDP4_SERVICE_FROM_BINDING(This);
  auto *Instance = static_cast<UDP4_INSTANCE *>(AllocateZeroPool(sizeof(UDP4_INSTANCE)));
  if (Instance == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = UDP4_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = kUdp4Protocol;
  // The map and the lists must be ready before OpenIpChild, because a failure there already runs
  // ReleaseInstance, which flushes and cleans them.
  NetMapInit(&Instance->RxTokens);
  InitializeListHead(&Instance->Received);
  InitializeListHead(&Instance->Delivered);
  InitializeListHead(&Instance->Sending);
  EFI_STATUS Status = OpenIpChild(Instance);
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiUdp4ProtocolGuid, &Instance->Protocol, nullptr);
  }
  if (EFI_ERROR(Status)) {
    ReleaseInstance(Instance);
    return Status;
  }
  VOID *Ip4 = nullptr;
  // The pointer is dropped; what counts is the open itself, which records ChildHandle as a child
  // controller of IpChild in the handle database.
  Status = gBS->OpenProtocol(Instance->IpChild, &gEfiIp4ProtocolGuid, &Ip4, Service->ImageHandle, *ChildHandle,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    // The published interface lies inside the instance, so it has to go before the memory does.
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiUdp4ProtocolGuid, &Instance->Protocol, nullptr);
    ReleaseInstance(Instance);
    return Status;
  }
  Instance->Handle = *ChildHandle;
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&Service->Children, &Instance->Link);
  Service->ChildCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Udp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_SERVICE *Service = UDP4_SERVICE_FROM_BINDING(This);
  EFI_UDP4_PROTOCOL *Protocol = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                                  Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(Protocol);
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  // Uninstalling can stop drivers on top of this child, and they may call back here for the same
  // handle. The inner call reports success and leaves the work to the outer one.
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Instance->Destroying = TRUE;
  gBS->CloseProtocol(Instance->IpChild, &gEfiIp4ProtocolGuid, Service->ImageHandle, ChildHandle);
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiUdp4ProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    // The protocol is still in use, so the open closed above is made again and the flag cleared; a
    // later destroy can then start afresh.
    VOID *Ip4 = nullptr;
    gBS->OpenProtocol(Instance->IpChild, &gEfiIp4ProtocolGuid, &Ip4, Service->ImageHandle, ChildHandle,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Reset waits until the uninstall has succeeded, so a refused destroy keeps the configuration.
  if (Instance->Configured) {
    Udp4Reset(Instance);
  }
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  ReleaseInstance(Instance);
  return EFI_SUCCESS;
}
