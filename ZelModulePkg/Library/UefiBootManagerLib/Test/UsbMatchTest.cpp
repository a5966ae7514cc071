// USB class and WWID short forms matched against a device's descriptors,
// served by a USB I/O protocol over fixed descriptors.
#include "../InternalBm.h"

#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/UsbIo.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace DevicePathTest;

namespace {

// Checks the boot manager's two USB short-form matchers against a made-up device. Stick fills a
// FakeUsb with fixed descriptors and points its protocol at the Get callbacks, while ClassNode and
// WwidNode build the device path nodes to match. The callbacks ignore their protocol argument and
// read the device through mUsb, so a test has to point mUsb at the device in hand before it calls
// a matcher.
struct FakeUsb {
  EFI_USB_IO_PROTOCOL Protocol{};
  EFI_USB_DEVICE_DESCRIPTOR Device{};
  EFI_USB_INTERFACE_DESCRIPTOR Interface{};
  std::u16string Serial;
  UINT16 Languages[1] = {0x0409};
};

FakeUsb *mUsb = nullptr;

EFI_STATUS EFIAPI GetDevice(EFI_USB_IO_PROTOCOL *, EFI_USB_DEVICE_DESCRIPTOR *Out) {
  *Out = mUsb->Device;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetInterface(EFI_USB_IO_PROTOCOL *, EFI_USB_INTERFACE_DESCRIPTOR *Out) {
  *Out = mUsb->Interface;
  return EFI_SUCCESS;
}
// The table handed out is the fake's own array, not a pool copy, and the size is in bytes: 2 for
// the one language.
EFI_STATUS EFIAPI GetLanguages(EFI_USB_IO_PROTOCOL *, UINT16 **Table, UINT16 *Size) {
  *Table = mUsb->Languages;
  *Size = sizeof(mUsb->Languages);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetString(EFI_USB_IO_PROTOCOL *, UINT16, UINT8 Index, CHAR16 **Out) {
  if (Index != mUsb->Device.StrSerialNumber) {
    return EFI_NOT_FOUND;
  }
  // The terminator is copied too, so "ABC" takes (3 + 1) * 2 = 8 bytes. The string is a pool copy
  // because callers of UsbGetStringDescriptor free what they get.
  size_t Size = (mUsb->Serial.size() + 1) * sizeof(CHAR16);
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<VOID **>(Out)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Out, mUsb->Serial.c_str(), Size);
  return EFI_SUCCESS;
}

FakeUsb Stick(UINT8 DeviceClass, UINT8 InterfaceClass, const std::u16string &Serial) {
  FakeUsb Usb;
  Usb.Protocol.UsbGetDeviceDescriptor = GetDevice;
  Usb.Protocol.UsbGetInterfaceDescriptor = GetInterface;
  Usb.Protocol.UsbGetSupportedLanguages = GetLanguages;
  Usb.Protocol.UsbGetStringDescriptor = GetString;
  Usb.Device.IdVendor = 0x1234;
  Usb.Device.IdProduct = 0x5678;
  Usb.Device.DeviceClass = DeviceClass;
  // GetString answers for this index alone. It must not be zero, which in USB means that the
  // device has no such string.
  Usb.Device.StrSerialNumber = 3;
  Usb.Interface.InterfaceNumber = 0;
  Usb.Interface.InterfaceClass = InterfaceClass;
  Usb.Interface.InterfaceSubClass = 0x06;
  Usb.Interface.InterfaceProtocol = 0x50;
  Usb.Serial = Serial;
  return Usb;
}

Bytes ClassNode(UINT16 Vendor, UINT16 Product, UINT8 Class) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
              {UINT8(Vendor), UINT8(Vendor >> 8), UINT8(Product), UINT8(Product >> 8), Class, 0xFF, 0xFF});
}

Bytes WwidNode(UINT16 Interface, const std::u16string &Serial) {
  // Vendor and product are the ids Stick sets, low byte first, so no WWID case can fail on them.
  Bytes Body = {UINT8(Interface), UINT8(Interface >> 8), 0x34, 0x12, 0x78, 0x56};
  // The serial goes in without a terminator; the node ends with its last character.
  for (char16_t C : Serial) {
    Body.push_back(UINT8(C));
    Body.push_back(UINT8(C >> 8));
  }
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Body);
}

}  // namespace

TEST(UsbShortForm, ClassNodesMatchTheDeviceOrItsInterface) {
  FirmwareTestMachine Machine;
  struct Case {
    const char *What;
    FakeUsb Device;
    Bytes Node;
    bool Match;
  };
  // A device class of 0 leaves only the interface class to match on. The last case differs from
  // the first in its vendor alone, which must be enough to reject it.
  const Case Cases[] = {
      {"mass storage by interface, any ids", Stick(0, 0x08, u""), ClassNode(0xFFFF, 0xFFFF, 0x08), true},
      {"other class", Stick(0, 0x08, u""), ClassNode(0xFFFF, 0xFFFF, 0x03), false},
      {"device class itself", Stick(0x09, 0x08, u""), ClassNode(0x1234, 0x5678, 0x09), true},
      {"other vendor", Stick(0, 0x08, u""), ClassNode(0x1111, 0xFFFF, 0x08), false},
  };
  for (const Case &C : Cases) {
    FakeUsb Device = C.Device;
    mUsb = &Device;
    EXPECT_EQ(BmMatchUsbClass(&Device.Protocol, reinterpret_cast<const USB_CLASS_DEVICE_PATH *>(C.Node.data())),
              C.Match)
        << C.What;
  }
}

TEST(UsbShortForm, AWwidSerialMatchesTheEndOfTheDevicesAndNoMore) {
  FirmwareTestMachine Machine;
  struct Case {
    const char *What;
    std::u16string DeviceSerial;
    Bytes Node;
    bool Match;
  };
  // "ABC" has to sit at the end: "XYZABC" matches but "ABCD" does not. A node serial of 7
  // characters cannot match a device serial of 6, although its last 6 are equal.
  const Case Cases[] = {
      {"the end of the serial", u"XYZABC", WwidNode(0, u"ABC"), true},
      {"the whole serial", u"ABC", WwidNode(0, u"ABC"), true},
      {"not its end", u"ABCD", WwidNode(0, u"ABC"), false},
      {"longer than the device's", u"XYZABC", WwidNode(0, u"WXYZABC"), false},
      {"other interface", u"ABC", WwidNode(1, u"ABC"), false},
  };
  for (const Case &C : Cases) {
    FakeUsb Device = Stick(0, 0x08, C.DeviceSerial);
    mUsb = &Device;
    EXPECT_EQ(BmMatchUsbWwid(&Device.Protocol, reinterpret_cast<const USB_WWID_DEVICE_PATH *>(C.Node.data())), C.Match)
        << C.What;
  }
}
