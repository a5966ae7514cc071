// MMIO reaches a device on the machine's bus with exactly the access the
// routine names; misaligned addresses are the library's own check, reported
// before any access happens.
#include <Library/IoLib.h>

#include <HostPkg/Mmio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::ContainsRegex;

namespace {

// Eight bytes of register space that remember every access.
class Registers final : public Host::MmioDevice {
 public:
  // The base is a multiple of 8, so an offset has the same low bits as its address: kBase + 6 is
  // aligned for 2 bytes but not for 4.
  static constexpr UINTN kBase = 0x7FF50000;
  // The region is handed this device while it is still being constructed. Region_ is declared
  // last, so Log and Stored already exist by then, and they outlive it on destruction. Its 0x10
  // bytes match the two UINT64 in Stored.
  Registers() : Region_(kBase, 0x10, *this) {}

  struct Access {
    bool Write;
    UINT64 Offset;
    unsigned Width;
    UINT64 Value;
    bool operator==(const Access &) const = default;
  };
  std::vector<Access> Log;
  UINT64 Stored[2] = {};

  // Value is cleared first because the copy fills just Width bytes; a one-byte read of 0xA1 then
  // logs exactly 0xA1.
  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override {
    Value = 0;
    std::memcpy(&Value, reinterpret_cast<UINT8 *>(Stored) + Offset, Width);
    Log.push_back({false, Offset, Width, Value});
    return true;
  }
  // The log keeps the full Value, not the Width bytes stored, so stray high bits in a write would
  // show up in the comparison.
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override {
    std::memcpy(reinterpret_cast<UINT8 *>(Stored) + Offset, &Value, Width);
    Log.push_back({true, Offset, Width, Value});
    return true;
  }

 private:
  Host::MmioRegion Region_;
};

}  // namespace

// Comparing the whole log in order catches split, repeated or widened accesses: a 64-bit write
// done as two halves would log two entries of width 4.
TEST(Mmio, EachWidthIsOneAccessOfThatWidthAndWritesReturnTheirValue) {
  FirmwareTestMachine Machine;
  Registers Device;
  EXPECT_EQ(MmioWrite8(Registers::kBase + 3, 0xA1), 0xA1);
  EXPECT_EQ(MmioRead8(Registers::kBase + 3), 0xA1);
  EXPECT_EQ(MmioWrite16(Registers::kBase + 6, 0xB2C3), 0xB2C3);
  EXPECT_EQ(MmioRead16(Registers::kBase + 6), 0xB2C3);
  EXPECT_EQ(MmioWrite32(Registers::kBase + 8, 0xD4E5F607u), 0xD4E5F607u);
  EXPECT_EQ(MmioRead32(Registers::kBase + 8), 0xD4E5F607u);
  EXPECT_EQ(MmioWrite64(Registers::kBase + 8, 0x0123456789ABCDEFull), 0x0123456789ABCDEFull);
  EXPECT_EQ(MmioRead64(Registers::kBase + 8), 0x0123456789ABCDEFull);
  std::vector<Registers::Access> Expected = {
      {true, 3, 1, 0xA1},
      {false, 3, 1, 0xA1},
      {true, 6, 2, 0xB2C3},
      {false, 6, 2, 0xB2C3},
      {true, 8, 4, 0xD4E5F607u},
      {false, 8, 4, 0xD4E5F607u},
      {true, 8, 8, 0x0123456789ABCDEFull},
      {false, 8, 8, 0x0123456789ABCDEFull},
  };
  EXPECT_EQ(Device.Log, Expected);
}

TEST(Mmio, AMisalignedAddressIsAnAssertionBeforeAnyAccess) {
  struct Case {
    const char *Name;
    std::function<void()> Access;
    // A regex fragment for the asserted expression, hence the escaped parentheses.
    const char *Check;
  };
  const Case Cases[] = {
      {"MmioRead16", [] { MmioRead16(Registers::kBase + 1); }, R"(\(Address & 1\) == 0)"},
      {"MmioWrite16", [] { MmioWrite16(Registers::kBase + 3, 0); }, R"(\(Address & 1\) == 0)"},
      {"MmioRead32", [] { MmioRead32(Registers::kBase + 2); }, R"(\(Address & 3\) == 0)"},
      {"MmioWrite32", [] { MmioWrite32(Registers::kBase + 6, 0); }, R"(\(Address & 3\) == 0)"},
      {"MmioRead64", [] { MmioRead64(Registers::kBase + 4); }, R"(\(Address & 7\) == 0)"},
      {"MmioWrite64", [] { MmioWrite64(Registers::kBase + 12, 0); }, R"(\(Address & 7\) == 0)"},
  };
  // A new machine and device per case keep an earlier case's log or report out of this one.
  for (const Case &Bad : Cases) {
    FirmwareTestMachine Machine;
    Registers Device;
    std::string Report = Machine.ExpectStop(Bad.Access);
    // The anchors fail a report with text before ASSERT or after the final line end.
    EXPECT_THAT(Report,
                ContainsRegex(std::string(R"(^ASSERT \[BaseIoLibIntrinsicTests\] .*IoLibMmio\.cpp\([0-9]+\): )") +
                              Bad.Check + "\r\n$"))
        << Bad.Name;
    EXPECT_TRUE(Device.Log.empty()) << Bad.Name;
  }
}
