// CopyMem against memmove over every kind of overlap, size and alignment:
// the word routines have separate paths for the head, the 64-byte rounds,
// the single words, the tail and each direction, and any of them can be off
// by one word or one byte only for some combinations.
#include <Library/BaseMemoryLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Lengths around every boundary of the word loops, and two large ones.
const size_t kLengths[] = {1,  2,  3,  7,  8,  9,  15, 16,  17,  23,  24,  31,  32,  33,  47,   48,  63,
                           64, 65, 71, 72, 79, 80, 95, 127, 128, 129, 191, 255, 256, 257, 1000, 4103};
// Destination minus source: overlaps closer than a word, a round and
// farther, both ways, and copies that do not overlap at all.
const ptrdiff_t kDistances[] = {-4200, -129, -65, -64, -63, -17, -16, -9, -8, -7, -3,  -1,
                                1,     3,    7,   8,   9,   16,  17,  63, 64, 65, 129, 4200};

constexpr size_t kArena = 3 * 4200 + 64;

void Fill(std::vector<UINT8> &Arena) {
  for (size_t Index = 0; Index < Arena.size(); Index++) {
    Arena[Index] = static_cast<UINT8>(Index * 7 + Index / 251 + 1);
  }
}

}  // namespace

TEST(CopyMem, MatchesMemmoveForEveryOverlapLengthAndAlignment) {
  std::vector<UINT8> Arena(kArena);
  std::vector<UINT8> Expected(kArena);
  size_t Failures = 0;
  for (size_t Length : kLengths) {
    for (ptrdiff_t Distance : kDistances) {
      for (size_t SourceOffset = 0; SourceOffset < 16; SourceOffset++) {
        size_t Source = 4200 + 16 + SourceOffset;
        size_t Destination = static_cast<size_t>(static_cast<ptrdiff_t>(Source) + Distance);
        Fill(Arena);
        Expected = Arena;
        std::memmove(&Expected[Destination], &Expected[Source], Length);
        VOID *Result = CopyMem(&Arena[Destination], &Arena[Source], Length);
        EXPECT_EQ(Result, &Arena[Destination]);
        // The whole arena: bytes outside the destination must not change.
        if (Arena != Expected && Failures++ < 10) {
          ADD_FAILURE() << "Length " << Length << ", distance " << Distance << ", source offset " << SourceOffset;
        }
      }
    }
  }
  EXPECT_EQ(Failures, 0u);
}

TEST(CopyMem, LengthZeroOrSameBufferTouchesNothing) {
  // Addresses nothing is mapped at: any access would fault.
  VOID *Nowhere = reinterpret_cast<VOID *>(0x10);
  EXPECT_EQ(CopyMem(Nowhere, reinterpret_cast<VOID *>(0x23), 0), Nowhere);

  std::vector<UINT8> Buffer(300);
  Fill(Buffer);
  std::vector<UINT8> Before = Buffer;
  EXPECT_EQ(CopyMem(&Buffer[3], &Buffer[3], 290), &Buffer[3]);
  EXPECT_EQ(Buffer, Before);
}

TEST(CopyGuid, CopiesAllSixteenBytesAndCompareGuidSeesEachOne) {
  GUID Source = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  GUID Destination = {};
  EXPECT_EQ(CopyGuid(&Destination, &Source), &Destination);
  EXPECT_EQ(std::memcmp(&Destination, &Source, sizeof(GUID)), 0);
  EXPECT_TRUE(CompareGuid(&Destination, &Source));
  for (size_t Index = 0; Index < sizeof(GUID); Index++) {
    GUID Other = Source;
    reinterpret_cast<UINT8 *>(&Other)[Index] ^= 0x80;
    EXPECT_FALSE(CompareGuid(&Other, &Source)) << "byte " << Index;
  }
}
