// The level-2 library's set-up and the path helpers its commands share.
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>

#include <gmock/gmock.h>

#include "../UefiShellLevel2CommandsLib.h"
#include "Test/ExecuteFixture.h"

using ::testing::HasSubstr;

namespace ExecuteTests {
namespace {

// Checks the path and string helpers that the level-2 commands share, and that the library has
// registered its commands, aliases and help pages. Most tests walk a table of inputs and attach
// the row's text to a failure, so a broken row can be found from the message. The path tests
// resolve names on the fixture's fs0: volume, where the set-up has made the directories the rows
// lean on. Strings that a helper hands back in pool go through one function that copies the text
// and frees the pool.
const CHAR16 *C(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

// A pool string taken over: its text, then freed.
std::u16string Take(CHAR16 *Pool) {
  // A helper that gave no string becomes the text "<null>", which then fails as an ordinary
  // mismatch; building a std::u16string from a null pointer would crash the test instead.
  if (Pool == nullptr) {
    return u"<null>";
  }
  std::u16string Text(reinterpret_cast<const char16_t *>(Pool));
  FreePool(Pool);
  return Text;
}

class Level2HelperTest : public ShellCoreTest {
 protected:
  void SetUp() override {
    ShellCoreTest::SetUp();
    // tools is the current directory of most path rows, and a\b is the existing chain that lets
    // CheckParentDirectories succeed.
    std::filesystem::create_directories(Volume.Path() / "tools");
    std::filesystem::create_directories(Volume.Path() / "a" / "b");
  }
};

// Expected is compared with its letter case. A path completed from the current directory starts
// with FS0:, as "efi" does on becoming FS0:\tools\efi, while one that names its own mapping keeps
// the spelling given, so fs0:\a\b\..\c becomes fs0:\a\c.
struct PathCase {
  const char16_t *Cwd;
  const char16_t *Path;
  const char16_t *Expected;
};

TEST_F(Level2HelperTest, MakeFullyQualifiedPathResolvesAgainstTheCurrentDirectory) {
  const PathCase Cases[] = {
      {u"fs0:\\tools", u"\\efi\\boot", u"FS0:\\tools\\efi\\boot"},  // the leading '\' is dropped
      {u"fs0:\\tools", u"efi", u"FS0:\\tools\\efi"},
      {u"fs0:\\tools", u"fs0:\\a\\*", u"fs0:\\a\\"},
      {u"fs0:\\tools", u"fs0:\\a\\b\\..\\c", u"fs0:\\a\\c"},
      {u"fs0:\\tools", u"fs0:\\a\\b\\**", u"fs0:\\a\\b\\"},
      {u"fs0:\\tools", u"a/b/./c", u"FS0:\\tools\\a\\b\\c"},
      {u"fs0:\\", u"x", u"FS0:\\x"},
      {u"fs0:\\tools", u"..\\a", u"FS0:\\a"},
  };
  for (const PathCase &Case : Cases) {
    // An ASSERT, because a row resolved against the directory of the row before would give a
    // misleading mismatch.
    ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, C(Case.Cwd)), EFI_SUCCESS);
    EXPECT_EQ(Take(MakeFullyQualifiedPath(C(Case.Path))), Case.Expected)
        << Narrow(Case.Cwd) << " + " << Narrow(Case.Path);
  }
}

struct ParentCase {
  const char16_t *Path;
  EFI_STATUS Expected;
};

TEST_F(Level2HelperTest, CheckParentDirectoriesOpensEachLevelAboveTheLastElement) {
  WriteFile("a/file.txt", "x");
  const ParentCase Cases[] = {
      {u"fs0:\\a\\b\\file", EFI_SUCCESS},  // the last element need not exist
      {u"fs0:\\a\\b", EFI_SUCCESS},
      {u"fs0:\\nothere", EFI_SUCCESS},  // the mapping alone is not opened
      {u"zz9:\\nothere", EFI_SUCCESS},  // not even an unknown one
      {u"file", EFI_SUCCESS},           // no parent at all
      {u"fs0:\\x\\b\\file", EFI_NOT_FOUND},
      {u"fs0:\\a\\x\\y\\file", EFI_NOT_FOUND},  // stops at the first missing level
      {u"zz9:\\a\\file", EFI_NOT_FOUND},
  };
  for (const ParentCase &Case : Cases) {
    EFI_STATUS Status = CheckParentDirectories(C(Case.Path));
    // Success is compared with failure here, not code with code: a row that expects EFI_NOT_FOUND
    // also passes on another error, and the message shows the status that came.
    EXPECT_EQ(EFI_ERROR(Status), EFI_ERROR(Case.Expected)) << Narrow(Case.Path) << " gave " << Status;
  }
}

TEST_F(Level2HelperTest, StrNoCaseMismatchPointsAtTheFirstDifference) {
  struct Case {
    const char16_t *Source;
    const char16_t *Target;
    UINTN Count;
    INTN Offset;  // -1: no difference
  };
  const Case Cases[] = {
      {u"FS0:", u"fs0:", 4, -1}, {u"fs1:", u"fs0:", 4, 2}, {u"abc", u"ABD", 2, -1},
      {u"abc", u"ABD", 3, 2},    {u"ab", u"abc", 3, 2},  // the terminator differs too
      {u"", u"", 1, -1},         {u"a[", u"A{", 2, 1},   // only letters fold
  };
  for (const Case &Row : Cases) {
    const CHAR16 *Found = StrNoCaseMismatch(C(Row.Source), C(Row.Target), Row.Count);
    // The helper points into Source, so subtracting its start gives a character index. "fs1:"
    // against "fs0:" over 4 differs at the digit, which is 2; "abc" against "ABD" over 2 ends
    // before the c and gives null, hence -1.
    INTN Offset = Found == nullptr ? -1 : static_cast<INTN>(Found - C(Row.Source));
    EXPECT_EQ(Offset, Row.Offset) << Narrow(Row.Source) << " / " << Narrow(Row.Target) << " over " << Row.Count;
  }
}

TEST_F(Level2HelperTest, Level2StripQuotesDropsQuotesButKeepsTheSecondOfAPair) {
  // A lone quote goes, so x"y"z becomes xyz. Of two quotes side by side the second stays: a""b
  // becomes a"b, and a string of just two quotes becomes one quote.
  const std::pair<const char16_t *, const char16_t *> Cases[] = {
      {u"\"my dir\"", u"my dir"}, {u"plain", u"plain"}, {u"a\"\"b", u"a\"b"}, {u"\"\"", u"\""},
      {u"end\"", u"end"},         {u"\"", u""},         {u"", u""},           {u"x\"y\"z", u"xyz"},
  };
  for (const auto &[Input, Expected] : Cases) {
    CHAR16 *Clean = nullptr;
    ASSERT_EQ(Level2StripQuotes(C(Input), &Clean), EFI_SUCCESS) << Narrow(Input);
    EXPECT_EQ(Take(Clean), Expected) << Narrow(Input);
  }
  CHAR16 *Clean = nullptr;
  EXPECT_EQ(Level2StripQuotes(nullptr, &Clean), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Level2StripQuotes(C(u"x"), nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(Level2HelperTest, EveryCommandAndAliasIsRegistered) {
  for (const char16_t *Name : {u"attrib", u"cd", u"cp", u"load", u"map", u"mkdir", u"mv", u"parse", u"reset", u"set",
                               u"ls", u"rm", u"vol", u"date", u"time", u"timezone"}) {
    EXPECT_TRUE(ShellCommandIsRegistered(C(Name))) << Narrow(Name);
  }
  // This is the debug name of date; it must be absent where date is registered under its own name.
  EXPECT_FALSE(ShellCommandIsRegistered(C(u"l2date")));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(ShellCommandGetManFileNameLevel2())), u"ShellCommands");
  for (const char16_t *Alias : {u"del", u"dir", u"copy", u"md", u"cd..", u"cd\\", u"ren", u"move", u"mount"}) {
    EXPECT_TRUE(ShellCommandIsInitialAlias(C(Alias))) << Narrow(Alias);
  }
}

TEST_F(Level2HelperTest, OnlySetLeavesLastErrorAlone) {
  SetVariable(u"lasterror", u"0x0");
  EXPECT_EQ(Run(u"set -d"), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"lasterror"), u"0x0") << Output();
  // mkdir without a name fails with SHELL_INVALID_PARAMETER, which is 2 and shows up in lasterror.
  // Run still returns EFI_SUCCESS, because that tells whether the line was run and not how the
  // command ended.
  EXPECT_EQ(Run(u"mkdir"), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"lasterror"), u"0x2") << Output();
}

TEST_F(Level2HelperTest, EveryHelpPageHasItsTitle) {
  for (const char16_t *Name : {u"attrib", u"cd", u"mkdir", u"reset", u"set", u"vol"}) {
    CHAR16 *Text = nullptr;
    ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->GetHelpText(C(Name), C(u"NAME,SYNOPSIS"), &Text), EFI_SUCCESS)
        << Narrow(Name);
    std::u16string Help = Take(Text);
    std::u16string Upper;
    for (char16_t Char : std::u16string(Name)) {
      // Lower-case ASCII letters lie 32 above their capitals, so attrib becomes ATTRIB, the form
      // looked for in the help text.
      Upper += static_cast<char16_t>(Char >= u'a' && Char <= u'z' ? Char - 32 : Char);
    }
    EXPECT_THAT(Narrow(Help), HasSubstr(Narrow(Upper))) << Narrow(Name);
  }
}

}  // namespace
}  // namespace ExecuteTests
