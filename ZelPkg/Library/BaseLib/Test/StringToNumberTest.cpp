// Decimal and hexadecimal text to number, UCS-2 and 8-bit forms alike.
#include <gtest/gtest.h>

#include <string>

#include <Library/BaseLib.h>

namespace {

// Converts each char to one 16-bit unit without decoding, which is right only for 7-bit text; a
// byte of 0x80 or more would be sign-extended where char is signed.
std::u16string Widen(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

struct NumberCase {
  const char *Text;
  UINT64 Expected;
};

TEST(StringToNumber, DecimalSkipsBlanksAndZerosAndStopsAtTheFirstOtherCharacter) {
  // Blanks are skipped only in front, so " 1 2" gives 1, and a sign is no digit, so "-5" gives 0.
  // The rows just past the range tell saturation from wrapping: 18446744073709551616 is 2^64 and
  // would wrap to 0, and 18446744073709551620 would wrap to 4.
  const NumberCase Cases[] = {
      {"  \t007", 7},
      {"12ab", 12},
      {"-5", 0},
      {"+5", 0},
      {"", 0},
      {"abc", 0},
      {" 1 2", 1},
      {"0", 0},
      {"000", 0},
      {"0x10", 0},
      {"\t\t42\n", 42},
      {"18446744073709551615", MAX_UINT64},
      // Leading zeros do not count toward the range.
      {"0000000000000000000000000000000123", 123},
      // Too large for 64 bits: saturated, not wrapped.
      {"18446744073709551616", MAX_UINT64},
      {"18446744073709551620", MAX_UINT64},
      {"99999999999999999999999999999", MAX_UINT64},
      {"36893488147419103232x", MAX_UINT64},
  };
  for (const auto &Case : Cases) {
    std::u16string Wide = Widen(Case.Text);
    // The UINTN forms share the 64-bit expectations, so this table needs a 64-bit UINTN.
    EXPECT_EQ(StrDecimalToUintn(Wide.c_str()), Case.Expected) << '"' << Case.Text << '"';
    EXPECT_EQ(StrDecimalToUint64(Wide.c_str()), Case.Expected) << '"' << Case.Text << '"';
    EXPECT_EQ(AsciiStrDecimalToUintn(Case.Text), Case.Expected) << '"' << Case.Text << '"';
  }
}

TEST(StringToNumber, HexTakesAnXOnlyRightAfterAZeroOfTheText) {
  // "000X1f" passes because a zero stands directly before the X. In "1x5" the x ends the number at
  // 1, in " 0 x1" the blank ends it at 0, and in "0x0x1" the second x does.
  const NumberCase Cases[] = {
      {"0xFfg", 0xFF},
      {"x12", 0},
      {" x1F", 0},
      {"\tX1F", 0},
      {"0x1F", 0x1F},
      {"000X1f", 0x1F},
      {"0x0x1", 0},
      {"0x", 0},
      {"0X", 0},
      {"0", 0},
      {"", 0},
      {"1x5", 1},
      {" 0 x1", 0},
      {"  \t0x00ff", 0xFF},
      {"abcdef", 0xABCDEF},
      {"ABCDEFG1", 0xABCDEF},
      {"7fffffffffffffff", 0x7FFFFFFFFFFFFFFFull},
      {"FFFFFFFFFFFFFFFF", MAX_UINT64},
      {"0x0000000000000000000000001", 1},
      // Too large for 64 bits: saturated, not wrapped.
      {"10000000000000000", MAX_UINT64},
      {"0x123456789ABCDEF01", MAX_UINT64},
  };
  for (const auto &Case : Cases) {
    std::u16string Wide = Widen(Case.Text);
    EXPECT_EQ(StrHexToUintn(Wide.c_str()), Case.Expected) << '"' << Case.Text << '"';
    EXPECT_EQ(StrHexToUint64(Wide.c_str()), Case.Expected) << '"' << Case.Text << '"';
    EXPECT_EQ(AsciiStrHexToUintn(Case.Text), Case.Expected) << '"' << Case.Text << '"';
  }
}

TEST(StringToNumber, NonLatinDigitsAreNotDigits) {
  // Characters whose low byte is a digit or a hex letter end the number.
  EXPECT_EQ(StrDecimalToUintn(u"1\x0132"), 1u);
  // U+0141 has the low byte 0x41, an 'A'; cutting the character to 8 bits would give 0xAA.
  EXPECT_EQ(StrHexToUintn(u"a\x0141"), 0xAu);
  // The low byte 0x31 is '1', so a truncated character would give 1.
  EXPECT_EQ(StrHexToUintn(u"\x0131"), 0u);
}

}  // namespace

TEST(StringToNumber, HexCharValueGivesEachDigitOfEitherCaseAndMinusOneOtherwise) {
  // '/', ':', '@', '`', 'g' and 'G' sit directly beside the accepted ranges and catch bounds that
  // are off by one.
  const struct {
    CHAR16 Char;
    // -1 marks a character that is no digit, since 0 is the value of '0'.
    INTN Value;
  } Cases[] =
      {
          {u'0', 0},   {u'9', 9},  {u'a', 10}, {u'f', 15},   {u'A', 10},   {u'F', 15},
          {u'g', -1},  {u'G', -1}, {u'/', -1}, {u':', -1},   {u'@', -1},   {u'`', -1},
          {u'\0', -1}, {u' ', -1}, {u'x', -1}, {0xFF10, -1}, {0x0660, -1},  // full-width and Arabic-Indic zeros are no
                                                                            // hex digits
      };
  for (const auto &C : Cases) {
    // The cast makes the message show the character's code as a number.
    EXPECT_EQ(HexCharValue(C.Char), C.Value) << "character 0x" << std::hex << static_cast<unsigned>(C.Char);
  }
}
