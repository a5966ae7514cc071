// Finding a file along the current directory and "path", and the file and
// directory tests.
#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the library's file search and its file and directory tests against the names the shell
// double records as opened. The fixture gives the tests the same current directory and "path"
// value, and Places() lists the candidates that follow from them, so a test can compare the whole
// order of a search and not just its result. The record builds up across calls, so a test that
// compares a second trace clears it first.
class ShellLibSearch : public ShellTest::ShellDoubleTest {
 protected:
  void SetUp() override {
    ShellDoubleTest::SetUp();
    fs::create_directories(Folder() / "dir");
    Shell->SetCurrentDirectory(u"fs0:", u"\\dir");
    Shell->SetVariable(u"cwd", u"fs0:\\dir");
    Shell->SetVariable(u"path", u"fs0:\\efi\\tools\\;fs0:\\efi\\boot\\;fs0:\\");
    // Starts the record empty, so a trace compared later holds just what the test's own calls
    // opened.
    Shell->ClearOpenedNames();
  }
  // The places a search for Name tries, in order.
  static std::vector<std::u16string> Places(const std::u16string &Name) {
    // Mirrors the directory and "path" given in SetUp, so the two must change together.
    return {Name, u"fs0:\\dir\\" + Name, u"fs0:\\efi\\tools\\" + Name, u"fs0:\\efi\\boot\\" + Name, u"fs0:\\" + Name};
  }
};

TEST_F(ShellLibSearch, TriesTheNameTheCurrentDirectoryThenEachPathEntry) {
  EXPECT_EQ(TakePool(ShellFindFileOnPath(u"app.efi")), u"(null)");
  EXPECT_EQ(Shell->OpenedNames(), Places(u"app.efi"));

  // A directory of that name never matches; the first file does.
  fs::create_directories(Folder() / "efi" / "tools" / "app.efi");
  WriteHostFile("efi/boot/app.efi", "x");
  WriteHostFile("app.efi", "y");
  Shell->ClearOpenedNames();
  EXPECT_EQ(TakePool(ShellFindFileOnPath(u"app.efi")), u"fs0:\\efi\\boot\\app.efi");
  std::vector<std::u16string> UpToBoot = Places(u"app.efi");
  // The match is the fourth place, so the fifth, fs0:\app.efi, must stay unopened although a file
  // exists there.
  UpToBoot.resize(4);
  EXPECT_EQ(Shell->OpenedNames(), UpToBoot);
  EXPECT_EQ(TakePool(ShellFindFileOnPath(u"\\app.efi")), u"\\app.efi") << "the name itself opens first";
}

TEST_F(ShellLibSearch, ExtensionsAreTriedInOrderAfterTheBareName) {
  WriteHostFile("efi/boot/app.EFI", "x");
  EXPECT_EQ(TakePool(ShellFindFileOnPathWithExtensions(u"app", u".NSH;.EFI")), u"fs0:\\efi\\boot\\app.EFI");
  // The bare name misses in 5 places, .NSH misses in 5 more, and .EFI matches at its fourth, which
  // makes 14 names in all.
  std::vector<std::u16string> Expected = Places(u"app");
  for (const std::u16string &Each : Places(u"app.NSH")) {
    Expected.push_back(Each);
  }
  for (const std::u16string &Each : Places(u"app.EFI")) {
    Expected.push_back(Each);
    if (Each == u"fs0:\\efi\\boot\\app.EFI") {
      break;
    }
  }
  EXPECT_EQ(Shell->OpenedNames(), Expected);
  // A null extension list is accepted, and a miss still ends in a null result.
  EXPECT_EQ(TakePool(ShellFindFileOnPathWithExtensions(u"none", nullptr)), u"(null)");
}

TEST_F(ShellLibSearch, FileAndDirectoryTests) {
  WriteHostFile("dir/f.txt", "x");
  WriteHostFile("efi/boot/tool.efi", "x");
  // Each row holds the status expected from the three calls. f.txt is found through the current
  // directory, while tool.efi lies in a "path" entry alone, so just its last column succeeds.
  struct Case {
    const char16_t *Name;
    EFI_STATUS IsDirectory, IsFile, IsFileOnPath;
  } const Cases[] = {
      {u"fs0:\\dir", EFI_SUCCESS, EFI_NOT_FOUND, EFI_NOT_FOUND},
      {u"fs0:\\dir\\f.txt", EFI_NOT_FOUND, EFI_SUCCESS, EFI_SUCCESS},
      {u"f.txt", EFI_NOT_FOUND, EFI_SUCCESS, EFI_SUCCESS},
      {u"fs0:", EFI_SUCCESS, EFI_NOT_FOUND, EFI_NOT_FOUND},
      {u"fs0:\\", EFI_SUCCESS, EFI_NOT_FOUND, EFI_NOT_FOUND},
      {u"tool.efi", EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(ShellIsDirectory(Each.Name), Each.IsDirectory) << Narrow(Each.Name);
    EXPECT_EQ(ShellIsFile(Each.Name), Each.IsFile) << Narrow(Each.Name);
    EXPECT_EQ(ShellIsFileOnPath(Each.Name), Each.IsFileOnPath) << Narrow(Each.Name);
  }
}

TEST_F(ShellLibSearch, AMappingIsADirectoryEvenWhenItsVolumeDoesNotOpen) {
  // The volume's file system goes away; the shell still lists its mapping.
  EFI_HANDLE Volume = nullptr;
  {
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    ASSERT_EQ(Machine.BootServices()->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                                         &Handles),
              EFI_SUCCESS);
    Volume = Handles[0];
    // The caller owns the buffer from LocateHandleBuffer; the handle copied out of it stays valid.
    Machine.BootServices()->FreePool(Handles);
  }
  // The interface pointer is kept because both the uninstall and the later reinstall must name it.
  VOID *FileSystem = nullptr;
  ASSERT_EQ(Machine.BootServices()->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, &FileSystem),
            EFI_SUCCESS);
  ASSERT_EQ(Machine.BootServices()->UninstallProtocolInterface(Volume, &gEfiSimpleFileSystemProtocolGuid, FileSystem),
            EFI_SUCCESS);
  EXPECT_EQ(ShellIsDirectory(u"fs0:"), EFI_SUCCESS);
  EXPECT_EQ(ShellIsDirectory(u"fs0:\\"), EFI_SUCCESS);
  EXPECT_TRUE(EFI_ERROR(ShellIsDirectory(u"fs0:\\dir"))) << "a path inside it cannot be shown to be one";
  // No mapping fs7: exists, so the mapping decides the result and not the trailing colon.
  EXPECT_TRUE(EFI_ERROR(ShellIsDirectory(u"fs7:")));
  // Volume is not null, so the interface returns to the same handle and teardown meets the machine
  // as it was set up.
  ASSERT_EQ(Machine.BootServices()->InstallProtocolInterface(&Volume, &gEfiSimpleFileSystemProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, FileSystem),
            EFI_SUCCESS);
}

}  // namespace
