// One USB device of the machine: its descriptors, strings and the
// protocols its handle carries once the bus driver has made it.
#pragma once

#include <HostPkg/DriverProtocols.h>
#include <HostPkg/StorageBlockIo.h>
#include <HostPkg/StorageDiskInfo.h>
#include <HostPkg/Usb.h>

#include <memory>
#include <string>
#include <vector>

namespace Host {

// Holds the whole state of one simulated USB device, from the descriptors it reports to the handle
// it is published on. The constructor settles what kind of device it is; afterwards a set Disk is
// what tells a flash disk from a keyboard. Install hands out addresses of members (the path bytes,
// the USB I/O table) and of the protocols owned by Disk and DiskInfo, so the object must neither
// move nor be destroyed before Uninstall succeeds. The private static functions are the entries of
// that table and find their way back through From.
struct UsbDevices::Device {
  // Text is "keyboard" or "disk:IMAGE"; throws std::runtime_error for
  // anything else or an image that cannot be opened.
  Device(Machine &Owner, UINT8 Port, const std::string &Text);

  // Installs the path and the protocols on a new handle; on failure none
  // are left.
  EFI_STATUS Install(const std::vector<UINT8> &ControllerPath);
  // Needs a preceding successful Install. If it fails, Handle keeps its value and the protocols
  // count as still installed.
  EFI_STATUS Uninstall();

  // A reference that is not owned: the machine must outlive the device, which asks it for the boot
  // services on install, on uninstall and for each string it allocates.
  Machine &Machine_;
  // Goes into the path node, the serial number and a disk's media id.
  UINT8 Port;
  // Has its value before the constructor's body runs, which joins it with Product to form Name.
  const std::u16string Manufacturer = u"Zel";
  std::u16string Product;
  std::u16string Name;  // the component name: maker and product
  std::u16string Serial;
  EFI_USB_DEVICE_DESCRIPTOR DeviceDescriptor{};
  EFI_USB_CONFIG_DESCRIPTOR ConfigDescriptor{};
  EFI_USB_INTERFACE_DESCRIPTOR InterfaceDescriptor{};
  // The position here is the index GetEndpointDescriptor takes. The interface's endpoint count and
  // the configuration's total length are computed from it once, so it must not change after
  // construction.
  std::vector<EFI_USB_ENDPOINT_DESCRIPTOR> Endpoints;
  std::unique_ptr<Storage::BlockDevice> Disk;  // a mass-storage device's medium
  // Set together with Disk and null together with it; Install and Uninstall test Disk alone before
  // using both.
  std::unique_ptr<Storage::ScsiDiskInfo> DiskInfo;
  // The complete device path, end node included. Its buffer is what the handle's device path
  // protocol points to.
  std::vector<UINT8> Path;
  // Null until Install succeeds and again after a successful Uninstall.
  EFI_HANDLE Handle = nullptr;
  // The function table joined with a pointer to this object, which the constructor sets.
  WithDriver<EFI_USB_IO_PROTOCOL, Device> UsbIo{};

 private:
  // Gives the callbacks their object; they treat a null result as an invalid parameter.
  static Device *From(EFI_USB_IO_PROTOCOL *This) { return DriverOf<Device>(This); }
  static EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                           EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout, VOID *Data,
                                           UINTN DataLength, UINT32 *Status);
  static EFI_STATUS EFIAPI BulkTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 Endpoint, VOID *Data, UINTN *DataLength,
                                        UINTN Timeout, UINT32 *Status);
  static EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 Endpoint, BOOLEAN IsNewTransfer,
                                                  UINTN PollingInterval, UINTN DataLength,
                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK Callback, VOID *Context);
  static EFI_STATUS EFIAPI SyncInterruptTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 Endpoint, VOID *Data,
                                                 UINTN *DataLength, UINTN Timeout, UINT32 *Status);
  static EFI_STATUS EFIAPI IsochronousTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 Endpoint, VOID *Data, UINTN DataLength,
                                               UINT32 *Status);
  static EFI_STATUS EFIAPI AsyncIsochronousTransfer(EFI_USB_IO_PROTOCOL *This, UINT8 Endpoint, VOID *Data,
                                                    UINTN DataLength, EFI_ASYNC_USB_TRANSFER_CALLBACK Callback,
                                                    VOID *Context);
  static EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor);
  static EFI_STATUS EFIAPI GetConfigDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_CONFIG_DESCRIPTOR *Descriptor);
  static EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor);
  static EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *This, UINT8 Index,
                                                 EFI_USB_ENDPOINT_DESCRIPTOR *Descriptor);
  static EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index,
                                               CHAR16 **String);
  static EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *TableSize);
  static EFI_STATUS EFIAPI PortReset(EFI_USB_IO_PROTOCOL *This);
};

}  // namespace Host
