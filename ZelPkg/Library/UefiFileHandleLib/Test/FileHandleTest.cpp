// The wrappers and the information-based routines on real files of a folder
// volume: contents, positions, sizes, the directory test, and the statuses
// for a missing handle or argument.
#include <Library/FileHandleLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "MemoryDirectory.h"
#include "VolumeFixture.h"

namespace {

using FileHandleTest = VolumeFixture;

// Each row wraps one call in a lambda, so a single loop can run them all and name the row that
// fails. The locals are captured by reference, so anything a call wrote would still be there for
// the checks after the loop.
TEST_F(FileHandleTest, EveryRoutineRefusesAMissingHandleOrArgumentBeforeCallingThrough) {
  // A live handle whose members would answer otherwise, so a refusal can
  // only come from the library.
  MemoryDirectory Live({u"entry"}, EFI_DEVICE_ERROR);
  EFI_FILE_PROTOCOL *File = Live.Protocol();
  // Read and Write get Size by pointer, so a 7 that survives the loop shows that neither of them
  // set it.
  UINTN Size = 7;
  UINT64 Value = 0;
  BOOLEAN NoFile = FALSE;
  CHAR16 *Name = nullptr;
  EFI_FILE_INFO *Entry = nullptr;
  UINT8 Bytes[8] = {};
  EFI_FILE_INFO Info{};
  struct Case {
    const char *Call;
    std::function<EFI_STATUS()> Run;
  };
  const Case Cases[] = {
      {"SetInfo(NULL, Info)", [&] { return FileHandleSetInfo(nullptr, &Info); }},
      {"SetInfo(File, NULL)", [&] { return FileHandleSetInfo(File, nullptr); }},
      {"Read(NULL)", [&] { return FileHandleRead(nullptr, &Size, Bytes); }},
      {"Write(NULL)", [&] { return FileHandleWrite(nullptr, &Size, Bytes); }},
      {"Close(NULL)", [&] { return FileHandleClose(nullptr); }},
      {"Delete(NULL)", [&] { return FileHandleDelete(nullptr); }},
      {"SetPosition(NULL)", [&] { return FileHandleSetPosition(nullptr, 0); }},
      {"GetPosition(NULL, Position)", [&] { return FileHandleGetPosition(nullptr, &Value); }},
      {"GetPosition(File, NULL)", [&] { return FileHandleGetPosition(File, nullptr); }},
      {"Flush(NULL)", [&] { return FileHandleFlush(nullptr); }},
      {"IsDirectory(NULL)", [&] { return FileHandleIsDirectory(nullptr); }},
      {"GetSize(NULL, Size)", [&] { return FileHandleGetSize(nullptr, &Value); }},
      {"GetSize(File, NULL)", [&] { return FileHandleGetSize(File, nullptr); }},
      {"SetSize(NULL)", [&] { return FileHandleSetSize(nullptr, 0); }},
      {"FindFirstFile(NULL, Buffer)", [&] { return FileHandleFindFirstFile(nullptr, &Entry); }},
      {"FindFirstFile(File, NULL)", [&] { return FileHandleFindFirstFile(File, nullptr); }},
      {"FindNextFile(NULL, ...)", [&] { return FileHandleFindNextFile(nullptr, &Info, &NoFile); }},
      {"FindNextFile(File, NULL, ...)", [&] { return FileHandleFindNextFile(File, nullptr, &NoFile); }},
      {"FindNextFile(File, Buffer, NULL)", [&] { return FileHandleFindNextFile(File, &Info, nullptr); }},
      {"GetFileName(NULL, Name)", [&] { return FileHandleGetFileName(nullptr, &Name); }},
      {"GetFileName(File, NULL)", [&] { return FileHandleGetFileName(File, nullptr); }},
  };
  // Counted after the live directory and the table exist, so a difference at the end can only come
  // from the calls themselves.
  size_t Pools = PoolCount();
  for (const Case &Each : Cases) {
    EXPECT_EQ(Each.Run(), EFI_INVALID_PARAMETER) << Each.Call;
  }
  // GetInfo answers with a pointer instead of a status, so it cannot be a row of the table.
  EXPECT_EQ(FileHandleGetInfo(nullptr), nullptr);
  // Nothing was read, written, allocated or handed back.
  EXPECT_EQ(Size, 7u);
  EXPECT_EQ(NoFile, FALSE);
  EXPECT_EQ(Entry, nullptr);
  EXPECT_EQ(Name, nullptr);
  EXPECT_EQ(PoolCount(), Pools);
  // The live handle was not read from either: its entry is still the next.
  std::vector<UINT8> Record(200);
  Size = Record.size();
  // The record for "entry" takes 80 fixed bytes and 12 for the name with its terminator, 92 in
  // all, so 200 is enough. The memory directory steps forward on each successful read; had a
  // refused call consumed the entry, this read would succeed with size 0 and no name.
  ASSERT_EQ(FileHandleRead(File, &Size, Record.data()), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<EFI_FILE_INFO *>(Record.data())->FileName), u"entry");
}

TEST_F(FileHandleTest, ReadWriteAndPositionMoveThroughTheFile) {
  EFI_FILE_PROTOCOL *File = Open(u"f.txt", kCreate);
  ASSERT_NE(File, nullptr);
  char Text[] = "hello world";
  // The count leaves out the terminator of Text, so the file holds exactly the 11 characters.
  UINTN Size = 11;
  ASSERT_EQ(FileHandleWrite(File, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(Size, 11u);
  UINT64 Position = 0;
  ASSERT_EQ(FileHandleGetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 11u);
  // The host file is read back while the handle is still open, so the data is flushed first.
  ASSERT_EQ(FileHandleFlush(File), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile("f.txt"), "hello world");

  // Offset 6 is the 'w'. The read asks for 16 bytes but only 11 - 6 = 5 remain, so Size comes back
  // as 5 and the position is 11 again.
  ASSERT_EQ(FileHandleSetPosition(File, 6), EFI_SUCCESS);
  // The zero fill supplies the terminator that the file does not hold; without it the string
  // comparison below would run past the 5 bytes read.
  char Back[16] = {};
  Size = sizeof(Back);
  ASSERT_EQ(FileHandleRead(File, &Size, Back), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_STREQ(Back, "world");
  ASSERT_EQ(FileHandleGetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 11u);
  // At the end a read returns nothing.
  Size = sizeof(Back);
  // Size had to be set to the full buffer again, because the read before left 5 in it. End of file
  // is a success with size 0, not an error.
  ASSERT_EQ(FileHandleRead(File, &Size, Back), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);
}

TEST_F(FileHandleTest, SizesAreReadAndChangedThroughTheFileInformation) {
  WriteHostFile("f.txt", "0123456789");
  EFI_FILE_PROTOCOL *File = Open(u"f.txt", kReadWrite);
  ASSERT_NE(File, nullptr);
  UINT64 Size = 0;
  ASSERT_EQ(FileHandleGetSize(File, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 10u);

  // Shrinking from 10 to 4 drops the tail for good: growing to 6 afterwards adds two zero bytes
  // and does not bring back "45".
  ASSERT_EQ(FileHandleSetSize(File, 4), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile("f.txt"), "0123");
  ASSERT_EQ(FileHandleSetSize(File, 6), EFI_SUCCESS);
  // The explicit length keeps the two zero bytes in the expected string; built from the literal
  // alone it would stop after "0123".
  EXPECT_EQ(ReadHostFile("f.txt"), std::string("0123\0\0", 6));
  ASSERT_EQ(FileHandleGetSize(File, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);

  // The file system's refusal comes back as it is.
  File = Open(u"f.txt", kRead);
  ASSERT_NE(File, nullptr);
  // Setting the size writes the file information, which a handle opened only for reading may not
  // do. The host file must keep its 6 bytes.
  EXPECT_EQ(FileHandleSetSize(File, 1), EFI_ACCESS_DENIED);
  EXPECT_EQ(ReadHostFile("f.txt").size(), 6u);
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);
}

TEST_F(FileHandleTest, GetInfoReturnsTheWholeRecordAndSetInfoWritesItsOwnSize) {
  WriteHostFile("short.txt", "abc");
  EFI_FILE_PROTOCOL *File = Open(u"short.txt", kReadWrite);
  ASSERT_NE(File, nullptr);
  // The record is a pool buffer that now belongs to the caller, who frees it below once its fixed
  // part has been copied.
  EFI_FILE_INFO *Info = FileHandleGetInfo(File);
  ASSERT_NE(Info, nullptr);
  EXPECT_TRUE(IsPool(Info));
  // sizeof counts the terminator too: 10 characters make 20 bytes, so the record is 80 + 20 = 100
  // bytes long.
  EXPECT_EQ(Info->Size, SIZE_OF_EFI_FILE_INFO + sizeof(u"short.txt"));
  EXPECT_EQ(Info->FileSize, 3u);
  EXPECT_EQ(Info->Attribute & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ(std::u16string(Info->FileName), u"short.txt");

  // A rename to a longer name needs a record longer than the one read: only
  // its own Size field says how much to pass.
  const std::u16string Longer = u"a-much-longer-name.txt";
  // The new name has 22 characters, so with the terminator the record needs 80 + 23 * 2 = 126
  // bytes.
  const UINTN NewSize = SIZE_OF_EFI_FILE_INFO + (Longer.size() + 1) * sizeof(CHAR16);
  std::vector<UINT8> Record(NewSize);
  // Copying the fixed part keeps the file size, times and attributes as they were read, so the
  // name is the only change that SetInfo is asked to make.
  std::memcpy(Record.data(), Info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Record.data() + SIZE_OF_EFI_FILE_INFO, Longer.c_str(), (Longer.size() + 1) * sizeof(CHAR16));
  auto *Renamed = reinterpret_cast<EFI_FILE_INFO *>(Record.data());
  // The copied field still says 100, the length of the old record. It must be raised before the
  // call, or the new name would be passed on cut short.
  Renamed->Size = NewSize;
  FreePool(Info);
  ASSERT_EQ(FileHandleSetInfo(File, Renamed), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Folder_ / "a-much-longer-name.txt"));
  EXPECT_FALSE(fs::exists(Folder_ / "short.txt"));
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);
}

TEST_F(FileHandleTest, IsDirectoryTellsDirectoriesFromFiles) {
  WriteHostFile("d/f.txt", "x");
  EFI_FILE_PROTOCOL *Directory = Open(u"d");
  EFI_FILE_PROTOCOL *File = Open(u"d\\f.txt");
  ASSERT_NE(Directory, nullptr);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(FileHandleIsDirectory(Root_), EFI_SUCCESS);
  EXPECT_EQ(FileHandleIsDirectory(Directory), EFI_SUCCESS);
  // The answer is a status, not a BOOLEAN: a plain file gives EFI_NOT_FOUND, which callers must
  // tell apart from a failure to read the information.
  EXPECT_EQ(FileHandleIsDirectory(File), EFI_NOT_FOUND);
  size_t Pools = PoolCount();
  (void)FileHandleIsDirectory(File);
  EXPECT_EQ(PoolCount(), Pools) << "the information record is freed";
  EXPECT_EQ(FileHandleClose(File), EFI_SUCCESS);
  EXPECT_EQ(FileHandleClose(Directory), EFI_SUCCESS);
}

TEST_F(FileHandleTest, DeleteRemovesTheFileAndClosesTheHandle) {
  WriteHostFile("gone.txt", "x");
  EFI_FILE_PROTOCOL *File = Open(u"gone.txt", kReadWrite);
  ASSERT_NE(File, nullptr);
  // No close follows in either half of this test, since the handle is gone after the delete
  // whatever the status.
  EXPECT_EQ(FileHandleDelete(File), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Folder_ / "gone.txt"));
  // A refused delete still closes the handle, and its warning comes back.
  WriteHostFile("kept.txt", "x");
  File = Open(u"kept.txt", kRead);
  ASSERT_NE(File, nullptr);
  // This status is a warning, for which EFI_ERROR is false. A caller that tests only EFI_ERROR
  // would take the kept file for a deleted one.
  EXPECT_EQ(FileHandleDelete(File), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(fs::exists(Folder_ / "kept.txt"));
}

}  // namespace
