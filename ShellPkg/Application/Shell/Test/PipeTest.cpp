// Pipes: detection, the checks before anything runs, and the memory files
// between the segments.
#include <Library/BaseLib.h>

#include <gmock/gmock.h>

#include "ExecuteFixture.h"
#include "ShellExecute.h"
#include "ShellPipe.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ExecuteTests {
namespace {

TEST_F(ShellCoreTest, FindsOnlyPipesOutsideQuotesAndEscapes) {
  const std::pair<const char16_t *, bool> Cases[] = {
      {u"a | b", true},
      {u"a", false},
      {u"say \"a|b\"", false},
      {u"say \"a|b|c\"", false},  // every '|' of a quoted stretch is hidden
      {u"say a^|b", false},
      {u"say \"a|b\" | cat", true},
      {u"say \"a\" \"b|c\"", false},
      {u"say \"x | y", true},  // an unclosed quote hides nothing
      {u"|", true},
  };
  for (const auto &[Line, Expected] : Cases) {
    EXPECT_EQ(HasUnquotedPipe(reinterpret_cast<const CHAR16 *>(Line)) != FALSE, Expected) << Narrow(Line);
  }
}

struct BadPipe {
  const char16_t *Line;
  EFI_STATUS Status;
};

TEST_F(ShellCoreTest, RefusesBadPipesBeforeAnythingRuns) {
  const BadPipe Cases[] = {
      {u"say ran |", EFI_OUT_OF_RESOURCES},  // nothing after the last '|'
      {u"| say ran", EFI_INVALID_PARAMETER},
      {u"say ran |a", EFI_INVALID_PARAMETER},  // an ASCII pipe into nothing
      {u"nosuch | say ran", EFI_NOT_FOUND},
      {u"say ran | nosuch", EFI_NOT_FOUND},  // the last segment is checked too
      {u"say ran | cat | nosuch", EFI_NOT_FOUND},
  };
  for (const BadPipe &Case : Cases) {
    EXPECT_EQ(Run(Case.Line), Case.Status) << Narrow(Case.Line);
    std::string Shown = Output();
    EXPECT_THAT(Shown, HasSubstr("Invalid use of pipe (|).")) << Narrow(Case.Line);
    EXPECT_THAT(Shown, Not(HasSubstr("ran"))) << Narrow(Case.Line);
    EXPECT_TRUE(IsListEmpty(&ShellInfoObject.SplitList.Link));
  }
  EXPECT_EQ(Run(u"nosuch | cat"), EFI_NOT_FOUND);
  EXPECT_THAT(Output(), HasSubstr("'nosuch' is not recognized"));
  EXPECT_EQ(Variable(u"lasterror"), u"0xE");
}

TEST_F(ShellCoreTest, PipeCarriesUnicodeOrAsciiText) {
  EXPECT_EQ(Run(u"say hello | cat"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:hello\n");
  EXPECT_EQ(Run(u"say hello |a cat"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "ascii:hello\n");
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.SplitList.Link));
}

TEST_F(ShellCoreTest, EachSegmentReadsTheOneBefore) {
  EXPECT_EQ(Run(u"say one | cat | cat"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:unicode:one\n");
}

TEST_F(ShellCoreTest, QuotedAndEscapedBarsAreText) {
  EXPECT_EQ(Run(u"say \"a|b\" c^|d | cat"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:a|b c|d\n");
}

TEST_F(ShellCoreTest, SegmentsAreExpandedOnce) {
  // The line's variables are expanded once for the whole line: an escaped
  // reference in a value stays text in every segment.
  SetVariable(u"pct", u"^%v^%");
  SetVariable(u"v", u"twice");
  EXPECT_EQ(Run(u"say %pct% | cat"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:%v%\n");
  EXPECT_EQ(Run(u"say x | args %pct%"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "[%v%]\n");
}

TEST_F(ShellCoreTest, LaterSegmentsGetTheirLeadingAlias) {
  SetAlias(u"cat", u"kitty");
  EXPECT_EQ(Run(u"say hi | kitty"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "unicode:hi\n");
}

TEST_F(ShellCoreTest, RightSideDoesNotRunAfterALeftError) {
  WriteFile("broken.efi", "not an image");
  EXPECT_TRUE(EFI_ERROR(Run(u"broken | say ran")));
  EXPECT_THAT(Output(), Not(HasSubstr("ran")));
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.SplitList.Link));
}

}  // namespace
}  // namespace ExecuteTests
