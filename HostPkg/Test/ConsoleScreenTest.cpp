// Text output through the console's protocol members and its screen model:
// the model the line editor of the shell is tested against.
#include <HostPkg/ConsoleOutput.h>

#include <gtest/gtest.h>

#include <string>

namespace Host {
namespace {

// Prints and moves the cursor through the function members of the output protocol, then looks at
// the result from two sides: the Mode structure a firmware program sees, and the cells, rows and
// cursor of the screen model. Both must tell the same story after a call, whether it was accepted
// or refused. The fixture needs no machine, as it owns a console of its own. The tests without the
// fixture build consoles for other terminal sizes and for the transcript, which depends on the
// order of the output calls.
class ConsoleScreenTest : public testing::Test {
 protected:
  ConsoleOutput Console{true, ConsoleOutput::HeadlessModes(), -1, nullptr};
  // Out and Screen are taken from Console, so they must stay declared after it.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Console.ConOut();
  // A reference to the live model, so it also shows the new size after a mode change.
  const ConsoleScreen &Screen = Console.Screen();

  EFI_STATUS Print(std::u16string Text) { return Out->OutputString(Out, Text.data()); }
  std::string Row(UINTN Index) { return Screen.RowText(Index); }
  // Checks both records of the cursor at once. The casts are there because Mode holds signed
  // numbers and the model unsigned ones.
  void ExpectCursor(INT32 Column, INT32 Row) {
    EXPECT_EQ(Out->Mode->CursorColumn, Column);
    EXPECT_EQ(Out->Mode->CursorRow, Row);
    EXPECT_EQ(Screen.CursorColumn(), static_cast<UINTN>(Column));
    EXPECT_EQ(Screen.CursorRow(), static_cast<UINTN>(Row));
  }
};

TEST_F(ConsoleScreenTest, StartsInMode0WithTheDefaultAttribute) {
  // A count, not the highest number: the modes are 0 and 1.
  EXPECT_EQ(Out->Mode->MaxMode, 2);
  EXPECT_EQ(Out->Mode->Mode, 0);
  EXPECT_EQ(Out->Mode->Attribute, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_EQ(Out->Mode->CursorVisible, TRUE);
  ExpectCursor(0, 0);
  EXPECT_EQ(Screen.Columns(), 80u);
  EXPECT_EQ(Screen.Rows(), 25u);
  // A blank screen gives no text at all, not even a line feed.
  EXPECT_EQ(Screen.Text(), "");
}

TEST_F(ConsoleScreenTest, WritingTheLastColumnWrapsAtOnce) {
  EXPECT_EQ(Print(std::u16string(80, u'a')), EFI_SUCCESS);
  EXPECT_EQ(Row(0), std::string(80, 'a'));
  // The 80th character has already moved the cursor to the next row; it does not rest at the edge
  // until another character comes.
  ExpectCursor(0, 1);
  EXPECT_EQ(Print(u"bc"), EFI_SUCCESS);
  EXPECT_EQ(Row(1), "bc");
  ExpectCursor(2, 1);
}

TEST_F(ConsoleScreenTest, ScrollsAtTheBottom) {
  // Prints lines A to Y, one for each of the 25 rows. The line feed after Y comes on the last row
  // and scrolls once.
  for (int Line = 0; Line < 25; ++Line) {
    Print(u"line " + std::u16string(1, static_cast<char16_t>(u'A' + Line)) + u"\r\n");
  }
  // 25 lines and a final line feed: the first line is gone, the last row is blank.
  EXPECT_EQ(Row(0), "line B");
  EXPECT_EQ(Row(23), "line Y");
  EXPECT_EQ(Row(24), "");
  ExpectCursor(0, 24);

  // A wrap in the bottom-right cell scrolls too.
  ASSERT_EQ(Out->SetCursorPosition(Out, 78, 24), EFI_SUCCESS);
  // x goes to column 78 and y to 79, the last cell. The wrap then scrolls, so both end up on row
  // 23.
  Print(u"xy");
  EXPECT_EQ(Row(0), "line C");
  EXPECT_EQ(Row(23), std::string(78, ' ') + "xy");
  EXPECT_EQ(Row(24), "");
  ExpectCursor(0, 24);
}

TEST_F(ConsoleScreenTest, CarriageReturnLineFeedAndBackspaceMoveTheCursorOnly) {
  struct Case {
    std::u16string Text;
    std::string Row0, Row1;
    INT32 Column, Row;
  };
  // In "ab\ncd" the line feed goes from column 2 of row 0 to column 2 of row 1, so cd ends at
  // column 4. In "abc\b\bZ" the cursor steps back from 3 to 1, Z replaces b, and c stays.
  const Case kCases[] = {
      {u"abc\rX", "Xbc", "", 1, 0},   {u"ab\ncd", "ab", "  cd", 4, 1},  // LF keeps the column
      {u"abc\b\bZ", "aZc", "", 2, 0},                                   // backspace does not erase
      {u"\b\bq", "q", "", 1, 0},                                        // nothing left of column 0
      {u"ab\r\n", "ab", "", 0, 1},
  };
  for (const Case &Entry : kCases) {
    // Also takes the cursor back to 0,0, which the expected positions count from.
    Out->ClearScreen(Out);
    Print(Entry.Text);
    EXPECT_EQ(Row(0), Entry.Row0);
    EXPECT_EQ(Row(1), Entry.Row1);
    ExpectCursor(Entry.Column, Entry.Row);
  }
}

TEST_F(ConsoleScreenTest, AttributesColourEachCellAndTheBlanks) {
  const UINT8 Highlight = EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE);
  EXPECT_EQ(Out->SetAttribute(Out, Highlight), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Attribute, Highlight);
  Print(u"x");
  EXPECT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK)), EFI_SUCCESS);
  Print(u"y");
  // A cell keeps the attribute it was written with; the later change to light gray on black, 0x07,
  // affects only the y.
  EXPECT_EQ(Screen.Cell(0, 0), (ScreenCell{u'x', Highlight}));
  EXPECT_EQ(Screen.Cell(1, 0), (ScreenCell{u'y', 0x07}));

  // Undefined bits are refused and change nothing.
  EXPECT_EQ(Out->SetAttribute(Out, 0x80), EFI_UNSUPPORTED);
  // The foreground takes the low four bits and the background the three above them, so 0x80 lies
  // outside both.
  EXPECT_EQ(Out->Mode->Attribute, 0x07);

  // Clearing and scrolling blank in the current attribute.
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_WHITE, EFI_RED));
  Out->ClearScreen(Out);
  EXPECT_EQ(Screen.Cell(79, 24), (ScreenCell{u' ', EFI_TEXT_ATTR(EFI_WHITE, EFI_RED)}));
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_BLACK, EFI_CYAN));
  Out->SetCursorPosition(Out, 0, 24);
  // A line feed on the last row scrolls. The old red row moves up to 23 unchanged, and only the
  // new row 24 is filled with cyan.
  Print(u"\n");
  EXPECT_EQ(Screen.Cell(0, 23).Attribute, EFI_TEXT_ATTR(EFI_WHITE, EFI_RED));
  EXPECT_EQ(Screen.Cell(0, 24).Attribute, EFI_TEXT_ATTR(EFI_BLACK, EFI_CYAN));
}

TEST_F(ConsoleScreenTest, CursorPositionIsBoundedByTheMode) {
  struct Case {
    UINTN Column, Row;
    EFI_STATUS Expected;
  };
  // The last cell is 79,24, and one step further either way is refused. The largest UINTN must be
  // refused as well; narrowed to INT32 before the check it would look like -1.
  const Case kCases[] = {{79, 24, EFI_SUCCESS},
                         {80, 0, EFI_UNSUPPORTED},
                         {0, 25, EFI_UNSUPPORTED},
                         {5, 7, EFI_SUCCESS},
                         {~UINTN(0), 0, EFI_UNSUPPORTED}};
  for (const Case &Entry : kCases) {
    // Remembered before the call, because a refused move must leave the cursor where it was.
    const INT32 Column = Out->Mode->CursorColumn, Row = Out->Mode->CursorRow;
    EXPECT_EQ(Out->SetCursorPosition(Out, Entry.Column, Entry.Row), Entry.Expected);
    if (Entry.Expected == EFI_SUCCESS) {
      ExpectCursor(static_cast<INT32>(Entry.Column), static_cast<INT32>(Entry.Row));
    } else {
      ExpectCursor(Column, Row);
    }
  }
  ASSERT_EQ(Out->SetMode(Out, 1), EFI_SUCCESS);
  // Mode 1 has 50 rows, so 49 is now the last one, where mode 0 ended at 24.
  EXPECT_EQ(Out->SetCursorPosition(Out, 0, 49), EFI_SUCCESS);
  EXPECT_EQ(Out->SetCursorPosition(Out, 0, 50), EFI_UNSUPPORTED);

  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->CursorVisible, FALSE);
  EXPECT_FALSE(Screen.CursorVisible());
}

TEST_F(ConsoleScreenTest, ModesAreQueriedAndSetWithAClearScreen) {
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(Out->QueryMode(Out, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 25u);
  EXPECT_EQ(Out->QueryMode(Out, 1, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 50u);
  EXPECT_EQ(Out->QueryMode(Out, 2, &Columns, &Rows), EFI_UNSUPPORTED);

  Print(u"text");
  EXPECT_EQ(Out->SetMode(Out, 1), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 1);
  EXPECT_EQ(Screen.Rows(), 50u);
  EXPECT_EQ(Screen.Text(), "");
  ExpectCursor(0, 0);

  Print(u"kept");
  EXPECT_EQ(Out->SetMode(Out, 2), EFI_UNSUPPORTED);
  // A refused mode change keeps the old mode and, as the next check shows, does not clear the
  // screen either.
  EXPECT_EQ(Out->Mode->Mode, 1);
  EXPECT_EQ(Screen.Text(), "kept\n");

  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_RED, EFI_BLUE));
  // Brings back mode 0, the default attribute and a blank screen together.
  EXPECT_EQ(Out->Reset(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 0);
  EXPECT_EQ(Out->Mode->Attribute, 0x07);
  EXPECT_EQ(Screen.Text(), "");
}

TEST(ConsoleModesTest, TerminalSizeDecidesModes1And2) {
  struct Case {
    UINTN Columns, Rows;
    bool Mode1;
    UINTN Mode2Columns, Mode2Rows;  // 0: there is no mode 2
  };
  // Mode 1 needs 50 rows, so 132 x 43 lacks it. Mode 2 is the terminal's own size, left out when
  // it equals mode 0 or 1 or has fewer than 25 rows, as with 100 x 24. A size of 0 x 0 gives the
  // two fixed modes.
  const Case kCases[] = {
      {0, 0, true, 0, 0},  // not a terminal
      {80, 24, false, 0, 0},     {80, 25, false, 0, 0},    {80, 50, true, 0, 0},
      {132, 43, false, 132, 43}, {200, 60, true, 200, 60}, {100, 24, false, 0, 0},
  };
  for (const Case &Entry : kCases) {
    ConsoleOutput Console(true, ConsoleOutput::TerminalModes(Entry.Columns, Entry.Rows), -1, nullptr);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Console.ConOut();
    SCOPED_TRACE(testing::Message() << Entry.Columns << " x " << Entry.Rows);
    UINTN Columns = 0, Rows = 0;
    EXPECT_EQ(Out->QueryMode(Out, 0, &Columns, &Rows), EFI_SUCCESS);
    // Folds both numbers into one comparison: 80 * 1000 + 25 is 80025.
    EXPECT_EQ(Columns * 1000 + Rows, 80025u);
    EXPECT_EQ(Out->QueryMode(Out, 1, &Columns, &Rows), Entry.Mode1 ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(Out->SetMode(Out, 1), Entry.Mode1 ? EFI_SUCCESS : EFI_UNSUPPORTED);
    // Mode 1 keeps its number even where it is unsupported. An 80 x 24 terminal therefore still
    // reports 2, and a mode 2 makes it 3.
    EXPECT_EQ(Out->Mode->MaxMode, Entry.Mode2Columns != 0 ? 3 : 2);
    if (Entry.Mode2Columns != 0) {
      EXPECT_EQ(Out->QueryMode(Out, 2, &Columns, &Rows), EFI_SUCCESS);
      EXPECT_EQ(Columns, Entry.Mode2Columns);
      EXPECT_EQ(Rows, Entry.Mode2Rows);
    }
  }
}

TEST_F(ConsoleScreenTest, UnknownGlyphsAreSkippedWithAWarning) {
  const std::u16string Box = {BOXDRAW_DOWN_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_DOWN_LEFT, u'\xe9', ARROW_UP};
  EXPECT_EQ(Print(Box), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xc3\xa9\xe2\x86\x91");
  EXPECT_EQ(Out->TestString(Out, const_cast<CHAR16 *>(Box.c_str())), EFI_SUCCESS);

  Out->ClearScreen(Out);
  // The literal is split after each hex escape; otherwise the b and the c would be read as further
  // hex digits.
  std::u16string Mixed =
      u"a\x4e00"
      u"b\x0001"
      u"c\tz";
  // The CJK character, the control character and the tab are left out and take no column, so four
  // letters end at column 4. The rest of the string is still printed, hence a warning and not an
  // error.
  EXPECT_EQ(Print(Mixed), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Row(0), "abcz");
  ExpectCursor(4, 0);
  // Testing is stricter than printing: what only earns a warning above is refused here.
  EXPECT_EQ(Out->TestString(Out, Mixed.data()), EFI_UNSUPPORTED);
  std::u16string Controls = u"a\r\n\bb";
  // CR, LF and backspace have no glyph but are obeyed, so they pass the test.
  EXPECT_EQ(Out->TestString(Out, Controls.data()), EFI_SUCCESS);
}

TEST_F(ConsoleScreenTest, StandardErrorWritesTheSameScreen) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Err = Console.StdErr();
  ASSERT_NE(Err, Out);
  EXPECT_EQ(Err->Mode, Out->Mode);
  Print(u"out ");
  std::u16string Text = u"err";
  EXPECT_EQ(Err->OutputString(Err, Text.data()), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "out err");
  ExpectCursor(7, 0);
}

TEST_F(ConsoleScreenTest, ScreenTextDropsTrailingBlanksAndRows) {
  Print(u"  a  \r\n\r\nb\r\n   \r\n");
  // The empty row between a and b stays, while the row of spaces after b goes, as do the blanks
  // behind the a.
  EXPECT_EQ(Screen.Text(), "  a\n\nb\n");
}

TEST(ConsoleTranscriptTest, RecordsWhatWasShownWithoutTheCrOfCrLf) {
  ConsoleOutput Console(true, ConsoleOutput::HeadlessModes(), -1, nullptr);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Console.ConOut();
  // Cut into separate calls on purpose, so that a CR and its LF fall into different ones and the
  // transcript has to remember the CR between them.
  std::u16string Parts[] = {u"a\r\nb\rc\n", u"d\r",
                            u"\ne\x4e00"
                            u"f\b",
                            u"g\r"};
  for (std::u16string &Part : Parts) {
    Out->OutputString(Out, Part.data());
  }
  // The CR ending the third call is dropped by the LF starting the next; the
  // unknown glyph never showed; the final CR waits for the end of the run.
  EXPECT_EQ(Console.Transcript().Text(), "a\nb\rc\nd\nef\bg");
  // Nothing more can follow now, so the CR held back after the g is known to stand alone and is
  // written out.
  Console.Finish();
  EXPECT_EQ(Console.Transcript().Text(), "a\nb\rc\nd\nef\bg\r");
}

}  // namespace
}  // namespace Host
