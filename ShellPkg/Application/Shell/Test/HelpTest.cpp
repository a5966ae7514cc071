// Help texts through the installed shell protocol: the man file a command's
// library names, or the one an application's name gives without ".efi";
// and the start-up's mappings made through the protocol's own members.
#include "ProtocolFixture.h"

#include "ShellParametersProtocol.h"

#include <Library/HiiLib.h>
#include <Library/ShellLib.h>

#include <fstream>

namespace {

const CHAR16 *EFIAPI GreetingsManFile() {
  return u"Greetings";
}
SHELL_STATUS EFIAPI GreetHandler(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return SHELL_SUCCESS;
}

class HelpTest : public ProtocolTests {
 protected:
  // The start-up's protocols and mappings, without the command library.
  ShellTest::ShellCoreSteps Steps() override { return {.LibraryConstructors = false, .CommandLibrary = false}; }
  void SetUp() override {
    ProtocolTests::SetUp();
    ASSERT_EQ(gShellProtocol, ShellInfoObject.NewEfiShellProtocol);
  }
  void WriteManFile(const std::string &Name, const std::string &Text) {
    std::ofstream(Volume0_ / Name, std::ios::binary) << Text;
  }
  std::pair<EFI_STATUS, std::u16string> Help(const CHAR16 *Command, const CHAR16 *Sections) {
    CHAR16 *Text = nullptr;
    EFI_STATUS Status = gShellProtocol->GetHelpText(Command, Sections, &Text);
    return {Status, TakePool(Text)};
  }
};

constexpr char kHelloPage[] =
    ".TH hello 0 \"says hello\"\r\n"
    ".SH NAME\r\n"
    "hello - says hello\r\n"
    ".SH SYNOPSIS\r\n"
    "hello [name]\r\n";

TEST_F(HelpTest, TheStartUpMapsTheVolumesThroughTheProtocol) {
  EXPECT_NE(EfiShellGetDevicePathFromMap(u"fs0"), nullptr);
  EXPECT_NE(EfiShellGetDevicePathFromMap(u"fs1:"), nullptr);
  EXPECT_EQ(Text(gShellProtocol->GetCurDir(nullptr)), u"FS0:");
  EXPECT_EQ(gShellProtocol->SetEnv(u"cwd", u"elsewhere", TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(HelpTest, AnApplicationsHelpIsLookedUpWithoutItsEfiExtension) {
  WriteManFile("hello.man", kHelloPage);
  for (const CHAR16 *Command : {u"hello.EFI", u"hello.efi", u"hello"}) {
    auto [Status, Text] = Help(Command, u"NAME");
    EXPECT_EQ(Status, EFI_SUCCESS) << Narrow(Command);
    EXPECT_EQ(Text, u"hello - says hello\r\n") << Narrow(Command);
  }
  auto [Status, Text] = Help(u"hello.EFI", nullptr);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Text, u"hello - says hello\r\nhello [name]\r\n");
  EXPECT_NE(Help(u"absent.efi", nullptr).first, EFI_SUCCESS);
  EXPECT_EQ(Help(nullptr, nullptr).first, EFI_INVALID_PARAMETER);
}

TEST_F(HelpTest, ARegisteredCommandsHelpComesFromTheManFileItsLibraryNames) {
  WriteManFile("Greetings.man",
               ".TH other 0 \"not this one\"\r\n.SH NAME\r\nother\r\n"
               ".TH greet 0 \"greets\"\r\n.SH NAME\r\ngreet - greets\r\n");
  // No registered help text: the string id names nothing in the package.
  ASSERT_EQ(
      ShellCommandRegister(u"greet", GreetHandler, GreetingsManFile, 0, u"", FALSE, ShellInfoObject.HiiHandle, 0x7FFF),
      EFI_SUCCESS);
  auto [Status, Text] = Help(u"greet", u"NAME");
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Text, u"greet - greets\r\n");
}

}  // namespace
