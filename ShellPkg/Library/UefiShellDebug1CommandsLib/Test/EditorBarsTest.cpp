// The editors' screen bars on the machine's console: the rows they draw,
// their colours, the input bar's keys and the key tables' dispatch.
#include <string>
#include <vector>

#include "../EditorBars.h"
#include "Debug1CommandTest.h"

namespace Debug1Test {
namespace {

// Draws the editors' title, status and input bars on the emulated console and reads the cells back
// to check text and colour. It also sends keys through the function-key and control-key tables.
// The bars keep their state between calls, so the tests set a title, prompt, size or message first
// and then call the refresh that draws it. Keys for the input bar are queued before its refresh,
// which reads them until the line ends. The last cell of the screen stays unwritten, since output
// there would scroll the console.
constexpr UINTN kColumns = 80;
constexpr UINTN kRows = 25;

class EditorBarsTest : public Debug1CommandTest {
 protected:
  // Mode 0 is the 80 by 25 text mode, which kColumns and kRows rely on. The colour is set before
  // ClearScreen because clearing fills the cells with the current attribute.
  void SetUp() override {
    Debug1CommandTest::SetUp();
    gST->ConOut->SetMode(gST->ConOut, 0);
    gST->ConOut->SetAttribute(gST->ConOut, kAttribute);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
  // The bars' state would outlive the test, so it is dropped here, before the base class takes the
  // machine down. All four clean-ups run whichever bars the test used.
  void TearDown() override {
    TitleBarCleanup();
    StatusBarCleanup();
    InputBarCleanup();
    MenuBarCleanup();
    Debug1CommandTest::TearDown();
  }
  const Host::ConsoleScreen &Screen() { return Machine.Machine().Console().Screen(); }
  // The row's text with its trailing blanks.
  std::string Row(UINTN Index) {
    std::string Text;
    for (UINTN Column = 0; Column < Screen().Columns(); ++Column) {
      Host::AppendUtf8(Text, Screen().Cell(Column, Index).Char);
    }
    return Text;
  }
  // Marks every cell of a row, so that a test sees which cells were drawn.
  void FillRow(UINTN Index) {
    gST->ConOut->SetAttribute(gST->ConOut, kMarkAttribute);
    for (UINTN Column = 0; Column < kColumns; ++Column) {
      // Stops one cell short on the bottom row: a character in the last cell would scroll the
      // screen and move the marks up.
      if (Index == kRows - 1 && Column == kColumns - 1) {
        break;
      }
      gST->ConOut->SetCursorPosition(gST->ConOut, Column, Index);
      gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"x"));
    }
    gST->ConOut->SetAttribute(gST->ConOut, kAttribute);
  }
  void Type(const std::u16string &Text) {
    for (char16_t Char : Text) {
      Machine.Machine().Console().PushKey({SCAN_NULL, Char, 0});
    }
  }
  void Press(UINT16 ScanCode) { Machine.Machine().Console().PushKey({ScanCode, CHAR_NULL, 0}); }

  // Bright white on blue; the bars draw blue on light grey.
  static constexpr UINTN kAttribute = 0x1F;
  // This is kAttribute with its colours exchanged: blue, 1, becomes the foreground, and white,
  // 0xF, loses its bright bit and becomes background 7.
  static constexpr UINT8 kSwapped = 0x71;
  static constexpr UINTN kMarkAttribute = 0x0E;
};

TEST_F(EditorBarsTest, ClearLineBlanksTheRowButNotTheLastCellOfTheScreen) {
  FillRow(0);
  FillRow(kRows - 1);
  EditorClearLine(0, kColumns, kRows);
  // Passing 25 clears the row at index 24, the bottom one, while passing 0 in the call before
  // clears index 0.
  EditorClearLine(kRows, kColumns, kRows);
  EXPECT_EQ(Row(0), std::string(kColumns, ' '));
  EXPECT_EQ(Row(kRows - 1), std::string(kColumns, ' '));
  EXPECT_EQ(Screen().Cell(kColumns - 2, kRows - 1).Attribute, kAttribute);
  // The last cell was never written: it keeps the clear screen's blank,
  // and the screen did not scroll.
  EXPECT_EQ(Screen().Cell(kColumns - 1, kRows - 1).Attribute, kAttribute);
  EXPECT_EQ(Row(kRows - 2), std::string(kColumns, ' '));
}

TEST_F(EditorBarsTest, SwapsForegroundAndBackground) {
  // The foreground has four bits and the background three, so bright bits can be lost. 0xCE has
  // foreground 0xE and background 4 once the top bit is dropped; swapped, 0xE is cut to 6 and the
  // result is 0x64.
  const std::vector<std::pair<UINTN, UINTN>> Cases = {{0x1F, 0x71}, {0x07, 0x70}, {0x70, 0x07}, {0xCE, 0x64}};
  for (const auto &[Attribute, Swapped] : Cases) {
    EXPECT_EQ(EditorSwappedAttribute(Attribute), Swapped) << Attribute;
  }
}

TEST_F(EditorBarsTest, TitleBarShowsTheLastComponentInAFixedField) {
  struct Case {
    const char16_t *Name;
    EDITOR_FILE_TYPE Type;
    bool ReadOnly;
    bool Modified;
    std::string Row;
  };
  const std::string Blank11(11, ' ');
  // The name field is 23 columns wide. A name of 20 characters is shown whole with 3 blanks after
  // it; one of 21 is cut to its first 17 and "...". The disk buffer's offset and size appear in
  // hexadecimal, as 1A and 200.
  const std::vector<Case> Cases = {
      {u"fs0:\\dir\\startup.nsh", FileTypeAscii, false, false,
       "ED startup.nsh" + std::string(12, ' ') + "     ASCII     " + Blank11},
      {u"abcdefghijklmnopqrst", FileTypeUnicode, true, true,
       "ED abcdefghijklmnopqrst   " + std::string("     UNICODE   ReadOnly   Modified")},
      {u"\\abcdefghijklmnopqrstu", FileTypeAscii, false, true,
       "ED abcdefghijklmnopq...        ASCII     " + Blank11 + "Modified"},
      {u"disk", FileTypeDiskBuffer, false, false, "ED disk" + std::string(19, ' ') + "Offset 1A | Size 200"},
      {u"file.bin", FileTypeFileBuffer, false, true, "ED file.bin" + std::string(15, ' ') + "Modified"},
  };
  ASSERT_EQ(TitleBarSetTitle(u"ED"), EFI_SUCCESS);
  for (const Case &C : Cases) {
    TitleBarRefresh(reinterpret_cast<const CHAR16 *>(C.Name), C.Type, C.ReadOnly, C.Modified, kColumns, kRows, 0x1A,
                    0x200);
    std::string Expected = C.Row + std::string(kColumns - C.Row.size(), ' ');
    EXPECT_EQ(Row(0), Expected) << "name " << std::string(C.Name, C.Name + std::char_traits<char16_t>::length(C.Name));
    for (UINTN Column = 0; Column < kColumns; ++Column) {
      ASSERT_EQ(Screen().Cell(Column, 0).Attribute, kSwapped) << Column;
    }
    // The bar has to put the editor's colours back after drawing, or the text written next would
    // come out swapped.
    EXPECT_EQ(gST->ConOut->Mode->Attribute, static_cast<INT32>(kAttribute));
  }
  // Without a file name the title stands alone: even the Modified mark is left out, though TRUE is
  // passed for it.
  TitleBarRefresh(nullptr, FileTypeAscii, FALSE, TRUE, kColumns, kRows, 0, 0);
  EXPECT_EQ(Row(0), "ED" + std::string(kColumns - 2, ' '));
}

TEST_F(EditorBarsTest, StatusMessageLastsUntilTheNextKeysRefresh) {
  ASSERT_EQ(StatusBarInit(), EFI_SUCCESS);
  ASSERT_EQ(StatusBarSetStatusString(u"Saved"), EFI_SUCCESS);
  StatusBarRefresh(kRows, kColumns, 3, 7, TRUE);
  std::string Expected = " 3,7       Saved";
  // The right-hand part is 21 characters with its closing blank, so it starts at column 80 - 21 =
  // 59. That blank falls on the last cell, which already holds one.
  Expected += std::string(kColumns - 21 - Expected.size(), ' ') + "|INS|   Help: Ctrl-E ";
  EXPECT_EQ(Row(kRows - 1), Expected);
  EXPECT_EQ(Screen().Cell(0, kRows - 1).Attribute, kSwapped);
  EXPECT_EQ(Screen().Cell(kColumns - 1, kRows - 1).Attribute, kAttribute) << "the last cell is never written";

  // Nothing asked for a refresh: the bar draws nothing.
  FillRow(kRows - 1);
  StatusBarRefresh(kRows, kColumns, 3, 7, TRUE);
  // The 79 marks are still there; the blank at the end is the cell FillRow leaves out.
  EXPECT_EQ(Row(kRows - 1), std::string(kColumns - 1, 'x') + " ");

  // The next key's refresh brings no message: the old one is gone.
  StatusBarSetRefresh();
  // MAX_UINTN as the row means that there is no position to show, so the left side stays blank.
  // FALSE turns INS into OVR.
  StatusBarRefresh(kRows, kColumns, MAX_UINTN, 1, FALSE);
  Expected = std::string(kColumns - 21, ' ') + "|OVR|   Help: Ctrl-E ";
  EXPECT_EQ(Row(kRows - 1), Expected);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(StatusBarGetString())), u"");
  // Drawing uses up the request, so another refresh would draw nothing until one is asked for
  // again.
  EXPECT_FALSE(StatusBarGetRefresh());
}

TEST_F(EditorBarsTest, InputBarReadsALineWithinItsSize) {
  InputBarInit();
  ASSERT_EQ(InputBarSetPrompt(u"Name:"), EFI_SUCCESS);
  ASSERT_EQ(InputBarSetStringSize(6), EFI_SUCCESS);
  gST->ConOut->SetCursorPosition(gST->ConOut, 4, 5);
  // With room for six characters, 'g' is refused, the backspace removes 'f', the control character
  // is ignored and 'h' takes the free place: "abcdeh". The Up key that follows changes nothing,
  // and Enter ends the line.
  Type(u"abcdefg\b\x01h");
  Press(SCAN_UP);
  Type(u"\r");
  ASSERT_EQ(InputBarRefresh(kRows, kColumns), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(InputBarGetString())), u"abcdeh");
  EXPECT_EQ(Row(kRows - 1).substr(0, 13), "Name: abcdeh ");
  EXPECT_EQ(Screen().Cell(0, kRows - 1).Attribute, kSwapped);
  // The cursor is back where it was put before the question, so the editor can go on typing at its
  // old place.
  EXPECT_EQ(Screen().CursorColumn(), 4u);
  EXPECT_EQ(Screen().CursorRow(), 5u);
  EXPECT_EQ(gST->ConOut->Mode->Attribute, static_cast<INT32>(kAttribute));

  // Each question starts empty; Enter at once gives an empty line.
  ASSERT_EQ(InputBarSetStringSize(6), EFI_SUCCESS);
  // A line feed ends the input just as the carriage return did above.
  Type(u"\n");
  ASSERT_EQ(InputBarRefresh(kRows, kColumns), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(InputBarGetString())), u"");
}

TEST_F(EditorBarsTest, InputBarShowsTheTailOfALongLine) {
  InputBarInit();
  ASSERT_EQ(InputBarSetPrompt(u"Find:"), EFI_SUCCESS);
  ASSERT_EQ(InputBarSetStringSize(200), EFI_SUCCESS);
  std::u16string Long;
  for (int Index = 0; Index < 90; ++Index) {
    Long.push_back(static_cast<char16_t>(u'a' + Index % 26));
  }
  Type(Long);
  Press(SCAN_ESC);
  // Escape gives up the question: the caller gets EFI_NOT_READY and an empty string, while the
  // typed text stays on the row, where the last check reads it.
  EXPECT_EQ(InputBarRefresh(kRows, kColumns), EFI_NOT_READY);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(InputBarGetString())), u"");
  // Room is 80 - 6 - 1 = 73 columns: the last 73 characters typed.
  const std::string Tail(Long.end() - 73, Long.end());
  EXPECT_EQ(Row(kRows - 1).substr(0, 6 + 73), "Find: " + Tail);
}

TEST_F(EditorBarsTest, YesNoQuestionTakesOneKeyAndEchoesNothing) {
  InputBarInit();
  ASSERT_EQ(InputBarSetPrompt(u"Save file (Yes/No/Cancel)?"), EFI_SUCCESS);
  // Size 1 turns the question into a single-key one: the first character ends it, with no Enter
  // needed.
  ASSERT_EQ(InputBarSetStringSize(1), EFI_SUCCESS);
  gST->ConOut->SetCursorPosition(gST->ConOut, 10, 3);
  Type(u"yn");
  ASSERT_EQ(InputBarRefresh(kRows, kColumns), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(InputBarGetString())), u"y");
  // The prompt has 26 characters and two blanks follow, so the 'y' was not echoed. Row 3, where
  // the cursor stood, is checked for the same reason.
  EXPECT_EQ(Row(kRows - 1).substr(0, 28), "Save file (Yes/No/Cancel)?  ");
  EXPECT_EQ(Row(3), std::string(kColumns, ' '));
  EXPECT_EQ(Machine.Machine().Console().QueuedKeys(), 1u) << "the second key is left for the editor";
}

// Counts the handlers' calls, a slot for each. The handlers return different statuses, so a test
// can tell whether the dispatcher passes on a handler's status or gives its own.
int gCalls[4];
EFI_STATUS CountFirst() {
  ++gCalls[0];
  return EFI_SUCCESS;
}
EFI_STATUS CountTenth() {
  ++gCalls[1];
  return EFI_ABORTED;
}
EFI_STATUS CountControl() {
  ++gCalls[2];
  return EFI_DEVICE_ERROR;
}

TEST_F(EditorBarsTest, KeyTablesDispatchByPosition) {
  // F1 belongs to entry 0 and F10 to entry 9. MenuBarInit gets no count, so the null function in
  // entry 10 marks the end of the table.
  std::vector<EDITOR_MENU_ITEM> Items(11, EDITOR_MENU_ITEM{0, 0, CountFirst});
  Items[9].Function = CountTenth;
  Items[10].Function = nullptr;
  EDITOR_MENU_FUNCTION Controls[kEditorControlKeys] = {};
  // The index is the control character's own code: Ctrl-S is 0x13, or 19.
  Controls[19] = CountControl;  // Ctrl-S
  ASSERT_EQ(StatusBarInit(), EFI_SUCCESS);
  ASSERT_EQ(MenuBarInit(Items.data()), EFI_SUCCESS);
  ASSERT_EQ(ControlHotKeyInit(Controls), EFI_SUCCESS);
  Items[0].Function = CountTenth;  // the table was copied

  struct Case {
    UINT16 ScanCode;
    EFI_STATUS Status;
    int First;
    int Tenth;
    bool Unknown;
  };
  const std::vector<Case> Cases = {
      {SCAN_F1, EFI_SUCCESS, 1, 0, false}, {SCAN_F10, EFI_ABORTED, 0, 1, false}, {SCAN_F11, EFI_SUCCESS, 0, 0, true},
      {SCAN_F12, EFI_SUCCESS, 0, 0, true}, {SCAN_ESC, EFI_SUCCESS, 0, 0, true},
  };
  // An unknown key is no failure: the dispatcher returns EFI_SUCCESS and puts "Unknown Command" in
  // the status bar. The message is emptied before each key, so text from the key before cannot
  // pass for a new one.
  for (const Case &C : Cases) {
    gCalls[0] = gCalls[1] = 0;
    StatusBarSetStatusString(u"");
    EFI_INPUT_KEY Key = {C.ScanCode, CHAR_NULL};
    EXPECT_EQ(MenuBarDispatchFunctionKey(&Key), C.Status) << C.ScanCode;
    EXPECT_EQ(gCalls[0], C.First) << C.ScanCode;
    EXPECT_EQ(gCalls[1], C.Tenth) << C.ScanCode;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(StatusBarGetString())),
              C.Unknown ? u"Unknown Command" : u"")
        << C.ScanCode;
  }

  gCalls[2] = 0;
  // 0x13 finds the filled slot. 0x01 finds an empty one and 'a' is no control character, and both
  // give EFI_NOT_FOUND, as does 0x1b.
  for (CHAR16 Char : {u'\x13', u'\x01', u'\x1b', u'a'}) {
    EFI_INPUT_KEY Key = {SCAN_NULL, Char};
    EXPECT_EQ(MenuBarDispatchControlHotKey(&Key), Char == 0x13 ? EFI_SUCCESS : EFI_NOT_FOUND) << static_cast<int>(Char);
  }
  EXPECT_EQ(gCalls[2], 1) << "the handler's own status is not passed on";
}

}  // namespace
}  // namespace Debug1Test
