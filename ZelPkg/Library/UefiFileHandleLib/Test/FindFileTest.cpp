// Directory walks with FileHandleFindFirstFile and FileHandleFindNextFile:
// over a folder volume, and over a memory directory for names longer than a
// volume can hold. Who owns the buffer at the end is checked every time.
#include <Library/FileHandleLib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryDirectory.h"
#include "VolumeFixture.h"

namespace {

struct Walk {
  std::vector<std::u16string> Names;
  std::vector<bool> Directories;
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_FILE_INFO *Last = nullptr;  // the buffer as the walk last saw it
  bool Ended = false;             // *NoFile came back TRUE
};

// The walk as the library's callers write it.
Walk WalkDirectory(EFI_FILE_PROTOCOL *Directory) {
  Walk Result;
  BOOLEAN NoFile = FALSE;
  EFI_FILE_INFO *Entry = nullptr;
  for (Result.Status = FileHandleFindFirstFile(Directory, &Entry); !EFI_ERROR(Result.Status) && !NoFile;
       Result.Status = FileHandleFindNextFile(Directory, Entry, &NoFile)) {
    Result.Names.emplace_back(Entry->FileName);
    Result.Directories.push_back((Entry->Attribute & EFI_FILE_DIRECTORY) != 0);
  }
  Result.Last = Entry;
  Result.Ended = NoFile;
  return Result;
}

using FindFileTest = VolumeFixture;

TEST_F(FindFileTest, AWalkYieldsEveryEntryThenEndsWithTheBufferFreed) {
  const std::string Longest(255, 'z');  // the longest name the volume takes
  fs::create_directory(Folder_ / "x");
  WriteHostFile("y", "1");
  WriteHostFile(Longest, "2");
  const std::vector<std::u16string> Expected = {u"x", u"y", Ucs2(Longest)};

  // The second walk over the same handle starts again from the first entry.
  for (int Round = 0; Round < 2; Round++) {
    Walk Result = WalkDirectory(Root_);
    EXPECT_EQ(Result.Status, EFI_SUCCESS) << Round;
    EXPECT_EQ(Result.Names, Expected) << Round;
    EXPECT_EQ(Result.Directories, (std::vector<bool>{true, false, false})) << Round;
    EXPECT_TRUE(Result.Ended) << Round;
    ASSERT_NE(Result.Last, nullptr);
    EXPECT_FALSE(IsPool(Result.Last)) << "the end of the walk frees the buffer";
  }

  // A subdirectory lists its "." and ".." like any other entry.
  WriteHostFile("x/inner", "");
  EFI_FILE_PROTOCOL *Sub = Open(u"x");
  ASSERT_NE(Sub, nullptr);
  Walk Inner = WalkDirectory(Sub);
  EXPECT_EQ(Inner.Names, (std::vector<std::u16string>{u".", u"..", u"inner"}));
  EXPECT_TRUE(Inner.Ended);
  EXPECT_EQ(FileHandleClose(Sub), EFI_SUCCESS);
}

TEST_F(FindFileTest, FindFirstReturnsNotFoundForAFileOrAnEmptyDirectoryAndKeepsNothing) {
  WriteHostFile("f.txt", "x");
  EFI_FILE_PROTOCOL *File = Open(u"f.txt");
  ASSERT_NE(File, nullptr);
  EFI_FILE_INFO Sentinel{};
  EFI_FILE_INFO *Buffer = &Sentinel;
  size_t Pools = PoolCount();
  EXPECT_EQ(FileHandleFindFirstFile(File, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, &Sentinel) << "a file is refused before anything is made";
  EXPECT_EQ(PoolCount(), Pools);
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);
  fs::remove(Folder_ / "f.txt");

  // The volume root is now empty: not even "." and "..".
  EXPECT_EQ(FileHandleFindFirstFile(Root_, &Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(PoolCount(), Pools);
}

TEST_F(FindFileTest, NamesBeyondTwoHundredSixtyCharactersEndTheWalk) {
  const std::u16string Fits(260, u'f');
  const std::u16string OneOver(261, u'o');
  const std::u16string Long(300, u'l');
  struct Case {
    const char *Title;
    std::vector<std::u16string> Entries;
    std::vector<std::u16string> Walked;
    EFI_STATUS Status;
    bool LeftToCaller;  // FindNext failed: the buffer is still the caller's
  };
  const Case Cases[] = {
      {"260 characters fit exactly", {u"a", Fits}, {u"a", Fits}, EFI_SUCCESS, false},
      {"first entry of 261", {OneOver, u"a"}, {}, EFI_BUFFER_TOO_SMALL, false},
      {"first entry of 300", {Long}, {}, EFI_BUFFER_TOO_SMALL, false},
      {"later entry of 300", {u"a", Long, u"b"}, {u"a"}, EFI_BUFFER_TOO_SMALL, true},
  };
  for (const Case &Each : Cases) {
    MemoryDirectory Directory(Each.Entries);
    size_t Pools = PoolCount();
    Walk Result = WalkDirectory(Directory.Protocol());
    EXPECT_EQ(Result.Status, Each.Status) << Each.Title;
    EXPECT_EQ(Result.Names, Each.Walked) << Each.Title;
    if (Each.LeftToCaller) {
      ASSERT_NE(Result.Last, nullptr) << Each.Title;
      EXPECT_TRUE(IsPool(Result.Last)) << Each.Title;
      FreePool(Result.Last);
    } else if (EFI_ERROR(Each.Status)) {
      EXPECT_EQ(Result.Last, nullptr) << Each.Title;
    }
    EXPECT_EQ(PoolCount(), Pools) << Each.Title;
  }
}

}  // namespace
