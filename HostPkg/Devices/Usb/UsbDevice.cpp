// The USB I/O protocol of one machine device: descriptors and strings as a
// device returns them to GET_DESCRIPTOR requests; transfers are refused,
// since what a class driver would make of them (a block I/O, a key stream)
// is on the device's handle already or not modelled.
#include "UsbDevice.h"

#include <HostPkg/DevicePathBytes.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DiskInfo.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Builds a simulated USB keyboard or flash disk from a short text and puts it on a UEFI handle.
// The constructor fills the descriptors, strings and protocol table once; Install then publishes
// pointers into the object and Uninstall withdraws the same pointers. Calls arriving through the
// table are static functions that recover their object with From, check the arguments and copy out
// what the constructor prepared. The object therefore has to stay at one address, with its path
// buffer unchanged, for as long as the handle carries its protocols.
constexpr UINT8 kDeviceDescriptorType = 1, kConfigDescriptorType = 2, kInterfaceDescriptorType = 4,
                kEndpointDescriptorType = 5;
constexpr UINT16 kEnglish = 0x0409;
// Not const because GetSupportedLanguages hands out a plain UINT16 pointer to this array. All
// devices share it.
UINT16 gLanguages[] = {kEnglish};
// The device descriptor carries these numbers and GetStringDescriptor maps them back to text, so
// both sides must use the same ones. In USB, index 0 means that there is no string.
constexpr UINT8 kManufacturerString = 1, kProductString = 2, kSerialString = 3;
constexpr UINT8 kInterruptEndpoint = 0x03, kBulkEndpoint = 0x02;
// The port is added to this, so disks on different ports get different media ids: port 2 gives
// 0x102.
constexpr UINT32 kMediaIdBase = 0x100;

// The first field of a USB descriptor is its own length in bytes, here 7. The sum for the
// configuration's total length relies on the structures being packed to their sizes on the wire.
EFI_USB_ENDPOINT_DESCRIPTOR Endpoint(UINT8 Address, UINT8 Attributes, UINT16 MaxPacket, UINT8 Interval) {
  return {sizeof(EFI_USB_ENDPOINT_DESCRIPTOR), kEndpointDescriptorType, Address, Attributes, MaxPacket, Interval};
}

}  // namespace

// The serial's last character is computed from the port, so port 3 ends it in 3 and devices on
// different ports can be told apart by serial number. An unknown text or a failing image leaves by
// exception, before anything has been installed.
UsbDevices::Device::Device(Machine &Owner, UINT8 PortNumber, const std::string &Text)
    : Machine_(Owner), Port(PortNumber), Serial(u"ZEL-USB-" + std::u16string(1, char16_t(u'0' + PortNumber))) {
  // Set by both device branches below; the remaining branch throws, so none of these is read
  // unset.
  UINT8 Class, SubClass, Protocol;
  UINT16 ProductId;
  if (Text == "keyboard") {
    Product = u"USB Keyboard";
    ProductId = kKeyboardProduct;
    Class = 0x03, SubClass = 0x01, Protocol = 0x01;  // HID, boot interface, keyboard
    // Bit 7 of an endpoint address means device to host: 0x81 is endpoint 1, inward. Reports are
    // at most 8 bytes.
    Endpoints = {Endpoint(0x81, kInterruptEndpoint, 8, 10)};
  } else if (Text.rfind("disk:", 0) == 0) {
    Product = u"USB Flash Disk";
    ProductId = kDiskProduct;
    Class = 0x08, SubClass = 0x06, Protocol = 0x50;  // mass storage, SCSI commands, bulk only
    // A pair for bulk-only transport: 0x81 carries data to the host, 0x02 from it.
    // GetEndpointDescriptor numbers them in this order, 0 and 1.
    Endpoints = {Endpoint(0x81, kBulkEndpoint, 512, 0), Endpoint(0x02, kBulkEndpoint, 512, 0)};
    // The prefix is five characters long, so "disk:a.img" opens "a.img".
    Disk = Storage::BlockDevice::OpenImage(Text.substr(5), kMediaIdBase + Port);
    Disk->MarkRemovable();
    DiskInfo = std::make_unique<Storage::ScsiDiskInfo>(gEfiDiskInfoUsbInterfaceGuid, "ZEL", "USB FLASH DISK");
  } else {
    throw std::runtime_error("usb: unknown device '" + Text + "' (keyboard or disk:IMAGE)");
  }
  // Has to follow the branches, which choose Product.
  Name = Manufacturer + u" " + Product;
  // Built after the branches because it needs ProductId. The 64 is the packet size of endpoint 0,
  // and the last 1 is the number of configurations.
  DeviceDescriptor = {sizeof(EFI_USB_DEVICE_DESCRIPTOR),
                      kDeviceDescriptorType,
                      0x0200,
                      0,  // the class is the interface's
                      0,
                      0,
                      64,
                      kVendorId,
                      ProductId,
                      0x0100,
                      kManufacturerString,
                      kProductString,
                      kSerialString,
                      1};
  // The endpoint count is taken from the vector, so Endpoints must be complete by now. Class,
  // subclass and protocol stand here because the device descriptor leaves its own at 0.
  InterfaceDescriptor = {sizeof(EFI_USB_INTERFACE_DESCRIPTOR),
                         kInterfaceDescriptorType,
                         0,
                         0,
                         static_cast<UINT8>(Endpoints.size()),
                         Class,
                         SubClass,
                         Protocol,
                         0};
  // The total covers the configuration, its interface and its endpoints: 9 + 9 + 7 = 25 bytes for
  // the keyboard and 9 + 9 + 14 = 32 for the disk.
  const UINT16 Total = static_cast<UINT16>(sizeof(EFI_USB_CONFIG_DESCRIPTOR) + sizeof(EFI_USB_INTERFACE_DESCRIPTOR) +
                                           Endpoints.size() * sizeof(EFI_USB_ENDPOINT_DESCRIPTOR));
  // One interface, configuration value 1 and no string. 0x80 marks a bus-powered device, and 50
  // counts units of 2 mA, that is 100 mA.
  ConfigDescriptor = {sizeof(EFI_USB_CONFIG_DESCRIPTOR), kConfigDescriptorType, Total, 1, 1, 0, 0x80, 50};
  // The order must be that of the members of EFI_USB_IO_PROTOCOL, since the entries are matched by
  // position.
  UsbIo.Interface = {ControlTransfer,
                     BulkTransfer,
                     AsyncInterruptTransfer,
                     SyncInterruptTransfer,
                     IsochronousTransfer,
                     AsyncIsochronousTransfer,
                     GetDeviceDescriptor,
                     GetConfigDescriptor,
                     GetInterfaceDescriptor,
                     GetEndpointDescriptor,
                     GetStringDescriptor,
                     GetSupportedLanguages,
                     PortReset};
  // Lets the static functions get from the protocol pointer to this object. Moving the object
  // would leave this pointing at the old place.
  UsbIo.Self = this;
}

// Builds the device's path from the controller's and publishes it with the protocols in one call.
// ControllerPath must finish with an end node, because its last four bytes are cut off.
EFI_STATUS UsbDevices::Device::Install(const std::vector<UINT8> &ControllerPath) {
  // The end node goes so that the USB node can follow. A 22-byte controller path keeps 18 bytes;
  // the 6-byte USB node and a new 4-byte end node make 28.
  Path.assign(ControllerPath.begin(), ControllerPath.end() - END_DEVICE_PATH_LENGTH);
  USB_DEVICE_PATH Node{};
  Node.ParentPortNumber = Port;
  Node.InterfaceNumber = InterfaceDescriptor.InterfaceNumber;
  AppendNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP, Node);
  AppendEnd(Path);
  EFI_BOOT_SERVICES *Services = Machine_.BootServices();
  // A null handle asks the boot services to create a new one.
  Handle = nullptr;
  // The handle database keeps the pointers and not copies, so Path must not be resized while
  // installed. Disk decides whether block I/O and disk info join the path and USB I/O; the null
  // pointer ends the argument list.
  EFI_STATUS Status =
      Disk ? Services->InstallMultipleProtocolInterfaces(
                 &Handle, &gEfiDevicePathProtocolGuid, Path.data(), &gEfiUsbIoProtocolGuid, &UsbIo.Interface,
                 &gEfiBlockIoProtocolGuid, Disk->Protocol(), &gEfiDiskInfoProtocolGuid, DiskInfo->Protocol(), nullptr)
           : Services->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Path.data(),
                                                         &gEfiUsbIoProtocolGuid, &UsbIo.Interface, nullptr);
  if (Status != EFI_SUCCESS) {
    Handle = nullptr;
  }
  return Status;
}

// Names the same protocols and addresses as Install, since the boot services look an interface up
// by both.
EFI_STATUS UsbDevices::Device::Uninstall() {
  EFI_BOOT_SERVICES *Services = Machine_.BootServices();
  EFI_STATUS Status =
      Disk ? Services->UninstallMultipleProtocolInterfaces(
                 Handle, &gEfiDevicePathProtocolGuid, Path.data(), &gEfiUsbIoProtocolGuid, &UsbIo.Interface,
                 &gEfiBlockIoProtocolGuid, Disk->Protocol(), &gEfiDiskInfoProtocolGuid, DiskInfo->Protocol(), nullptr)
           : Services->UninstallMultipleProtocolInterfaces(Handle, &gEfiDevicePathProtocolGuid, Path.data(),
                                                           &gEfiUsbIoProtocolGuid, &UsbIo.Interface, nullptr);
  // On failure the handle is kept, as the boot services put back what they had already removed,
  // and the call can be repeated.
  if (Status == EFI_SUCCESS) {
    Handle = nullptr;
  }
  return Status;
}

// Bad arguments are told apart from a refused request. Status is checked but not written.
EFI_STATUS EFIAPI UsbDevices::Device::ControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                                      EFI_USB_DATA_DIRECTION, UINT32, VOID *, UINTN, UINT32 *Status) {
  if (From(This) == nullptr || Request == nullptr || Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::BulkTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN *, UINTN, UINT32 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *, UINT8, BOOLEAN, UINTN, UINTN,
                                                             EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::SyncInterruptTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN *, UINTN,
                                                            UINT32 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::IsochronousTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN, UINT32 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::AsyncIsochronousTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN,
                                                               EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI UsbDevices::Device::GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This,
                                                          EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  Device *Self = From(This);
  if (Self == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = Self->DeviceDescriptor;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbDevices::Device::GetConfigDescriptor(EFI_USB_IO_PROTOCOL *This,
                                                          EFI_USB_CONFIG_DESCRIPTOR *Descriptor) {
  Device *Self = From(This);
  if (Self == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = Self->ConfigDescriptor;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbDevices::Device::GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This,
                                                             EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  Device *Self = From(This);
  if (Self == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = Self->InterfaceDescriptor;
  return EFI_SUCCESS;
}

// Index counts positions in Endpoints, not endpoint addresses: on the disk, 1 yields address 0x02
// and 2 yields EFI_NOT_FOUND.
EFI_STATUS EFIAPI UsbDevices::Device::GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *This, UINT8 Index,
                                                            EFI_USB_ENDPOINT_DESCRIPTOR *Descriptor) {
  Device *Self = From(This);
  if (Self == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Index >= Self->Endpoints.size()) {
    return EFI_NOT_FOUND;
  }
  *Descriptor = Self->Endpoints[Index];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UsbDevices::Device::GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index,
                                                          CHAR16 **String) {
  Device *Self = From(This);
  if (Self == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // Points at the object's own string, without a copy. Index 0 and indices above 3 give null and
  // end as EFI_NOT_FOUND below.
  const std::u16string *Text = Index == kManufacturerString ? &Self->Manufacturer
                               : Index == kProductString    ? &Self->Product
                               : Index == kSerialString     ? &Self->Serial
                                                            : nullptr;
  if (Language != kEnglish || Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The caller frees the copy with FreePool.
  const UINTN Size = (Text->size() + 1) * sizeof(CHAR16);
  // The size includes the terminator: the 12 characters of the keyboard's product name need 13 * 2
  // = 26 bytes.
  if (Self->Machine_.BootServices()->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<VOID **>(String)) !=
      EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  // c_str() ends in a null character, so the copied size brings the terminator along.
  std::memcpy(*String, Text->c_str(), Size);
  return EFI_SUCCESS;
}

// The caller receives the shared array itself and must not free it, unlike a string from
// GetStringDescriptor. The size is in bytes, so one language gives 2.
EFI_STATUS EFIAPI UsbDevices::Device::GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table,
                                                            UINT16 *TableSize) {
  if (From(This) == nullptr || Table == nullptr || TableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Table = gLanguages;
  *TableSize = sizeof(gLanguages);
  return EFI_SUCCESS;
}

// There is no transfer state to reset, so a known device just reports success.
EFI_STATUS EFIAPI UsbDevices::Device::PortReset(EFI_USB_IO_PROTOCOL *This) {
  return From(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace Host
