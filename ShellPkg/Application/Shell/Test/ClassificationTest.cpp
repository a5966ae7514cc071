// Classification of the command word, "lasterror", and running single
// command lines.
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellCommandLib.h>

#include <gmock/gmock.h>

#include "ExecuteFixture.h"
#include "ShellExecute.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ExecuteTests {
namespace {

// Lays out files whose names collide or nearly collide with command words. They are empty because
// these tests sort words without running anything.
class ClassifyTest : public ShellCoreTest {
 protected:
  void SetUp() override {
    ShellCoreTest::SetUp();
    WriteFile("tool.efi", "");
    WriteFile("run.nsh", "");
    WriteFile("plain", "");
    WriteFile("say.efi", "");
    // Writing this file also creates the directory dir, so the word "dir" meets something that
    // exists but is not a file.
    WriteFile("dir/inside.efi", "");
    WriteFile("bin/onpath.efi", "");
    WriteFile("bin/late.nsh", "");
    // onpath.efi and late.nsh lie only in bin, so a bare word can find them only through this
    // variable.
    SetVariable(u"path", u"fs0:\\bin\\");
  }
};

struct WordCase {
  const char16_t *Word;
  COMMAND_KIND Kind;
};

TEST_F(ClassifyTest, SortsEveryKindOfWord) {
  const WordCase Cases[] = {
      {u"say", CommandKindInternal},      // a command wins over say.efi
      {u"fs0:", CommandKindMapChange},    //
      {u"FS1:", CommandKindMapChange},    // any name ending in its only ':'
      {u"a:b:", CommandKindUnknown},      // two colons
      {u"fs 0:", CommandKindUnknown},     // a blank
      {u"run.nsh", CommandKindScript},    //
      {u"run", CommandKindScript},        // found as run.NSH
      {u"tool", CommandKindApplication},  // found as tool.EFI
      {u"tool.efi", CommandKindApplication},
      {u"plain", CommandKindApplication},  // a file without extension
      {u"fs0:\\run.nsh", CommandKindScript},
      {u"dir", CommandKindUnknown},         // directories never match
      {u"onpath", CommandKindApplication},  // along "path"
      {u"late", CommandKindScript},
      {u"for", CommandKindUnknown},  // script-only words are commands of their own
      {u"nothere", CommandKindUnknown},
      {u"", CommandKindUnknown},
  };
  // The order of the lookups shows in the results: say stays internal although say.efi exists, and
  // run and tool are found only once an extension is added.
  for (const WordCase &Case : Cases) {
    EXPECT_EQ(ClassifyCommandWord(reinterpret_cast<const CHAR16 *>(Case.Word)), Case.Kind) << Narrow(Case.Word);
  }
}

TEST_F(ShellCoreTest, KnowsTheScriptOnlyWordsWithoutCase) {
  const std::pair<const char16_t *, bool> Cases[] = {
      {u"for", true},  {u"ENDFOR", true}, {u"If", true},    {u"else", true}, {u"endif", true},
      {u"GoTo", true}, {u"echo", false},  {u"forx", false}, {u"fo", false},  {u"", false},
  };
  for (const auto &[Word, Expected] : Cases) {
    // BOOLEAN is an integer type; comparing with FALSE turns any nonzero result into true before
    // it is matched.
    EXPECT_EQ(IsScriptControlWord(reinterpret_cast<const CHAR16 *>(Word)) != FALSE, Expected) << Narrow(Word);
  }
}

TEST_F(ShellCoreTest, StoresLastErrorAsUpperCaseHexWithoutLeadingZeros) {
  const std::pair<UINT32, const char16_t *> Cases[] = {
      {0, u"0x0"}, {14, u"0xE"}, {0x2A, u"0x2A"}, {0x80000002u, u"0x80000002"}, {0xFFFFFFFFu, u"0xFFFFFFFF"}};
  for (const auto &[Status, Text] : Cases) {
    EXPECT_EQ(StoreLastError(Status), EFI_SUCCESS);
    EXPECT_EQ(Variable(u"lasterror"), std::u16string(Text));
    // The second variable is expected only where debug assertions are enabled, so other builds
    // skip the check.
    if (DebugAssertEnabled()) {
      EXPECT_EQ(Variable(u"debuglasterror"), std::u16string(Text));
    }
  }
}

TEST_F(ShellCoreTest, UnknownWordIsReportedAndRecordedButIsNoError) {
  // An arbitrary start value: an unknown word runs no command, so the caller's status must come
  // back untouched and only "lasterror" tells of the failure.
  EFI_STATUS CommandStatus = 0x1234;
  EXPECT_EQ(Run(u"nosuch a b", &CommandStatus), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("'nosuch' is not recognized as an internal or external command"));
  EXPECT_EQ(Variable(u"lasterror"), u"0xE");
  EXPECT_EQ(CommandStatus, 0x1234u);
}

TEST_F(ShellCoreTest, UnclosedQuoteReportsAnEmptyWord) {
  // The quote opens in the first word and is not closed, so there is no complete argument to name
  // and the message quotes nothing.
  EXPECT_EQ(Run(u"\"say a"), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("'' is not recognized"));
  EXPECT_EQ(Variable(u"lasterror"), u"0xE");
}

TEST_F(ShellCoreTest, CommandFailureShowsInStatusAndLastErrorOnly) {
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  EXPECT_EQ(Run(u"fail 3", &CommandStatus), EFI_SUCCESS);
  // The command's 3 reaches the caller with the top bit set, which makes it an EFI error, while
  // "lasterror" keeps the plain 3. The run as a whole still returns EFI_SUCCESS.
  EXPECT_EQ(CommandStatus, 3 | MAX_BIT);
  EXPECT_EQ(Variable(u"lasterror"), u"0x3");
  EXPECT_THAT(Output(), Not(HasSubstr("Command Error Status")));

  // A later success overwrites the earlier 3; the variable does not hold on to the last failure.
  EXPECT_EQ(Run(u"fail 0", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(CommandStatus, EFI_SUCCESS);
  EXPECT_EQ(Variable(u"lasterror"), u"0x0");
}

TEST_F(ShellCoreTest, ExitCodeIsPassedUpUnchanged) {
  // The 5 comes back raw, without the top bit, so callers must ask ShellCommandExitRequested to
  // tell an exit code from a status.
  EXPECT_EQ(Run(u"quit 5"), 5u);
  EXPECT_TRUE(ShellCommandExitRequested());
}

TEST_F(ShellCoreTest, BlankAndCommentLinesLeaveLastErrorAlone) {
  // Seeded with a nonzero value, so a line that stored success would be noticed at the end.
  StoreLastError(7);
  for (const char16_t *Line : {u"", u"   ", u"# only a comment", u"  \t # indented"}) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    EXPECT_EQ(Output(), "");
  }
  EXPECT_EQ(Variable(u"lasterror"), u"0x7");
}

TEST_F(ShellCoreTest, CommentIsCutUnlessEscaped) {
  // The first '#' loses its caret and stays as text; the second starts the comment. The blank
  // before the comment is gone as well, which leaves "a#b c".
  EXPECT_EQ(Run(u"say a^#b c #d"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "a#b c\n");
}

TEST_F(ShellCoreTest, MapNameChangesTheCurrentFileSystem) {
  EXPECT_EQ(Run(u"fs0:"), EFI_SUCCESS);
  EXPECT_THAT(Narrow(*Variable(u"cwd")), HasSubstr("FS0:"));
  // An unmapped name still counts as a map change because it ends in its only ':'. Unlike an
  // unknown word, it makes the run itself fail.
  EXPECT_TRUE(EFI_ERROR(Run(u"fs7:")));
  EXPECT_THAT(Output(), HasSubstr("'fs7:' is not a valid mapping."));
}

TEST_F(ShellCoreTest, ApplicationStatusIsRecordedByItsLow32Bits) {
  CopyProbe("probe.efi");
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  // The 64-bit status has its top bit set and a 2 at the bottom. Only the low 32 bits survive, in
  // the variable and in CommandStatus alike, so the error bit is lost in both.
  EXPECT_EQ(Run(u"probe -ret 8000000000000002", &CommandStatus), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("argv[1] -ret"));
  EXPECT_EQ(Variable(u"lasterror"), u"0x2");
  EXPECT_EQ(CommandStatus, 2u);

  EXPECT_EQ(Run(u"fs0:\\probe.efi a"), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("argv[1] a"));
  EXPECT_EQ(Variable(u"lasterror"), u"0x0");
}

TEST_F(ShellCoreTest, ImageThatCannotStartIsAnErrorOfTheRun) {
  WriteFile("broken.efi", "not an image");
  // Starts from 0, so the value found at the end must come from this run.
  StoreLastError(0);
  EFI_STATUS Status = Run(u"broken");
  EXPECT_TRUE(EFI_ERROR(Status));
  EXPECT_THAT(Output(), HasSubstr("Command Error Status:"));
  // The start status itself is recorded, by its low 32 bits.
  CHAR16 Expected[19];
  // The inner cast drops the upper half before the value is widened for the format:
  // 0x800000000000000E, for example, would print as 0xE.
  UnicodeSPrint(Expected, sizeof(Expected), u"0x%Lx", (UINT64)(UINT32)Status);
  EXPECT_EQ(Variable(u"lasterror"), std::u16string(reinterpret_cast<const char16_t *>(Expected)));
}

}  // namespace
}  // namespace ExecuteTests
