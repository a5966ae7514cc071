// Opening, creating, deleting and listing files through the shell, on a
// real folder volume, with the real shell core in-process behind the
// library.
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace {

namespace fs = std::filesystem;

using ShellTest::Narrow;

// Exercises the library's file functions on a host folder that the shell sees as fs0:. Files are
// made or opened through the library and then checked from the other side with std::filesystem, or
// prepared on the host and read back through the library. The list tests also check who frees the
// list head, and the last test builds raw device paths to compare opening with the shell protocol
// bound and after ShellLibDestructor has dropped it. Handles and returned information belong to
// the test, which has to close or free them.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
// UEFI accepts the create bit only together with read and write.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

class ShellLibFile : public ShellTest::ShellCoreTest {
 protected:
  // Reads from the current position, up to 256 bytes. Size comes back as the count read, and the
  // string is built from it, so the data needs no terminator.
  std::string ReadAll(SHELL_FILE_HANDLE Handle) {
    char Buffer[256] = {};
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(ShellReadFile(Handle, &Size, Buffer), EFI_SUCCESS);
    return std::string(Buffer, Size);
  }
  // The read-only file attribute shows on the host as a missing owner write permission.
  static bool Writable(const fs::path &Path) {
    return (fs::status(Path).permissions() & fs::perms::owner_write) != fs::perms::none;
  }

  // Bound while the fixture is constructed, so Folder() has to work before SetUp runs.
  const fs::path &Volume = Folder().Path();
};

// With "a" present, "b" is made as the file's parent. For "p\q\r.txt" two levels are missing, so
// the open fails and leaves no "p" behind. "top.txt" names no volume and lands in the root of this
// one.
TEST_F(ShellLibFile, CreateMakesTheParentOneLevelOnly) {
  struct Case {
    const char16_t *Name;
    const char *Existing;  // folder made first
    bool Opens;
  } const Cases[] = {
      {u"fs0:\\a\\b\\c.txt", "a", true},
      {u"fs0:\\p\\q\\r.txt", nullptr, false},
      {u"top.txt", nullptr, true},
  };
  for (const Case &Each : Cases) {
    if (Each.Existing != nullptr) {
      fs::create_directories(Volume / Each.Existing);
    }
    SHELL_FILE_HANDLE Handle = nullptr;
    EFI_STATUS Status = ShellOpenFileByName(Each.Name, &Handle, kCreate, 0);
    EXPECT_EQ(!EFI_ERROR(Status), Each.Opens) << Narrow(Each.Name);
    if (!EFI_ERROR(Status)) {
      ShellCloseFile(&Handle);
    }
  }
  EXPECT_TRUE(fs::is_directory(Volume / "a" / "b"));
  EXPECT_TRUE(fs::is_regular_file(Volume / "a" / "b" / "c.txt"));
  EXPECT_FALSE(fs::exists(Volume / "p"));
  EXPECT_TRUE(fs::is_regular_file(Volume / "top.txt"));
}

TEST_F(ShellLibFile, TheDirectoryAttributeCreatesTheWholeNameAsADirectory) {
  SHELL_FILE_HANDLE Handle = nullptr;
  // The directory attribute makes the last part of the name a directory too, not a file inside
  // one.
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\made", &Handle, kCreate, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  ShellCloseFile(&Handle);
  EXPECT_TRUE(fs::is_directory(Volume / "made"));
  // An existing directory is opened.
  ASSERT_EQ(ShellCreateDirectory(u"fs0:\\made", &Handle), EFI_SUCCESS);
  ShellCloseFile(&Handle);
}

TEST_F(ShellLibFile, CreateAttributesApplyOnlyToANewFile) {
  WriteFile("old.txt", "kept");
  SHELL_FILE_HANDLE Handle = nullptr;
  // The create mode opens the existing file, and the read-only attribute is not applied to it.
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\old.txt", &Handle, kCreate, EFI_FILE_READ_ONLY), EFI_SUCCESS);
  ShellCloseFile(&Handle);
  EXPECT_TRUE(Writable(Volume / "old.txt")) << "an existing file keeps its attributes";
  EXPECT_EQ(ReadHostFile("old.txt"), "kept");

  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\new.txt", &Handle, kCreate, EFI_FILE_READ_ONLY), EFI_SUCCESS);
  ShellCloseFile(&Handle);
  EXPECT_FALSE(Writable(Volume / "new.txt")) << "a new file gets the attributes asked for";
}

TEST_F(ShellLibFile, OpeningNulForCreateLeavesFileInformationAlone) {
  // The null file has no information: reading it would stop the machine.
  for (const char16_t *Name : {u"nul", u"NULL"}) {
    SHELL_FILE_HANDLE Handle = nullptr;
    // Same mode and attribute as for the new read-only file in the test above, but here there is
    // no file information to change. Both names must open, whatever their case.
    ASSERT_EQ(ShellOpenFileByName(Name, &Handle, kCreate, EFI_FILE_READ_ONLY), EFI_SUCCESS) << Narrow(Name);
    UINTN Size = 4;
    EXPECT_EQ(ShellWriteFile(Handle, &Size, const_cast<char *>("abcd")), EFI_SUCCESS);
    ShellCloseFile(&Handle);
  }
}

TEST_F(ShellLibFile, WrappersReadWriteAndDescribe) {
  SHELL_FILE_HANDLE Handle = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\data.bin", &Handle, kCreate, 0), EFI_SUCCESS);
  UINTN Size = 6;
  ASSERT_EQ(ShellWriteFile(Handle, &Size, const_cast<char *>("abcdef")), EFI_SUCCESS);
  UINT64 Position = 0;
  ASSERT_EQ(ShellGetFilePosition(Handle, &Position), EFI_SUCCESS);
  // The write moved the position to its end; going back to 2 leaves "cdef" to read.
  EXPECT_EQ(Position, 6u);
  ASSERT_EQ(ShellSetFilePosition(Handle, 2), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(Handle), "cdef");
  UINT64 FileSize = 0;
  ASSERT_EQ(ShellGetFileSize(Handle, &FileSize), EFI_SUCCESS);
  // The size is that of the whole file, wherever the position stands.
  EXPECT_EQ(FileSize, 6u);
  EFI_FILE_INFO *Info = ShellGetFileInfo(Handle);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(Info->FileName), u"data.bin");
  FreePool(Info);
  // Deleting also closes the handle, so no ShellCloseFile follows.
  ASSERT_EQ(ShellDeleteFile(&Handle), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Volume / "data.bin"));
}

TEST_F(ShellLibFile, ListsMatchQuotedNamesAndPatterns) {
  WriteFile("x y.txt", "1");
  WriteFile("b.txt", "2");
  WriteFile("c.log", "3");
  EFI_SHELL_FILE_INFO *List = nullptr;
  // The quotes keep the name with its space together and are not part of the name searched for.
  ASSERT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"\"fs0:\\x y.txt\""), kRead, &List), EFI_SUCCESS);
  ASSERT_NE(List, nullptr);
  // The head is a node of the same type without a file; the first match is the one behind it. The
  // cast works because Link is the first member.
  auto *First = reinterpret_cast<EFI_SHELL_FILE_INFO *>(List->Link.ForwardLink);
  EXPECT_EQ(std::u16string(First->FullName), u"FS0:\\x y.txt");
  EXPECT_EQ(ReadAll(First->Handle), "1");
  ASSERT_EQ(ShellFreeFileList(&List), EFI_SUCCESS);
  // The cleared pointer lets the next call start a new list in the same variable.
  EXPECT_EQ(List, nullptr);

  ASSERT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"fs0:\\*.txt"), kRead, &List), EFI_SUCCESS);
  std::vector<std::u16string> Names;
  for (LIST_ENTRY *Link = List->Link.ForwardLink; Link != &List->Link; Link = Link->ForwardLink) {
    Names.push_back(reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link)->FileName);
  }
  // The order of a directory listing is not fixed, so the names are sorted before comparing.
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"b.txt", u"x y.txt"}));
  ShellFreeFileList(&List);
}

TEST_F(ShellLibFile, AnEmptyMatchFreesTheHeadAndAnswersNotFound) {
  size_t Before = PoolBuffers();
  EFI_SHELL_FILE_INFO *List = nullptr;
  EXPECT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"fs0:\\*.none"), kRead, &List), EFI_NOT_FOUND);
  EXPECT_EQ(List, nullptr);
  // A head the caller passed, still empty afterwards, goes as well.
  List = static_cast<EFI_SHELL_FILE_INFO *>(AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO)));
  // An empty circular list: both links of the head point at itself.
  List->Link.ForwardLink = List->Link.BackLink = &List->Link;
  EXPECT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"fs0:\\missing.txt"), kRead, &List), EFI_NOT_FOUND);
  EXPECT_EQ(List, nullptr);
  // Counts the head made by the first call and the one allocated here: neither may remain.
  EXPECT_EQ(PoolBuffers(), Before);
  EXPECT_EQ(ShellPathExists(u"fs0:\\missing.txt"), EFI_NOT_FOUND);
}

TEST_F(ShellLibFile, DeletePathDeletesTheNamedFileOnly) {
  WriteFile("a.txt", "1");
  WriteFile("b.txt", "2");
  EXPECT_EQ(ShellDeletePath(u"fs0:\\a.txt"), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Volume / "a.txt"));
  EXPECT_EQ(ShellDeletePath(u"fs0:\\a.txt"), EFI_NOT_FOUND);
  // The pattern matches b.txt, but no file has that name: nothing is
  // deleted, nothing is created, and that is not success.
  EXPECT_EQ(ShellDeletePath(u"fs0:\\*.txt"), EFI_NOT_FOUND);
  EXPECT_TRUE(fs::exists(Volume / "b.txt"));
  // Exactly one entry is left, so no file called "*.txt" was created along the way.
  EXPECT_EQ(std::distance(fs::directory_iterator(Volume), fs::directory_iterator()), 1);
}

// The volume's own device path with file-path nodes for each text.
std::vector<UINT8> FilePath(EFI_HANDLE Volume, const std::vector<std::u16string> &Nodes) {
  EFI_DEVICE_PATH_PROTOCOL *Device = DevicePathFromHandle(Volume);
  // Leaves out the volume's end node, so that file nodes can follow; a new end node closes the
  // path below.
  std::vector<UINT8> Bytes(reinterpret_cast<UINT8 *>(Device),
                           reinterpret_cast<UINT8 *>(Device) + GetDevicePathSize(Device) - END_DEVICE_PATH_LENGTH);
  for (const std::u16string &Text : Nodes) {
    // Four bytes of header plus the text with its terminator: "\dir" gives 4 + 5 * 2 = 14.
    size_t Length = 4 + (Text.size() + 1) * 2;
    // The length is stored low byte first with a high byte of 0, so a text may have at most 124
    // characters.
    Bytes.insert(Bytes.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(Length), 0});
    const auto *Raw = reinterpret_cast<const UINT8 *>(Text.c_str());
    Bytes.insert(Bytes.end(), Raw, Raw + (Text.size() + 1) * 2);
  }
  Bytes.insert(Bytes.end(), {END_DEVICE_PATH_TYPE, 0xFF, 4, 0});
  return Bytes;
}

EFI_HANDLE FirstVolume() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  EFI_HANDLE First = Handles[0];
  // The buffer holds a list of handles; the handle copied out of it stays valid after the list is
  // freed.
  gBS->FreePool(Handles);
  return First;
}

TEST_F(ShellLibFile, OpensByDevicePathWithAndWithoutTheShell) {
  WriteFile("dir/f.txt", "by path");
  std::vector<UINT8> Path = FilePath(FirstVolume(), {u"\\dir", u"f.txt"});
  // The bound round has to come first: the destructor drops the binding for the rest of the test,
  // and the checks after the loop rely on that.
  for (bool Bound : {true, false}) {
    if (!Bound) {
      ASSERT_EQ(ShellLibDestructor(gImageHandle, gST), EFI_SUCCESS);
    }
    // Set anew in each round, because the call moves the pointer along the path.
    auto *Walk = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    EFI_HANDLE Device = nullptr;
    SHELL_FILE_HANDLE Handle = nullptr;
    ASSERT_EQ(ShellOpenFileByDevicePath(&Walk, &Device, &Handle, kRead, 0), EFI_SUCCESS) << Bound;
    char Buffer[32] = {};
    UINTN Size = sizeof(Buffer);
    // Reads through the handle's own function, which does not depend on the library being bound.
    ASSERT_EQ(Handle->Read(Handle, &Size, Buffer), EFI_SUCCESS);
    EXPECT_EQ(std::string(Buffer, Size), "by path") << Bound;
    Handle->Close(Handle);
    if (!Bound) {
      EXPECT_TRUE(IsDevicePathEnd(Walk)) << "the path pointer is left at the end";
      EXPECT_EQ(Device, FirstVolume());
    }
  }

  // Without the shell, only file-path nodes may follow the device.
  std::vector<UINT8> Odd = FilePath(FirstVolume(), {u"\\dir"});
  // Counted from the end: 4 bytes of end node and 14 of the "\dir" node lead to the start of that
  // node, and 1 more to its subtype byte.
  Odd[Odd.size() - 4 - 14 + 1] = 0x02;  // the file node becomes another media node
  auto *Walk = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Odd.data());
  EFI_HANDLE Device = nullptr;
  SHELL_FILE_HANDLE Handle = nullptr;
  EXPECT_EQ(ShellOpenFileByDevicePath(&Walk, &Device, &Handle, kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellOpenFileByDevicePath(nullptr, &Device, &Handle, kRead, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
