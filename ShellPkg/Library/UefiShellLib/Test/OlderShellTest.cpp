// Without the shell protocols the parser and the printing fall back to the
// older shell's interface: a provider of it on the image, with a real file
// of the machine's volume as its standard output.
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleFileSystem.h>

#include "../UefiShellLibInternal.h"
}

#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

namespace {

class OlderShell : public ShellTest::ShellDoubleTest {
 protected:
  OlderShell() : ShellDoubleTest({.WithShell = false, .Bind = false}) {}
  void SetUp() override {
    ShellDoubleTest::SetUp();
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&gEfiSimpleFileSystemProtocolGuid, nullptr, (VOID **)&FileSystem), EFI_SUCCESS);
    EXPECT_EQ(FileSystem->OpenVolume(FileSystem, &Root), EFI_SUCCESS);
    EXPECT_EQ(Root->Open(Root, &Out, const_cast<CHAR16 *>(u"out.txt"),
                         EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
              EFI_SUCCESS);
    Environment.SESGuid = gShellEnvironment2ExtensionGuid;
    Interface = EFI_SHELL_INTERFACE{Argv, 3, Out, 0};
    EFI_HANDLE Image = gImageHandle;
    EXPECT_EQ(gBS->InstallProtocolInterface(&Image, &gShellEnvironment2Guid, EFI_NATIVE_INTERFACE, &Environment),
              EFI_SUCCESS);
    EXPECT_EQ(gBS->InstallProtocolInterface(&Image, &gShellInterfaceGuid, EFI_NATIVE_INTERFACE, &Interface),
              EFI_SUCCESS);
    EXPECT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  }
  std::string Written() {
    Out->Flush(Out);
    std::ifstream File(Folder() / "out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), {});
  }

  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_FILE_PROTOCOL *Out = nullptr;
  CHAR16 *Argv[3] = {const_cast<CHAR16 *>(u"cmd"), const_cast<CHAR16 *>(u"-r"), const_cast<CHAR16 *>(u"x")};
  EFI_SHELL_ENVIRONMENT2 Environment{};
  EFI_SHELL_INTERFACE Interface{};
};

TEST_F(OlderShell, ParserTakesTheInterfacesArguments) {
  ASSERT_EQ(gShellParameters, nullptr);
  const SHELL_OPTION_ROW Table[] = {{u"-r", OptionFlag}, {nullptr, OptionKindEnd}};
  LIST_ENTRY *Package = nullptr;
  ASSERT_EQ(ShellParamParse(Table, &Package, nullptr, FALSE, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-r"));
  EXPECT_EQ(std::u16string(ShellParamGetPositional(Package, 1)), u"x");
  ShellParamFreePackage(Package);
}

TEST_F(OlderShell, RedirectedOutputCountsBytesTheConsoleCharacters) {
  Interface.RedirArgc = 2;
  ASSERT_EQ(ShellPrintFormat(-1, -1, u"%Hab%N"), EFI_SUCCESS);
  EXPECT_EQ(Written(), std::string("a\0b\0", 4));
  // Without redirection the interface counts characters: half the bytes.
  Interface.RedirArgc = 0;
  ASSERT_EQ(ShellPrintFormat(-1, -1, u"cd"), EFI_SUCCESS);
  EXPECT_EQ(Written(), std::string("a\0b\0c\0", 6));
}

}  // namespace
