// The service binding: each child is a handle with a TCP protocol of its
// own; the service's timer drives every child's connection.
#include "Tcp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

// The instance is filled in before its protocol is installed, since the child can be used from
// that moment. A null *ChildHandle makes the boot services create a new handle; a non-null one
// gets the protocol added. On failure nothing has been linked or counted.
EFI_STATUS EFIAPI Tcp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_SERVICE *Service = TCP4_SERVICE_FROM_BINDING(This);
  Zel::PoolPtr<TCP4_INSTANCE> Instance(static_cast<TCP4_INSTANCE *>(AllocateZeroPool(sizeof(TCP4_INSTANCE))));
  if (!Instance) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = TCP4_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = gTcp4Protocol;
  // A zeroed list head does not read as empty: an empty list is one whose head points to itself.
  InitializeListHead(&Instance->TxTokens);
  InitializeListHead(&Instance->RxTokens);
  InitializeListHead(&Instance->ListenTokens);
  InitializeListHead(&Instance->Backlog);
  const EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiTcp4ProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Instance->Handle = *ChildHandle;
  // The raised level keeps the list and its count in step against code notified at TPL_CALLBACK.
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&Service->Instances, &Instance->Link);
  Service->ChildCount++;
  // The service's list now holds the instance, so the local owner gives it up; Tcp4DestroyChild
  // frees it later.
  Instance.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Tcp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_SERVICE *Service = TCP4_SERVICE_FROM_BINDING(This);
  EFI_TCP4_PROTOCOL *Protocol = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiTcp4ProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                                  Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(Protocol);
  // A child can be destroyed only through the binding that created it.
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  // Uninstalling the protocol can make its users stop and destroy this same child again. The
  // nested call ends here, and the outer one finishes the work.
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  Instance->Destroying = TRUE;
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiTcp4ProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    // The protocol is still in use, so the child stays whole and a later destroy may try again.
    Instance->Destroying = FALSE;
    return Status;
  }
  Tcp4Unconfigure(Instance, EFI_ABORTED);
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  FreePool(Instance);
  return EFI_SUCCESS;
}

VOID EFIAPI Tcp4TimerNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = static_cast<TCP4_SERVICE *>(Context);
  // This count of milliseconds is the clock handed to TcpTick, so its precision is one tick.
  Service->Now += TCP4_TICK_MS;
  // A tick can end a connection made by a listener and so destroy its
  // child: the next entry is taken before the current one is served.
  for (LIST_ENTRY *Entry = Service->Instances.ForwardLink; Entry != &Service->Instances;) {
    TCP4_INSTANCE *Instance = BASE_CR(Entry, TCP4_INSTANCE, Link);
    Entry = Entry->ForwardLink;
    if (Instance->Configured) {
      TcpTick(&Instance->Cb, Service->Now);
      Tcp4ServeTokens(Instance);
    }
  }
}
