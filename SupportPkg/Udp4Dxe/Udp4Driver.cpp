// The UDP4 driver: it binds to every IPv4 service that has no UDP4 service
// beside it (a firmware's own stays) and installs the UDP4 service binding.
#include "Udp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

EFI_STATUS EFIAPI Udp4Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiUdp4ServiceBindingProtocolGuid, &Existing, nullptr, nullptr,
                                   EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  return gBS->OpenProtocol(Controller, &gEfiIp4ServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                           Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Udp4Start(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                            IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  auto *Service = static_cast<UDP4_SERVICE *>(AllocateZeroPool(sizeof(UDP4_SERVICE)));
  if (Service == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature = UDP4_SERVICE_SIGNATURE;
  Service->ServiceBinding.CreateChild = Udp4CreateChild;
  Service->ServiceBinding.DestroyChild = Udp4DestroyChild;
  Service->Controller = Controller;
  Service->ImageHandle = This->DriverBindingHandle;
  InitializeListHead(&Service->Children);
  // Start the dynamic range at a varying place, so that a restarted machine
  // does not reuse the ports a peer may still hold state for.
  Service->NextEphemeral = static_cast<UINT16>(UDP4_EPHEMERAL_FIRST + NetRandomSeed() % (65536 - UDP4_EPHEMERAL_FIRST));
  const EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiUdp4ServiceBindingProtocolGuid,
                                                                   &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    FreePool(Service);
  }
  return Status;
}

EFI_STATUS EFIAPI Udp4Stop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                           IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The IPv4 children are opened BY_DRIVER for Controller, so Stop may be
  // called for an IPv4 child's handle too: the service sits on Controller.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiUdp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding),
                                  This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  UDP4_SERVICE *Service = UDP4_SERVICE_FROM_BINDING(Binding);
  if (NumberOfChildren != 0) {
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      const EFI_STATUS Status = Udp4DestroyChild(Binding, ChildHandleBuffer[Index]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    return EFI_SUCCESS;
  }
  while (!IsListEmpty(&Service->Children)) {
    UDP4_INSTANCE *Instance = BASE_CR(Service->Children.ForwardLink, UDP4_INSTANCE, Link);
    if (EFI_ERROR(Udp4DestroyChild(Binding, Instance->Handle))) {
      return EFI_DEVICE_ERROR;
    }
  }
  const EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiUdp4ServiceBindingProtocolGuid,
                                                                     &Service->ServiceBinding, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreePool(Service);
  return EFI_SUCCESS;
}

}  // namespace

constinit EFI_DRIVER_BINDING_PROTOCOL gUdp4DriverBinding = {Udp4Supported, Udp4Start, Udp4Stop, 0x10, nullptr, nullptr};

EFI_STATUS EFIAPI Udp4DxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gUdp4DriverBinding.ImageHandle = ImageHandle;
  gUdp4DriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gUdp4DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &gUdp4DriverBinding, nullptr);
}
