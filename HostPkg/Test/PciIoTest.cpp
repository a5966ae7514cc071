// PCI I/O on captured functions of a second root bridge: handles with the
// path through the bridges, configuration and BAR access that agree with
// the root bridge, the command register as attributes, and option ROMs.
#include <HostPkg/DevicePathBytes.h>
#include <HostPkg/PciFunction.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/DevicePath.h>
#include <Protocol/PciIo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every test gets a fresh machine and a second root bridge for segment 1, started and then filled
// with captured functions. The tests fetch a function's PCI I/O protocol from its handle, act
// through it, and check registers and BAR contents against Bridge, the root bridge's own protocol.
// The two views must agree because both reach the same functions. Changes to BARs or attributes
// need no undoing, since nothing outlives a test.
class PciIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a volume the machine's own root bridge has no handle; the folder gives it one, so
    // Segment1 really is a second bridge.
    Machine_ = Host::MakeTestMachine({.Volumes = {Folder.String()}});
    Segment1 = std::make_unique<Host::PciRootBridge>(*Machine_, 1);
    Segment1->Start();
    Segment1->AddFunctions(
        Host::ReadPciDumpFile(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/QemuVirt.lspci"));
    Bridge = Segment1->Protocol();
  }
  void TearDown() override {
    // Segment1 was built on *Machine_, so it has to go first.
    Segment1.reset();
    Machine_.reset();
  }
  // Looks the protocol up afresh on each call, which matters once a function has been replaced and
  // has a new handle. Returns null when the function has no handle.
  EFI_PCI_IO_PROTOCOL *PciIo(UINT8 Bus, UINT8 Device, UINT8 Function) {
    EFI_HANDLE Handle = Segment1->FunctionHandle(Bus, Device, Function);
    EFI_PCI_IO_PROTOCOL *Io = nullptr;
    if (Handle != nullptr) {
      Machine_->BootServices()->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&Io));
    }
    return Io;
  }
  UINT32 BridgeRead32(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
    UINT32 Value = 0;
    // Registers below 0x100 go in the low byte, higher ones in the upper 32 bits with the low byte
    // left zero. For 00:03.0, register 0x10 gives 0x00030010 and register 0x100 gives
    // 0x10000030000.
    const UINT64 Address = (UINT64{Bus} << 24) | (UINT64{Device} << 16) | (UINT64{Function} << 8) |
                           (Register < 0x100 ? Register : UINT64{Register} << 32);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller still gets a number.
    EXPECT_EQ(Bridge->Pci.Read(Bridge, EfiPciWidthUint32, Address, 1, &Value), EFI_SUCCESS);
    return Value;
  }
  Host::TestFolder Folder{"zel-pciio"};
  std::unique_ptr<Host::Machine> Machine_;
  std::unique_ptr<Host::PciRootBridge> Segment1;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
};

// Builds the expected path bytes: the root node, one PCI node per hop from the root downwards, and
// the end node. Bus numbers do not appear, so {{2, 0}, {0, 0}} is device 0 behind the bridge at
// device 2, whatever its bus.
std::vector<UINT8> PathTo(const std::vector<std::pair<UINT8, UINT8>> &Hops) {
  std::vector<UINT8> Path;
  Host::AppendPciRoot(Path, 1);
  for (const auto &[Device, Function] : Hops) {
    PCI_DEVICE_PATH Pci{};
    Pci.Device = Device;
    Pci.Function = Function;
    Host::AppendNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, Pci);
  }
  Host::AppendEnd(Path);
  return Path;
}

TEST_F(PciIoTest, EachReachableFunctionHasItsPathAndLocation) {
  const struct {
    UINT8 Bus, Device, Function;
    std::vector<std::pair<UINT8, UINT8>> Hops;
  } Cases[] = {
      {0, 3, 0, {{3, 0}}},
      {0, 3, 1, {{3, 1}}},
      {1, 0, 0, {{2, 0}, {0, 0}}},  // behind the bridge at 00:02.0
      {2, 1, 0, {{5, 0}, {1, 0}}},  // and at 00:05.0
  };
  for (const auto &Case : Cases) {
    EFI_HANDLE Handle = Segment1->FunctionHandle(Case.Bus, Case.Device, Case.Function);
    ASSERT_NE(Handle, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    ASSERT_EQ(
        Machine_->BootServices()->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)),
        EFI_SUCCESS);
    const std::vector<UINT8> Expected = PathTo(Case.Hops);
    // Expected includes the end node, so a path with further nodes would differ there and no
    // separate length check is needed.
    EXPECT_EQ(std::memcmp(Path, Expected.data(), Expected.size()), 0) << int(Case.Bus) << ":" << int(Case.Device);
    // None of these start values is an expected result, so an output left unwritten fails the
    // checks below.
    UINTN Segment = 9, Bus = 9, Device = 99, Function = 9;
    EFI_PCI_IO_PROTOCOL *Io = PciIo(Case.Bus, Case.Device, Case.Function);
    ASSERT_EQ(Io->GetLocation(Io, &Segment, &Bus, &Device, &Function), EFI_SUCCESS);
    EXPECT_EQ(Segment, 1u);
    EXPECT_EQ(Bus, Case.Bus);
    EXPECT_EQ(Device, Case.Device);
    EXPECT_EQ(Function, Case.Function);
  }
  // A function on a bus no bridge forwards to is not found by a scan.
  Host::PciFunction Space;
  Segment1->AddFunction(7, 0, 0, Space);
  EXPECT_EQ(Segment1->FunctionHandle(7, 0, 0), nullptr);
}

// PCI I/O takes a plain register offset even for 0x100, while BridgeRead32 has to use the extended
// address form. Equal values show that both forms reach the same register.
TEST_F(PciIoTest, ConfigurationAccessKeepsTheWriteMasks) {
  EFI_PCI_IO_PROTOCOL *Io = PciIo(0, 3, 0);
  ASSERT_NE(Io, nullptr);
  for (UINT32 Register : {0x00u, 0x08u, 0x10u, 0x100u}) {
    UINT32 Value = 0;
    ASSERT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint32, Register, 1, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, BridgeRead32(0, 3, 0, Register)) << Register;
  }
  // All ones is the usual way to size a BAR: the address bits below its size stay zero. Here
  // 0x100000000 - 0xFFFE0000 = 0x20000 bytes.
  UINT32 Ones = 0xFFFFFFFF, Back = 0;
  ASSERT_EQ(Io->Pci.Write(Io, EfiPciIoWidthUint32, 0x10, 1, &Ones), EFI_SUCCESS);
  ASSERT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint32, 0x10, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0xFFFE0000u);  // 128 KiB memory BAR
  UINT8 Byte = 0;
  // The first dword would fit, but the second would end at 0x1004, past the 4 KiB configuration
  // space, so the whole request is refused.
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint32, 0xFFC, 2, &Byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint8, 0x1000, 1, &Byte), EFI_INVALID_PARAMETER);
}

// 00:03.0 decodes memory BAR 0 at 0x10200000 (128 KiB) and I/O BAR 2 at
// 0x1000 (32 bytes), with I/O decoding off as captured.
TEST_F(PciIoTest, BarAccessFollowsTheBarsAndTheAttributes) {
  EFI_PCI_IO_PROTOCOL *Io = PciIo(0, 3, 0);
  ASSERT_NE(Io, nullptr);
  UINT32 Word = 0xA5C3E1F0, Back = 0;
  // The offset counts from the BAR's base: 0x10200000 + 0x1FFFC is the 0x1021FFFC read through the
  // bridge, the last dword of BAR 0.
  ASSERT_EQ(Io->Mem.Write(Io, EfiPciIoWidthUint32, 0, 0x1FFFC, 1, &Word), EFI_SUCCESS);
  ASSERT_EQ(Bridge->Mem.Read(Bridge, EfiPciWidthUint32, 0x1021FFFC, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, Word);
  // BAR 1 follows BAR 0 directly: an access past BAR 0 is refused, not sent on.
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint32, 0, 0x1FFFE, 1, &Back), EFI_UNSUPPORTED);
  // The limit applies to the count times the width: five bytes from 0x1FFFC end at 0x20001, one
  // past the BAR.
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint8, 0, 0x1FFFC, 5, &Back), EFI_UNSUPPORTED);
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint32, 2, 0, 1, &Back), EFI_INVALID_PARAMETER);  // an I/O BAR
  // A header has BARs 0 to 5. An index outside them gets a different status from a BAR of the
  // wrong kind.
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint32, 6, 0, 1, &Back), EFI_UNSUPPORTED);

  UINT64 Attributes = 0, Supported = 0;
  ASSERT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationSupported, 0, &Supported), EFI_SUCCESS);
  ASSERT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationGet, 0, &Attributes), EFI_SUCCESS);
  EXPECT_EQ(Attributes & EFI_PCI_IO_ATTRIBUTE_IO, 0u);
  EXPECT_NE(Attributes & EFI_PCI_IO_ATTRIBUTE_MEMORY, 0u);
  UINT16 Port = 0x1234;
  // Offset 0x1E is the last word of the 32-byte BAR, so only the disabled decoding can refuse it;
  // the same call succeeds once I/O is enabled.
  EXPECT_EQ(Io->Io.Write(Io, EfiPciIoWidthUint16, 2, 0x1E, 1, &Port), EFI_UNSUPPORTED);
  ASSERT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationEnable, EFI_PCI_IO_ATTRIBUTE_IO, nullptr), EFI_SUCCESS);
  // Enabling the attribute sets bit 0 of the command register, seen here from the bridge's side.
  EXPECT_EQ(BridgeRead32(0, 3, 0, 0x04) & 0x1, 0x1u);
  ASSERT_EQ(Io->Io.Write(Io, EfiPciIoWidthUint16, 2, 0x1E, 1, &Port), EFI_SUCCESS);
  UINT16 Read = 0;
  ASSERT_EQ(Bridge->Io.Read(Bridge, EfiPciWidthUint16, 0x101E, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, Port);
  ASSERT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationDisable, EFI_PCI_IO_ATTRIBUTE_MEMORY, nullptr), EFI_SUCCESS);
  // Offset 0 lies well inside BAR 0, so the refusal comes from the memory decoding just turned
  // off.
  EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint32, 0, 0, 1, &Back), EFI_UNSUPPORTED);
  // Shifting moves the highest supported bit to one outside the set, so the request is refused
  // even if its other bits are supported.
  EXPECT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationEnable, Supported << 1, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Supported & ~(EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER), 0u);
}

TEST_F(PciIoTest, FunctionsOfferTheRomTheyWereGiven) {
  const std::vector<UINT8> Rom = {0x55, 0xAA, 0x01, 0x00, 0xF1, 0x0E};
  Host::PciFunction Space;
  // The first two bytes read as vendor 0x5A45, low byte first. An absent function would read as
  // all ones instead.
  const UINT8 Ids[] = {0x45, 0x5A, 0x77, 0x00};
  Space.Set(0, Ids, sizeof(Ids));
  Segment1->AddFunction(0, 9, 0, Space, Rom);
  EFI_PCI_IO_PROTOCOL *Io = PciIo(0, 9, 0);
  ASSERT_NE(Io, nullptr);
  ASSERT_EQ(Io->RomSize, Rom.size());
  EXPECT_EQ(std::memcmp(Io->RomImage, Rom.data(), Rom.size()), 0);
  EXPECT_EQ(PciIo(0, 3, 0)->RomSize, 0u);
  EXPECT_EQ(PciIo(0, 3, 0)->RomImage, nullptr);
  // Put again in its place, the function gets a new handle with the new ROM.
  Segment1->AddFunction(0, 9, 0, Space, {});
  // The lookup has to be repeated here, because Io still belongs to the handle that was replaced.
  EXPECT_EQ(PciIo(0, 9, 0)->RomSize, 0u);
}

}  // namespace
