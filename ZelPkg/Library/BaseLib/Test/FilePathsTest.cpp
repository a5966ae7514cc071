// In-place path editing: PathRemoveLastElement and PathNormalize.
#include <gtest/gtest.h>

#include <string>

#include <Library/BaseLib.h>

namespace {

// Runs both path functions on writable copies of the table's literals, because they edit the
// buffer they are given. After each call the text is read back up to its new terminator and
// compared with the expected path. Narrow cuts characters to 8 bits and serves only the failure
// messages.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

struct PathCase {
  const CHAR16 *Path;
  const CHAR16 *Expected;
};

TEST(PathNormalize, ResolvesSeparatorsDotsAndDoubleDots) {
  const PathCase Cases[] = {
      {u"fs0:/a/./b", u"fs0:\\a\\b"},
      {u"fs0:\\a\\b\\..\\c", u"fs0:\\a\\c"},
      {u"fs0:\\a\\..", u"fs0:\\"},
      {u"fs0:\\..", u"fs0:\\"},
      {u"fs0:\\a\\.", u"fs0:\\a\\"},
      {u"a\\\\b", u"a\\b"},
      {u"a\\\\\\\\b\\\\", u"a\\b\\"},
      {u"fs0:\\a\\.\\.\\.\\b", u"fs0:\\a\\b"},
      {u"fs0:\\a\\..\\", u"fs0:\\"},
      {u"fs0:/a//b/../c/", u"fs0:\\a\\c\\"},
      {u"fs0:\\a\\b\\..\\c\\..\\d", u"fs0:\\a\\d"},
      {u"fs0:\\.\\a", u"fs0:\\a"},
      {u"fs0:\\a", u"fs0:\\a"},
      {u"\\.", u"\\"},
      {u".", u"."},
      {u"", u""},
      // Several ".." in a row each take one more element; at the root they
      // stay at the root.
      {u"fs0:\\a\\b\\..\\..\\c", u"fs0:\\c"},
      {u"fs0:\\a\\b\\c\\..\\..", u"fs0:\\a\\"},
      {u"fs0:\\..\\c", u"fs0:\\c"},
      {u"fs0:\\a\\b\\..\\..\\..\\c", u"fs0:\\c"},
      {u"fs0:/a/b/c/../../../..", u"fs0:\\"},
      // The first "\.." followed by other text ends the resolution.
      {u"fs0:\\a\\..b\\..", u"fs0:\\a\\..b\\.."},
      {u"fs0:\\a\\...\\b\\..", u"fs0:\\a\\...\\b\\.."},
      {u"fs0:\\a\\b\\..\\..c\\..", u"fs0:\\a\\..c\\.."},
  };
  for (const auto &Case : Cases) {
    std::u16string Path = Case.Path;
    CHAR16 *Result = PathNormalize(Path.data());
    EXPECT_EQ(Result, Path.data());
    // Built from the pointer, the string ends at the new terminator. Path itself keeps its old
    // length, so comparing it directly would include leftovers behind a shortened path.
    EXPECT_EQ(std::u16string(Result), std::u16string(Case.Expected)) << Narrow(Case.Path);
  }
  EXPECT_EQ(PathNormalize(nullptr), nullptr);
}

struct RemoveCase {
  const CHAR16 *Path;
  const CHAR16 *Expected;
  BOOLEAN Removed;
};

TEST(PathRemoveLastElement, CutsAfterTheLastSeparatorThatIsFollowedByAnElement) {
  // A colon separates as a backslash does, and a separator at the very end has no element after
  // it: "fs0:\a\" is cut behind "fs0:\". In "fs0:\a\\" the second backslash counts as what follows
  // the first, so only that one goes.
  const RemoveCase Cases[] = {
      {u"fs0:\\a\\b", u"fs0:\\a\\", TRUE},
      {u"fs0:\\a\\", u"fs0:\\", TRUE},
      {u"fs0:\\", u"fs0:\\", FALSE},
      {u"fs0:abc", u"fs0:", TRUE},
      {u"fs0:", u"fs0:", FALSE},
      {u"abc", u"abc", FALSE},
      {u"a\\b", u"a\\", TRUE},
      {u"\\abc", u"\\", TRUE},
      {u"fs0:\\a\\\\", u"fs0:\\a\\", TRUE},
      {u"", u"", FALSE},
  };
  for (const auto &Case : Cases) {
    std::u16string Path = Case.Path;
    // FALSE goes with an unchanged path in every row that expects it.
    EXPECT_EQ(PathRemoveLastElement(Path.data()), Case.Removed) << Narrow(Case.Path);
    EXPECT_EQ(std::u16string(Path.c_str()), std::u16string(Case.Expected)) << Narrow(Case.Path);
  }
  EXPECT_EQ(PathRemoveLastElement(nullptr), FALSE);
}

}  // namespace
