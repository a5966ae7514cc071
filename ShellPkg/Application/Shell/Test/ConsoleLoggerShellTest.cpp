// The console logger inside the whole shell core: the Ctrl-S key hook sets
// the halt that the logger honours, and the page-break prompt goes through
// the shell's own standard output.
#include "ConsoleAndHelpFixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/ConsoleKeys.h>

extern "C++" {
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ConsoleLogger.h"
}

namespace {

class ConsoleLoggerInShell : public ConsoleTests::ShellCoreFixture {
 protected:
  void SetUp() override {
    ShellCoreFixture::SetUp();
    ASSERT_EQ(InstallConsoleLogger(3, &ShellInfoObject.ConsoleInfo), EFI_SUCCESS);
  }
  void TearDown() override {
    if (ShellInfoObject.ConsoleInfo != nullptr) {
      EXPECT_EQ(UninstallConsoleLogger(ShellInfoObject.ConsoleInfo), EFI_SUCCESS);
      FreePool(ShellInfoObject.ConsoleInfo);
      ShellInfoObject.ConsoleInfo = nullptr;
    }
    ShellCoreFixture::TearDown();
  }
  EFI_STATUS Print(std::u16string Text) { return gST->ConOut->OutputString(gST->ConOut, Text.data()); }
  Host::ConsoleDevice &Console() { return Machine.Machine().Console(); }
};

TEST_F(ConsoleLoggerInShell, CtrlSFromTheKeyboardHoldsOutputUntilAnotherKey) {
  ASSERT_EQ(WatchCtrlSKeys(), EFI_SUCCESS);
  struct Case {
    Host::ConsoleKey Halt;
  };
  // The key that halts is itself read by the waiting logger and keeps the
  // hold; only the key after it releases the output.
  const Case Cases[] = {{{SCAN_NULL, 0x13, EFI_LEFT_CONTROL_PRESSED}}, {{SCAN_NULL, u's', EFI_RIGHT_CONTROL_PRESSED}}};
  for (const Case &C : Cases) {
    ASSERT_EQ(Print(u"before\r\n"), EFI_SUCCESS);
    Console().PushKey(C.Halt);
    EXPECT_TRUE(ShellInfoObject.OutputHalted);
    Console().PushKey({SCAN_NULL, u'g', 0});
    Console().PushKey({SCAN_NULL, u'n', 0});
    ASSERT_EQ(Print(u"after\r\n"), EFI_SUCCESS);
    EXPECT_FALSE(ShellInfoObject.OutputHalted);
    // "g" released the output; "n" is still there for the next reader.
    EXPECT_EQ(Console().QueuedKeys(), 1u);
    EFI_INPUT_KEY Key;
    ASSERT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key), EFI_SUCCESS);
    EXPECT_EQ(Key.UnicodeChar, u'n');
  }
  EXPECT_NE(Console().Transcript().find("before\nafter\n"), std::string::npos);
}

TEST_F(ConsoleLoggerInShell, ThePageBreakPromptIsPrintedThroughTheShell) {
  ShellInfoObject.PageBreakEnabled = TRUE;
  Console().PushKey({SCAN_NULL, u'Q', 0});
  EFI_STATUS Status = EFI_SUCCESS;
  for (int Line = 1; Line <= 30 && !EFI_ERROR(Status); Line++) {
    std::string Text = "line " + std::to_string(Line) + "\r\n";
    Status = Print(std::u16string(Text.begin(), Text.end()));
  }
  EXPECT_EQ(Status, EFI_DEVICE_ERROR);
  std::string Seen = Console().Transcript();
  EXPECT_NE(Seen.find("line 24\nPress ENTER to continue or 'Q' break:Q\n"), std::string::npos) << Seen;
  EXPECT_EQ(Seen.find("line 25"), std::string::npos);
  EXPECT_FALSE(ShellInfoObject.ConsoleInfo->OutputEnabled);
  EXPECT_EQ(gBS->CheckEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS);
}

}  // namespace
