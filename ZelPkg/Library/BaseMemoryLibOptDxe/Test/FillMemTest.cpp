// SetMem, ZeroMem and SetMem16 against a byte-by-byte reference at every
// alignment, with the bytes around the range watched; and the checks of
// SetMem16 seen as the assertion report they make.
#include <Library/BaseMemoryLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::ContainsRegex;
using ::testing::StartsWith;

namespace {

const size_t kLengths[] = {1,  2,  3,  7,  8,  9,   15,  16,  17,  31,  32,  33,  63,  64,   65,
                           71, 79, 80, 81, 96, 127, 128, 200, 255, 256, 257, 511, 777, 4096, 4099};
constexpr size_t kGuard = 32;
constexpr UINT8 kGuardByte = 0xA5;

// Pairs a routine with its reference; both take Length in bytes, SetMem16 included.
struct Fill {
  const char *Name;
  UINTN Alignment;  // element size: SetMem16 needs aligned buffers and lengths
  std::function<VOID *(VOID *, UINTN)> Routine;
  std::function<void(UINT8 *, UINTN)> Reference;
};

const Fill kFills[] = {
    {"SetMem 0x3C", 1, [](VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0x3C); },
     [](UINT8 *Buffer, UINTN Length) { std::memset(Buffer, 0x3C, Length); }},
    {"ZeroMem", 1, [](VOID *Buffer, UINTN Length) { return ZeroMem(Buffer, Length); },
     [](UINT8 *Buffer, UINTN Length) { std::memset(Buffer, 0, Length); }},
    {"SetMem16 0xBEEF", 2, [](VOID *Buffer, UINTN Length) { return SetMem16(Buffer, Length, 0xBEEF); },
     [](UINT8 *Buffer, UINTN Length) {
       // Low byte first, as 0xBEEF lies in little-endian memory. Length must be even here, or
       // Index + 1 would run past the range.
       for (UINTN Index = 0; Index < Length; Index += 2) {
         Buffer[Index] = 0xEF;
         Buffer[Index + 1] = 0xBE;
       }
     }},
};

}  // namespace

TEST(FillMem, EachFillMatchesTheReferenceAtEveryAlignmentAndLeavesItsNeighboursAlone) {
  for (const Fill &Case : kFills) {
    for (size_t Length : kLengths) {
      // Rounds down to whole elements: for SetMem16, 7 becomes 6 and 1 becomes 0, while an
      // alignment of 1 changes nothing.
      Length &= ~(Case.Alignment - 1);
      for (size_t Offset = 0; Offset < 16; Offset += Case.Alignment) {
        // The extra 16 bytes make room for Offset: at 15 the range ends at 47 + Length, which
        // leaves 33 guard bytes behind it.
        std::vector<UINT8> Buffer(kGuard + 16 + Length + kGuard, kGuardByte);
        // Copied before either fill runs, so comparing the whole vectors also catches a write into
        // the guards.
        std::vector<UINT8> Expected = Buffer;
        UINT8 *Start = &Buffer[kGuard + Offset];
        Case.Reference(&Expected[kGuard + Offset], Length);
        EXPECT_EQ(Case.Routine(Start, Length), Start);
        EXPECT_EQ(Buffer, Expected) << Case.Name << ", length " << Length << ", offset " << Offset;
      }
    }
  }
}

// Holds because each wrapper returns on length zero before its assertions and its internal
// routine.
TEST(FillMem, LengthZeroTouchesNothingNotEvenANullBuffer) {
  EXPECT_EQ(SetMem(nullptr, 0, 1), nullptr);
  EXPECT_EQ(ZeroMem(nullptr, 0), nullptr);
  EXPECT_EQ(SetMem16(nullptr, 0, 1), nullptr);
}

TEST(SetMem16, OddLengthOrOddAddressIsAnAssertion) {
  struct Case {
    UINTN Offset;
    UINTN Length;
    const char *Check;
  };
  // Each case breaks one rule only. The address is checked before the length, so the odd length
  // needs an even address to reach its own assertion.
  const Case Cases[] = {
      {0, 7, R"(\(Length & 1\) == 0)"},
      {1, 8, R"(\(\(UINTN\)Buffer & 1\) == 0)"},
  };
  for (const Case &Bad : Cases) {
    FirmwareTestMachine Machine;
    // The alignment makes Offset alone decide whether the address is odd; the longest reach, 1 + 8
    // bytes, stays inside the array.
    alignas(8) UINT8 Buffer[16] = {};
    std::string Report = Machine.ExpectStop([&] { SetMem16(Buffer + Bad.Offset, Bad.Length, 0x1234); });
    EXPECT_THAT(Report, StartsWith("ASSERT [BaseMemoryLibTests] "));
    // The pattern accepts any line number, so edits to the wrapper that move the assertion do not
    // break the test.
    EXPECT_THAT(Report, ContainsRegex(std::string(R"(SetMem16Wrapper\.cpp\([0-9]+\): )") + Bad.Check + "\r\n$"));
    EXPECT_THAT(Machine.LastStop, ::testing::HasSubstr("dead loop"));
  }
}
