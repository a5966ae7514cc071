// Scripts: loading the lines, the argument references, labels, comments,
// echo, "@" lines, and how a line's result ends or continues the script.
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>

#include "ExecuteFixture.h"
#include "ShellScript.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ExecuteTests {
namespace {

// Scripts run here through the shell core and are judged by what their commands print, so the
// small test commands such as say and args serve as probes. RunScript writes the script and starts
// it as a typed line would; Output then gives the text to compare. Echo is off unless a test turns
// it on. Tests of nested scripts write inner.nsh first and call it from the outer script. Some
// tests also look at shared shell state afterwards, namely the script stack, the echo flag, the
// exit request and the caller's arguments, because a finished script must leave these right for
// whatever runs next.
class ScriptTest : public ShellCoreTest {
 protected:
  void SetUp() override {
    ShellCoreTest::SetUp();
    // With echo on, script lines would be printed behind a prompt and the exact comparisons of
    // Output() would fail.
    ShellCommandSetEcho(FALSE);
  }
  // Writes Lines as an 8-bit script joined by CR LF and runs it with Args.
  EFI_STATUS RunScript(const std::string &Lines, const std::u16string &Args = u"") {
    WriteFile("s.nsh", Lines);
    // The blank is added only when there are arguments: "a b" gives "s.nsh a b", and an empty Args
    // gives "s.nsh" alone.
    return Run(u"s.nsh" + (Args.empty() ? u"" : u" " + Args));
  }
};

TEST_F(ScriptTest, ReplacesArgumentReferences) {
  EXPECT_EQ(RunScript("args %0 %1 %2 %3 %4 %5\r\n", u"a \"b c\" d"), EFI_SUCCESS);
  // %2 keeps its quotes, so it reaches the command as one argument; %4 and
  // %5 are missing and become empty quoted arguments.
  EXPECT_EQ(Output(), "[s.nsh][a][b c][d][][]\n");
}

// Twelve arguments and the script's name make an argc of 13, but a reference has one digit, so %9
// is the last one that can be named.
TEST_F(ScriptTest, KeepsTenArgumentsButCountsAll) {
  EXPECT_EQ(RunScript("depth\r\nargs %9 %1\r\n", u"1 2 3 4 5 6 7 8 9 10 11 12"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "argc 13\n[9][1]\n");
}

TEST_F(ScriptTest, DigitsAfterPercentAreReplacedHighestFirst) {
  // "%10" is "%1" followed by 0.
  EXPECT_EQ(RunScript("args %10 %%1\r\n", u"x"), EFI_SUCCESS);
  // In "%%1" only the second percent sign belongs to the reference, so the first stays in front of
  // the x.
  EXPECT_EQ(Output(), "[x0][%x]\n");
}

// Only the two say lines print. A line that starts with "^:" is passed over silently, while "^:"
// and "^#" inside a command give a plain colon and a plain #.
TEST_F(ScriptTest, SkipsLabelsAndCutsComments) {
  EXPECT_EQ(RunScript("# first\r\n:label\r\n   :indented\r\n^:escaped label\r\n   # indented comment\r\n"
                      "\r\nsay a^:b c # d\r\nsay e ^# f\r\n"),
            EFI_SUCCESS);
  EXPECT_EQ(Output(), "a:b c\ne # f\n");
}

// The broken if aborts the script, yet the run itself returns EFI_SUCCESS; the failure shows only
// in the message.
TEST_F(ScriptTest, ReportsFailuresWithTheFileLineNumber) {
  // Line 3 counts the comment and the empty line before it.
  EXPECT_EQ(RunScript("# comment\r\n\r\nif 1\r\nsay after\r\n"), EFI_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Script Error Status: Aborted (line number 3)"));
  EXPECT_THAT(Shown, Not(HasSubstr("after")));
  // An aborted script must take its record off the stack too, not just one that reaches its last
  // line.
  EXPECT_EQ(ShellCommandTopScript(), nullptr);
}

// What the Ctrl-C key notification does: signal the shell's break event.
SHELL_STATUS EFIAPI InterruptCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
  // Success is returned so that the break event, and not a failing command, is what ends the
  // script.
  return SHELL_SUCCESS;
}
CONST CHAR16 *EFIAPI InterruptManFile(VOID) {
  return u"TestCommands";
}

TEST_F(ScriptTest, ABreakStopsTheScriptAfterTheRunningLine) {
  ASSERT_EQ(ShellCommandRegister(u"interrupt", InterruptCommand, InterruptManFile, 0, u"", TRUE, nullptr, 0),
            RETURN_SUCCESS);
  EXPECT_EQ(RunScript("say before\r\ninterrupt\r\nsay after\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "before\n");
  EXPECT_EQ(ShellCommandTopScript(), nullptr) << "the script record is gone";
  // EFI_NOT_READY means the event is no longer signalled. A break left pending could stop the next
  // script as well.
  EXPECT_EQ(gBS->CheckEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_NOT_READY)
      << "the break was taken";
}

// A command that returns an error and a word that names no command both let the next line run,
// unlike the malformed if above.
TEST_F(ScriptTest, OrdinaryFailuresAndUnknownWordsDoNotStopIt) {
  EXPECT_EQ(RunScript("fail 2\r\nnosuch\r\nsay after\r\n"), EFI_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("'nosuch' is not recognized"));
  EXPECT_THAT(Shown, HasSubstr("after\n"));
  EXPECT_THAT(Shown, Not(HasSubstr("Script Error Status")));
}

TEST_F(ScriptTest, EchoesLinesWithThePromptWhenEchoIsOn) {
  ShellCommandSetEcho(TRUE);
  EXPECT_EQ(RunScript("say one\r\n@say two\r\nsay three\r\n"), EFI_SUCCESS);
  std::string Shown = Output();
  // The pattern also fixes the order: the prompt with the line first, then the line's output.
  EXPECT_THAT(Shown, HasSubstr("\\> say one\none\n"));
  EXPECT_THAT(Shown, Not(HasSubstr("say two")));
  EXPECT_THAT(Shown, HasSubstr("two\n"));
  EXPECT_THAT(Shown, HasSubstr("\\> say three\nthree\n"));
}

// The @ hides the echo line itself, and the setting it makes hides the next one. Once the script
// is over, echo is back as it was before the start.
TEST_F(ScriptTest, AtEchoOffLastsUntilTheOutermostScriptEnds) {
  ShellCommandSetEcho(TRUE);
  EXPECT_EQ(RunScript("@echo -off\r\nsay quiet\r\n"), EFI_SUCCESS);
  EXPECT_THAT(Output(), Not(HasSubstr("say quiet")));
  EXPECT_TRUE(ShellCommandEchoIsOn());
}

// The end of an inner script does not restore echo, so the outer script's next line is still
// hidden.
TEST_F(ScriptTest, NestedScriptLeavesItsEchoChangesToItsCaller) {
  ShellCommandSetEcho(TRUE);
  WriteFile("inner.nsh", "@echo -off\r\n");
  EXPECT_EQ(RunScript("inner.nsh\r\nsay outer\r\n"), EFI_SUCCESS);
  EXPECT_THAT(Output(), Not(HasSubstr("say outer")));
  EXPECT_TRUE(ShellCommandEchoIsOn());
}

// This differs from the test before only by the @ in front of the call, which restores echo when
// that line is done.
TEST_F(ScriptTest, AtLinePutsEchoBackAfterANestedScript) {
  ShellCommandSetEcho(TRUE);
  WriteFile("inner.nsh", "@echo -off\r\n");
  EXPECT_EQ(RunScript("@inner.nsh\r\nsay outer\r\n"), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("> say outer"));
}

TEST_F(ScriptTest, ScriptOnlyExitEndsTheInnerScriptAndRecordsItsCode) {
  WriteFile("inner.nsh", "leave 5\r\nsay inner-after\r\n");
  EXPECT_EQ(RunScript("inner.nsh\r\nargs outer-after %lasterror%\r\n"), EFI_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, Not(HasSubstr("inner-after")));
  // The code of the inner script's exit reaches the outer script through lasterror, read here by
  // the very next line.
  EXPECT_THAT(Shown, HasSubstr("[outer-after][0x5]"));
  EXPECT_FALSE(ShellCommandExitRequested());
}

TEST_F(ScriptTest, PlainExitEndsEveryScript) {
  WriteFile("inner.nsh", "quit 3\r\nsay inner-after\r\n");
  RunScript("inner.nsh\r\nsay outer-after\r\n");
  // One search covers both inner-after and outer-after. The exit request stays set, which keeps
  // the outer script from going on.
  EXPECT_THAT(Output(), Not(HasSubstr("after")));
  EXPECT_TRUE(ShellCommandExitRequested());
}

TEST_F(ScriptTest, ReadsUnicodeScripts) {
  std::u16string Text = u"\xFEFFsay wide\r\n";
  // The file holds two bytes for each character and begins with the byte-order mark.
  WriteFile("s.nsh", std::string(reinterpret_cast<const char *>(Text.data()), Text.size() * 2));
  // The name is given without its extension, so this also checks that s finds s.nsh.
  EXPECT_EQ(Run(u"s"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "wide\n");
}

TEST_F(ScriptTest, PipeInsideAScriptRunsAsAtThePrompt) {
  EXPECT_EQ(RunScript("say piped | cat\r\nsay after\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:piped\nafter\n");
}

TEST_F(ScriptTest, StartByPathRefusesWhatIsNotAFile) {
  // Writing a file below it is what creates the directory dir.
  WriteFile("dir/x", "");
  EXPECT_EQ(StartScriptByPath(u"nothere.nsh", nullptr, u"", ShellInfoObject.NewShellParametersProtocol),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(StartScriptByPath(u"dir", nullptr, u"", ShellInfoObject.NewShellParametersProtocol), EFI_INVALID_PARAMETER);
  SHELL_FILE_HANDLE Dir = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\dir", &Dir, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(StartScriptByPath(u"startup.nsh", Dir, u"", ShellInfoObject.NewShellParametersProtocol),
            EFI_INVALID_PARAMETER);
  ShellCloseFile(&Dir);
}

TEST_F(ScriptTest, StartupFileRunsFromItsHandleWithNoArguments) {
  // The start-up file is handed over open under its bare name, which the
  // current directory need not hold.
  WriteFile("efi/boot/startup.nsh", "depth\r\nargs %0 %1\r\n");
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, u"fs0:\\efi"), EFI_SUCCESS);
  SHELL_FILE_HANDLE Handle = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\efi\\boot\\startup.nsh", &Handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(StartScriptByPath(u"startup.nsh", Handle, u"", ShellInfoObject.NewShellParametersProtocol), EFI_SUCCESS);
  ShellCloseFile(&Handle);
  // With an empty argument string argc is 0, so %0 has no name to take and stays as written, while
  // the missing %1 becomes an empty argument.
  EXPECT_EQ(Output(), "argc 0\n[%0][]\n");
}

TEST_F(ScriptTest, PutsTheCallersArgumentsBack) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = ShellInfoObject.NewShellParametersProtocol;
  CHAR16 **Before = Params->Argv;
  UINTN Count = Params->Argc;
  EXPECT_EQ(RunScript("say x\r\n", u"a b"), EFI_SUCCESS);
  // The pointer itself is compared: the caller must get back the same array, not an equal copy.
  EXPECT_EQ(Params->Argv, Before);
  EXPECT_EQ(Params->Argc, Count);
}

}  // namespace
}  // namespace ExecuteTests
