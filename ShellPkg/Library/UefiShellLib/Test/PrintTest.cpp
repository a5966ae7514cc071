// Printing with colour escapes, the replace-all copy and growing strings.
#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

#include <Library/UefiBootServicesTableLib.h>

extern "C++" {
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/SimpleTextOut.h>
}

#include "UefiShellLibPrintTestStrDefs.h"

namespace {

// Runs the shell library's print, replace-all, growing-string and command-help functions on a
// shell double. A print is checked in two places: the text the shell received, in Shell->Output(),
// and the character cells with their attributes on the screen. SetUp gives both a known start,
// light grey on blue with a cleared screen and no recorded output, so tests can name absolute
// cells and compare whole output strings. Row turns the cells of one screen row back into text.
// Prints with column and row -1 continue at the cursor, so their order within a test decides where
// the characters land.
class Print : public ShellTest::ShellDoubleTest {
 protected:
  void SetUp() override {
    ShellDoubleTest::SetUp();
    gST->ConOut->SetAttribute(gST->ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE));
    gST->ConOut->ClearScreen(gST->ConOut);
    Shell->ClearOutput();
  }
  // 0x17: light grey (7) in the low four bits, blue (1) from bit 4 up. It has to match the
  // attribute SetUp selects, because the expected colours are derived from it.
  UINT8 Start = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE);
  std::u16string Row(UINTN RowIndex, UINTN Length) {
    std::u16string Text;
    for (UINTN Column = 0; Column < Length; Column++) {
      Text += Screen().Cell(Column, RowIndex).Char;
    }
    return Text;
  }
};

TEST_F(Print, EscapesColourTheScreenNotTheOutput) {
  // %H switches to white and %N back to the starting colour. Neither takes a cell or reaches the
  // output, so "ls" fills columns 0 and 1 and ": x" fills columns 2 to 4.
  ASSERT_EQ(ShellPrintFormat(-1, -1, u"%Hls%N: %s\r\n", u"x"), EFI_SUCCESS);
  EXPECT_EQ(Shell->Output(), u"ls: x\r\n");
  EXPECT_EQ(Row(0, 5), u"ls: x");
  // (0x17 & 0x70) | 0x0F = 0x1F: the background stays blue while the foreground turns white.
  UINT8 White = (Start & 0x70) | 0x0F;
  EXPECT_EQ(Screen().Cell(0, 0).Attribute, White);
  EXPECT_EQ(Screen().Cell(1, 0).Attribute, White);
  for (UINTN Column = 2; Column < 5; Column++) {
    EXPECT_EQ(Screen().Cell(Column, 0).Attribute, Start) << Column;
  }
  EXPECT_EQ(gST->ConOut->Mode->Attribute, Start);
}

TEST_F(Print, EachEscapeKeepsTheBackground) {
  // In the last entry %N follows %H before a character is printed, so its "a" has the starting
  // foreground 7.
  const std::pair<const CHAR16 *, UINT8> Escapes[] = {
      {u"%Ea", 0x0E}, {u"%Ha", 0x0F}, {u"%Ba", 0x01}, {u"%Va", 0x02}, {u"%H%Na", Start & 0x0F}};
  // Each print continues one cell after the previous one: the five entries fill columns 0 to 4 and
  // the "%s" print after the loop fills column 5, which makes six letters of output.
  UINTN Column = 0;
  for (auto &[Format, Foreground] : Escapes) {
    ASSERT_EQ(ShellPrintFormat(-1, -1, Format), EFI_SUCCESS);
    EXPECT_EQ(Screen().Cell(Column, 0).Attribute, (Start & 0x70) | Foreground) << Column;
    Column++;
  }
  // An escape that an argument brings along colours too.
  ASSERT_EQ(ShellPrintFormat(-1, -1, u"%s", u"%Va"), EFI_SUCCESS);
  EXPECT_EQ(Screen().Cell(Column, 0).Attribute, (Start & 0x70) | 0x02);
  EXPECT_EQ(Shell->Output(), u"aaaaaa");
  // The last print has no closing %N, so the print itself has to put the attribute back.
  EXPECT_EQ(gST->ConOut->Mode->Attribute, Start);
}

TEST_F(Print, PercentSignsThatAreNoEscape) {
  const std::pair<const CHAR16 *, std::u16string> Cases[] = {
      {u"50%x", u"50%x"},   // any other character after "%" stays text
      {u"100^%", u"100%"},  // "^%" is one "%", in a file as on the screen
      {u"^%N", u"%N"},      // the literal wins over the escape after it
      {u"%", u"%"},         // at the very start and end
      {u"a%%b", u"a%%b"},
  };
  for (auto &[Argument, Expected] : Cases) {
    Shell->ClearOutput();
    // Clearing the screen also returns the cursor to column 0, where Row starts reading.
    gST->ConOut->ClearScreen(gST->ConOut);
    ASSERT_EQ(ShellPrintFormat(-1, -1, u"%s", Argument), EFI_SUCCESS);
    EXPECT_EQ(Shell->Output(), Expected) << std::string(Argument, Argument + std::u16string(Argument).size());
    EXPECT_EQ(Row(0, Expected.size()), Expected);
    // A dropped "^" must not use up a column: "100^%" has five characters but ends at column 4.
    EXPECT_EQ(Screen().CursorColumn(), Expected.size());
  }
}

TEST_F(Print, EmptyFormatPrintsNothingAndNullIsRefused) {
  EXPECT_EQ(ShellPrintFormat(-1, -1, u""), EFI_SUCCESS);
  EXPECT_EQ(Shell->Output(), u"");
  EXPECT_EQ(ShellPrintFormat(-1, -1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(Print, ColumnAndRowPlaceTheCursorFirst) {
  ASSERT_EQ(ShellPrintFormat(3, 2, u"%d", 7), EFI_SUCCESS);
  EXPECT_EQ(Screen().Cell(3, 2).Char, u'7');
  // -1 keeps the current column: the "7" at column 3 left the cursor at column 4, so "z" lands
  // there.
  EXPECT_EQ(ShellPrintFormat(-1, 2, u"z"), EFI_SUCCESS);
  EXPECT_EQ(Screen().Cell(4, 2).Char, u'z');
}

TEST_F(Print, HiiStringsByLanguage) {
  EFI_GUID ListGuid = {0x2b7e11c4, 0x3d0a, 0x4c58, {0x9e, 0x21, 0x6a, 0x4f, 0x0c, 0x93, 0x1d, 0x77}};
  // The handle tells ShellPrintHiiString which string list to search. A null language gives the
  // English text here, "fr-FR" the French one.
  EFI_HII_HANDLE Strings = HiiAddPackages(&ListGuid, Machine.ImageHandle(), UefiShellLibPrintTestStrings, NULL);
  ASSERT_NE(Strings, nullptr);
  ASSERT_EQ(ShellPrintHiiString(-1, -1, nullptr, STR_GEN_PROBLEM, Strings, u"cmd", u"-x"), EFI_SUCCESS);
  ASSERT_EQ(ShellPrintHiiString(-1, -1, "fr-FR", STR_GEN_PROBLEM, Strings, u"cmd", u"-x"), EFI_SUCCESS);
  ASSERT_EQ(ShellPrintHiiString(-1, -1, nullptr, STR_GEN_PERCENT, Strings, 40), EFI_SUCCESS);
  EXPECT_EQ(Shell->Output(), u"cmd: Unknown flag - '-x'\r\ncmd: Option inconnue - '-x'\r\n40% done\r\n");
  EXPECT_EQ(ShellPrintHiiString(-1, -1, nullptr, 9, Strings), EFI_DEVICE_ERROR);
  HiiRemovePackages(Strings);
}

TEST_F(Print, FailedWriteEndsThePrintWithItsStatus) {
  // Standard output closed under the command: the shell refuses the write.
  SHELL_FILE_HANDLE Saved = gShellParameters->StdOut;
  gShellParameters->StdOut = nullptr;
  EFI_STATUS Status = ShellPrintFormat(-1, -1, u"%Habc");
  // Put back straight after the call, so that the checks and the teardown run with the usual
  // output handle.
  gShellParameters->StdOut = Saved;
  EXPECT_TRUE(EFI_ERROR(Status));
  // The format turns on %H and has no %N, so the failing path has to restore the colour too.
  EXPECT_EQ(gST->ConOut->Mode->Attribute, Start);
}

struct ReplaceCase {
  const CHAR16 *Source;
  const CHAR16 *Find;
  const CHAR16 *Replace;
  BOOLEAN SkipEscaped;
  BOOLEAN Quote;
  // Room in the destination in bytes, terminator included: 64 means 32 characters.
  UINTN Size;
  EFI_STATUS Status;
  std::u16string Result;
};

TEST_F(Print, ReplaceAllInCopy) {
  // A replacement goes in whole or not at all. "alonga" and its terminator need 7 characters, 14
  // bytes. With 12 bytes the last "a" is lost; with 10 bytes "along" would leave no room for the
  // terminator, so just "a" remains. SkipEscaped keeps an escaped match as it stands, caret
  // included; without it "^%x%" becomes "^1".
  const ReplaceCase Cases[] = {
      {u"a %x% b", u"%x%", u"1 2", TRUE, TRUE, 64, EFI_SUCCESS, u"a \"1 2\" b"},
      {u"a %x% b", u"%x%", u"1 2", TRUE, FALSE, 64, EFI_SUCCESS, u"a 1 2 b"},
      {u"^%x%", u"%x%", u"1", TRUE, FALSE, 64, EFI_SUCCESS, u"^%x%"},
      {u"^%x%", u"%x%", u"1", FALSE, FALSE, 64, EFI_SUCCESS, u"^1"},
      {u"%x%a", u"%x%", u"1", TRUE, FALSE, 64, EFI_SUCCESS, u"1a"},
      {u"xxx", u"x", u"yy", FALSE, FALSE, 64, EFI_SUCCESS, u"yyyyyy"},
      // The buffer holds what fitted.
      {u"abcdef", u"z", u"", FALSE, FALSE, 8, EFI_BUFFER_TOO_SMALL, u"abc"},
      {u"axa", u"x", u"long", FALSE, FALSE, 10, EFI_BUFFER_TOO_SMALL, u"a"},
      {u"axa", u"x", u"long", FALSE, FALSE, 12, EFI_BUFFER_TOO_SMALL, u"along"},
      {u"axa", u"x", u"long", FALSE, FALSE, 14, EFI_SUCCESS, u"alonga"},
      {u"", u"x", u"y", FALSE, FALSE, 64, EFI_INVALID_PARAMETER, u""},
      {u"abc", u"", u"y", FALSE, FALSE, 64, EFI_INVALID_PARAMETER, u""},
  };
  for (const ReplaceCase &C : Cases) {
    // 32 characters match the largest Size, 64 bytes. The "#" filling makes a missing terminator
    // show up as extra text.
    std::u16string Buffer(32, u'#');
    EFI_STATUS Status =
        ShellReplaceAllInCopy(C.Source, Buffer.data(), C.Size, C.Find, C.Replace, C.SkipEscaped, C.Quote);
    EXPECT_EQ(Status, C.Status) << std::string(C.Source, C.Source + std::u16string(C.Source).size());
    // A truncated copy still has a defined text to compare; after refused arguments the buffer is
    // not looked at.
    if (Status != EFI_INVALID_PARAMETER) {
      EXPECT_EQ(std::u16string(Buffer.c_str()), C.Result);
    }
  }
  CHAR16 Buffer[8];
  EXPECT_EQ(ShellReplaceAllInCopy(nullptr, Buffer, sizeof(Buffer), u"a", u"b", FALSE, FALSE), EFI_INVALID_PARAMETER);
}

TEST_F(Print, AppendGrowGrowsInStepsOfFourTimesCount) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  ASSERT_NE(ShellStrAppendGrow(&Text, &Size, u"abc", 0), nullptr);
  // Count 0 takes the whole text. "abc" and its terminator need 8 bytes, and the size grows from 0
  // in steps of 4 * 3, so one step gives 12.
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(std::u16string(Text), u"abc");
  // "abc" and two more characters fit exactly: no growth.
  ASSERT_NE(ShellStrAppendGrow(&Text, &Size, u"defgh", 2), nullptr);
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(std::u16string(Text), u"abcde");
  ASSERT_NE(ShellStrAppendGrow(&Text, &Size, u"z", 1), nullptr);
  // 12 bytes are in use and "z" needs 2 more, so one step of 4 * 1 gives 16.
  EXPECT_EQ(Size, 16u);
  EXPECT_EQ(std::u16string(Text), u"abcdez");
  // 14 bytes used and 20 more needed: steps of 40 bytes from 16.
  ASSERT_NE(ShellStrAppendGrow(&Text, &Size, u"0123456789", 0), nullptr);
  EXPECT_EQ(Size, 56u);
  EXPECT_EQ(std::u16string(Text), u"abcdez0123456789");
  EXPECT_EQ(ShellStrAppendGrow(&Text, &Size, nullptr, 0), Text);
  FreePool(Text);

  // An empty text still makes a terminated buffer.
  Text = nullptr;
  Size = 0;
  ASSERT_NE(ShellStrAppendGrow(&Text, &Size, u"", 0), nullptr);
  // Four times a length of zero would be no step at all; the size is just the terminator's two
  // bytes.
  EXPECT_EQ(Size, 2u);
  EXPECT_EQ(Text[0], 0);
  FreePool(Text);

  // Without a size: a fresh buffer of Count characters.
  Text = nullptr;
  ASSERT_NE(ShellStrAppendGrow(&Text, nullptr, u"hello", 4), nullptr);
  EXPECT_EQ(std::u16string(Text), u"hell");
  FreePool(Text);
}

// The help text a shell gives for "ls"; nothing for other commands.
EFI_STATUS EFIAPI HelpOfLs(IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections, OUT CHAR16 **HelpText) {
  if (std::u16string(Command) != u"ls") {
    return EFI_NOT_FOUND;
  }
  // The trailing space and the blank line are there to be trimmed by the library. Text is an
  // array, not a pointer, so that sizeof counts its bytes with the terminator.
  const CHAR16 Text[] = u"Lists a directory. \r\n\r\n";
  *HelpText = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(Text), Text));
  return EFI_SUCCESS;
}

TEST_F(Print, CommandHelpBriefAndFull) {
  Shell->Shell()->GetHelpText = HelpOfLs;
  ASSERT_EQ(ShellPrintCommandHelp(u"ls", nullptr, TRUE), EFI_SUCCESS);
  ASSERT_EQ(ShellPrintCommandHelp(u"ls", nullptr, FALSE), EFI_SUCCESS);
  // The brief form pads the name to a column and adds "- "; the full form prints the text alone.
  // Both end in a single line break.
  EXPECT_EQ(Shell->Output(), u"ls            - Lists a directory.\r\nLists a directory.\r\n");
  // The callback's own status comes through unchanged.
  EXPECT_EQ(ShellPrintCommandHelp(u"cp", nullptr, TRUE), EFI_NOT_FOUND);
}

}  // namespace
