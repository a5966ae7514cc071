// The USB host controller's PCI function and its bus driver, which makes
// the devices a connect's remaining path names (see HostPkg/Usb.h).
#include "UsbDevice.h"

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/PciRootBridge.h>

#include <Protocol/DevicePath.h>
#include <Protocol/PciIo.h>

#include <stdexcept>

namespace Host {

namespace {

// Start builds the device records, adds the controller's PCI function and then installs the driver
// for the handle the root bridge returns. The driver works on the same Devices_ vector by
// reference, so the records survive a disconnect, and a null Handle marks a device that is not
// made at present. Claims and AddChildren both go by RemainingPath(): null asks for all devices,
// an end node for none, and a USB node for those it names. RemoveChild undoes a single device and
// also serves as AddChildren's rollback.
constexpr UINT16 kControllerDeviceId = 0x0014;
// Serial bus controller, USB, xHCI programming interface.
constexpr UINT8 kClassCode[] = {0x30, 0x03, 0x0C};
constexpr UINT32 kBindingVersion = 0x10;
constexpr UINT16 kCommandWritable = 0x0007;  // I/O, memory and bus-master enables

UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // The length is stored low byte first in two single bytes: 0x06, 0x01 reads as 0x0106.
  return Node->Length[0] | (Node->Length[1] << 8);
}

bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}

bool IsUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == MESSAGING_DEVICE_PATH &&
         (Node->SubType == MSG_USB_DP || Node->SubType == MSG_USB_CLASS_DP || Node->SubType == MSG_USB_WWID_DP);
}

}  // namespace

class UsbDevices::Driver : public BuiltinDriver {
 public:
  Driver(Machine &Owner, EFI_HANDLE Controller, std::vector<std::unique_ptr<Device>> &Devices)
      : BuiltinDriver(Owner, "UsbBusDriver", u"Zel USB Bus Driver", kBindingVersion, &gEfiPciIoProtocolGuid),
        Controller_(Controller),
        Devices_(Devices) {}
  ~Driver() override { Remove(); }

 protected:
  bool Claims(EFI_HANDLE Controller) override {
    const EFI_DEVICE_PATH_PROTOCOL *Remaining = RemainingPath();
    // A remaining path that starts with any other kind of node is refused here, before AddChildren
    // could match it against the devices.
    return Controller == Controller_ && (Remaining == nullptr || IsEnd(Remaining) || IsUsbNode(Remaining));
  }

  bool MakesChildrenOnRequest() const override { return true; }

  // Makes each device the remaining path names that is not there yet; a
  // path naming no device at all is not found, and a failure leaves none of
  // the devices this call made.
  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *) override {
    const EFI_DEVICE_PATH_PROTOCOL *Remaining = RemainingPath();
    if (Remaining != nullptr && IsEnd(Remaining)) {
      return EFI_SUCCESS;
    }
    bool Named = false;
    std::vector<EFI_HANDLE> Made;
    for (const std::unique_ptr<Device> &Each : Devices_) {
      if (Remaining != nullptr && !UsbNodeNames(Remaining, NodeLength(Remaining), Each->Port, Each->DeviceDescriptor,
                                                Each->InterfaceDescriptor, Each->Serial)) {
        continue;
      }
      // Set before the handle test, so a path naming a device that already exists succeeds instead
      // of ending in EFI_NOT_FOUND.
      Named = true;
      if (Each->Handle != nullptr) {
        continue;
      }
      EFI_STATUS Status = Each->Install(ControllerPath());
      if (Status == EFI_SUCCESS) {
        Status = LinkChild(Controller, &gEfiPciIoProtocolGuid, Each->Handle);
        if (Status != EFI_SUCCESS) {
          // This device is not in Made yet, so the rollback below would miss it and it has to be
          // taken away here.
          Each->Uninstall();
        }
      }
      if (Status != EFI_SUCCESS) {
        // None of this call's devices stay when one cannot be made.
        for (EFI_HANDLE Child : Made) {
          RemoveChild(Controller, Child);
        }
        return Status;
      }
      Made.push_back(Each->Handle);
    }
    return Named || Remaining == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  }

  EFI_STATUS RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Child) override {
    for (const std::unique_ptr<Device> &Each : Devices_) {
      // Devices not made yet have a null Handle, so a null Child would otherwise match one of
      // them.
      if (Each->Handle == Child && Child != nullptr) {
        UnlinkChild(Controller, &gEfiPciIoProtocolGuid, Child);
        return Each->Uninstall();
      }
    }
    return EFI_INVALID_PARAMETER;
  }

  // Children are named as their strings name them, maker first.
  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    if (Controller != Controller_ || !Manages(Controller)) {
      return nullptr;
    }
    if (Child == nullptr) {
      return u"Zel USB Host Controller";
    }
    for (const std::unique_ptr<Device> &Each : Devices_) {
      if (Each->Handle == Child) {
        // The pointer leads into the record's own string and holds only as long as that string is
        // left unchanged.
        return reinterpret_cast<const CHAR16 *>(Each->Name.c_str());
      }
    }
    return nullptr;
  }

 private:
  std::vector<UINT8> ControllerPath() {
    VOID *Path = nullptr;
    BootServices()->HandleProtocol(Controller_, &gEfiDevicePathProtocolGuid, &Path);
    const auto *Start = static_cast<const UINT8 *>(Path);
    UINTN Size = 0;
    for (auto *Node = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path); !IsEnd(Node);
         Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Start + Size)) {
      // Size is also the offset of the next node. Nodes of 12 and 6 bytes give 18, and the copy
      // below adds the end node, for 22 bytes in all.
      Size += NodeLength(Node);
    }
    return std::vector<UINT8>(Start, Start + Size + END_DEVICE_PATH_LENGTH);
  }

  EFI_HANDLE Controller_;
  std::vector<std::unique_ptr<Device>> &Devices_;
};

UsbDevices::UsbDevices(Machine &Owner) : Machine_(Owner) {}

UsbDevices::~UsbDevices() {
  // The driver removes its children through a reference to Devices_, so it must go while the
  // vector still exists.
  Driver_.reset();
}

void UsbDevices::Start(const std::vector<std::string> &Devices) {
  for (const std::string &Text : Devices) {
    // Ports count from 1 in the order of the list, so reordering the entries moves devices to
    // other ports.
    Devices_.push_back(std::make_unique<Device>(Machine_, static_cast<UINT8>(Devices_.size() + 1), Text));
  }
  // PCI configuration space holds these values low byte first, so device 0x0014 is stored as 14
  // 00.
  const UINT8 Ids[] = {static_cast<UINT8>(kVendorId & 0xFF), static_cast<UINT8>(kVendorId >> 8),
                       static_cast<UINT8>(kControllerDeviceId & 0xFF), static_cast<UINT8>(kControllerDeviceId >> 8)};
  PciFunction Space;
  Space.Set(0x00, Ids, sizeof(Ids));
  Space.Set(0x09, kClassCode, sizeof(kClassCode));
  Space.Set(0x2C, Ids, sizeof(Ids));  // subsystem vendor and device
  Space.Allow(0x04, 2, kCommandWritable);
  Machine_.RootBridge().AddFunction(0, kPciDevice, kPciFunction, Space);
  Controller_ = Machine_.RootBridge().FunctionHandle(0, kPciDevice, kPciFunction);
  if (Controller_ == nullptr) {
    throw std::runtime_error("usb: no PCI root bridge for the host controller (the machine has no storage)");
  }
  // The handle is passed by value, so Controller_ must have its final value by now.
  Driver_ = std::make_unique<Driver>(Machine_, Controller_, Devices_);
  Driver_->Install();
}

EFI_HANDLE UsbDevices::DeviceHandle(UINT8 Port) const {
  for (const std::unique_ptr<Device> &Each : Devices_) {
    if (Each->Port == Port) {
      // Null comes back both for a port without a device and for a device whose handle is not made
      // at present.
      return Each->Handle;
    }
  }
  return nullptr;
}

}  // namespace Host
