// mm in-process: writes and reads of live memory, the modify loop by keys
// (new values, kept units, a bad entry, leaving), and the end of a space,
// where the loop stops instead of wrapping to address 0. The argument
// errors, the PCI spaces, Ctrl-C and the bus fault run end-to-end
// (Tests/Shell/Cases/MmCommand, MmBusFault).
#include <HostPkg/Console.h>
#include <HostPkg/Mmio.h>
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
  static std::u16string Hex(UINT64 Value) {
    char Text[24];
    std::snprintf(Text, sizeof(Text), "%llX", static_cast<unsigned long long>(Value));
    return std::u16string(Text, Text + std::char_traits<char>::length(Text));
  }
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

}  // namespace
}  // namespace Debug1Test
