// The service binding: each child is a handle with an MTFTP4 protocol and
// a UDP4 child of its own, opened by the child's handle.
#include "Mtftp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Everything CreateChild took, in reverse; safe on a half-made instance.
VOID ReleaseInstance(MTFTP4_INSTANCE *Instance) {
  MTFTP4_SERVICE *Service = Instance->Service;
  // Closed first, so that no tick can run on an instance being taken apart. A null field means
  // that step was never reached.
  if (Instance->Timer != nullptr) {
    gBS->CloseEvent(Instance->Timer);
  }
  if (Instance->Udp != nullptr) {
    gBS->CloseProtocol(Instance->UdpChild, &gEfiUdp4ProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Instance->UdpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiUdp4ServiceBindingProtocolGuid,
                              Instance->UdpChild);
  }
  // Closed only after the UDP child is gone, because until then the child may still hold the
  // receive token that carries this event.
  if (Instance->RxToken.Event != nullptr) {
    gBS->CloseEvent(Instance->RxToken.Event);
  }
  FreePool(Instance);
}

// Leaves whatever it managed to take in the instance when it fails; the caller passes that to
// ReleaseInstance.
EFI_STATUS OpenUdpChild(MTFTP4_INSTANCE *Instance) {
  MTFTP4_SERVICE *Service = Instance->Service;
  EFI_STATUS Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle,
                                               &gEfiUdp4ServiceBindingProtocolGuid, &Instance->UdpChild);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(Instance->UdpChild, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Instance->Udp),
                             Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    // Keeps ReleaseInstance from closing a protocol that was never opened.
    Instance->Udp = nullptr;
    return Status;
  }
  // Both events notify at TPL_CALLBACK, so they cannot interrupt each other, and a TplGuard at
  // that level holds both off.
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Mtftp4RxNotify, Instance, &Instance->RxToken.Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The timer is created idle; Mtftp4StartRead sets it and Mtftp4Finish cancels it.
  return gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Mtftp4OnTick, Instance, &Instance->Timer);
}

}  // namespace

EFI_STATUS EFIAPI Mtftp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_SERVICE *Service = MTFTP4_SERVICE_FROM_BINDING(This);
  // Zeroed memory matters: null handles and events tell ReleaseInstance what was not taken, and
  // Configured starts as FALSE.
  auto *Instance = static_cast<MTFTP4_INSTANCE *>(AllocateZeroPool(sizeof(MTFTP4_INSTANCE)));
  if (Instance == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = MTFTP4_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  // Each instance holds its own copy, because the protocol members find the instance from the
  // address of the protocol inside it.
  Instance->Protocol = gMtftp4ProtocolTemplate;
  EFI_STATUS Status = OpenUdpChild(Instance);
  if (!EFI_ERROR(Status)) {
    // A null *ChildHandle gets a new handle; otherwise the protocol is added to the handle given.
    Status = gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiMtftp4ProtocolGuid, &Instance->Protocol, nullptr);
  }
  if (EFI_ERROR(Status)) {
    ReleaseInstance(Instance);
    return Status;
  }
  VOID *Udp = nullptr;
  // Opened a second time to record the new handle as a child of the UDP handle. The returned
  // interface is not used, as Instance->Udp already holds it.
  Status = gBS->OpenProtocol(Instance->UdpChild, &gEfiUdp4ProtocolGuid, &Udp, Service->ImageHandle, *ChildHandle,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    // ReleaseInstance does not uninstall the protocol, so this must come first, or the handle
    // would keep pointing into freed memory.
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiMtftp4ProtocolGuid, &Instance->Protocol, nullptr);
    ReleaseInstance(Instance);
    return Status;
  }
  Instance->Handle = *ChildHandle;
  // The list and its count change together at TPL_CALLBACK, here and in Mtftp4DestroyChild.
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&Service->Children, &Instance->Link);
  Service->ChildCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Mtftp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MTFTP4_SERVICE *Service = MTFTP4_SERVICE_FROM_BINDING(This);
  EFI_MTFTP4_PROTOCOL *Protocol = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiMtftp4ProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                                  Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  MTFTP4_INSTANCE *Instance = MTFTP4_INSTANCE_FROM_PROTOCOL(Protocol);
  // A child made by another service's binding is refused, since this service's list and count do
  // not include it.
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  // Uninstalling the protocol disconnects its users, and one of them may call back into this
  // function for the same child. The nested call returns at once and leaves the work to the outer
  // one.
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Instance->Destroying = TRUE;
  // The by-child open made in Mtftp4CreateChild ends before the protocol leaves the handle.
  gBS->CloseProtocol(Instance->UdpChild, &gEfiUdp4ProtocolGuid, Service->ImageHandle, ChildHandle);
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiMtftp4ProtocolGuid, &Instance->Protocol, nullptr);
  // Something still uses the protocol: the open is made again and the flag cleared, so the child
  // stays in place and can be destroyed later.
  if (EFI_ERROR(Status)) {
    VOID *Udp = nullptr;
    gBS->OpenProtocol(Instance->UdpChild, &gEfiUdp4ProtocolGuid, &Udp, Service->ImageHandle, ChildHandle,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Completes a running read with EFI_ABORTED while the instance still exists, and stops its timer
  // and UDP before they are released.
  Mtftp4Finish(Instance, EFI_ABORTED);
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  ReleaseInstance(Instance);
  return EFI_SUCCESS;
}
