// Length, comparison and search of UCS-2 and 8-bit strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Library/BaseLib.h>

namespace {

TEST(StringLength, CountsCharactersAndSizesIncludeTheTerminator) {
  EXPECT_EQ(StrLen(u""), 0u);
  EXPECT_EQ(StrSize(u""), 2u);
  EXPECT_EQ(StrLen(u"abc"), 3u);
  // Size is in bytes and includes the terminator: (3 + 1) * 2 = 8 here, against 3 + 1 = 4 for the
  // 8-bit form.
  EXPECT_EQ(StrSize(u"abc"), 8u);
  EXPECT_EQ(AsciiStrLen(""), 0u);
  EXPECT_EQ(AsciiStrSize(""), 1u);
  EXPECT_EQ(AsciiStrLen("abc"), 3u);
  EXPECT_EQ(AsciiStrSize("abc"), 4u);
}

TEST(StringLength, AStringOfExactlyTheLimitPasses) {
  // c_str() puts the terminator right after the last character, so the scan has to get through all
  // 1000000 characters and then stop at index 1000000.
  std::u16string Long(1000000, u'a');
  EXPECT_EQ(StrLen(Long.c_str()), 1000000u);
  std::string AsciiLong(1000000, 'a');
  EXPECT_EQ(AsciiStrLen(AsciiLong.c_str()), 1000000u);
}

// The buffers below have no terminator and end exactly where the
// sanitizer's guard starts, so a read past MaxSize characters fails the run.
TEST(StringLength, StrnLenSReadsAtMostMaxSizeCharacters) {
  std::vector<CHAR16> Unterminated(4, u'a');
  EXPECT_EQ(StrnLenS(Unterminated.data(), 4), 4u);
  EXPECT_EQ(StrnLenS(Unterminated.data(), 2), 2u);
  // This pointer is one past the end and must not be read, so a limit of 0 has to return before
  // any access.
  EXPECT_EQ(StrnLenS(Unterminated.data() + 4, 0), 0u);
  // A null string has length 0 even when the limit is not 0.
  EXPECT_EQ(StrnLenS(nullptr, 10), 0u);
  EXPECT_EQ(StrnLenS(u"ab", 10), 2u);
  EXPECT_EQ(StrnLenS(u"", 10), 0u);
}

struct CompareCase {
  const CHAR16 *First;
  const CHAR16 *Second;
  UINTN Length;  // for StrnCmp
  // The exact difference, First minus Second, at the deciding character; a result with only the
  // right sign fails.
  INTN Expected;
};

TEST(StringCompare, StrnCmpStopsAtLengthAtADifferenceOrAtAnEnd) {
  // A terminator takes part as the value 0: "ab" against "abc" parts at index 2 and gives 0 - 'c'
  // = -99. A length beyond both strings must not carry the comparison past their terminators.
  const CompareCase Cases[] = {
      {u"abc", u"abd", 2, 0},
      {u"abc", u"abd", 3, (INTN)u'c' - (INTN)u'd'},
      {u"ab", u"abc", 5, -(INTN)u'c'},
      {u"abc", u"ab", 5, (INTN)u'c'},
      {u"abc", u"abc", 1000000, 0},
      {u"b", u"a", 1, 1},
      // Characters compare as unsigned 16-bit values.
      {u"\xFFFF", u"a", 1, 0xFFFF - (INTN)u'a'},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(StrnCmp(Case.First, Case.Second, Case.Length), Case.Expected) << "Length " << Case.Length;
  }
}

TEST(StringCompare, LengthZeroComparesNothingAndTouchesNoString) {
  EXPECT_EQ(StrnCmp(u"x", u"y", 0), 0);
  // Null is accepted only because the length is tested before either pointer is read.
  EXPECT_EQ(StrnCmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(AsciiStrnCmp(nullptr, nullptr, 0), 0);
}

TEST(StringCompare, StrCmpGivesTheDifferenceWhereTheStringsPart) {
  EXPECT_EQ(StrCmp(u"abc", u"abc"), 0);
  EXPECT_EQ(StrCmp(u"", u""), 0);
  EXPECT_EQ(StrCmp(u"abc", u"abd"), -1);
  EXPECT_EQ(StrCmp(u"abc", u"ab"), (INTN)u'c');
  EXPECT_EQ(StrCmp(u"ab", u"abc"), -(INTN)u'c');
  // As signed 16-bit values 0x8000 would be negative and sort first; unsigned, the difference is
  // 0x8000 - 0x7FFF = 1.
  EXPECT_GT(StrCmp(u"\x8000", u"\x7FFF"), 0);
}

TEST(StringCompare, AsciiStrnCmpComparesUnsignedBytes) {
  EXPECT_EQ(AsciiStrnCmp("abc", "abd", 2), 0);
  EXPECT_EQ(AsciiStrnCmp("ab", "abc", 5), -(INTN)'c');
  EXPECT_EQ(AsciiStrnCmp("abc", "abd", 3), -1);
  // 0x80 sorts after 'a' whatever the host's char signedness.
  EXPECT_EQ(AsciiStrnCmp("\x80", "a", 1), 0x80 - (INTN)'a');
  // The second string ends at once, so the result is 0xFF - 0, although the limit allows four
  // characters.
  EXPECT_EQ(AsciiStrnCmp("\xFF", "", 4), 0xFF);
}

TEST(StringCompare, AsciiStrCmpGivesTheDifferenceOfTheFirstDifferingBytes) {
  struct Case {
    const char *First;
    const char *Second;
    INTN Expected;
  };
  const Case Cases[] = {
      {"abc", "abc", 0},
      {"abc", "abd", 'c' - 'd'},
      {"ab", "abc", -(INTN)'c'},  // the shorter string ends first
      {"abc", "ab", 'c'},
      {"", "", 0},
      {"\x80", "a", 0x80 - (INTN)'a'},  // unsigned bytes whatever the host's char
  };
  for (const Case &Compare : Cases) {
    EXPECT_EQ(AsciiStrCmp(Compare.First, Compare.Second), Compare.Expected) << Compare.First << " / " << Compare.Second;
  }
}

TEST(StringSearch, StrStrFindsTheFirstOccurrence) {
  // Results are checked as addresses inside this text, so the search and the expectation must use
  // the same pointer, not two equal literals.
  const CHAR16 *Text = u"aab";
  EXPECT_EQ(StrStr(Text, u"ab"), Text + 1);
  EXPECT_EQ(StrStr(Text, u""), Text);
  EXPECT_EQ(StrStr(Text, u"aab"), Text);
  EXPECT_EQ(StrStr(Text, u"b"), Text + 2);
  EXPECT_EQ(StrStr(Text, u"aabb"), nullptr);
  EXPECT_EQ(StrStr(Text, u"ba"), nullptr);
  const CHAR16 *Repeats = u"ababac";
  // The attempt at index 0 matches "aba" and fails on the fourth character. The search must then
  // retry from within the part already matched, since the real match starts at index 2.
  EXPECT_EQ(StrStr(Repeats, u"abac"), Repeats + 2);
  EXPECT_EQ(StrStr(u"", u"a"), nullptr);
  const CHAR16 *Empty = u"";
  // An empty pattern matches even in an empty text and returns the text itself, not null.
  EXPECT_EQ(StrStr(Empty, u""), Empty);
}

TEST(StringCase, InternalCharToUpperChangesOnlyLatinLowerCase) {
  EXPECT_EQ(InternalCharToUpper(u'a'), u'A');
  EXPECT_EQ(InternalCharToUpper(u'z'), u'Z');
  EXPECT_EQ(InternalCharToUpper(u'A'), u'A');
  // The characters just before 'a' (0x60) and just after 'z' (0x7B) catch a range check that is
  // off by one.
  EXPECT_EQ(InternalCharToUpper(u'`'), u'`');
  EXPECT_EQ(InternalCharToUpper(u'{'), u'{');
  // U+00E9 has an upper-case form, U+00C9, but lies outside a to z and so stays unchanged.
  EXPECT_EQ(InternalCharToUpper(u'\x00E9'), u'\x00E9');
}

}  // namespace
