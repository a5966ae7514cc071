// The environment, directory, page break and break functions of the shell
// library, through the real shell core in-process.
#include <Library/UefiBootServicesTableLib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace {

using ShellLibBind = ShellTest::ShellCoreTest;

TEST_F(ShellLibBind, EnvironmentAndDirectoriesGoThroughTheShell) {
  // Names reach the shell as they are given; the shell's own names are
  // case-sensitive.
  ASSERT_EQ(ShellSetEnvValue(u"Colour", u"blue", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"Colour"), std::optional<std::u16string>(u"blue"));
  SetVariable(u"path", u"fs0:\\efi");
  ASSERT_NE(ShellGetEnvValue(u"path"), nullptr);
  EXPECT_EQ(std::u16string(ShellGetEnvValue(u"path")), u"fs0:\\efi");
  EXPECT_EQ(ShellGetEnvValue(u"missing"), nullptr);

  std::filesystem::create_directories(Folder() / "dir");
  ASSERT_EQ(gShellProtocol->SetCurDir(nullptr, u"fs0:\\dir"), EFI_SUCCESS);
  ASSERT_NE(ShellGetCwd(nullptr), nullptr);
  EXPECT_EQ(std::u16string(ShellGetCwd(nullptr)), u"FS0:\\dir");
  ASSERT_NE(ShellGetCwd(u"fs0:"), nullptr);
  EXPECT_EQ(std::u16string(ShellGetCwd(u"fs0:")), u"FS0:\\dir");
  EXPECT_EQ(ShellGetCwd(u"fs9:"), nullptr);
}

TEST_F(ShellLibBind, PageBreakSwitchesTheShells) {
  ShellSwitchPageBreak(TRUE);
  EXPECT_TRUE(gShellProtocol->GetPageBreak());
  ShellSwitchPageBreak(FALSE);
  EXPECT_FALSE(gShellProtocol->GetPageBreak());
}

TEST_F(ShellLibBind, ABreakIsSeenOnce) {
  EXPECT_FALSE(ShellCheckExecutionBreak());
  ASSERT_EQ(gBS->SignalEvent(gShellProtocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_TRUE(ShellCheckExecutionBreak());
  EXPECT_FALSE(ShellCheckExecutionBreak());
}

}  // namespace
