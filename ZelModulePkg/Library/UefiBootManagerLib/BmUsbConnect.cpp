// Connecting USB short-form paths: they name no host controller, so every
// USB host controller is offered the path.
#include "InternalBm.h"

#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/PciIo.h>

namespace {

// PCI class code bytes at configuration offset 0x09: programming
// interface, subclass, base class.
constexpr UINT32 kPciClassCodeOffset = 0x09;
constexpr UINT8 kPciClassSerialBus = 0x0C;
constexpr UINT8 kPciSubclassUsb = 0x03;

}  // namespace

EFI_STATUS BmConnectUsbShortFormDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL || DevicePathType(DevicePath) != MESSAGING_DEVICE_PATH ||
      (DevicePathSubType(DevicePath) != MSG_USB_CLASS_DP && DevicePathSubType(DevicePath) != MSG_USB_WWID_DP)) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::HandleBuffer Functions;
  if (EFI_ERROR(Functions.Locate(ByProtocol, &gEfiPciIoProtocolGuid))) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (EFI_HANDLE Handle : Functions) {
    EFI_PCI_IO_PROTOCOL *PciIo = NULL;
    UINT8 Class[3];
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
        EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, kPciClassCodeOffset, sizeof(Class), Class))) {
      continue;
    }
    if (Class[2] == kPciClassSerialBus && Class[1] == kPciSubclassUsb &&
        !EFI_ERROR(gBS->ConnectController(Handle, NULL, DevicePath, FALSE))) {
      Result = EFI_SUCCESS;
    }
  }
  return Result;
}
