// The service binding: each child is a handle with a DHCP4 protocol; all
// of them share the service's client, which only the configured one steers.
#include "Dhcp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI Dhcp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = DHCP4_SERVICE_FROM_BINDING(This);
  // PoolPtr frees the instance on the early returns below, until Take gives it up once the
  // service's list holds it.
  Zel::PoolPtr<DHCP4_INSTANCE> Instance(static_cast<DHCP4_INSTANCE *>(AllocateZeroPool(sizeof(DHCP4_INSTANCE))));
  if (!Instance) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = DHCP4_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = gDhcp4ProtocolTemplate;
  // What gets installed is the protocol embedded in the instance, so DHCP4_INSTANCE_FROM_PROTOCOL
  // can later lead from the interface back to the instance. A NULL handle on input is replaced by
  // a new one, which is why Handle is read only afterwards.
  const EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiDhcp4ProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Instance->Handle = *ChildHandle;
  // The list and its count change together at TPL_CALLBACK, so code notified at that level does
  // not see one without the other.
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&Service->Children, &Instance->Link);
  Service->ChildCount++;
  Instance.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Dhcp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = DHCP4_SERVICE_FROM_BINDING(This);
  EFI_DHCP4_PROTOCOL *Protocol = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiDhcp4ProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                                  Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  DHCP4_INSTANCE *Instance = DHCP4_INSTANCE_FROM_PROTOCOL(Protocol);
  // A child of another service carries the same protocol GUID, so finding the protocol does not
  // yet prove that the child belongs here.
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;
  }
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  // Set before the uninstall, which can disconnect drivers using the protocol and so lead back
  // into this function for the same child. That inner call then returns EFI_SUCCESS above. A
  // failed uninstall clears the flag so the child can be destroyed later.
  Instance->Destroying = TRUE;
  const EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiDhcp4ProtocolGuid, &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (Service->Active == Instance) {
    // The client stops with its configured child.
    Dhcp4EndRun(Service, EFI_ABORTED);
    Dhcp4ClearLease(Service);
    Dhcp4CloseUdp(Service);
    Dhcp4FreeConfig(&Service->Config);
    Service->State = Dhcp4Stopped;
    Service->Active = nullptr;
  }
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  FreePool(Instance);
  return EFI_SUCCESS;
}
