// Booting from the machine's USB stick through USB short forms and from the
// RAM disk a load-file device delivers, the names those devices get, and
// what a boot does to the platform: the watchdog armed and cancelled, the
// ready-to-boot group signalled and the memory type information saved.
#include "../InternalBm.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <Guid/MemoryTypeInformation.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/LoadFileDevice.h>
#include <HostPkg/RamDisk.h>
#include <HostPkg/ReadyToBoot.h>
#include <HostPkg/StorageDiskInfo.h>
#include <HostPkg/Usb.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DiskInfo.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// The status HostTestApp is asked to return, so that a boot that ran it
// differs from one that found nothing.
constexpr EFI_STATUS kAppStatus = EFI_UNSUPPORTED;
const std::u16string kAppReturns = u"return 8000000000000003";

Bytes ClassNode(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
              {UINT8(Vendor), UINT8(Vendor >> 8), UINT8(Product), UINT8(Product >> 8), Class, SubClass, Protocol});
}

Bytes WwidNode(UINT16 Vendor, UINT16 Product, const std::u16string &Serial) {
  Bytes Body = {0, 0, UINT8(Vendor), UINT8(Vendor >> 8), UINT8(Product), UINT8(Product >> 8)};
  for (char16_t C : Serial) {
    Body.push_back(UINT8(C));
    Body.push_back(UINT8(C >> 8));
  }
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Body);
}

std::u16string Owned(CHAR16 *Text) {
  std::u16string Copy = Wide(Text);
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Copy;
}

class DeviceBootTest : public ::testing::Test {
 protected:
  // A machine whose only boot disk is Where: "usb" (a stick on port 1) or
  // "load-file" (the image a load-file device delivers).
  void Start(const std::string &Where) {
    Disk_ =
        MakeBootDisk(Folder_.Path() / "boot.img", "gpt", {{"/EFI/BOOT/BOOTAA64.EFI", TestImage("HostTestApp.efi")}});
    Host::MachineConfig Config;
    Config.Volumes = {(Folder_.Path() / "empty").string()};
    std::filesystem::create_directory(Config.Volumes.front());
    if (Where == "usb") {
      Config.UsbDevices = {"disk:" + Disk_};
    } else {
      Config.LoadFileImages = {Disk_};
    }
    Machine_ = std::make_unique<FirmwareTestMachine>(FirmwareTestMachine::kConstructorsLater, Config);
    Machine_->RunConstructors();
  }

  Host::Machine &Machine() { return Machine_->Machine(); }

  Host::TestFolder Folder_{"zel-devboot"};
  std::string Disk_;
  std::unique_ptr<FirmwareTestMachine> Machine_;
};

TEST_F(DeviceBootTest, UsbShortFormsConnectTheStickAndBootItsDefaultFile) {
  Start("usb");
  constexpr UINT16 kVendor = Host::UsbDevices::kVendorId, kStick = Host::UsbDevices::kDiskProduct;
  struct Case {
    const char *What;
    Bytes Node;
    EFI_STATUS Status;
  };
  const Case Cases[] = {
      {"a hub class names no device", ClassNode(0xFFFF, 0xFFFF, 9, 0xFF, 0xFF), EFI_NOT_FOUND},
      {"any mass-storage device", ClassNode(0xFFFF, 0xFFFF, 8, 6, 0x50), kAppStatus},
      {"the stick's ids and class", ClassNode(kVendor, kStick, 8, 0xFF, 0xFF), kAppStatus},
      {"its WWID with the whole serial", WwidNode(kVendor, kStick, u"ZEL-USB-1"), kAppStatus},
      {"its WWID with the serial's end", WwidNode(kVendor, kStick, u"USB-1"), kAppStatus},
      {"a serial longer than the device's", WwidNode(kVendor, kStick, u"AZEL-USB-1"), EFI_NOT_FOUND},
      {"another product", WwidNode(kVendor, Host::UsbDevices::kKeyboardProduct, u"ZEL-USB-1"), EFI_NOT_FOUND},
  };
  ASSERT_EQ(Machine().Usb()->DeviceHandle(1), nullptr);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(BootPath(Path({C.Node}), AppArguments(kAppReturns)), C.Status);
    // The first short form that names the stick has made it.
    EXPECT_EQ(Machine().Usb()->DeviceHandle(1) != nullptr, &C != &Cases[0]);
  }
}

TEST_F(DeviceBootTest, TheStickIsNamedByItsStringsAndAScsiDiskByItsInquiryData) {
  Start("usb");
  ASSERT_EQ(BootPath(Path({ClassNode(0xFFFF, 0xFFFF, 8, 6, 0x50)}), AppArguments(kAppReturns)), kAppStatus);
  EFI_HANDLE Stick = Machine().Usb()->DeviceHandle(1);
  ASSERT_NE(Stick, nullptr);
  EXPECT_EQ(Owned(BmGetBootDescription(Stick)), u"UEFI Zel USB Flash Disk ZEL-USB-1");

  Host::Storage::ScsiDiskInfo Scsi(gEfiDiskInfoScsiInterfaceGuid, "ZEL", "SCSI DISK");
  EFI_HANDLE Disk = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Disk, &gEfiDiskInfoProtocolGuid, EFI_NATIVE_INTERFACE, Scsi.Protocol()),
            EFI_SUCCESS);
  // Vendor and product, their padding collapsed to one blank each.
  EXPECT_EQ(Owned(BmGetDescriptionFromDiskInfo(Disk)), u"ZEL SCSI DISK ");
  EXPECT_EQ(Owned(BmGetBootDescription(Disk)), u"UEFI ZEL SCSI DISK ");
  // The stick's disk information is of the USB interface, which names
  // nothing: its strings do.
  EXPECT_EQ(Owned(BmGetDescriptionFromDiskInfo(Stick)), u"");
  ASSERT_EQ(gBS->UninstallProtocolInterface(Disk, &gEfiDiskInfoProtocolGuid, Scsi.Protocol()), EFI_SUCCESS);
}

TEST_F(DeviceBootTest, ARamDiskFromTheLoadFileDeviceBootsAndIsGoneAfterItReturns) {
  Start("load-file");
  Host::LoadFileDevice &Device = Machine().LoadFile(0);
  Bytes DevicePath = OfPath(DevicePathFromHandle(Device.Handle()));
  EXPECT_EQ(BootPath(DevicePath, AppArguments(kAppReturns)), kAppStatus);
  EXPECT_EQ(Device.Deliveries(), 1u);
  EXPECT_TRUE(Machine().RamDisks()->Disks().empty()) << "the boot's RAM disk is unregistered";
  // A second boot gets a new disk of its own and gives it back as well.
  EXPECT_EQ(BootPath(DevicePath, AppArguments(u"return 0")), EFI_SUCCESS);
  EXPECT_EQ(Device.Deliveries(), 2u);
  EXPECT_TRUE(Machine().RamDisks()->Disks().empty());
}

// Every SetWatchdogTimer the code under test makes, by timeout.
std::vector<UINTN> mWatchdogTimeouts;
EFI_SET_WATCHDOG_TIMER mMachineWatchdog = nullptr;

EFI_STATUS EFIAPI RecordingWatchdog(UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data) {
  mWatchdogTimeouts.push_back(Timeout);
  return mMachineWatchdog(Timeout, Code, DataSize, Data);
}

TEST_F(DeviceBootTest, ABootArmsTheWatchdogSignalsReadyToBootAndSavesTheMemoryUse) {
  Start("usb");
  const Bytes Stick = Path({ClassNode(0xFFFF, 0xFFFF, 8, 6, 0x50)});
  mMachineWatchdog = gBS->SetWatchdogTimer;
  gBS->SetWatchdogTimer = RecordingWatchdog;
  mWatchdogTimeouts.clear();
  EFI_STATUS Status = BootPath(Stick, AppArguments(kAppReturns));
  gBS->SetWatchdogTimer = mMachineWatchdog;
  EXPECT_EQ(Status, kAppStatus);
  EXPECT_EQ(mWatchdogTimeouts, (std::vector<UINTN>{300, 0})) << "five minutes for the image, cancelled after";
  EXPECT_EQ(Machine().ReadyToBoot().Signals(), 1u);

  // The variable keeps the HOB's types; a type now using more pages than
  // the HOB gave it asks for more next time.
  const auto &Usage = Machine().ReadyToBoot().Usage();
  auto Saved = ReadVariable(u"MemoryTypeInformation", &gEfiMemoryTypeInformationGuid);
  ASSERT_TRUE(Saved);
  ASSERT_EQ(Saved->size(), Usage.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION));
  const auto *Next = reinterpret_cast<const EFI_MEMORY_TYPE_INFORMATION *>(Saved->data());
  bool Grew = false;
  for (size_t Index = 0; Index < Usage.size(); Index++) {
    SCOPED_TRACE(Usage[Index].Type);
    EXPECT_EQ(Next[Index].Type, Usage[Index].Type);
    EXPECT_GE(Next[Index].NumberOfPages, Usage[Index].NumberOfPages);
    Grew |= Usage[Index].NumberOfPages > 0;
  }
  EXPECT_TRUE(Grew) << "some type the HOB names is in use";

  EXPECT_EQ(BootPath(Stick, AppArguments(kAppReturns)), kAppStatus);
  EXPECT_EQ(Machine().ReadyToBoot().Signals(), 2u);
}

}  // namespace
