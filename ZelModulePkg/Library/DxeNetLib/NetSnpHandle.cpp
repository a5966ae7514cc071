// The simple network interface behind a network handle.
#include <Library/NetLib.h>

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>

EFI_HANDLE EFIAPI NetLibGetSnpHandle(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **Snp OPTIONAL) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Found = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(ServiceHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Found))) {
    if (Snp != NULL) {
      *Snp = Found;
    }
    return ServiceHandle;
  }
  // A child of the interface (a service or a VLAN) has a device path that
  // starts with the interface's own.
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(ServiceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath))) {
    return NULL;
  }
  EFI_HANDLE SnpHandle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleNetworkProtocolGuid, &DevicePath, &SnpHandle))) {
    return NULL;
  }
  if (EFI_ERROR(gBS->HandleProtocol(SnpHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Found))) {
    return NULL;
  }
  if (Snp != NULL) {
    *Snp = Found;
  }
  return SnpHandle;
}
