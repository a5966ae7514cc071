// The USB host controller and its devices: nothing is made until a connect
// asks, a remaining path makes only the devices it names, and each device
// answers with its descriptors, strings and, for a stick, its medium.
#include <HostPkg/DevicePathTestBytes.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/StorageDiskInfo.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <HostPkg/Usb.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/PciIo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

using namespace DevicePathTest;

namespace {

// Ports count from 1 in the order of Config.UsbDevices, so these values must change if SetUp lists
// the devices differently.
constexpr UINT8 kKeyboardPort = 1, kDiskPort = 2;

// The body is the port followed by interface number 0.
Bytes UsbNode(UINT8 Port) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {Port, 0});
}

// Vendor and product are stored low byte first. 0xFFFF in either of them, or 0xFF in a class
// field, matches any value.
Bytes ClassNode(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
              {UINT8(Vendor), UINT8(Vendor >> 8), UINT8(Product), UINT8(Product >> 8), Class, SubClass, Protocol});
}

// The body starts with interface number 0 and vendor 0x5A45 in little-endian order, followed by
// the product. The serial is appended as UTF-16 without a terminator, so its length follows from
// the node length.
Bytes WwidNode(UINT16 Product, const std::u16string &Serial) {
  Bytes Body = {0, 0, 0x45, 0x5A, UINT8(Product), UINT8(Product >> 8)};
  for (char16_t C : Serial) {
    Body.push_back(UINT8(C));
    Body.push_back(UINT8(C >> 8));
  }
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Body);
}

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 KiB of zeros make 128 blocks of 512 bytes, the size that the medium test counts on.
    const std::string Image = (Folder_ / "stick.img").string();
    std::ofstream(Image, std::ios::binary) << std::string(64 * 1024, '\0');
    Host::MachineConfig Config;
    Config.UsbDevices = {"keyboard", "disk:" + Image};
    // The root bridge the controller sits under comes with the storage.
    Config.Volumes = {Folder_.String()};
    Machine_ = Host::MakeTestMachine(Config);
    BS = Machine_->BootServices();
    Usb = Machine_->Usb();
  }

  // An empty vector stands for no path at all and asks for every device. End() is not empty: it is
  // a path holding just the end node, and it starts the controller without making a device. The
  // connect is not recursive.
  EFI_STATUS Connect(const Bytes &Remaining) {
    return BS->ConnectController(Usb->Controller(), nullptr, Remaining.empty() ? nullptr : AsPath(Remaining), FALSE);
  }

  // Returns null when the handle lacks the protocol. The cast trusts the caller to pass a GUID
  // that belongs to Protocol; the compiler cannot check the pair.
  template <typename Protocol>
  Protocol *Get(EFI_HANDLE Handle, EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return BS->HandleProtocol(Handle, Guid, &Interface) == EFI_SUCCESS ? static_cast<Protocol *>(Interface) : nullptr;
  }

  Host::TestFolder Folder_{"zel-usb"};
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  // Borrowed from Machine_, like BS.
  Host::UsbDevices *Usb = nullptr;
};

TEST_F(UsbTest, TheControllerIsAnXhciFunctionWhoseDevicesWaitForAConnect) {
  ASSERT_NE(Usb, nullptr);
  auto *PciIo = Get<EFI_PCI_IO_PROTOCOL>(Usb->Controller(), &gEfiPciIoProtocolGuid);
  ASSERT_NE(PciIo, nullptr);
  UINT8 ClassCode[3] = {};
  // Offset 9 of PCI configuration space holds the class code with its lowest byte first:
  // programming interface 0x30 (xHCI), subclass 0x03 (USB) and base class 0x0C (serial bus).
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, ClassCode), EFI_SUCCESS);
  EXPECT_EQ(ClassCode[2], 0x0C);
  EXPECT_EQ(ClassCode[1], 0x03);
  EXPECT_EQ(ClassCode[0], 0x30);
  EXPECT_EQ(Usb->DeviceHandle(kKeyboardPort), nullptr) << "the machine's start leaves the controller alone";
  EXPECT_EQ(Usb->DeviceHandle(kDiskPort), nullptr);
}

TEST_F(UsbTest, ARemainingPathMakesOnlyTheDevicesItNames) {
  struct Case {
    const char *What;
    Bytes Remaining;
    EFI_STATUS Status;
    bool Keyboard, Disk;
  };
  // Beyond exact matches, the cases cover wildcards and a serial given by its tail: "USB-2"
  // matches "ZEL-USB-2", but a longer string ending in the device's serial does not. A path that
  // names no present device yields EFI_NOT_FOUND.
  const Case Cases[] = {
      {"no path: every device", {}, EFI_SUCCESS, true, true},
      {"end node: none", End(), EFI_SUCCESS, false, false},
      {"USB node of port 1", Path({UsbNode(kKeyboardPort)}), EFI_SUCCESS, true, false},
      {"USB node of an empty port", Path({UsbNode(7)}), EFI_NOT_FOUND, false, false},
      {"class of a HID keyboard", Path({ClassNode(0xFFFF, 0xFFFF, 3, 1, 1)}), EFI_SUCCESS, true, false},
      {"any mass storage", Path({ClassNode(0xFFFF, 0xFFFF, 8, 0xFF, 0xFF)}), EFI_SUCCESS, false, true},
      {"any device of the vendor", Path({ClassNode(0x5A45, 0xFFFF, 0xFF, 0xFF, 0xFF)}), EFI_SUCCESS, true, true},
      {"a hub", Path({ClassNode(0xFFFF, 0xFFFF, 9, 0xFF, 0xFF)}), EFI_NOT_FOUND, false, false},
      {"wrong product", Path({ClassNode(0x5A45, 0x0003, 0xFF, 0xFF, 0xFF)}), EFI_NOT_FOUND, false, false},
      {"WWID, whole serial", Path({WwidNode(Host::UsbDevices::kDiskProduct, u"ZEL-USB-2")}), EFI_SUCCESS, false, true},
      {"WWID, serial's tail", Path({WwidNode(Host::UsbDevices::kDiskProduct, u"USB-2")}), EFI_SUCCESS, false, true},
      {"WWID, serial longer than the device's", Path({WwidNode(Host::UsbDevices::kDiskProduct, u"XZEL-USB-2")}),
       EFI_NOT_FOUND, false, false},
      {"WWID of another device's serial", Path({WwidNode(Host::UsbDevices::kDiskProduct, u"ZEL-USB-1")}), EFI_NOT_FOUND,
       false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Connect(C.Remaining), C.Status);
    EXPECT_EQ(Usb->DeviceHandle(kKeyboardPort) != nullptr, C.Keyboard);
    EXPECT_EQ(Usb->DeviceHandle(kDiskPort) != nullptr, C.Disk);
    // Disconnecting removes the devices, so the next case starts from none and its result cannot
    // come from an earlier one.
    ASSERT_EQ(BS->DisconnectController(Usb->Controller(), nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Usb->DeviceHandle(kKeyboardPort), nullptr);
    EXPECT_EQ(Usb->DeviceHandle(kDiskPort), nullptr);
  }
}

TEST_F(UsbTest, ARunningControllerTakesAFurtherPath) {
  ASSERT_EQ(Connect(Path({ClassNode(0xFFFF, 0xFFFF, 3, 1, 1)})), EFI_SUCCESS);
  EFI_HANDLE Keyboard = Usb->DeviceHandle(kKeyboardPort);
  ASSERT_NE(Keyboard, nullptr);
  EXPECT_EQ(Usb->DeviceHandle(kDiskPort), nullptr);
  // The second connect reaches a controller that is already started. It must add the disk without
  // remaking the keyboard, which comparing the old handle with the current one shows.
  ASSERT_EQ(Connect(Path({UsbNode(kDiskPort)})), EFI_SUCCESS);
  EXPECT_EQ(Usb->DeviceHandle(kKeyboardPort), Keyboard) << "the keyboard stays as it was";
  EXPECT_NE(Usb->DeviceHandle(kDiskPort), nullptr);
}

TEST_F(UsbTest, DevicesAnswerWithTheirDescriptorsAndStrings) {
  ASSERT_EQ(Connect({}), EFI_SUCCESS);
  struct Case {
    UINT8 Port;
    UINT16 Product;
    UINT8 Class, SubClass, Protocol;
    UINTN Endpoints;
    std::u16string Name;
  };
  // The keyboard is class 3, subclass 1, protocol 1 with one endpoint. The disk is mass storage,
  // 8/6/0x50, and has two.
  const Case Cases[] = {{kKeyboardPort, Host::UsbDevices::kKeyboardProduct, 3, 1, 1, 1, u"USB Keyboard"},
                        {kDiskPort, Host::UsbDevices::kDiskProduct, 8, 6, 0x50, 2, u"USB Flash Disk"}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Port);
    EFI_HANDLE Handle = Usb->DeviceHandle(C.Port);
    auto *Io = Get<EFI_USB_IO_PROTOCOL>(Handle, &gEfiUsbIoProtocolGuid);
    ASSERT_NE(Io, nullptr);
    // The expected path is the PCI root, the controller at device 0x14 function 0, and the USB
    // node of the port.
    EXPECT_EQ(OfPath(Get<EFI_DEVICE_PATH_PROTOCOL>(Handle, &gEfiDevicePathProtocolGuid)),
              Path({Bytes{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00}, Pci(0x14, 0),
                    UsbNode(C.Port)}));
    EFI_USB_DEVICE_DESCRIPTOR Device{};
    ASSERT_EQ(Io->UsbGetDeviceDescriptor(Io, &Device), EFI_SUCCESS);
    EXPECT_EQ(Device.Length, 18);
    EXPECT_EQ(Device.IdVendor, Host::UsbDevices::kVendorId);
    EXPECT_EQ(Device.IdProduct, C.Product);
    EFI_USB_INTERFACE_DESCRIPTOR Interface{};
    ASSERT_EQ(Io->UsbGetInterfaceDescriptor(Io, &Interface), EFI_SUCCESS);
    EXPECT_EQ(Interface.InterfaceClass, C.Class);
    EXPECT_EQ(Interface.InterfaceSubClass, C.SubClass);
    EXPECT_EQ(Interface.InterfaceProtocol, C.Protocol);
    EXPECT_EQ(Interface.NumEndpoints, C.Endpoints);
    EFI_USB_CONFIG_DESCRIPTOR Config{};
    ASSERT_EQ(Io->UsbGetConfigDescriptor(Io, &Config), EFI_SUCCESS);
    // The total covers the configuration and interface descriptors at 9 bytes each and 7 per
    // endpoint: 25 for the keyboard and 32 for the disk.
    EXPECT_EQ(Config.TotalLength, 9 + 9 + 7 * C.Endpoints);
    EFI_USB_ENDPOINT_DESCRIPTOR Endpoint{};
    // Endpoint indexes start at 0, so the last valid one is the count minus 1 and the count itself
    // is already out of range.
    EXPECT_EQ(Io->UsbGetEndpointDescriptor(Io, UINT8(C.Endpoints - 1), &Endpoint), EFI_SUCCESS);
    EXPECT_EQ(Io->UsbGetEndpointDescriptor(Io, UINT8(C.Endpoints), &Endpoint), EFI_NOT_FOUND);
    UINT16 *Languages = nullptr;
    UINT16 TableSize = 0;
    ASSERT_EQ(Io->UsbGetSupportedLanguages(Io, &Languages, &TableSize), EFI_SUCCESS);
    // The size is in bytes, so 2 means a single 16-bit language ID. The table stays with the
    // driver and is not freed here.
    ASSERT_EQ(TableSize, 2);
    EXPECT_EQ(Languages[0], 0x0409);
    // The string indexes are taken from the device descriptor instead of being assumed. The serial
    // ends in the port's digit, which makes it "ZEL-USB-1" for the keyboard.
    const std::pair<UINT8, std::u16string> Strings[] = {
        {Device.StrManufacturer, u"Zel"},
        {Device.StrProduct, C.Name},
        {Device.StrSerialNumber, u"ZEL-USB-" + std::u16string(1, char16_t(u'0' + C.Port))}};
    for (const auto &[Index, Expected] : Strings) {
      CHAR16 *Text = nullptr;
      ASSERT_EQ(Io->UsbGetStringDescriptor(Io, 0x0409, Index, &Text), EFI_SUCCESS);
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Text)), Expected);
      // Each string is a fresh pool allocation that the caller must free, unlike the language
      // table.
      BS->FreePool(Text);
    }
    CHAR16 *Text = nullptr;
    EXPECT_EQ(Io->UsbGetStringDescriptor(Io, 0x0407, Device.StrProduct, &Text), EFI_NOT_FOUND) << "English only";
    EXPECT_EQ(Io->UsbGetStringDescriptor(Io, 0x0409, 9, &Text), EFI_NOT_FOUND);
  }
}

TEST_F(UsbTest, TheStickCarriesARemovableMediumAndScsiInquiryData) {
  ASSERT_EQ(Connect(Path({UsbNode(kDiskPort)})), EFI_SUCCESS);
  EFI_HANDLE Stick = Usb->DeviceHandle(kDiskPort);
  auto *BlockIo = Get<EFI_BLOCK_IO_PROTOCOL>(Stick, &gEfiBlockIoProtocolGuid);
  ASSERT_NE(BlockIo, nullptr);
  EXPECT_TRUE(BlockIo->Media->RemovableMedia);
  // 65536 / 512 - 1 = 127, the number of the last block.
  EXPECT_EQ(BlockIo->Media->LastBlock, 64u * 1024 / 512 - 1);
  auto *Info = Get<EFI_DISK_INFO_PROTOCOL>(Stick, &gEfiDiskInfoProtocolGuid);
  ASSERT_NE(Info, nullptr);
  // The interface GUID tells a caller which kind of inquiry data to expect, here that of a USB
  // device.
  EXPECT_EQ(std::memcmp(&Info->Interface, &gEfiDiskInfoUsbInterfaceGuid, sizeof(EFI_GUID)), 0);
  UINT8 Inquiry[96] = {};
  // Size is both input and output: too small a value is replaced by the size needed, which is why
  // it is set again before each further call.
  UINT32 Size = 8;
  EXPECT_EQ(Info->Inquiry(Info, Inquiry, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Host::Storage::ScsiDiskInfo::kInquirySize);
  Size = sizeof(Inquiry);
  ASSERT_EQ(Info->Inquiry(Info, Inquiry, &Size), EFI_SUCCESS);
  EXPECT_EQ(Inquiry[0], 0x00) << "direct access";
  EXPECT_EQ(Inquiry[1], 0x80) << "removable";
  // Byte 4 of SCSI inquiry data is the additional length, the number of bytes that follow the
  // first five.
  EXPECT_EQ(Inquiry[4], Size - 5);
  // Bytes 8 to 31 hold the vendor in 8 characters and the product in 16, padded with spaces and
  // without a terminator, hence the explicit length of 24.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Inquiry) + 8, 24), "ZEL     USB FLASH DISK  ");
  Size = sizeof(Inquiry);
  // The stick offers inquiry data but no identify data, so the request fails even with a large
  // enough buffer.
  EXPECT_EQ(Info->Identify(Info, Inquiry, &Size), EFI_NOT_FOUND);
}

}  // namespace
