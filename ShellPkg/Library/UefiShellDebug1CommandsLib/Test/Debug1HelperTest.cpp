// The character and GUID-text helpers of the library.
#include <gtest/gtest.h>

#include <string>

#include "../UefiShellDebug1CommandsLib.h"

namespace Debug1Test {
namespace {

// Checks the library's character and GUID-text helpers against fixed expected values. The GUID
// parser is held to two outcomes: a full match in either letter case fills the structure, and a
// malformed text is refused and leaves the caller's structure unchanged.
TEST(Debug1HelperTest, HexDigitsAndCase) {
  EXPECT_EQ(ShellDebug1CharToUpper(u'q'), u'Q');
  EXPECT_EQ(ShellDebug1CharToUpper(u'Q'), u'Q');
  EXPECT_EQ(ShellDebug1CharToUpper(u'{'), u'{');
  const std::u16string Digits = u"0123456789abcdefABCDEF";
  // Runs parallel to Digits: index 15 is 'f' and index 21 is 'F', and both are worth 15.
  const UINTN Values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t Index = 0; Index < Digits.size(); Index++) {
    EXPECT_EQ(ShellDebug1HexCharToValue(Digits[Index]), Values[Index]) << Index;
  }
}

TEST(Debug1HelperTest, GuidTextIsExactlyTheRegistryForm) {
  const EFI_GUID Global = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  for (const char16_t *Text : {u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C", u"8be4df61-93ca-11d2-aa0d-00e098032b8c"}) {
    EFI_GUID Guid = {};
    ASSERT_EQ(ShellDebug1ConvertStringToGuid(Text, &Guid), EFI_SUCCESS);
    EXPECT_EQ(memcmp(&Guid, &Global, sizeof(Guid)), 0);
  }
  const char16_t *Refused[] = {
      u"",
      u"8BE4DF61-93CA-11D2-AA0D-00E098032B8",    // 35 characters
      u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C0",  // 37
      u"8BE4DF6G-93CA-11D2-AA0D-00E098032B8C",   // not hexadecimal
      u"8BE4DF61-93CA-11D2-AA0D-00E098032BXC",   // in the last field
      u"8BE4DF6193-CA-11D2-AA0D-00E098032B8C",   // dash misplaced
      u"8BE4DF61-93CA-11D2-AA0D+00E098032B8C",   // other separator
      u" BE4DF61-93CA-11D2-AA0D-00E098032B8C",   // blank
      u"0x8E4DF61-93CA-11D2-AA0D-00E098032B8C",  // prefix
  };
  for (const char16_t *Text : Refused) {
    // Starts from Global and not from zeros, so a parser that cleared its output before refusing
    // the text would fail the comparison below.
    EFI_GUID Guid = Global;
    EXPECT_EQ(ShellDebug1ConvertStringToGuid(Text, &Guid), EFI_INVALID_PARAMETER);
    EXPECT_EQ(memcmp(&Guid, &Global, sizeof(Guid)), 0);
  }
  // Left without a value on purpose: for a null text the test looks at the returned status alone.
  EFI_GUID Guid;
  EXPECT_EQ(ShellDebug1ConvertStringToGuid(nullptr, &Guid), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace Debug1Test
