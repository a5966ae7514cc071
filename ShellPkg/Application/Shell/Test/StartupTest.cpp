// The shell's switches, and whole sessions from start-up to shut-down.
#include <gtest/gtest.h>

#include <Library/BaseLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <string>
#include <vector>

#include "ShellCoreFixture/ShellCoreFixture.h"
#include "ShellCommandLine.h"

namespace {

using ShellTest::ShellSession;

// The shell's start is checked in two layers. A table of argument lists goes through
// ReadShellSwitches on a bare CoreShell, and the settings it leaves are compared with each row.
// The session tests then run a whole shell: files are written and keys queued first, Run carries
// the session to its end, and only then are the returned status, the transcript and the stored
// variables examined. Keys have to be queued beforehand because nothing can type while Run is
// busy. Where the order of events matters, positions in the transcript are compared.
std::u16string Text(const CHAR16 *Value) {
  return Value == nullptr ? u"" : reinterpret_cast<const char16_t *>(Value);
}

// The search goes on one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa".
size_t Count(const std::string &Haystack, const std::string &Needle) {
  size_t Found = 0;
  for (size_t At = Haystack.find(Needle); At != std::string::npos; At = Haystack.find(Needle, At + 1)) {
    Found++;
  }
  return Found;
}

// ---- Reading the switches ----

struct SwitchCase {
  const char *Name;
  // The first word is usually the shell's own name, but the reader also accepts a switch in that
  // place, as the row FirstArgumentIsASwitch shows.
  std::vector<std::u16string> Argv;
  // When this is an error, Bits and Delay are not compared and their values in the row have no
  // effect.
  EFI_STATUS Status;
  UINT32 Bits;  // in the order of SHELL_BITS
  UINTN Delay;
  // Null means that the reader must leave the name null; an empty string would not pass.
  const char16_t *FileName;
  // Each option has a blank in front, so the words -a and b are expected as " -a b".
  const char16_t *FileOptions;
};

// The test compares all bits as one number, so a change in the order of SHELL_BITS needs the same
// change here. For example, kNoInterrupt | kDelayGiven is 16 + 128 = 144.
constexpr UINT32 kStartup = 1u << 0, kNoStartup = 1u << 1, kNoConsoleOut = 1u << 2, kNoConsoleIn = 1u << 3,
                 kNoInterrupt = 1u << 4, kNoMap = 1u << 5, kNoVersion = 1u << 6, kDelayGiven = 1u << 7, kExit = 1u << 8,
                 kNoNest = 1u << 9;

// The delay is 5 unless a number follows -delay, with or without a colon; any other word there is
// read as if -delay had stood alone. With -nointerrupt the delay is 0 even when -delay 9 follows.
// The first word after the shell's name that is neither a switch nor a delay is the file: it sets
// the no-startup bit, and all words behind it are its options, so -bogus is an error before a file
// but not after one.
const SwitchCase kSwitchCases[] = {
    {"NameOnly", {u"Shell.efi"}, EFI_SUCCESS, 0, 5, nullptr, nullptr},
    {"NoArguments", {}, EFI_SUCCESS, 0, 5, nullptr, nullptr},
    {"DelayLastKeepsFive", {u"Shell.efi", u"-delay"}, EFI_SUCCESS, kDelayGiven, 5, nullptr, nullptr},
    {"DelayWithColon", {u"Shell.efi", u"-delay", u":3"}, EFI_SUCCESS, kDelayGiven, 3, nullptr, nullptr},
    {"DelayPlain", {u"Shell.efi", u"-delay", u"3"}, EFI_SUCCESS, kDelayGiven, 3, nullptr, nullptr},
    {"DelayBeforeSwitch", {u"Shell.efi", u"-delay", u"-nomap"}, EFI_SUCCESS, kDelayGiven | kNoMap, 5, nullptr, nullptr},
    {"NoInterruptOverridesDelay",
     {u"Shell.efi", u"-nointerrupt", u"-delay", u"9"},
     EFI_SUCCESS,
     kNoInterrupt | kDelayGiven,
     0,
     nullptr,
     nullptr},
    {"StartupAndNoStartup",
     {u"Shell.efi", u"-startup", u"-nostartup"},
     EFI_SUCCESS,
     kStartup | kNoStartup,
     5,
     nullptr,
     nullptr},
    {"FileWithOptions",
     {u"Shell.efi", u"fs0:\\x.nsh", u"-a", u"b"},
     EFI_SUCCESS,
     kNoStartup,
     5,
     u"fs0:\\x.nsh",
     u" -a b"},
    {"SwitchAfterFileBelongsToIt",
     {u"Shell.efi", u"x.nsh", u"-bogus", u"-nomap"},
     EFI_SUCCESS,
     kNoStartup,
     5,
     u"x.nsh",
     u" -bogus -nomap"},
    {"FileWithoutOptions",
     {u"Shell.efi", u"-nomap", u"run.nsh"},
     EFI_SUCCESS,
     kNoMap | kNoStartup,
     5,
     u"run.nsh",
     nullptr},
    {"FirstArgumentIsASwitch", {u"-nomap", u"-noversion"}, EFI_SUCCESS, kNoMap | kNoVersion, 5, nullptr, nullptr},
    {"CaseDoesNotMatter",
     {u"Shell.efi", u"-NoMap", u"-NOVERSION"},
     EFI_SUCCESS,
     kNoMap | kNoVersion,
     5,
     nullptr,
     nullptr},
    {"EverySwitch",
     {u"Shell.efi", u"-startup", u"-noconsoleout", u"-noconsolein", u"-nonest", u"-_exit", u"-nomap", u"-noversion"},
     EFI_SUCCESS,
     kStartup | kNoConsoleOut | kNoConsoleIn | kNoNest | kExit | kNoMap | kNoVersion,
     5,
     nullptr,
     nullptr},
    {"UnknownSwitch", {u"Shell.efi", u"-bogus"}, EFI_INVALID_PARAMETER, 0, 5, nullptr, nullptr},
    {"DelayNotANumberIsReadAsAFile",
     {u"Shell.efi", u"-delay", u"x.nsh"},
     EFI_SUCCESS,
     kDelayGiven | kNoStartup,
     5,
     u"x.nsh",
     nullptr},
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// row would be shown as raw bytes.
void PrintTo(const SwitchCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class ShellSwitches : public testing::TestWithParam<SwitchCase> {};

// The shell's parameters are replaced by a hand-made set for the one call, so each row can be read
// without starting an image.
TEST_P(ShellSwitches, AreReadAsTheShellDefines) {
  const SwitchCase &Row = GetParam();
  ShellTest::CoreShell Shell;
  EFI_SHELL_PARAMETERS_PROTOCOL Params = {};
  std::vector<CHAR16 *> Pointers;
  for (const auto &Word : Row.Argv) {
    // The pointers borrow the row's strings, which outlive the call. The casts only satisfy the
    // protocol's non-const type.
    Pointers.push_back(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Word.c_str())));
  }
  // A row without words is passed as a null Argv with an Argc of 0, so the reader must not touch
  // Argv before it looks at the count.
  Params.Argv = Pointers.empty() ? nullptr : Pointers.data();
  Params.Argc = Pointers.size();
  EFI_SHELL_PARAMETERS_PROTOCOL *Own = ShellInfoObject.NewShellParametersProtocol;
  ShellInfoObject.NewShellParametersProtocol = &Params;
  // All bits start set, so a flag that the reader fails to clear shows up in the comparison.
  ShellInfoObject.ShellInitSettings.BitUnion.AllBits = ~0u;

  EFI_STATUS Status = ReadShellSwitches();
  // The shell's own parameters go back before Params leaves scope. Shell was declared first and is
  // destroyed last, so its teardown would otherwise meet a dangling pointer.
  ShellInfoObject.NewShellParametersProtocol = Own;

  SHELL_INIT_SETTINGS &Settings = ShellInfoObject.ShellInitSettings;
  EXPECT_EQ(Status, Row.Status);
  if (Status == EFI_SUCCESS) {
    EXPECT_EQ(Settings.BitUnion.AllBits, Row.Bits);
    EXPECT_EQ(Settings.Delay, Row.Delay);
  }
  EXPECT_EQ(Text(Settings.FileName), Row.FileName == nullptr ? u"" : Row.FileName);
  // Text() turns null into an empty string, so whether the pointer is null needs a check of its
  // own.
  EXPECT_EQ(Settings.FileName == nullptr, Row.FileName == nullptr);
  EXPECT_EQ(Text(Settings.FileOptions), Row.FileOptions == nullptr ? u"" : Row.FileOptions);
  EXPECT_EQ(Settings.FileOptions == nullptr, Row.FileOptions == nullptr);
  if (Settings.FileName != nullptr) {
    FreePool(Settings.FileName);
  }
  if (Settings.FileOptions != nullptr) {
    FreePool(Settings.FileOptions);
  }
  // The strings have just been freed, so the settings are cleared before the shell's teardown or
  // the next row can see the old pointers.
  Settings = {};
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ShellSwitches, testing::ValuesIn(kSwitchCases),
                         [](const testing::TestParamInfo<SwitchCase> &Info) { return std::string(Info.param.Name); });

// ---- Whole sessions ----

constexpr const char *kBanner = "UEFI Interactive Shell v2.1";

TEST(StartupSession, StartsPrintsBannerRunsStartupScriptAndReturnsTheExitCode) {
  ShellSession Session({});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say from-startup\r\nquit 7\r\nsay never\r\n");
  EFI_STATUS Status = Session.Run();
  std::string Out = Session.Transcript();

  // The number given to quit comes back unchanged, without an error bit.
  EXPECT_EQ(Status, 7u);
  EXPECT_NE(Out.find(kBanner), std::string::npos) << Out;
  EXPECT_NE(Out.find("Torvel"), std::string::npos);
  EXPECT_NE(Out.find("UEFI v2."), std::string::npos);
  EXPECT_LT(Out.find(kBanner), Out.find("Torvel"));
  EXPECT_NE(Out.find("map-ran"), std::string::npos) << "map runs at start";
  EXPECT_NE(Out.find("Press ESC in 5 seconds"), std::string::npos);
  EXPECT_NE(Out.find("Press ESC in 1 seconds"), std::string::npos);
  EXPECT_LT(Out.find("Press ESC in 1 seconds"), Out.find("from-startup")) << "the script runs after the countdown";
  EXPECT_EQ(Out.find("never"), std::string::npos);

  EXPECT_EQ(ShellTest::StoredShellVariable(u"uefishellsupport"), u"3");
  EXPECT_EQ(ShellTest::StoredShellVariable(u"uefishellversion"), u"2.1");
  UINT32 Revision = gST->Hdr.Revision;
  // The upper 16 bits are the major and the lower 16 the minor version, both written in decimal:
  // 0x00020046 gives "2.70".
  std::string Version = std::to_string(Revision >> 16) + "." + std::to_string(Revision & 0xFFFF);
  EXPECT_EQ(ShellTest::Narrow(ShellTest::StoredShellVariable(u"uefiversion").value_or(u"")), Version);
  EXPECT_EQ(ShellTest::StoredShellVariable(u"nonesting"), u"False");
  EXPECT_NE(ShellTest::Narrow(ShellTest::StoredShellVariable(u"profiles").value_or(u"")).find("StartupTests"),
            std::string::npos)
      << "the registered commands' profile";
  EXPECT_EQ(ShellTest::StoredShellVariable(u"cwd"), std::nullopt) << "the root shell removes cwd at exit";
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

TEST(StartupSession, PromptLoopRunsTypedLinesUntilExit) {
  ShellSession Session({u"-nostartup", u"-nomap"});
  Session.Type(u"say typed-line #not-this\r");
  Session.Type(u"say kept^#too\r");
  // The exit has to be the last line typed, since a prompt that finds no more keys would end the
  // machine.
  Session.Type(u"quit 3\r");
  EFI_STATUS Status = Session.Run();
  std::string Out = Session.Transcript();
  EXPECT_EQ(Status, 3u);
  EXPECT_NE(Out.find("typed-line"), std::string::npos) << Out;
  // The typed text is echoed; the command's own output is a line of its own.
  EXPECT_NE(Out.find("\ntyped-line\n"), std::string::npos) << "the comment is cut: " << Out;
  EXPECT_NE(Out.find("\nkept#too\n"), std::string::npos) << "an escaped # stays";
  EXPECT_EQ(Out.find("Press ESC"), std::string::npos) << "-nostartup skips the countdown";
  EXPECT_EQ(Out.find("map-ran"), std::string::npos) << "-nomap";
  EXPECT_GE(Count(Out, "> "), 2u) << "a prompt before each line";
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

TEST(StartupSession, NoVersionPrintsNoBannerAndNoNestIsRecorded) {
  ShellSession Session({u"-noversion", u"-nonest", u"-nostartup"});
  Session.Type(u"quit 0\r");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  EXPECT_EQ(Session.Transcript().find(kBanner), std::string::npos);
  EXPECT_EQ(Session.Transcript().find("Torvel"), std::string::npos);
  // The first session test expects "False" here when the switch is absent.
  EXPECT_EQ(ShellTest::StoredShellVariable(u"nonesting"), u"True");
}

// The waiting x is noticed in the first second, so 3 is shown but 2 never is. A key other than
// Escape only shortens the wait; the startup script still runs.
TEST(StartupSession, DelayAndAnyKeyEndTheCountdownEarly) {
  ShellSession Session({u"-delay", u"3"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say ran\r\nquit 0\r\n");
  Session.Type(u"x");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  std::string Out = Session.Transcript();
  EXPECT_NE(Out.find("in 3 seconds"), std::string::npos) << Out;
  EXPECT_EQ(Out.find("in 2 seconds"), std::string::npos) << "the key ended the countdown";
  EXPECT_NE(Out.find("ran"), std::string::npos);
}

// The countdown takes the Escape key, and the keys behind it remain for the prompt, which reads
// quit 4.
TEST(StartupSession, EscapeSkipsTheStartupScriptAndShowsThePrompt) {
  ShellSession Session({u"-delay", u"2"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say should-not-run\r\n");
  Session.TypeEscape();
  Session.Type(u"quit 4\r");
  EXPECT_EQ(Session.Run(), 4u);
  std::string Out = Session.Transcript();
  EXPECT_EQ(Out.find("should-not-run"), std::string::npos) << Out;
  EXPECT_EQ(Out.find("in 1 seconds"), std::string::npos);
}

TEST(StartupSession, NoInterruptRunsTheStartupScriptWithoutCountdown) {
  // The delay of 9 is there to be overridden: if it counted, the countdown message would appear.
  ShellSession Session({u"-nointerrupt", u"-delay", u"9"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say at-once\r\nquit 0\r\n");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  EXPECT_EQ(Session.Transcript().find("Press ESC"), std::string::npos);
  EXPECT_NE(Session.Transcript().find("at-once"), std::string::npos);
}

// The script has no quit, so the session can end only because the shell returns by itself when it
// may not read the console.
TEST(StartupSession, NoConsoleInCountsDownFullyRunsStartupAndReturnsWithoutPrompt) {
  ShellSession Session({u"-noconsolein", u"-delay", u"2"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say done\r\n");
  Session.Type(u"x");  // never read
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  std::string Out = Session.Transcript();
  EXPECT_NE(Out.find("in 1 seconds"), std::string::npos) << Out;
  EXPECT_NE(Out.find("done"), std::string::npos);
  // The one queued key is still there, so neither the countdown nor a prompt has read it.
  EXPECT_EQ(Session.Machine().Machine().Console().QueuedKeys(), 1u);
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

// Both places hold a script and each one quits, so the transcript shows which was found first.
TEST(StartupSession, StartupBesideTheImageComesBeforeTheOneAtTheRoot) {
  ShellSession Session({u"-delay", u"0"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say beside\r\nquit 0\r\n");
  Session.WriteFile("startup.nsh", "say root\r\nquit 0\r\n");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  EXPECT_NE(Session.Transcript().find("beside"), std::string::npos);
  EXPECT_EQ(Session.Transcript().find("root"), std::string::npos);
}

// With nothing beside the image, the search must go on to the root of the volume.
TEST(StartupSession, StartupAtTheDeviceRootRunsWhenNoneIsBesideTheImage) {
  ShellSession Session({u"-delay", u"0"});
  Session.WriteFile("startup.nsh", "say at-root\r\nquit 0\r\n");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  EXPECT_NE(Session.Transcript().find("at-root"), std::string::npos) << Session.Transcript();
}

TEST(StartupSession, NoStartupScriptGoesToThePromptWithoutMessage) {
  ShellSession Session({u"-delay", u"0", u"-nomap"});
  Session.Type(u"quit 0\r");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  std::string Out = Session.Transcript();
  // A missing startup script is a normal case, so its name must not be tried as a command and
  // reported as unknown.
  EXPECT_EQ(Out.find("not recognized"), std::string::npos) << Out;
  EXPECT_NE(Out.find("> "), std::string::npos);
}

TEST(StartupSession, StartupWinsOverANamedFile) {
  // The named file is the command say with the option "named"; because -startup is given, the
  // startup script runs in its place.
  ShellSession Session({u"-startup", u"-delay", u"0", u"say", u"named"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "say from-startup\r\nquit 0\r\n");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  EXPECT_NE(Session.Transcript().find("from-startup"), std::string::npos);
  EXPECT_EQ(Session.Transcript().find("named"), std::string::npos);
}

TEST(StartupSession, NamedFileRunsWithItsOptionsAndExitRecordsItsStatus) {
  ShellSession Session({u"-_exit", u"fail", u"5"});
  EFI_STATUS Status = Session.Run();  // no keys: a prompt would end the machine
  // The command's failure is returned with the error bit set, whereas lasterror below holds the
  // bare code, 0x5.
  EXPECT_EQ(Status, ENCODE_ERROR(5)) << Session.Transcript();
  EXPECT_EQ(ShellTest::StoredShellVariable(u"lasterror"), u"0x5");
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

TEST(StartupSession, NamedScriptGetsItsArgumentsAsPercentDigits) {
  ShellSession Session({u"-_exit", u"fs0:\\run.nsh", u"-a", u"b"});
  Session.WriteFile("run.nsh", "say [%1] [%2] [%0]\r\n");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  // The script asks for %0 last, so the name stands at the end, with its volume and path as given
  // in the load options.
  EXPECT_NE(Session.Transcript().find("[-a] [b] [fs0:\\run.nsh]"), std::string::npos) << Session.Transcript();
}

// The script's own exit is already recorded when -_exit asks for one.
TEST(StartupSession, AnExitInsideTheNamedScriptKeepsItsCode) {
  ShellSession Session({u"-_exit", u"fs0:\\q.nsh"});
  Session.WriteFile("q.nsh", "quit 9\r\nsay after\r\n");
  // The 9 must survive: -_exit ends the shell after the script but may not put another code in its
  // place.
  EXPECT_EQ(Session.Run(), 9u) << Session.Transcript();
  EXPECT_EQ(Session.Transcript().find("after"), std::string::npos);
}

TEST(StartupSession, UnknownSwitchEndsTheShellWithInvalidParameter) {
  ShellSession Session({u"-bogus"});
  EXPECT_EQ(Session.Run(), EFI_INVALID_PARAMETER);
  EXPECT_NE(Session.Transcript().find("The argument '-bogus' is incorrect."), std::string::npos)
      << Session.Transcript();
  // A start that is refused must also free what was allocated up to that point.
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

TEST(StartupSession, PromptShowsTheCurrentDirectory) {
  ShellSession Session({u"-nostartup", u"-nomap"});
  Session.Type(u"fs0:\r");
  Session.Type(u"quit 0\r");
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  std::string Out = Session.Transcript();
  // Typing the volume's name makes it current, and the prompt then shows the name in capitals
  // followed by the root directory.
  EXPECT_NE(Out.find("FS0:\\> "), std::string::npos) << Out;
}

}  // namespace
