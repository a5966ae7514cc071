// The centred popup box on the machine's headless screen, and the display
// width it measures lines with.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include <HostPkg/Console.h>
#include <HostPkg/ConsoleScreen.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

constexpr UINTN kBoxAttribute = 0x1F;  // white on blue

std::string Repeat(const std::string &Text, UINTN Count) {
  std::string Result;
  for (UINTN Index = 0; Index < Count; Index++) {
    Result += Text;
  }
  return Result;
}

const Host::ConsoleScreen &Screen(FirmwareTestMachine &Machine) {
  return Machine.Machine().Console().Screen();
}

}  // namespace

TEST(GetStringDisplayWidth, CountsColumnsTwiceAndStopsWhereTheLimitIsPassed) {
  FirmwareTestMachine Machine;
  struct Case {
    const CHAR16 *String;
    BOOLEAN LimitLen;
    UINTN MaxWidth;
    UINTN Width;
    UINTN Offset;  // only when the limit is passed
  };
  const Case Cases[] = {
      {nullptr, FALSE, 0, 0, 0},
      {u"", FALSE, 0, 0, 0},
      {u"abc", FALSE, 0, 6, 0},
      {u"\xFFF1"
       u"ab",
       FALSE, 0, 8, 0},  // wide characters take two columns
      {u"\xFFF1"
       u"a\xFFF0"
       u"b",
       FALSE, 0, 6, 0},            // and narrow ones one again
      {u"abcdef", TRUE, 3, 8, 3},  // 'd' passes 3 columns
      {u"abc", TRUE, 3, 6, 99},    // never passed: Offset untouched
      {u"\xFFF1"
       u"abc",
       TRUE, 3, 4 * 2, 2},  // the marker counts as a character: 'b' at 2 takes it to 4
  };
  for (const Case &Measure : Cases) {
    UINTN Offset = 99;
    EXPECT_EQ(GetStringDisplayWidth(Measure.String, Measure.LimitLen, Measure.MaxWidth, &Offset), Measure.Width);
    EXPECT_EQ(Offset, Measure.LimitLen && Measure.Offset != 99 ? Measure.Offset : 99u);
  }
}

TEST(DrawPopUp, ABoxOfCentredLinesInTheMiddleOfTheScreenLeavesTheCursorAsItWas) {
  FirmwareTestMachine Machine;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  ConOut->SetAttribute(ConOut, 0x07);
  ConOut->SetCursorPosition(ConOut, 3, 2);
  DrawPopUpAndWaitForKey(kBoxAttribute, nullptr, u"Configuration changed", u"Reset", nullptr);

  const Host::ConsoleScreen &Shown = Screen(Machine);
  UINTN Columns = Shown.Columns(), Rows = Shown.Rows();
  const UINTN Width = 21;  // the wider line
  UINTN Top = (Rows - (2 + 3)) / 2;
  UINTN Left = (Columns - (Width + 2)) / 2;
  std::string Pad(Left, ' ');
  EXPECT_EQ(Shown.RowText(Top), Pad + "\u250C" + Repeat("\u2500", Width) + "\u2510");
  EXPECT_EQ(Shown.RowText(Top + 1), Pad + "\u2502Configuration changed\u2502");
  // "Reset" centred: (21 - 5) / 2 = 8 blanks before it.
  EXPECT_EQ(Shown.RowText(Top + 2), Pad + "\u2502" + std::string(8, ' ') + "Reset" + std::string(8, ' ') + "\u2502");
  EXPECT_EQ(Shown.RowText(Top + 3), Pad + "\u2514" + Repeat("\u2500", Width) + "\u2518");
  EXPECT_EQ(Shown.Cell(Left, Top).Attribute, kBoxAttribute);
  EXPECT_EQ(Shown.Cell(Left + Width + 1, Top + 3).Attribute, kBoxAttribute);
  EXPECT_EQ(Shown.CursorColumn(), 3u);
  EXPECT_EQ(Shown.CursorRow(), 2u);
  EXPECT_EQ(Shown.Attribute(), 0x07);
}

TEST(DrawPopUp, ALineWiderThanTheScreenIsCutAndTheBoxSpansTheScreen) {
  FirmwareTestMachine Machine;
  const Host::ConsoleScreen &Shown = Screen(Machine);
  UINTN Columns = Shown.Columns(), Rows = Shown.Rows();
  std::u16string Long;
  for (UINTN Index = 0; Index < Columns + 10; Index++) {
    Long += static_cast<CHAR16>(u'a' + Index % 26);
  }
  DrawPopUpAndWaitForKey(kBoxAttribute, nullptr, Long.c_str(), nullptr);
  UINTN Width = Columns - 2;
  UINTN Top = (Rows - 4) / 2;
  EXPECT_EQ(Shown.RowText(Top), "\u250C" + Repeat("\u2500", Width) + "\u2510");
  // The character at index Width passes the box: Width - 3 of them, then "...".
  std::string Kept(Long.begin(), Long.begin() + (Width - 3));
  EXPECT_EQ(Shown.RowText(Top + 1), "\u2502" + Kept + "...\u2502");
  EXPECT_EQ(Shown.RowText(Top + 2), "\u2514" + Repeat("\u2500", Width) + "\u2518");
}

TEST(DrawPopUp, OnlyAsManyLinesAsTheScreenHoldsAreShown) {
  FirmwareTestMachine Machine;
  const Host::ConsoleScreen &Shown = Screen(Machine);
  UINTN Rows = Shown.Rows();
  // Thirty lines, more than the screen has rows for.
  ASSERT_LT(Rows - 3, 30u);
  std::vector<std::u16string> Texts;
  for (size_t Index = 0; Index < 30; Index++) {
    Texts.push_back(u"line " + std::u16string(1, static_cast<CHAR16>(u'A' + Index % 26)));
  }
  const CHAR16 *L[30];
  for (size_t Index = 0; Index < 30; Index++) {
    L[Index] = Texts[Index].c_str();
  }
  DrawPopUpAndWaitForKey(kBoxAttribute, nullptr, L[0], L[1], L[2], L[3], L[4], L[5], L[6], L[7], L[8], L[9], L[10],
                         L[11], L[12], L[13], L[14], L[15], L[16], L[17], L[18], L[19], L[20], L[21], L[22], L[23],
                         L[24], L[25], L[26], L[27], L[28], L[29], nullptr);
  // Rows - 3 lines between the borders, from row 0 (the box leaves one row).
  EXPECT_NE(Shown.RowText(0).find("\u250C"), std::string::npos);
  EXPECT_NE(Shown.RowText(Rows - 3).find("line"), std::string::npos);
  EXPECT_NE(Shown.RowText(Rows - 2).find("\u2514"), std::string::npos);
  EXPECT_EQ(Shown.RowText(Rows - 1), "");
}

TEST(DrawPopUp, WithAKeyItWaitsForTheNextKeystroke) {
  FirmwareTestMachine Machine;
  Machine.Machine().Console().PushKey({SCAN_NULL, u'y', 0});
  EFI_INPUT_KEY Key{};
  DrawPopUpAndWaitForKey(kBoxAttribute, &Key, u"Continue?", nullptr);
  EXPECT_EQ(Key.UnicodeChar, u'y');
  EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 0u);
  // No key will come: the headless machine ends the wait instead of hanging.
  EXPECT_THROW(DrawPopUpAndWaitForKey(kBoxAttribute, &Key, u"Again?", nullptr), Host::MachineTerminated);
}
