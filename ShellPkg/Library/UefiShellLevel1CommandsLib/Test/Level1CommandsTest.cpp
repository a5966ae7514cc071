// The level-1 commands in whole shell sessions: the if condition reader, exit
// codes, shift, loops left early and the help pages. The shell starts with a
// startup script that runs the script under test and then quits, so a script
// that fails still ends the session.
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include <gtest/gtest.h>

#include <string>

#include <HostPkg/Clock.h>
#include <HostPkg/Memory.h>

#include "ShellCoreFixture/ShellCoreFixture.h"
#include "../UefiShellLevel1CommandsLib.h"

namespace {

using ShellTest::ShellSession;

// Runs small scripts in a complete shell on a simulated machine and judges them by the printed
// transcript, the exit status and the pool buffers left over. RunScript writes the script and a
// startup script that calls it, runs the session to its end and returns these results together.
// The tables feed parameterised tests, one session per row, so a new case needs only a new row.
// Tests that need the prompt, the clock or failing allocations set up a session or a bare shell
// core themselves.
struct SessionResult {
  EFI_STATUS Status;
  std::string Transcript;
  size_t Leaked;
  std::string LeakedSizes;
};

// Runs t.nsh (with Arguments) from the startup script, then quits with 0.
SessionResult RunScript(const std::string &Script, const std::string &Arguments = "", const std::string &After = "") {
  ShellSession Session({u"-nomap", u"-noversion", u"-delay", u"0"});
  // This file gives the exist cases and the "*.txt" loop something to find.
  Session.WriteFile("f.txt", "x");
  Session.WriteFile("t.nsh", Script);
  // The After lines run in the startup script once t.nsh has ended, so they can show what the
  // script left behind, such as lasterror. The closing "quit 0" makes the session's status 0
  // unless the script itself ended the shell.
  Session.WriteFile("EFI/BOOT/startup.nsh", "@echo -off\r\nfs0:\\t.nsh " + Arguments + "\r\n" + After + "quit 0\r\n");
  EFI_STATUS Status = Session.Run();
  // The results are copied out while the session object still exists, as it is destroyed on
  // return.
  return {Status, Session.Transcript(), Session.LeakedBuffers(), Session.LeakedSizes()};
}

struct IfCase {
  const char *Line;      // the words after "if"
  const char *Expected;  // "T", "F" or a message the line prints
};

// Only decimal numbers and "0x" forms compare by value; other words, even
// hexadecimal-looking ones such as "a" or "abc", compare as text.
constexpr IfCase kIfCases[] = {
    {"a == a then", "T"},
    {"a == A then", "F"},
    {"/i a == A then", "T"},
    {"/s /i a == A then", "T"},
    {"/i abc ne ABC then", "T"},
    {"abc ne abc then", "F"},
    {"abc == 0xabc then", "F"},
    {"0xabc == 2748 then", "T"},
    {"10 gt 9 then", "T"},
    {"/s 10 gt 9 then", "F"},
    {"/i /s 10 lt 9 then", "T"},
    {"-1 lt 2 then", "T"},
    {"-1 ult 2 then", "F"},
    {"-2 gt -10 then", "T"},
    {"-1 ugt 0xFFFF then", "T"},
    {"ab gt 9 then", "T"},
    {"5 ge 5 then", "T"},
    {"5 le 4 then", "F"},
    {"3 uge 4 then", "F"},
    {"3 ule 4 then", "T"},
    {"a gtx b then", "F"},
    {"not a == b then", "T"},
    {"NOT a == a then", "F"},
    {"1 == 2 and 1 == 1 or 1 == 1 then", "F"},
    {"1 == 1 or x then", "T"},
    {"1 == 2 or 2 == 2 then", "T"},
    {"1 == 1 AND 2 == 2 then", "T"},
    {"a == b or", "T"},  // no verdict is applied: the next line runs
    {"isint(12) then", "T"},
    {"isint(0x1F) then", "T"},
    {"isint(-7) then", "T"},
    {"isint(zz) then", "F"},
    {"exist fs0:\\f.txt then", "T"},
    {"exists(fs0:\\f.txt) then", "T"},
    {"not exist(fs0:\\none.txt) then", "T"},
    {"exist fs0:\\none.txt then", "F"},
    {"efierror(8) == 0x8 then", "T"},
    {"pierror(8) == 8 then", "T"},
    {"oemerror(1) == efierror(1) then", "T"},
    {"efierror(0x10) == 16 then", "T"},
    {"profile(StartupTests) then", "T"},
    {"profile(FTes) then", "F"},
    {"available(fs0:\\t.nsh) then", "T"},
    {"available(none.efi) then", "F"},
    {"a == a then say x", "if: Then cannot be followed by anything"},
    {"a == a", "No matching 'Then' for 'If' statement found. Line: 1"},
    {"a is a then", "Binary operator not found first in 'is'"},
    {"nothing == x then", "Syntax after analyzing =="},
    {"profiles == x then", "Syntax after analyzing profile"},
    {"isint 12 then", "Syntax after analyzing isint"},
    {"exist then", "Syntax after analyzing exist(s)"},
    {"available fs0:\\t.nsh then", "Syntax after analyzing available"},
    {"efierror(x) == 1 then", "Syntax after analyzing efierror"},
    {"oemerror == 1 then", "Syntax after analyzing oemerror"},
    {"a == b c then", "Syntax after b"},  // names the third word
    {"a == then", "Syntax after analyzing a"},
    {"a", "if: Too few arguments"},
};

class IfConditions : public testing::TestWithParam<IfCase> {};

// Each row becomes an if with a "say T" block, a "say F" block and a final "say end". The
// transcript then shows which block ran and whether the script went on after the endif.
TEST_P(IfConditions, ChooseTheBlockOrReportTheSyntax) {
  const IfCase &Case = GetParam();
  SessionResult Result =
      RunScript(std::string("if ") + Case.Line + "\r\nsay T\r\nelse\r\nsay F\r\nendif\r\nsay end\r\n");
  std::string Expected = Case.Expected;
  if (Expected == "T" || Expected == "F") {
    // The expected letter must come directly before "end", and the other letter must not appear as
    // a line at all. Together they rule out that both blocks ran.
    EXPECT_NE(Result.Transcript.find("\n" + Expected + "\nend\n"), std::string::npos) << Result.Transcript;
    EXPECT_EQ(Result.Transcript.find(Expected == "T" ? "\nF\n" : "\nT\n"), std::string::npos) << Result.Transcript;
  } else {
    EXPECT_NE(Result.Transcript.find(Expected), std::string::npos) << Result.Transcript;
    // A row that expects a message must also stop the script, so "end" may not be printed.
    EXPECT_EQ(Result.Transcript.find("\nend\n"), std::string::npos) << "a failed if ends the script";
  }
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes;
}

// The rows hold spaces and signs that test names do not allow, so the names are built from the
// row's index.
INSTANTIATE_TEST_SUITE_P(Table, IfConditions, testing::ValuesIn(kIfCases),
                         [](const testing::TestParamInfo<IfCase> &Info) {
                           return "Case" + std::to_string(Info.index);
                         });

// The second number is ignored and the first becomes the status of the whole shell; the startup
// script's "quit 0" is not reached.
TEST(Level1Exit, ShellExitReturnsTheFirstCode) {
  SessionResult Result = RunScript("say before\r\nexit 3 4\r\nsay never\r\n");
  EXPECT_EQ(Result.Status, 3u);
  EXPECT_EQ(Result.Transcript.find("never"), std::string::npos);
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes;
}

// With "/b" only the script ends. The caller's next line still runs and sees the code as
// hexadecimal text in lasterror, and the session itself ends with 0.
TEST(Level1Exit, ScriptExitSetsLastErrorAndTheCallerGoesOn) {
  SessionResult Result = RunScript("exit /b 0x2A\r\nsay never\r\n", "", "say code %lasterror%\r\n");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_NE(Result.Transcript.find("code 0x2A"), std::string::npos) << Result.Transcript;
  EXPECT_EQ(Result.Transcript.find("never"), std::string::npos);
}

// Without a running script "/b" has nothing smaller to leave, so the shell itself ends with the
// code.
TEST(Level1Exit, ExitBAtThePromptEndsTheShell) {
  ShellSession Session({u"-nostartup", u"-nomap", u"-noversion"});
  Session.Type(u"exit /b 9\r");
  EXPECT_EQ(Session.Run(), 9u);
  EXPECT_EQ(Session.LeakedBuffers(), 0u) << Session.LeakedSizes();
}

// Both a bad number and an unknown flag leave the script running, which the "again" after the
// second refusal shows.
TEST(Level1Exit, RefusesCodesThatAreNoNumbers) {
  SessionResult Result = RunScript("exit 12x\r\nsay still\r\nexit /z\r\nsay again\r\n");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_NE(Result.Transcript.find("exit: Invalid argument - '12x'"), std::string::npos) << Result.Transcript;
  EXPECT_NE(Result.Transcript.find("exit: Unknown flag - '/z'"), std::string::npos);
  EXPECT_NE(Result.Transcript.find("again"), std::string::npos);
}

// The script starts with its own name, "a" and "b" as parameters 0 to 2. After one shift "a" is
// %0, "b" is %1 and %2 expands to nothing.
TEST(Level1Shift, MovesTheParametersDown) {
  SessionResult Result = RunScript("shift\r\nsay [%0] [%1] [%2]\r\n", "a b");
  EXPECT_NE(Result.Transcript.find("[a] [b] []"), std::string::npos) << Result.Transcript;
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes;
}

// Called without arguments the script has only its own name, a count of 1, which is where shift
// refuses.
TEST(Level1Shift, FailsWithoutAParameterToShift) {
  SessionResult Result = RunScript("fail 5\r\nshift\r\nsay after %lasterror%\r\n");
  EXPECT_NE(Result.Transcript.find("shift: Too few arguments"), std::string::npos) << Result.Transcript;
  // shift may not change lasterror: the value of the line before stays.
  EXPECT_NE(Result.Transcript.find("after 0x5"), std::string::npos);
}

// Loop records and variables go with the script that ends
// inside its loop, whichever way it ends.
struct LoopExit {
  const char *Name;
  const char *Script;
};

constexpr LoopExit kLoopExits[] = {
    {"ExitB", "for %a in x y\r\nexit /b 1\r\nendfor\r\n"},
    {"FailedGoto", "for %i run (1 3)\r\ngoto nowhere\r\nendfor\r\n"},
    {"NestedFailure", "for %a in x\r\nfor %b run (1 2)\r\nelse\r\nendfor\r\nendfor\r\n"},
    {"EndOfFileAfterGoto", "for %a in *.txt\r\ngoto out\r\nendfor\r\n:out\r\nsay out %a\r\n"},
};

class LoopLeftEarly : public testing::TestWithParam<LoopExit> {};

// Each row leaves a for loop by a different way than its normal end. The leak count shows whether
// the loop's records were released along with the script, and the status shows that the startup
// script still reached its "quit 0".
TEST_P(LoopLeftEarly, LeavesNothingBehind) {
  SessionResult Result = RunScript(GetParam().Script, "", "fs0:\\v.nsh\r\n");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes << Result.Transcript;
}

INSTANTIATE_TEST_SUITE_P(Table, LoopLeftEarly, testing::ValuesIn(kLoopExits),
                         [](const testing::TestParamInfo<LoopExit> &Info) { return std::string(Info.param.Name); });

TEST(Level1For, NestedLoopsRemoveTheirVariablesAtTheEnd) {
  SessionResult Result = RunScript(
      "for %a in p q\r\nfor %b run (2 1)\r\nsay in %a %b\r\nendfor\r\nsay out %a %b\r\nendfor\r\nsay after %a %b\r\n");
  // Once the inner loop ends, %b is no longer replaced and prints as written, while %a still has
  // its value. After the outer loop both print as written. The inner range counts down from 2 to
  // 1.
  EXPECT_NE(Result.Transcript.find("in p 2\nin p 1\nout p %b\nin q 2\nin q 1\nout q %b\nafter %a %b\n"),
            std::string::npos)
      << Result.Transcript;
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes;
}

// The range text of "for %a run (1 3 1)" with each pool request failing in
// turn: every failure fails the text with out-of-resources and leaves no
// buffer, never a range with a word missing.
TEST(Level1For, RangeTextFailsWhenAnAppendFails) {
  // The function is called directly on a bare shell core, so the pool requests being failed are
  // those of the joining itself and not those of a whole session.
  ShellTest::CoreShell Shell;
  Host::MemoryServices &Memory = Shell.Machine().Machine().Memory();
  const char16_t *Words[] = {u"for", u"%a", u"run", u"(1", u"3", u"1)"};
  CHAR16 *Argv[6];
  for (size_t Index = 0; Index < 6; Index++) {
    Argv[Index] = const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Words[Index]));
  }
  UINT64 Failed = 0;
  // Every round lets one more request succeed before the failure strikes. The limit only keeps the
  // loop finite if success never comes.
  for (UINT64 After = 0; After < 100; After++) {
    Memory.FailPoolAllocationAfter(After);
    CHAR16 *Range = nullptr;
    SHELL_STATUS Status = ForJoinRangeWords(6, Argv, &Range);
    // A failure that is no longer pending has struck, so the call must report it and hand back no
    // text. One still pending means that the call needed no more requests than were allowed, and
    // this round is the successful one.
    if (!Memory.PoolFailurePending()) {
      EXPECT_EQ(Status, SHELL_OUT_OF_RESOURCES) << "request " << After;
      EXPECT_EQ(Range, nullptr) << "request " << After;
      Failed++;
      continue;
    }
    // The unused failure is withdrawn so that it cannot hit a later request.
    Memory.CancelPoolFailure();
    // This one has to stop the test, because Range is read as a string next.
    ASSERT_EQ(Status, SHELL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Range)), u"(1 3 1)");
    FreePool(Range);
    break;
  }
  EXPECT_GE(Failed, 2u) << "the text grows more than once";
}

// Types each command at the prompt of a shell without a startup script and ends with quit. The
// lines are otherwise well formed, so the refusal comes from the missing script alone.
TEST(Level1For, EveryCommandRefusesTheShellPrompt) {
  ShellSession Session({u"-nostartup", u"-nomap", u"-noversion"});
  for (const char16_t *Line : {u"for %a in x\r", u"endfor\r", u"goto x\r", u"if a == a then\r", u"else\r", u"endif\r",
                               u"shift\r", u"quit 0\r"}) {
    Session.Type(Line);
  }
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  std::string Out = Session.Transcript();
  // The names are spelled as each command reports itself, capitals included, and so differ from
  // the words typed above.
  for (const char *Name : {"for", "endfor", "Goto", "if", "Else", "Endif", "shift"}) {
    EXPECT_NE(Out.find(std::string("The command '") + Name + "' is incorrect outside of a script"), std::string::npos)
        << Name << "\n"
        << Out;
  }
}

// Keeps the low byte of each character, which is enough for ASCII text. A null pointer gives an
// empty string, so a help page that was not found fails the comparisons instead of crashing the
// test.
std::string Narrow(const char16_t *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) {
    Out += static_cast<char>(*Text);
  }
  return Out;
}

struct HelpCase {
  const char16_t *Command;
  const char *Title;
  const char *Synopsis;
};

constexpr HelpCase kHelpCases[] = {
    {u"exit", ".TH exit 0 \"exits the script or shell\"", "EXIT [/b] [exit-code]"},
    {u"for", ".TH for 0 \"starts a for loop\"", "FOR %indexvar RUN (start end [step])"},
    {u"endfor", ".TH endfor 0 \"ends a for loop\"", "See 'for' for usage."},
    {u"goto", ".TH goto 0 \"moves to a label\"", "GOTO label"},
    {u"endif", ".TH endif 0 \"ends an if block\"", "See 'if' for usage."},
    {u"if", ".TH if 0 \"controls the execution of a block of a script\"", "if [/i][/s] ConditionalExpression THEN"},
    {u"shift", ".TH shift 0 \"move parameters 1 down\"", "SHIFT"},
    {u"else", ".TH else 0 \"part of an 'if' conditional statement\"", "See 'else' for usage."},
    {u"stall", ".TH stall 0 \"stall the operation\"", "STALL time"},
};

class HelpPages : public testing::TestWithParam<HelpCase> {};

// Looks each command's page up through the library's registration, then checks its title line, its
// synopsis and the presence of the other sections.
TEST_P(HelpPages, AreRegisteredManPagesWithTheirSynopsis) {
  const HelpCase &Case = GetParam();
  ShellSession Session({u"-nostartup", u"-nomap", u"-noversion"});
  Session.Type(u"quit 0\r");
  ASSERT_EQ(Session.Run(), EFI_SUCCESS);
  // The session is over; look at what the library registered by starting
  // its constructor once more on the same machine.
  RunLibraryConstructors(Session.Machine().ImageHandle(), Session.Machine().SystemTable());
  CHAR16 *Help = ShellCommandGetHelpText(reinterpret_cast<const CHAR16 *>(Case.Command));
  std::string Text = Narrow(reinterpret_cast<const char16_t *>(Help));
  if (Help != nullptr) {
    FreePool(Help);
  }
  RunLibraryDestructors(Session.Machine().ImageHandle(), Session.Machine().SystemTable());
  // A search from the back limited to position 0 can only match at the start, so the title has to
  // be the page's very first line.
  EXPECT_EQ(Text.rfind(std::string(Case.Title) + "\r\n", 0), 0u) << Text;
  size_t Synopsis = Text.find(".SH SYNOPSIS\r\n");
  ASSERT_NE(Synopsis, std::string::npos) << Text;
  // The synopsis line must come before the next section heading. If it is absent, the search
  // returns the largest value and the comparison fails.
  EXPECT_LT(Text.find("\n" + std::string(Case.Synopsis) + "\r\n", Synopsis), Text.find(".SH", Synopsis + 1)) << Text;
  for (const char *Section : {".SH NAME", ".SH DESCRIPTION", ".SH RETURNVALUES"}) {
    EXPECT_NE(Text.find(Section), std::string::npos) << Section;
  }
}

// The command names consist of letters only, so they can serve as test names directly.
INSTANTIATE_TEST_SUITE_P(Table, HelpPages, testing::ValuesIn(kHelpCases),
                         [](const testing::TestParamInfo<HelpCase> &Info) { return Narrow(Info.param.Command); });

}  // namespace

namespace {

// Measures the session on the simulated clock, with the startup delay set to 0 so that it adds
// nothing to the time.
TEST(Level1Stall, WaitsOnTheMachineClock) {
  ShellSession Session({u"-nomap", u"-noversion", u"-delay", u"0"});
  Session.WriteFile("EFI/BOOT/startup.nsh", "@echo -off\r\nstall 3000000\r\nsay waited\r\nquit 0\r\n");
  UINT64 Before = Session.Machine().Machine().Time().Now();
  EXPECT_EQ(Session.Run(), EFI_SUCCESS);
  UINT64 Waited = Session.Machine().Machine().Time().Now() - Before;
  // The script asks for 3,000,000 microseconds, which is 3,000,000,000 on the clock's nanosecond
  // scale. The upper bound leaves one second for the rest of the session.
  EXPECT_GE(Waited, 3'000'000'000u);
  EXPECT_LT(Waited, 4'000'000'000u);
  EXPECT_NE(Session.Transcript().find("\nwaited\n"), std::string::npos) << Session.Transcript();
}

}  // namespace

namespace {

// The loop variable must be "%" and one ASCII letter.
class ForVariables : public testing::TestWithParam<const char *> {};

// A refused variable must print the message and must keep the loop body from running even once.
// The leak check covers what the for command had already built when it gave up.
TEST_P(ForVariables, AreRefusedUnlessPercentAndOneLetter) {
  SessionResult Result = RunScript(std::string("for ") + GetParam() + " in x\r\nsay body\r\nendfor\r\n");
  EXPECT_NE(Result.Transcript.find("The script's Indexvar '"), std::string::npos) << Result.Transcript;
  EXPECT_EQ(Result.Transcript.find("\nbody\n"), std::string::npos);
  EXPECT_EQ(Result.Leaked, 0u) << Result.LeakedSizes;
}

// The rows cover a missing percent sign, two letters, a digit, a lone percent sign, an empty
// quoted word and a sign that is no letter.
INSTANTIATE_TEST_SUITE_P(Table, ForVariables, testing::Values("a", "%ab", "%1", "%", "\"\"", "%_"),
                         [](const testing::TestParamInfo<const char *> &Info) {
                           return "Case" + std::to_string(Info.index);
                         });

}  // namespace
