// 64-bit arithmetic, byte order and unaligned access.
#include <gtest/gtest.h>

#include <array>

#include <Library/BaseLib.h>

namespace {

// Compares 64-bit arithmetic, byte swaps and unaligned access with fixed results. One table of
// 32-bit divisors goes through every division function, so the forms with and without a remainder
// and the one with a 64-bit divisor must agree. Wider divisors, products and shifts follow at the
// edges of their ranges, and unaligned writes are checked byte by byte among marker bytes.
TEST(Math64, DivisionGivesQuotientAndRemainder) {
  struct DivCase {
    UINT64 Dividend;
    UINT32 Divisor;
    UINT64 Quotient;
    UINT32 Remainder;
  };
  // MAX_UINT64 is 0xFFFFFFFF times 0x100000001, hence the remainder 0 in that row. BIT63 by 3
  // leaves 2, as 3 times the quotient is 0x7FFFFFFFFFFFFFFE.
  const DivCase Cases[] = {
      {100, 7, 14, 2},
      {5, 7, 0, 5},
      {0, 3, 0, 0},
      {MAX_UINT64, 1, MAX_UINT64, 0},
      {MAX_UINT64, MAX_UINT32, 0x100000001ull, 0},
      {MAX_UINT64, 10, 1844674407370955161ull, 5},
      {0x100000000ull, 0xFFFFFFFFu, 1, 1},
      {BIT63, 3, 0x2AAAAAAAAAAAAAAAull, 2},
  };
  for (const auto &Case : Cases) {
    // No row expects this value, so a remainder that is never stored shows up.
    UINT32 Remainder = 0xDEADBEEF;
    EXPECT_EQ(DivU64x32Remainder(Case.Dividend, Case.Divisor, &Remainder), Case.Quotient) << Case.Dividend;
    EXPECT_EQ(Remainder, Case.Remainder) << Case.Dividend;
    // The remainder is optional: a null pointer must still give the quotient.
    EXPECT_EQ(DivU64x32Remainder(Case.Dividend, Case.Divisor, nullptr), Case.Quotient);
    EXPECT_EQ(DivU64x32(Case.Dividend, Case.Divisor), Case.Quotient);
    EXPECT_EQ(ModU64x32(Case.Dividend, Case.Divisor), Case.Remainder);
    // All bits start set, so storing only 32 bits of the remainder would be noticed.
    UINT64 Remainder64 = MAX_UINT64;
    EXPECT_EQ(DivU64x64Remainder(Case.Dividend, Case.Divisor, &Remainder64), Case.Quotient);
    EXPECT_EQ(Remainder64, Case.Remainder);
  }
}

TEST(Math64, SixtyFourBitDivisorsKeepTheFullRemainder) {
  UINT64 Remainder = 0;
  EXPECT_EQ(DivU64x64Remainder(MAX_UINT64, MAX_UINT64 - 1, &Remainder), 1u);
  EXPECT_EQ(Remainder, 1u);
  // Dividing by 2 to the 32nd splits the value into its upper and lower halves.
  EXPECT_EQ(DivU64x64Remainder(0x123456789ABCDEF0ull, 0x100000000ull, &Remainder), 0x12345678u);
  EXPECT_EQ(Remainder, 0x9ABCDEF0u);
  EXPECT_EQ(DivU64x64Remainder(1, MAX_UINT64, &Remainder), 0u);
  EXPECT_EQ(Remainder, 1u);
  EXPECT_EQ(DivU64x64Remainder(7, 7, nullptr), 1u);
}

TEST(Math64, MultiplicationKeepsTheLow64Bits) {
  // The true product is 2^65 - 2; dropping bit 64 leaves 2^64 - 2.
  EXPECT_EQ(MultU64x32(MAX_UINT64, 2), MAX_UINT64 - 1);
  EXPECT_EQ(MultU64x32(0x100000000ull, 0xFFFFFFFFu), 0xFFFFFFFF00000000ull);
  EXPECT_EQ(MultU64x32(12345, 0), 0u);
  EXPECT_EQ(MultU64x64(0x100000000ull, 0x100000000ull), 0u);
  EXPECT_EQ(MultU64x64(MAX_UINT64, MAX_UINT64), 1u);
  // The largest product of two 32-bit values still fits into 64 bits, so nothing is lost here.
  EXPECT_EQ(MultU64x64(0xFFFFFFFFull, 0xFFFFFFFFull), 0xFFFFFFFE00000001ull);
}

TEST(Math64, ShiftsAreLogicalUpTo63Places) {
  EXPECT_EQ(LShiftU64(1, 63), BIT63);
  // Of the eight set bits only the lowest four remain; the others leave at the top.
  EXPECT_EQ(LShiftU64(0xFFull, 60), 0xF000000000000000ull);
  EXPECT_EQ(LShiftU64(0x1234, 0), 0x1234u);
  EXPECT_EQ(RShiftU64(BIT63, 63), 1u);
  // No sign bit is pulled in.
  EXPECT_EQ(RShiftU64(MAX_UINT64, 60), 0xFu);
  EXPECT_EQ(RShiftU64(0x1234, 0), 0x1234u);
}

TEST(ByteOrder, SwapBytesReversesEveryByte) {
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(SwapBytes64(0x00000000000000FFull), 0xFF00000000000000ull);
}

TEST(Unaligned, ReadsAndWritesLittleEndianAtOddAddresses) {
  // The array is aligned to 8, so offset 1 is misaligned for each width read here.
  alignas(8) std::array<UINT8, 12> Bytes{0xAA, 0x78, 0x56, 0x34, 0x12, 0xAA};
  EXPECT_EQ(ReadUnaligned32((const UINT32 *)(Bytes.data() + 1)), 0x12345678u);
  EXPECT_EQ(ReadUnaligned16((const UINT16 *)(Bytes.data() + 1)), 0x5678u);

  Bytes.fill(0xAA);
  EXPECT_EQ(WriteUnaligned16((UINT16 *)(Bytes.data() + 1), 0x0102), 0x0102);
  EXPECT_EQ(Bytes, (std::array<UINT8, 12>{0xAA, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

  Bytes.fill(0xAA);
  // Bytes 3 to 6 cross a 4-byte boundary; the markers on both sides must survive.
  EXPECT_EQ(WriteUnaligned32((UINT32 *)(Bytes.data() + 3), 0x01020304u), 0x01020304u);
  EXPECT_EQ(Bytes, (std::array<UINT8, 12>{0xAA, 0xAA, 0xAA, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

  Bytes.fill(0xAA);
  EXPECT_EQ(WriteUnaligned64((UINT64 *)(Bytes.data() + 1), 0x0102030405060708ull), 0x0102030405060708ull);
  EXPECT_EQ(Bytes, (std::array<UINT8, 12>{0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(ReadUnaligned64((const UINT64 *)(Bytes.data() + 1)), 0x0102030405060708ull);
}

}  // namespace
