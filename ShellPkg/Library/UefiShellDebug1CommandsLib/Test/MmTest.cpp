// mm in-process: writes and reads of live memory, the modify loop by keys
// (new values, kept units, a bad entry, leaving), the end of a space, where
// the loop stops instead of wrapping to address 0, and configuration reads
// of every captured PCI function. The argument errors, the I/O space,
// Ctrl-C and the bus fault run end-to-end (Tests/Shell/Cases/MmCommand,
// MmBusFault).
#include <HostPkg/Console.h>
#include <HostPkg/Mmio.h>
#include <HostPkg/PciRootBridge.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// Eight bytes of registers that keep what is written to them.
class RegisterDevice final : public Host::MmioDevice {
 public:
  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override {
    Value = Registers[Offset / 8];
    return true;
  }
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override {
    Registers[Offset / 8] = Value;
    return true;
  }
  UINT64 Registers[2] = {0x1111111111111111, 0x2222222222222222};
};

class MmTest : public Debug1CommandTest {
 protected:
  void Type(const std::u16string &Keys) {
    for (CHAR16 Key : Keys) {
      Machine.Machine().Console().PushKey({SCAN_NULL, Key, 0});
    }
  }
};

TEST_F(MmTest, WritesAndReadsLiveMemory) {
  alignas(8) static UINT8 Data[16] = {};
  const std::u16string At = Hex(reinterpret_cast<UINTN>(Data));
  EXPECT_EQ(RunStatus(u"mm " + At + u" 5A"), u"0x0");
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Data[0], 0x5A);
  EXPECT_EQ(RunStatus(u"mm " + At + u" 12345678 -w 4"), u"0x0");
  EXPECT_EQ(Data[0] | Data[1] << 8 | Data[2] << 16 | Data[3] << 24, 0x12345678);
  EXPECT_EQ(RunStatus(u"mm " + At + u" -w 2 -n"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("MEM  0x" + std::string(16 - At.size(), '0') + std::string(At.begin(), At.end()) +
                                  " : 0x5678"));
}

// New values, an empty line that keeps a unit, an entry that is no number
// (asked again at the same address) and '.' that leaves.
TEST_F(MmTest, TheModifyLoopTakesOneEntryPerUnit) {
  alignas(8) static UINT8 Data[16] = {1, 2, 3, 4};
  Type(u"AA\r\rzz\r 7 8\r.\r");
  EXPECT_EQ(RunStatus(u"mm " + Hex(reinterpret_cast<UINTN>(Data))), u"0x0");
  EXPECT_EQ(Data[0], 0xAA);
  EXPECT_EQ(Data[1], 2);
  EXPECT_EQ(Data[2], 7);
  EXPECT_EQ(Data[3], 4);
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("mm: Input had incorrect format"));
  EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 0u);
}

// The last units of the 64-bit memory space belong to a device: the loop
// shows both and ends there, never wrapping to address 0.
TEST_F(MmTest, TheModifyLoopStopsAtTheTopOfTheSpace) {
  RegisterDevice Device;
  Host::MmioRegion Region(0xFFFFFFFFFFFFFFF0, 0x10, Device);
  Type(u"\r33\r\r");
  EXPECT_EQ(RunStatus(u"mm FFFFFFFFFFFFFFF0 -mmio -w 8"), u"0x0");
  const std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("MMIO  0xFFFFFFFFFFFFFFF0 : 0x1111111111111111"));
  EXPECT_THAT(Shown, HasSubstr("MMIO  0xFFFFFFFFFFFFFFF8 : 0x2222222222222222"));
  EXPECT_THAT(Shown, HasSubstr("mm: End of the address space"));
  EXPECT_THAT(Shown, Not(HasSubstr("0x0000000000000000 :")));
  EXPECT_EQ(Device.Registers[1], 0x33u);
  // The key after the last unit is left for whoever reads next.
  EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 1u);
}

// Every captured function on segment 1: mm reads the bytes of its
// configuration header in the PCI form and its first extended register in
// the PCI Express form, as the capture holds them.
TEST_F(MmTest, ConfigurationReadsGiveTheCapturedBytes) {
  const auto Captured =
      Host::ReadPciDumpFile(std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/QemuVirt.lspci");
  Host::PciRootBridge Segment1(Machine.Machine(), 1);
  Segment1.Start();
  Segment1.AddFunctions(Captured);
  ASSERT_FALSE(Captured.empty());
  auto Expected = [](const Host::PciDumpedFunction &F, UINTN Offset) {
    UINT32 Value = 0;
    for (UINTN Byte = 0; Byte < 4; Byte++) {
      Value |= static_cast<UINT32>(F.Space.Read(Offset + Byte)) << (8 * Byte);
    }
    char Text[16];
    std::snprintf(Text, sizeof(Text), " : 0x%08X", Value);
    return std::string(Text);
  };
  for (const Host::PciDumpedFunction &F : Captured) {
    const UINT64 Location = (UINT64{F.Bus} << 16) | (UINT64{F.Device} << 8) | F.Function;
    for (UINTN Offset = 0; Offset < 0x40; Offset += 4) {
      const UINT64 Address = (UINT64{1} << 32) | (Location << 8) | Offset;
      EXPECT_EQ(RunStatus(u"mm " + Hex(Address) + u" -pci -w 4 -n"), u"0x0");
      EXPECT_THAT(Output(), HasSubstr(Expected(F, Offset))) << std::hex << Address;
    }
    const UINT64 Extended = (UINT64{1} << 36) | (Location << 12) | 0x100;
    EXPECT_EQ(RunStatus(u"mm " + Hex(Extended) + u" -pcie -w 4 -n"), u"0x0");
    EXPECT_THAT(Output(), HasSubstr(Expected(F, 0x100))) << std::hex << Extended;
  }
}

}  // namespace
}  // namespace Debug1Test
