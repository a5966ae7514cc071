// Which device a USB remaining-path node names: by port (USB), by ids and
// class with 0xFFFF and 0xFF as "any" (UsbClass), or by ids, interface and
// the last characters of the serial number (UsbWwid).
#include <HostPkg/Usb.h>

#include <Protocol/DevicePath.h>

#include <cstring>

namespace Host {

namespace {

// Compares one device path node with one device and answers yes or no, keeping no state.
// UsbNodeNames picks the comparison by node subtype and first checks that the node is long enough
// for its structure. The helpers depend on that check, as they copy the whole structure and
// compute the length of what follows it.
constexpr UINT16 kAnyId = 0xFFFF;
constexpr UINT8 kAnyClass = 0xFF;

// Copies the node out because device path nodes are packed and may lie at an odd address. At least
// sizeof(Node) bytes must be readable.
template <typename Node>
Node Read(const EFI_DEVICE_PATH_PROTOCOL *Header) {
  Node Value;
  std::memcpy(&Value, Header, sizeof(Value));
  return Value;
}

bool ClassMatches(const USB_CLASS_DEVICE_PATH &Node, const EFI_USB_DEVICE_DESCRIPTOR &Device,
                  const EFI_USB_INTERFACE_DESCRIPTOR &Interface) {
  // A device of class 0 takes its class from the interface.
  const bool FromInterface = Device.DeviceClass == 0;
  // The three values come from the same descriptor. A keyboard with device class 0 is thus matched
  // as 3, 1, 1, and a node asking for class 3 with the rest left open names it.
  const UINT8 Class = FromInterface ? Interface.InterfaceClass : Device.DeviceClass;
  const UINT8 SubClass = FromInterface ? Interface.InterfaceSubClass : Device.DeviceSubClass;
  const UINT8 Protocol = FromInterface ? Interface.InterfaceProtocol : Device.DeviceProtocol;
  return (Node.VendorId == kAnyId || Node.VendorId == Device.IdVendor) &&
         (Node.ProductId == kAnyId || Node.ProductId == Device.IdProduct) &&
         (Node.DeviceClass == kAnyClass || Node.DeviceClass == Class) &&
         (Node.DeviceSubClass == kAnyClass || Node.DeviceSubClass == SubClass) &&
         (Node.DeviceProtocol == kAnyClass || Node.DeviceProtocol == Protocol);
}

// Unlike the class node, ids have no wildcard here: vendor, product and interface must all be
// equal.
bool WwidMatches(const EFI_DEVICE_PATH_PROTOCOL *Header, UINTN NodeLength, const EFI_USB_DEVICE_DESCRIPTOR &Device,
                 const EFI_USB_INTERFACE_DESCRIPTOR &Interface, const std::u16string &Serial) {
  const auto Node = Read<USB_WWID_DEVICE_PATH>(Header);
  if (Node.VendorId != Device.IdVendor || Node.ProductId != Device.IdProduct ||
      Node.InterfaceNumber != Interface.InterfaceNumber) {
    return false;
  }
  // The characters fill the rest of the node: a 16-byte node has 16 - 10 = 6 bytes left, which is
  // three of them.
  std::u16string Tail((NodeLength - sizeof(USB_WWID_DEVICE_PATH)) / sizeof(CHAR16), u'\0');
  std::memcpy(Tail.data(), reinterpret_cast<const UINT8 *>(Header) + sizeof(USB_WWID_DEVICE_PATH),
              Tail.size() * sizeof(CHAR16));
  // A terminator is optional in the node and is no part of the serial number.
  if (!Tail.empty() && Tail.back() == u'\0') {
    Tail.pop_back();
  }
  // The length test comes first, or the subtraction would wrap around. Tail "123" is compared with
  // "AB123" from position 2; an empty tail fits any serial number.
  return Tail.size() <= Serial.size() && Serial.compare(Serial.size() - Tail.size(), Tail.size(), Tail) == 0;
}

}  // namespace

// A null node, another node type or a node that is too short names no device.
bool UsbNodeNames(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN NodeLength, UINT8 Port,
                  const EFI_USB_DEVICE_DESCRIPTOR &Device, const EFI_USB_INTERFACE_DESCRIPTOR &Interface,
                  const std::u16string &Serial) {
  if (Node == nullptr || Node->Type != MESSAGING_DEVICE_PATH) {
    return false;
  }
  switch (Node->SubType) {
    case MSG_USB_DP: {
      if (NodeLength < sizeof(USB_DEVICE_PATH)) {
        return false;
      }
      const auto Usb = Read<USB_DEVICE_PATH>(Node);
      return Usb.ParentPortNumber == Port && Usb.InterfaceNumber == Interface.InterfaceNumber;
    }
    case MSG_USB_CLASS_DP:
      return NodeLength >= sizeof(USB_CLASS_DEVICE_PATH) &&
             ClassMatches(Read<USB_CLASS_DEVICE_PATH>(Node), Device, Interface);
    case MSG_USB_WWID_DP:
      return NodeLength >= sizeof(USB_WWID_DEVICE_PATH) && WwidMatches(Node, NodeLength, Device, Interface, Serial);
    default:
      return false;
  }
}

}  // namespace Host
