// Numbers as the user types them.
#include <gtest/gtest.h>

#include <HostPkg/TestMachine.h>

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/ShellLib.h>
}

namespace {

struct ConvertCase {
  const CHAR16 *Text;
  BOOLEAN ForceHex;
  BOOLEAN StopAtSpace;
  EFI_STATUS Status;
  UINT64 Value;
};

TEST(ShellNumbers, StrToUint64) {
  Host::TestMachine Machine;
  const ConvertCase Cases[] = {
      {u"0x1F", FALSE, FALSE, EFI_SUCCESS, 31},
      {u"0X1f", FALSE, FALSE, EFI_SUCCESS, 31},
      {u"1F", FALSE, FALSE, EFI_SUCCESS, 31},  // not decimal: read again as hexadecimal
      {u"1F", TRUE, FALSE, EFI_SUCCESS, 31},
      {u"12", TRUE, FALSE, EFI_SUCCESS, 18},
      {u"12", FALSE, FALSE, EFI_SUCCESS, 12},
      {u"007", FALSE, FALSE, EFI_SUCCESS, 7},
      {u"18446744073709551615", FALSE, FALSE, EFI_SUCCESS, ~UINT64(0)},
      {u"18446744073709551616", FALSE, FALSE, EFI_DEVICE_ERROR, 0},
      {u"0xFFFFFFFFFFFFFFFF", FALSE, FALSE, EFI_SUCCESS, ~UINT64(0)},
      {u"0x10000000000000000", FALSE, FALSE, EFI_DEVICE_ERROR, 0},
      {u" 5", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u" 5", FALSE, TRUE, EFI_SUCCESS, 5},
      {u"5 7", FALSE, TRUE, EFI_SUCCESS, 5},
      {u"5 7", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u"0 ", TRUE, TRUE, EFI_INVALID_PARAMETER, 0},
      {u"x5", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u"5g", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u"", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      // Unsigned: a sign is refused, not read as zero.
      {u"-5", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u"-0x5", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
      {u"-", FALSE, FALSE, EFI_INVALID_PARAMETER, 0},
  };
  for (const ConvertCase &C : Cases) {
    std::string Name(C.Text, C.Text + std::u16string(C.Text).size());
    UINT64 Value = 12345;
    EXPECT_EQ(ShellStrToUint64(C.Text, &Value, C.ForceHex, C.StopAtSpace), C.Status) << Name;
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(Value, C.Value) << Name;
    }
    EXPECT_EQ(ShellStrToUint64(C.Text, nullptr, C.ForceHex, C.StopAtSpace),
              C.Status == EFI_SUCCESS ? EFI_NOT_FOUND : C.Status)
        << Name;
    EXPECT_EQ(ShellIsNumber(C.Text, C.ForceHex, C.StopAtSpace), C.Status == EFI_SUCCESS) << Name;
  }
}

TEST(ShellNumbers, IsHexOrDecimal) {
  struct Case {
    const CHAR16 *Text;
    BOOLEAN ForceHex, StopAtSpace, TimeNumbers, Expected;
  };
  const Case Cases[] = {
      {u"", FALSE, FALSE, FALSE, TRUE},     {u"-", FALSE, FALSE, FALSE, TRUE},    {u"0x", FALSE, FALSE, FALSE, TRUE},
      {u"x5", FALSE, FALSE, FALSE, FALSE},  {u"-x5", FALSE, FALSE, FALSE, FALSE}, {u"-0x5", FALSE, FALSE, FALSE, TRUE},
      {u"1F", FALSE, FALSE, FALSE, FALSE},  {u"1F", TRUE, FALSE, FALSE, TRUE},    {u"5:00", FALSE, FALSE, FALSE, FALSE},
      {u"5:00", FALSE, FALSE, TRUE, TRUE},  {u"5 x", FALSE, TRUE, FALSE, TRUE},   {u"5 x", FALSE, FALSE, FALSE, FALSE},
      {u"--5", FALSE, FALSE, FALSE, FALSE},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ShellIsHexOrDecimal(C.Text, C.ForceHex, C.StopAtSpace, C.TimeNumbers), C.Expected)
        << std::string(C.Text, C.Text + std::u16string(C.Text).size());
  }
  EXPECT_FALSE(ShellIsHexOrDecimal(nullptr, FALSE, FALSE, FALSE));
  EXPECT_FALSE(ShellIsNumber(u"x5", FALSE, FALSE));
  EXPECT_TRUE(ShellIsNumber(u"0x", FALSE, FALSE));
}

TEST(ShellNumbers, ParseUintnAnswersAllOnesForNonNumbers) {
  const std::pair<const CHAR16 *, UINTN> Plain[] = {{u"10", 10},      {u"0x10", 16},      {u"1F", 31},
                                                    {u"", MAX_UINTN}, {u"zz", MAX_UINTN}, {u"-1", MAX_UINTN}};
  for (auto &[Text, Value] : Plain) {
    EXPECT_EQ(ShellParseUintn(Text), Value);
  }
  const std::pair<const CHAR16 *, UINTN> Hex[] = {{u"10", 16}, {u"0 ", MAX_UINTN}, {u"ff x", 255}, {u"g", MAX_UINTN}};
  for (auto &[Text, Value] : Hex) {
    EXPECT_EQ(ShellParseHexUintn(Text), Value);
  }
}

TEST(ShellNumbers, Characters) {
  EXPECT_TRUE(ShellIsHexDigit(u'f'));
  EXPECT_TRUE(ShellIsHexDigit(u'A'));
  EXPECT_FALSE(ShellIsHexDigit(u'g'));
  EXPECT_TRUE(ShellIsDecimalDigit(u'9'));
  EXPECT_FALSE(ShellIsDecimalDigit(u'a'));
  EXPECT_EQ(ShellCharToUpper(u'q'), u'Q');
  EXPECT_EQ(ShellCharToUpper(u'%'), u'%');
  EXPECT_EQ(ShellHexDigitValue(u'7'), 7u);
  EXPECT_EQ(ShellHexDigitValue(u'a'), 10u);
  EXPECT_EQ(ShellHexDigitValue(u'F'), 15u);
}

}  // namespace
