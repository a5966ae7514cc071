// Unicode collation through the machine's protocols: both forms on the
// platform, the wildcard match, ordering, case mapping over Latin-1 and the
// FAT short-name conversions.
#include <HostPkg/TestMachine.h>

#include <Protocol/UnicodeCollation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the collation protocols a TestMachine installs, mostly by tables of inputs and expected
// results. SetUp looks up the newer form, which the tests call through Collation_; the older form
// is looked up in the one test that compares the two. The protocol takes plain writable CHAR16
// pointers and some calls rewrite the text in place, so rows are copied into local strings and
// passed through Text. The FAT conversions get buffers with filler around the expected text, which
// makes a stray write visible.
class CollationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use Collation_
    // without a null check.
    ASSERT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr,
                                                      reinterpret_cast<VOID **>(&Collation_)),
              EFI_SUCCESS);
  }
  // Points into Value's own zero-terminated storage, so the pointer holds only while Value lives
  // and is not resized.
  static CHAR16 *Text(std::u16string &Value) { return Value.data(); }

  Host::TestMachine Machine_;
  EFI_UNICODE_COLLATION_PROTOCOL *Collation_ = nullptr;
};

TEST_F(CollationTest, BothFormsAreInstalledWithTheirLanguages) {
  EFI_UNICODE_COLLATION_PROTOCOL *Older = nullptr;
  ASSERT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr,
                                                    reinterpret_cast<VOID **>(&Older)),
            EFI_SUCCESS);
  EXPECT_STREQ(Collation_->SupportedLanguages, "en");
  EXPECT_STREQ(Older->SupportedLanguages, "eng");
  std::u16string A = u"abc", B = u"ABC";
  EXPECT_EQ(Older->StriColl(Older, Text(A), Text(B)), 0);
  EXPECT_TRUE(Older->MetaiMatch(Older, Text(A), Text(B)));
}

TEST_F(CollationTest, MetaiMatchFollowsThePatternForms) {
  // Some rows need a star to try again: for "*abd" against "abcabd" the first attempt fails at
  // 'c', and the match starts at index 3. In "[]]" the set closes at the first ']', leaving an
  // empty set that no character satisfies. U+00F7 minus 0x20 is U+00D7, inside the range C0 to DE,
  // yet the row must fail because the division sign is no letter and has no other case.
  struct Case {
    std::u16string String;
    std::u16string Pattern;
    bool Matches;
  } Cases[] = {
      // Plain characters, without regard to case, Latin-1 letters included.
      {u"Startup.NSH", u"startup.nsh", true},
      {u"\u00C9t\u00C9", u"\u00E9T\u00E9", true},
      {u"\u00FF", u"\u0178", true},
      {u"abc", u"abd", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      // '*': any run, the empty one too, anywhere and repeated.
      {u"anything", u"*", true},
      {u"", u"*", true},
      {u"", u"**", true},
      {u"abc", u"abc*", true},
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abc", u"*b*", true},
      {u"abc", u"*d*", false},
      {u"aXbXc", u"a*b*c", true},
      {u"mississippi", u"*sip*", true},
      {u"mississippi", u"m*issip*i", true},
      {u"mississippi", u"m*issipx*", false},
      {u"abcabd", u"*abd", true},
      // '?': exactly one character.
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"abbc", u"a?c", false},
      {u"abc", u"???", true},
      {u"ab", u"???", false},
      {u"a", u"?*", true},
      {u"", u"?*", false},
      // Sets and ranges: one character, either case on both sides.
      {u"fs0", u"fs[0-9]", true},
      {u"fsx", u"fs[0-9]", false},
      {u"Q", u"[a-z]", true},
      {u"q", u"[A-Z]", true},
      {u"b", u"[abc]", true},
      {u"B", u"[abc]", true},
      {u"d", u"[abc]", false},
      {u"bc", u"[abc]", false},
      {u"x", u"[a-cx-z]", true},
      {u"m", u"[a-cx-z]", false},
      {u"-", u"[a-]", true},
      {u"-", u"[-a]", true},
      {u"\u00E9", u"[\u00C0-\u00DE]", true},
      {u"\u00F7", u"[\u00C0-\u00DE]", false},
      {u"dump.log", u"*.[lt][oe][gx]*", true},
      {u"]", u"[]]", false},
      {u"a", u"[]", false},
      // A '[' without its ']' matches nothing, not even its own text.
      {u"[", u"[", false},
      {u"[abc", u"[abc", false},
      {u"a", u"[a", false},
      {u"xa", u"*[a", false},
      // The empty pattern takes only the empty string.
      {u"", u"", true},
      {u"a", u"", false},
  };
  for (Case &Each : Cases) {
    std::u16string String = Each.String, Pattern = Each.Pattern;
    // The message gives a length and a row index because a char stream cannot print UTF-16
    // strings. Each is a reference into the array, so subtracting Cases yields the index.
    EXPECT_EQ(Collation_->MetaiMatch(Collation_, Text(String), Text(Pattern)) != FALSE, Each.Matches)
        << "string of " << Each.String.size() << " characters, pattern case " << (&Each - Cases);
  }
}

TEST_F(CollationTest, MetaiMatchStaysFastWithManyStars) {
  // The pattern ends in 'b' and the string has none, so no match exists. A matcher that retries
  // every earlier star would try a hopeless number of ways to share out 2000 letters among 200
  // stars. The test has no time limit of its own, so such a matcher would show as a hang.
  std::u16string String(2000, u'a');
  std::u16string Pattern;
  for (int Star = 0; Star < 200; Star++) {
    Pattern += u"*a";
  }
  Pattern += u"b";
  EXPECT_FALSE(Collation_->MetaiMatch(Collation_, Text(String), Text(Pattern)));
}

// Reduces a comparison result to -1, 0 or 1, so the tables depend on its sign and not on its size.
int Sign(INTN Value) {
  return Value < 0 ? -1 : Value > 0 ? 1 : 0;
}

TEST_F(CollationTest, StriCollOrdersWithoutRegardToCase) {
  // Order is the sign expected for A against B. A string that is a prefix of the other comes
  // first, and "z" sorts before U+00E0 as 0x7A is below 0xE0.
  struct Case {
    std::u16string A;
    std::u16string B;
    int Order;
  } Cases[] = {
      {u"", u"", 0},
      {u"abc", u"ABC", 0},
      {u"Stra\u00DFe", u"STRA\u00DFE", 0},
      {u"\u00E9cole", u"\u00C9COLE", 0},
      {u"abc", u"abd", -1},
      {u"ABD", u"abc", 1},
      {u"ab", u"abc", -1},
      {u"", u"a", -1},
      {u"b", u"A", 1},
      {u"Zebra", u"apple", 1},
      {u"z", u"\u00E0", -1},
      {u"cd", u"CD.efi", -1},
  };
  for (Case &Each : Cases) {
    std::u16string A = Each.A, B = Each.B;
    EXPECT_EQ(Sign(Collation_->StriColl(Collation_, Text(A), Text(B))), Each.Order) << "case " << (&Each - Cases);
    // Swapping the operands must turn the sign round, so each row also covers the opposite order.
    EXPECT_EQ(Sign(Collation_->StriColl(Collation_, Text(B), Text(A))), -Each.Order) << "case " << (&Each - Cases);
  }
}

TEST_F(CollationTest, StrLwrAndStrUprMapLatin1) {
  // Every Latin-1 character, then the one capital outside Latin-1.
  std::u16string All;
  // Starts at 1 because a zero character would end the string for the protocol and leave the rest
  // unconverted.
  for (CHAR16 Char = 1; Char <= 0xFF; Char++) {
    All += Char;
  }
  All += u'\u0178';
  std::u16string Lower = All, Upper = All;
  Collation_->StrLwr(Collation_, Text(Lower));
  Collation_->StrUpr(Collation_, Text(Upper));
  for (size_t Index = 0; Index < All.size(); Index++) {
    CHAR16 Char = All[Index];
    // The two ranges lie 0x20 apart, as with 0xC9 and 0xE9. 0xD7 and 0xF7 are the multiplication
    // and division signs and stay as they are. 0xDF falls between the ranges, so sharp s is
    // expected unchanged both ways.
    bool Capital = (Char >= u'A' && Char <= u'Z') || (Char >= 0xC0 && Char <= 0xDE && Char != 0xD7);
    bool Small = (Char >= u'a' && Char <= u'z') || (Char >= 0xE0 && Char <= 0xFE && Char != 0xF7);
    // 0xFF and 0x178 are a pair that does not follow the 0x20 distance, so each direction names it
    // separately.
    CHAR16 ExpectLower = Capital ? CHAR16(Char + 0x20) : Char == 0x178 ? CHAR16(0xFF) : Char;
    CHAR16 ExpectUpper = Small ? CHAR16(Char - 0x20) : Char == 0xFF ? CHAR16(0x178) : Char;
    EXPECT_EQ(Lower[Index], ExpectLower) << "U+" << std::hex << unsigned(Char);
    EXPECT_EQ(Upper[Index], ExpectUpper) << "U+" << std::hex << unsigned(Char);
  }
  std::u16string Word = u"Gr\u00FC\u00DFe \u00D7 \u00B5";
  Collation_->StrUpr(Collation_, Text(Word));
  EXPECT_EQ(Word, u"GR\u00DC\u00DFE \u00D7 \u00B5") << "sharp s, the sign and micro have no capital here";
}

TEST_F(CollationTest, FatToStrReadsAFieldUpToItsSizeOrZero) {
  struct Case {
    std::string Fat;  // the field, possibly with zero bytes
    UINTN Size;
    std::u16string Expected;
  } Cases[] = {
      {"README  ", 8, u"README  "},       {"TXT", 3, u"TXT"},
      {"EFIBOOTX", 4, u"EFIB"},           {std::string("AB\0CD", 5), 5, u"AB"},
      {"\xC9T\xC9", 3, u"\u00C9T\u00C9"}, {"", 0, u""},
  };
  for (Case &Each : Cases) {
    std::string Field = Each.Fat;
    // Room for Size characters, the terminator and one guard. With Size 3 the text may fill 0 to
    // 2, the terminator goes to 3 at the latest, and the '#' at 4 must survive.
    std::u16string Out(Each.Size + 2, u'#');
    Collation_->FatToStr(Collation_, Each.Size, Field.data(), Out.data());
    // c_str() cuts the result at its first zero, so the field "AB\0CD" has to come out as "AB"
    // despite its size of 5.
    EXPECT_EQ(std::u16string(Out.c_str()), Each.Expected) << "case " << (&Each - Cases);
    EXPECT_EQ(Out[Each.Size + 1], u'#') << "wrote past the terminator, case " << (&Each - Cases);
  }
}

TEST_F(CollationTest, StrToFatMakesLegalShortNameCharacters) {
  // Periods and spaces are left out without counting as a substitution: "a.b c" gives "ABC". A
  // character that is not allowed becomes '_' and makes the result TRUE. In the row with size 3
  // the field is full after "ABC", so U+20AC is never converted and the result stays FALSE.
  struct Case {
    std::u16string String;
    UINTN Size;
    std::string Field;  // the 8-byte field afterwards, padded with spaces first
    bool Substituted;
  } Cases[] = {
      {u"readme", 8, "README  ", false},
      {u"txt", 3, "TXT     ", false},
      {u"longfilename", 8, "LONGFILE", false},
      {u"a.b c", 8, "ABC     ", false},
      {u"\u00E9t\u00E9", 8, "\xC9T\xC9     ", false},
      {u"\u00FF\u00DF", 8, "\xFF\xDF      ", false},
      {u"a+b", 8, "A_B     ", true},
      {u"x[1]", 8, "X_1_    ", true},
      {u"\"*,/:;<=", 8, "________", true},
      {u">?\\|", 8, "____    ", true},
      {u"tab\t", 8, "TAB_    ", true},
      {u"\u0080", 8, "_       ", true},
      {u"\u20AC1", 8, "_1      ", true},
      {u"ok~!#$%&", 8, "OK~!#$%&", false},
      {u"abc\u20AC", 3, "ABC     ", false},
      {u"", 8, "        ", false},
  };
  for (Case &Each : Cases) {
    std::u16string String = Each.String;
    // Filled with spaces so that the comparison of all eight bytes also covers those after the
    // text: a terminator written there would show up.
    char Field[9] = "        ";
    BOOLEAN Result = Collation_->StrToFat(Collation_, Text(String), Each.Size, Field);
    EXPECT_EQ(std::string(Field, 8), Each.Field) << "case " << (&Each - Cases);
    EXPECT_EQ(Result != FALSE, Each.Substituted) << "case " << (&Each - Cases);
  }
}

}  // namespace
