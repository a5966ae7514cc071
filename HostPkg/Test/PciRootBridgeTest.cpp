// The root bridge on PciRoot(0x0): configuration space of the functions
// that exist, and the apertures as ACPI descriptors.
#include <HostPkg/Graphics.h>
#include <HostPkg/Network.h>
#include <HostPkg/PciFunction.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/Storage.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DevicePath.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

UINT64 PciAddress(UINT8 Device, UINT8 Function, UINT8 Register) {
  return (UINT64{Device} << 16) | (UINT64{Function} << 8) | Register;
}

// The root bridge handle comes with the storage devices: give the machine a
// volume.
class PciRootBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine({.Volumes = {Folder.String()}});
    Io = Machine_->RootBridge().Protocol();
    ASSERT_NE(Machine_->RootBridge().Handle(), nullptr);
  }
  void TearDown() override { Machine_.reset(); }
  Host::TestFolder Folder{"zel-pciroot"};
  UINT32 Read32(UINT8 Device, UINT8 Function, UINT8 Register) {
    UINT32 Value = 0;
    EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, PciAddress(Device, Function, Register), 1, &Value), EFI_SUCCESS);
    return Value;
  }
  std::unique_ptr<Host::Machine> Machine_;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io = nullptr;
};

TEST_F(PciRootBridgeTest, FunctionsShowTheirIdsAndClasses) {
  struct Case {
    UINT8 Device, Function;
    UINT32 Ids, ClassRevision;
  };
  const Case Cases[] = {
      {Host::StorageDevices::kSataPciDevice, Host::StorageDevices::kSataPciFunction, 0x00015A45, 0x01060100},
      {Host::GraphicsDevice::kPciDevice, Host::GraphicsDevice::kPciFunction, 0x00025A45, 0x03000000},
      {Host::NetworkDevice::kPciDevice, Host::NetworkDevice::kPciFunction, 0x00035A45, 0x02000000},
      {0x05, 0x0, 0xFFFFFFFF, 0xFFFFFFFF},  // nothing there
      {0x1F, 0x3, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Read32(C.Device, C.Function, 0x00), C.Ids) << int(C.Device) << "." << int(C.Function);
    EXPECT_EQ(Read32(C.Device, C.Function, 0x08), C.ClassRevision) << int(C.Device) << "." << int(C.Function);
  }
  // Bus 1 does not exist.
  UINT32 Value = 0;
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, (UINT64{1} << 24) | PciAddress(0x1F, 2, 0), 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 0xFFFFFFFFu);
}

TEST_F(PciRootBridgeTest, WidthsCountsAndTheCommandRegister) {
  UINT8 Bytes[4] = {};
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthUint8, PciAddress(0x3, 0, 0), 4, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes[0], 0x45);
  EXPECT_EQ(Bytes[3], 0x00);
  UINT16 Same[2] = {};
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthFifoUint16, PciAddress(0x3, 0, 2), 2, Same), EFI_SUCCESS);
  EXPECT_EQ(Same[0], 0x0003);
  EXPECT_EQ(Same[1], 0x0003);
  // Extended register form.
  UINT16 Vendor = 0;
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthUint16, (UINT64{0x2C} << 32) | PciAddress(0x2, 0, 0), 1, &Vendor), EFI_SUCCESS);
  EXPECT_EQ(Vendor, 0x5A45);

  UINT16 Command = 0xFFFF;
  ASSERT_EQ(Io->Pci.Write(Io, EfiPciWidthUint16, PciAddress(0x2, 0, 4), 1, &Command), EFI_SUCCESS);
  UINT16 Back = 0;
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciWidthUint16, PciAddress(0x2, 0, 4), 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0x0007);
  UINT32 Ids = 0;
  ASSERT_EQ(Io->Pci.Write(Io, EfiPciWidthUint32, PciAddress(0x2, 0, 0), 1, &Ids), EFI_SUCCESS);
  EXPECT_EQ(Read32(0x2, 0, 0), 0x00025A45u);  // identity is read-only

  EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, PciAddress(0x2, 0, 2), 1, &Ids), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthMaximum, PciAddress(0x2, 0, 0), 1, &Ids), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, PciAddress(0x2, 0, 0), 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PciRootBridgeTest, ConfigurationListsTheAperturesAndEnds) {
  VOID *Resources = nullptr;
  ASSERT_EQ(Io->Configuration(Io, &Resources), EFI_SUCCESS);
  const UINT8 *At = static_cast<const UINT8 *>(Resources);
  struct Expected {
    UINT8 Type;
    UINT64 Min, Max;
  };
  const Expected Ranges[] = {
      {ACPI_ADDRESS_SPACE_TYPE_MEM, Host::PciRootBridge::kMemoryBase, Host::PciRootBridge::kMemoryLimit},
      {ACPI_ADDRESS_SPACE_TYPE_IO, Host::PciRootBridge::kIoBase, Host::PciRootBridge::kIoLimit},
      {ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0}};
  for (const Expected &E : Ranges) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D;
    std::memcpy(&D, At, sizeof(D));
    EXPECT_EQ(D.Desc, ACPI_ADDRESS_SPACE_DESCRIPTOR);
    EXPECT_EQ(UINT16{D.Len}, 0x2B);
    EXPECT_EQ(D.ResType, E.Type);
    EXPECT_EQ(UINT64{D.AddrRangeMin}, E.Min);
    EXPECT_EQ(UINT64{D.AddrRangeMax}, E.Max);
    EXPECT_EQ(UINT64{D.AddrLen}, E.Max - E.Min + 1);
    At += sizeof(D);
  }
  EXPECT_EQ(At[0], ACPI_END_TAG_DESCRIPTOR);
  UINT64 Supports = 1, Attributes = 1;
  EXPECT_EQ(Io->GetAttributes(Io, &Supports, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Supports, 0u);
  EXPECT_EQ(Io->SegmentNumber, 0u);
}

// The bridge sits on the storage component's PciRoot(0x0) handle, the one
// the SATA controller's path leads through.
TEST_F(PciRootBridgeTest, SitsOnTheStorageRootHandle) {
  EFI_BOOT_SERVICES *BS = Machine_->BootServices();
  const UINT8 Root[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
  EFI_DEVICE_PATH_PROTOCOL *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Root));
  EFI_HANDLE Found = nullptr;
  ASSERT_EQ(BS->LocateDevicePath(&gEfiPciRootBridgeIoProtocolGuid, &Path, &Found), EFI_SUCCESS);
  EXPECT_EQ(Path->Type, END_DEVICE_PATH_TYPE);
  EXPECT_EQ(Found, Machine_->RootBridge().Handle());
  EXPECT_EQ(Io->ParentHandle, Found);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(BS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  BS->FreePool(Handles);
  // The SATA controller's path starts at that handle.
  Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Root));
  EFI_HANDLE ByPath = nullptr;
  ASSERT_EQ(BS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Path, &ByPath), EFI_SUCCESS);
  EXPECT_EQ(ByPath, Found);
}

// Captured functions on a root bridge of segment 1: BARs read back their
// size masks under all ones, bridge bus numbers are writable, identities
// are not, and the bus descriptor grows to the last bus.
TEST_F(PciRootBridgeTest, CapturedFunctionsSizeTheirBarsOnAnotherSegment) {
  const auto Captured =
      Host::ReadPciDumpFile(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/QemuVirt.lspci");
  Host::PciRootBridge Segment1(*Machine_, 1);
  Segment1.Start();
  Segment1.AddFunctions(Captured);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io1 = Segment1.Protocol();
  ASSERT_NE(Segment1.Handle(), nullptr);
  EXPECT_EQ(Io1->SegmentNumber, 1u);
  struct Case {
    UINT8 Bus, Device, Function, Register;
    UINT32 ReadBack;
  };
  const Case Cases[] = {
      {0, 3, 0, 0x10, 0xFFFE0000},  // 128 KiB memory BAR
      {0, 3, 0, 0x18, 0xFFFFFFE1},  // 32-byte I/O BAR
      {0, 4, 0, 0x10, 0xFFFFC004},  // 16 KiB 64-bit BAR, lower half
      {0, 4, 0, 0x14, 0xFFFFFFFF},  // and its upper half
      {0, 2, 0, 0x18, 0xFFFFFFFF},  // bridge bus numbers and latency
      {0, 3, 0, 0x00, 0x10D38086},  // identity stays
  };
  for (const Case &C : Cases) {
    const UINT64 Address = (UINT64{C.Bus} << 24) | PciAddress(C.Device, C.Function, C.Register);
    UINT32 Ones = 0xFFFFFFFF;
    ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint32, Address, 1, &Ones), EFI_SUCCESS);
    UINT32 Back = 0;
    ASSERT_EQ(Io1->Pci.Read(Io1, EfiPciWidthUint32, Address, 1, &Back), EFI_SUCCESS);
    EXPECT_EQ(Back, C.ReadBack) << int(C.Device) << "." << int(C.Function) << " @" << int(C.Register);
  }
  // The function behind the bridge, and the extended space.
  UINT32 Ids = 0;
  ASSERT_EQ(Io1->Pci.Read(Io1, EfiPciWidthUint32, (UINT64{2} << 24) | PciAddress(1, 0, 0), 1, &Ids), EFI_SUCCESS);
  EXPECT_EQ(Ids, 0x10051AF4u);
  UINT32 Extended = 0;
  ASSERT_EQ(Io1->Pci.Read(Io1, EfiPciWidthUint32, (UINT64{0x100} << 32) | PciAddress(3, 0, 0), 1, &Extended),
            EFI_SUCCESS);
  EXPECT_EQ(Extended & 0xFFFF, 0x0001u);  // advanced error reporting
  VOID *Resources = nullptr;
  ASSERT_EQ(Io1->Configuration(Io1, &Resources), EFI_SUCCESS);
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bus;
  std::memcpy(&Bus, static_cast<UINT8 *>(Resources) + 2 * sizeof(Bus), sizeof(Bus));
  EXPECT_EQ(UINT64{Bus.AddrRangeMax}, 2u);
  // The machine's own bridge is not changed by it.
  EXPECT_EQ(Read32(0x2, 0, 0), 0x00025A45u);
}

// Memory and I/O cycles reach the BAR that decodes them, only while the
// function's command register lets it decode.
TEST_F(PciRootBridgeTest, BarsDecodeMemoryAndIoCycles) {
  Host::PciRootBridge Segment1(*Machine_, 1);
  Segment1.Start();
  Segment1.AddFunctions(
      Host::ReadPciDumpFile(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/QemuVirt.lspci"));
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io1 = Segment1.Protocol();
  // 00:03.0 has memory BAR 0 at 0x10200000 (128 KiB) and I/O BAR 2 at
  // 0x1000 (32 bytes); U-Boot left its memory decoding on, I/O off.
  UINT32 Word = 0x12345678;
  UINT16 Port = 0;
  ASSERT_EQ(Io1->Mem.Write(Io1, EfiPciWidthUint32, 0x1021FFFC, 1, &Word), EFI_SUCCESS);
  UINT8 Bytes[4] = {};
  ASSERT_EQ(Io1->Mem.Read(Io1, EfiPciWidthUint8, 0x1021FFFC, 4, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes[0], 0x78);
  EXPECT_EQ(Bytes[3], 0x12);
  // 00:06.0's 16 KiB BAR 0 at 0x10400000 has nothing after it.
  ASSERT_EQ(Io1->Mem.Read(Io1, EfiPciWidthUint16, 0x10403FFE, 1, &Port), EFI_SUCCESS);
  EXPECT_EQ(Io1->Mem.Read(Io1, EfiPciWidthUint32, 0x10403FFE, 1, &Word), EFI_UNSUPPORTED);
  Port = 0xABCD;
  EXPECT_EQ(Io1->Io.Write(Io1, EfiPciWidthUint16, 0x1000, 1, &Port), EFI_UNSUPPORTED);
  const UINT64 Command = PciAddress(3, 0, 0x04);
  UINT16 Enable = 0x0007;
  ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint16, Command, 1, &Enable), EFI_SUCCESS);
  ASSERT_EQ(Io1->Io.Write(Io1, EfiPciWidthUint16, 0x1000, 1, &Port), EFI_SUCCESS);
  UINT16 Back = 0;
  ASSERT_EQ(Io1->Io.Read(Io1, EfiPciWidthUint16, 0x1000, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0xABCD);
  UINT16 Off = 0;
  ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint16, Command, 1, &Off), EFI_SUCCESS);
  EXPECT_EQ(Io1->Mem.Read(Io1, EfiPciWidthUint32, 0x1021FFFC, 1, &Word), EFI_UNSUPPORTED);
  // Moving the BAR moves what it decodes, contents and all.
  ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint16, Command, 1, &Enable), EFI_SUCCESS);
  UINT32 NewBase = 0x20000000;
  ASSERT_EQ(Io1->Pci.Write(Io1, EfiPciWidthUint32, PciAddress(3, 0, 0x10), 1, &NewBase), EFI_SUCCESS);
  ASSERT_EQ(Io1->Mem.Read(Io1, EfiPciWidthUint32, 0x2001FFFC, 1, &Word), EFI_SUCCESS);
  EXPECT_EQ(Word, 0x12345678u);
  // The machine's own functions have no BARs: their bridge decodes nothing.
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciWidthUint32, 0x80000000, 1, &Word), EFI_UNSUPPORTED);
}

TEST(PciRootBridgeBare, NoStorageMeansNoBridge) {
  auto Machine = Host::MakeTestMachine();
  EXPECT_EQ(Machine->RootBridge().Handle(), nullptr);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(Machine->BootServices()->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count,
                                                        &Handles),
            EFI_NOT_FOUND);
}

}  // namespace
