// Full names rebuilt by climbing to the volume root, and the growing
// prepend underneath them.
#include <Library/FileHandleLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileHandleLibInternal.h"
#include "MemoryDirectory.h"
#include "VolumeFixture.h"

namespace {

using FileNameTest = VolumeFixture;

TEST_F(FileNameTest, FullNamesClimbToTheRootAndOnlyDirectoriesKeepTheTrailingSeparator) {
  // Three directories of 255 characters each and "deep.txt" give a full name of 3 * 256 + 9 = 777
  // characters, so the name has to grow many times while the walk climbs.
  const std::string Long(255, 'L');
  WriteHostFile("a/b/f.txt", "x");
  WriteHostFile("top.txt", "x");
  WriteHostFile("Mixed/m", "x");
  WriteHostFile(Long + "/" + Long + "/" + Long + "/deep.txt", "x");
  const std::u16string L = Ucs2(Long);
  struct Case {
    std::u16string Open;  // from the root; empty: the root itself
    std::u16string Expected;
  };
  const Case Cases[] = {
      {u"", u"\\"},
      {u"a", u"\\a\\"},
      {u"a\\b", u"\\a\\b\\"},
      {u"a\\b\\f.txt", u"\\a\\b\\f.txt"},
      {u"top.txt", u"\\top.txt"},
      {u"a\\b\\..\\b\\.", u"\\a\\b\\"},
      // The names are the volume's, not the ones the caller opened with.
      {u"MIXED", u"\\Mixed\\"},
      {L + u"\\" + L + u"\\" + L + u"\\deep.txt", u"\\" + L + u"\\" + L + u"\\" + L + u"\\deep.txt"},
  };
  for (const Case &Each : Cases) {
    const std::string Title(Each.Open.begin(), Each.Open.end());
    EFI_FILE_PROTOCOL *Handle = Each.Open.empty() ? Root_ : Open(Each.Open);
    ASSERT_NE(Handle, nullptr) << Title;
    size_t Pools = PoolCount();
    // Listing the descriptors opens one itself, but it does so in both counts, so the two can be
    // compared directly.
    size_t Descriptors = OpenDescriptors();
    CHAR16 *Name = nullptr;
    ASSERT_EQ(FileHandleGetFileName(Handle, &Name), EFI_SUCCESS) << Title;
    EXPECT_EQ(OpenDescriptors(), Descriptors) << Title << ": every level opened on the way is closed";
    ASSERT_NE(Name, nullptr) << Title;
    EXPECT_EQ(std::u16string(Name), Each.Expected) << Title;
    // The one extra pool buffer is the name, which the caller owns and frees. Information records
    // and intermediate strings must be gone by now.
    EXPECT_EQ(PoolCount(), Pools + 1) << Title << ": only the name is left";
    FreePool(Name);
    // The caller's handle stays open and usable.
    EXPECT_EQ(FileHandleIsDirectory(Handle), Each.Expected.back() == u'\\' ? EFI_SUCCESS : EFI_NOT_FOUND) << Title;
    // Root_ belongs to the fixture, which closes it in TearDown; closing it here as well would
    // close it twice.
    if (Handle != Root_) {
      EXPECT_EQ(FileHandleClose(Handle), EFI_SUCCESS) << Title;
    }
  }
}

TEST_F(FileNameTest, AnObjectThatCannotOpenItselfIsARootAndOtherOpenErrorsAreReturned) {
  struct Case {
    EFI_STATUS OpenAnswer;
    EFI_STATUS Status;
    const char16_t *Expected;  // nullptr: no name handed back
  };
  const Case Cases[] = {
      {EFI_NOT_FOUND, EFI_SUCCESS, u"\\"},
      {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, nullptr},
      {EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, nullptr},
  };
  for (const Case &Each : Cases) {
    // The object describes itself as a directory without a name, and OpenAnswer is what it returns
    // when asked to open anything. Only EFI_NOT_FOUND counts as having reached the top; another
    // error ends the call with that status.
    MemoryDirectory Object({}, Each.OpenAnswer);
    size_t Pools = PoolCount();
    // Starting from a pointer that is not NULL shows that a failed call sets Name to NULL itself
    // and does not just leave it alone.
    CHAR16 Sentinel[] = u"?";
    CHAR16 *Name = Sentinel;
    EXPECT_EQ(FileHandleGetFileName(Object.Protocol(), &Name), Each.Status);
    if (Each.Expected == nullptr) {
      EXPECT_EQ(Name, nullptr);
      EXPECT_EQ(PoolCount(), Pools);
    } else {
      ASSERT_NE(Name, nullptr);
      EXPECT_EQ(std::u16string(Name), Each.Expected);
      FreePool(Name);
    }
  }
}

// Text in a zero-filled pool buffer of Size bytes (at least the text's), as
// the prepend expects a tracked destination.
CHAR16 *PoolString(const std::u16string &Text, UINTN Size = 0) {
  UINTN TextSize = (Text.size() + 1) * sizeof(CHAR16);
  // The larger size wins: "cd" with Size 40 gets 40 bytes, while with Size 0 it gets the 6 it
  // needs.
  auto *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Size > TextSize ? Size : TextSize));
  std::memcpy(Buffer, Text.c_str(), TextSize);
  return Buffer;
}

// Sizes are in bytes and include the terminator. "cdefgh" takes 14 and "a" takes 4, so one step of
// 8 leads to 22. A fresh tracked "xyz" starts at 0 and gets 2 * 8 = 16. In the last row a Count of
// 6 stands for two characters and a terminator, so only "ab" is taken, and 4 grows by 12 to 16.
TEST_F(FileNameTest, PrependGrowsInStepsOfTwiceThePieceAndPutsItInFront) {
  struct Case {
    const char *Title;
    const char16_t *Start;  // nullptr: no string yet
    bool Tracked;           // a size is kept
    UINTN Size;             // the tracked size before
    const char16_t *Source;
    UINTN Count;
    const char16_t *Expected;
    UINTN SizeAfter;
  };
  const Case Cases[] = {
      {"grows 6 by 2 x 6", u"cd", true, 6, u"ab", 0, u"abcd", 18},
      {"one step of 2 x 4", u"cdefgh", true, 14, u"a", 0, u"acdefgh", 22},
      {"room enough: size kept", u"cd", true, 40, u"ab", 0, u"abcd", 40},
      {"fresh tracked string", nullptr, true, 0, u"xyz", 0, u"xyz", 16},
      {"fresh untracked string", nullptr, false, 0, u"xyz", 0, u"xyz", 0},
      {"Count cuts the source", u"!", true, 4, u"abcdef", 6, u"ab!", 16},
  };
  for (const Case &Each : Cases) {
    CHAR16 *Destination = Each.Start != nullptr ? PoolString(Each.Start, Each.Size) : nullptr;
    UINTN Size = Each.Size;
    CHAR16 *Result = InternalFileHandleStrPrependGrow(&Destination, Each.Tracked ? &Size : nullptr,
                                                      reinterpret_cast<const CHAR16 *>(Each.Source), Each.Count);
    ASSERT_NE(Result, nullptr) << Each.Title;
    // Growing may move the text to another buffer, so the string must be used and freed through
    // Destination, not through a pointer saved before the call.
    EXPECT_EQ(Result, Destination) << Each.Title;
    EXPECT_EQ(std::u16string(Result), Each.Expected) << Each.Title;
    if (Each.Tracked) {
      EXPECT_EQ(Size, Each.SizeAfter) << Each.Title;
    }
    FreePool(Destination);
  }
}

TEST_F(FileNameTest, PrependLeavesTheStringAloneWithoutSourceAndWhenMemoryRunsOut) {
  EXPECT_EQ(InternalFileHandleStrPrependGrow(nullptr, nullptr, u"ab", 0), nullptr);

  CHAR16 *Destination = PoolString(u"cd");
  UINTN Size = 6;
  // A missing Source is not an error: the caller gets its own string back, and neither the text
  // nor the size changes.
  EXPECT_EQ(InternalFileHandleStrPrependGrow(&Destination, &Size, nullptr, 0), Destination);
  EXPECT_EQ(std::u16string(Destination), u"cd");
  EXPECT_EQ(Size, 6u);

  // A tracked size no pool can grow past makes the allocation fail: the
  // caller keeps its string and its size.
  CHAR16 *Before = Destination;
  Size = UINTN(1) << 62;
  EXPECT_EQ(InternalFileHandleStrPrependGrow(&Destination, &Size, u"ab", 0), nullptr);
  EXPECT_EQ(Destination, Before);
  // After a failure the old buffer must still be allocated, not merely pointed to, because the
  // caller remains its owner and frees it below.
  EXPECT_TRUE(IsPool(Destination));
  EXPECT_EQ(std::u16string(Destination), u"cd");
  EXPECT_EQ(Size, UINTN(1) << 62);
  FreePool(Destination);
}

}  // namespace
