// USB devices behind a USB host controller, added on request (zelhost
// --usb, MachineConfig::UsbDevices), one per root port from 1:
// - "keyboard": a HID boot keyboard (interface class 3/1/1);
// - "disk:IMAGE": a mass-storage stick (class 8/6/0x50, bulk-only SCSI)
//   over an image file, with a removable block I/O and disk information
//   (USB interface, SCSI inquiry data) on the device's own handle, as a
//   mass-storage driver puts them there.
// Each device has device, configuration, interface and endpoint
// descriptors and English string descriptors (manufacturer, product, and a
// serial number "ZEL-USB-<port>"). The machine models no transfers: a
// device is reached through the protocols on its handle.
//
// The controller is the PCI function PciRoot(0x0)/Pci(0x14,0x0) with the
// xHCI class code. Its bus driver makes a device's handle,
// .../USB(Port,0x0), only when a connect asks for it: no remaining path
// makes every device, a USB node the one at its port, a UsbClass or UsbWwid
// short form each device it matches, an end node none; a controller the
// driver runs on takes further paths, as a USB bus driver does.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/UsbIo.h>

#include <memory>
#include <string>
#include <vector>

namespace Host {

class UsbDevices {
 public:
  static constexpr UINT8 kPciDevice = 0x14, kPciFunction = 0;
  static constexpr UINT16 kVendorId = 0x5A45;
  static constexpr UINT16 kKeyboardProduct = 0x0001, kDiskProduct = 0x0002;

  explicit UsbDevices(Machine &Owner);
  ~UsbDevices();
  UsbDevices(const UsbDevices &) = delete;
  UsbDevices &operator=(const UsbDevices &) = delete;

  // Adds the controller's PCI function and installs its driver; a device's
  // handle appears when a connect names it. Throws std::runtime_error for
  // a device text it does not know or an image it cannot open.
  void Start(const std::vector<std::string> &Devices);

  // The controller's PCI I/O handle.
  EFI_HANDLE Controller() const { return Controller_; }
  // The handle of the device on Port, nullptr while it is not connected.
  EFI_HANDLE DeviceHandle(UINT8 Port) const;

  struct Device;
  class Driver;

 private:
  Machine &Machine_;
  EFI_HANDLE Controller_ = nullptr;
  std::vector<std::unique_ptr<Device>> Devices_;
  std::unique_ptr<Driver> Driver_;
};

// Whether the device of these descriptors and serial number is what the
// remaining-path node Node (a USB, UsbClass or UsbWwid node of NodeLength
// bytes) names, on Port.
bool UsbNodeNames(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN NodeLength, UINT8 Port,
                  const EFI_USB_DEVICE_DESCRIPTOR &Device, const EFI_USB_INTERFACE_DESCRIPTOR &Interface,
                  const std::u16string &Serial);

}  // namespace Host
