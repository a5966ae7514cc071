#include <Library/BaseMemoryLib.h>

#include <gtest/gtest.h>

#include <vector>

TEST(CompareMem, ResultIsTheDifferenceOfTheFirstDifferingBytesTakenUnsigned) {
  struct Case {
    const char *Left;
    const char *Right;
    UINTN Length;
    INTN Expected;
  };
  const Case Cases[] = {
      {"ab", "ac", 2, 'b' - 'c'},
      {"ac", "ab", 2, 'c' - 'b'},
      {"ab", "ab", 2, 0},
      {"\x80", "\x7F", 1, 1},  // 0x80 is above 0x7F: unsigned bytes
      {"\x01", "\xFF", 1, 1 - 0xFF},
      {"abcdefgh-ijklmnop", "abcdefgh-ijklmnoq", 17, 'p' - 'q'},
      {"abcdefgh-ijklmnop", "abcdefgi-ijklmnoZ", 17, 'h' - 'i'},  // the first difference wins
  };
  for (const Case &Compare : Cases) {
    EXPECT_EQ(CompareMem(Compare.Left, Compare.Right, Compare.Length), Compare.Expected)
        << Compare.Left << " / " << Compare.Right;
  }
}

TEST(CompareMem, LengthZeroIsEqualEvenForNullBuffers) {
  EXPECT_EQ(CompareMem(nullptr, nullptr, 0), 0);
  EXPECT_EQ(CompareMem(nullptr, "a", 0), 0);
  EXPECT_EQ(CompareMem("a", nullptr, 0), 0);
}

TEST(CompareMem, FindsADifferenceAtEveryPositionAndAlignment) {
  // Both buffers at every pair of offsets within a word, so the word path
  // and the byte path both meet every position of the difference.
  constexpr UINTN kLength = 80;
  alignas(16) UINT8 Left[kLength + 16];
  alignas(16) UINT8 Right[kLength + 16];
  for (UINTN LeftOffset = 0; LeftOffset < 8; LeftOffset++) {
    for (UINTN RightOffset = 0; RightOffset < 8; RightOffset++) {
      for (UINTN Position = 0; Position < kLength; Position++) {
        for (UINTN Index = 0; Index < kLength; Index++) {
          Left[LeftOffset + Index] = Right[RightOffset + Index] = static_cast<UINT8>(Index + 1);
        }
        EXPECT_EQ(CompareMem(Left + LeftOffset, Right + RightOffset, kLength), 0);
        Right[RightOffset + Position] = 0xF0;
        ASSERT_EQ(CompareMem(Left + LeftOffset, Right + RightOffset, kLength), (INTN)(Position + 1) - 0xF0)
            << LeftOffset << "/" << RightOffset << " at " << Position;
        // A difference beyond Length does not count.
        EXPECT_EQ(CompareMem(Left + LeftOffset, Right + RightOffset, Position), 0);
      }
    }
  }
}

TEST(GuidIsZero, OnlyAGuidOfSixteenZeroBytesIsZero) {
  for (UINTN Byte = 0; Byte <= sizeof(GUID); Byte++) {
    UINT8 Bytes[sizeof(GUID)] = {};
    if (Byte < sizeof(GUID)) {
      Bytes[Byte] = 0x01;  // one non-zero byte anywhere is enough
    }
    GUID Guid;
    CopyMem(&Guid, Bytes, sizeof(Guid));
    EXPECT_EQ(GuidIsZero(&Guid), Byte == sizeof(GUID) ? TRUE : FALSE) << "non-zero byte " << Byte;
  }
}
