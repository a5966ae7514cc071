// The service binding: each child is a handle with a managed network
// protocol of its own that holds the interface BY_CHILD_CONTROLLER.
#include "MnpInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr EFI_MANAGED_NETWORK_PROTOCOL kMnpProtocol = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups,
                                                       MnpTransmit,    MnpReceive,   MnpCancel,       MnpPoll};

}  // namespace

EFI_STATUS EFIAPI MnpCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_SERVICE *Service = MNP_SERVICE_FROM_BINDING(This);
  Zel::PoolPtr<MNP_INSTANCE> Instance(static_cast<MNP_INSTANCE *>(AllocateZeroPool(sizeof(MNP_INSTANCE))));
  if (!Instance) {
    return EFI_OUT_OF_RESOURCES;
  }
  Instance->Signature = MNP_INSTANCE_SIGNATURE;
  Instance->Service = Service;
  Instance->Protocol = kMnpProtocol;
  InitializeListHead(&Instance->RxTokens);
  InitializeListHead(&Instance->RxFrames);
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiManagedNetworkProtocolGuid,
                                                             &Instance->Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Snp = nullptr;
  Status = gBS->OpenProtocol(Service->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Service->ImageHandle,
                             *ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiManagedNetworkProtocolGuid, &Instance->Protocol,
                                             nullptr);
    return Status;
  }
  Instance->Handle = *ChildHandle;
  Zel::TplGuard Raised(TPL_CALLBACK);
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
  EFI_MANAGED_NETWORK_PROTOCOL *Protocol = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(ChildHandle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Protocol),
                        Service->ImageHandle, ChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(Protocol);
  if (Instance->Service != Service) {
    return EFI_INVALID_PARAMETER;  // a child of another interface's service
  }
  if (Instance->Destroying) {
    return EFI_SUCCESS;
  }
  Instance->Destroying = TRUE;
  gBS->CloseProtocol(Service->Controller, &gEfiSimpleNetworkProtocolGuid, Service->ImageHandle, ChildHandle);
  Status = gBS->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiManagedNetworkProtocolGuid, &Instance->Protocol,
                                                    nullptr);
  if (EFI_ERROR(Status)) {
    VOID *Snp = nullptr;
    gBS->OpenProtocol(Service->Controller, &gEfiSimpleNetworkProtocolGuid, &Snp, Service->ImageHandle, ChildHandle,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Instance->Destroying = FALSE;
    return Status;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  MnpResetInstance(Instance);
  RemoveListNode(&Instance->Link);
  Service->ChildCount--;
  MnpUpdateFilters(Service);
  FreePool(Instance);
  return EFI_SUCCESS;
}
