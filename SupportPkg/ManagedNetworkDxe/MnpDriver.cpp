// The managed network driver: it binds to every simple network interface
// that has no managed network service yet (a firmware's own stays), puts
// the service binding on the interface's handle and polls the interface.
#include "MnpInternal.h"

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

VOID EFIAPI MnpPollNotify(IN EFI_EVENT Event, IN VOID *Context) {
  MnpPollInterface(static_cast<MNP_SERVICE *>(Context));
}

EFI_STATUS EFIAPI MnpSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                               IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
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
  if (Snp->Mode->State == EfiSimpleNetworkStarted) {
    return Snp->Initialize(Snp, 0, 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                           IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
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
  Zel::PoolPtr<MNP_SERVICE> Service(static_cast<MNP_SERVICE *>(AllocateZeroPool(sizeof(MNP_SERVICE))));
  if (!Service) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = MNP_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = MnpCreateChild;
  Service->ServiceBinding.DestroyChild = MnpDestroyChild;
  Service->Controller = Controller;
  Service->ImageHandle = This->DriverBindingHandle;
  Service->Snp = Snp.Get();
  InitializeListHead(&Service->Children);
  Status =
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MnpPollNotify, Service.Get(), &Service->PollTimer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->SetTimer(Service->PollTimer, TimerPeriodic, MNP_POLL_INTERVAL);
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  }
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Service->PollTimer);
    return Status;
  }
  Snp.Keep();
  Service.Take();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                          IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                        This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return EFI_DEVICE_ERROR;
  }
  MNP_SERVICE *Service = MNP_SERVICE_FROM_BINDING(Binding);
  if (NumberOfChildren != 0) {
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      Status = MnpDestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  if (Service->ChildCount != 0) {
    return EFI_DEVICE_ERROR;
  }
  Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                    &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->CloseEvent(Service->PollTimer);
  gBS->CloseProtocol(Controller, &gEfiSimpleNetworkProtocolGuid, This->DriverBindingHandle, Controller);
  FreePool(Service);
  return EFI_SUCCESS;
}

}  // namespace

constinit EFI_DRIVER_BINDING_PROTOCOL gMnpDriverBinding = {MnpSupported, MnpStart, MnpStop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI ManagedNetworkDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gMnpDriverBinding.ImageHandle = ImageHandle;
  gMnpDriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gMnpDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &gMnpDriverBinding, nullptr);
}
