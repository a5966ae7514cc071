// What a form looks like: the frame, the columns of every question kind,
// grayed and suppressed statements, nesting, a second language and a wider
// console.
#include "DisplayFixture.h"

namespace {

// Every question kind on one form.
void BuildEveryKind(FormBuilder &Form) {
  // The order matters to callers: the French test expects the password to be the sixth statement
  // in the list, four Downs below the first check box. Insert new kinds after it, or adjust that
  // test.
  Form.Subtitle(STR_T_SUBTITLE);
  Form.CheckBox(1, STR_T_CHECK, STR_T_CHECK_HELP, true);
  Form.OneOf(2, STR_T_ONE_OF, STR_T_ONE_OF_HELP, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 2);
  Form.Numeric(3, STR_T_NUMERIC, STR_T_NUMERIC_HELP, EFI_IFR_NUMERIC_SIZE_2 | 0x10, 0, 600, 5, 30);
  Form.String(4, STR_T_STRING, 0, 0, 16, u"zelhost");
  Form.Add(PasswordOpCode(5, STR_T_PASSWORD, 0, 0, 8));
  // February 29 is a valid date here because 2024 is a leap year.
  Form.Date(6, STR_T_DATE, 2024, 2, 29);
  Form.Time(7, STR_T_TIME, 23, 59, 7);
  Form.OrderedList(8, STR_T_ORDER, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 3, {3, 1, 2}, 3);
  Form.Action(9, STR_T_ACTION, 0);
  Form.Ref(10, STR_T_REF, 0);
  Form.Add(TextOpCode(STR_T_TEXT, 0, STR_T_TEXT_TWO));
  // The builder returns the statement itself, so its attribute can be set after it has been added.
  Form.CheckBox(11, STR_T_GRAYED, 0, false).Attribute = HII_DISPLAY_GRAYOUT;
}

TEST_F(DisplayTest, EveryQuestionKindIsDrawnInItsColumns) {
  FormBuilder Form(Strings, STR_T_TITLE);
  BuildEveryKind(Form);
  Type(SCAN_ESC);
  EXPECT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
  ExpectGolden("EveryKind80x25");
}

TEST_F(DisplayTest, TheColumnsFollowTheStatementArea) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  // The three blocks take 27 + 23 + 27 = 77 of the 80 columns. They are globals that are read
  // after Show has laid out the form.
  EXPECT_EQ(gOptionBlockWidth, 27);
  EXPECT_EQ(gHelpBlockWidth, 23);
  EXPECT_EQ(gPromptBlockWidth, 27);
}

class WideConsoleTest : public DisplayTest {
 protected:
  // Config has to be changed in the constructor, which googletest runs before SetUp and before the
  // test body.
  WideConsoleTest() {
    Config.TextModeColumns = 100;
    Config.TextModeRows = 31;
  }
};

TEST_F(WideConsoleTest, A100By31ConsoleWidensEveryColumn) {
  // Modes 0 and 1 are the standard 80 x 25 and 80 x 50, so the configured size is mode 2. It must
  // be selected before Show, which lays the form out for the current mode.
  SetTextMode(2);
  FormBuilder Form(Strings, STR_T_TITLE);
  BuildEveryKind(Form);
  Form.HotKey(SCAN_F10, BROWSER_ACTION_SUBMIT, 0, u"F10=Save");
  Form.HotKey(SCAN_F9, BROWSER_ACTION_DEFAULT, 0, u"F9=Reset to Defaults");
  Type(SCAN_DOWN);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  // On 100 columns the blocks take 34 + 30 + 33 = 97, again three less than the full width.
  EXPECT_EQ(gOptionBlockWidth, 34);
  EXPECT_EQ(gHelpBlockWidth, 30);
  EXPECT_EQ(gPromptBlockWidth, 33);
  ExpectGolden("EveryKind100x31");
}

class FrenchTest : public DisplayTest {
 protected:
  FrenchTest() { Language = "fr-FR"; }
};

TEST_F(FrenchTest, TheSecondLanguageReachesFormsKeyHelpAndPopups) {
  // Four Downs go from the check box over the one-of, the numeric and the string to the password,
  // and Enter opens its popup. The snapshot is taken while the popup is open; the first ESC closes
  // it and the second leaves the form.
  std::string Snapshot = UseKeyScript(
      "{Down}{Down}{Down}{Down}{Enter}{WaitScreen \"nouveau\"}{Snapshot \"@\"}"
      "{Esc}{Esc}");
  FormBuilder Form(Strings, STR_T_TITLE);
  BuildEveryKind(Form);
  FORM_DISPLAY_STATEMENT *Password =
      CR(Form.Form()->StatementListHead.ForwardLink->ForwardLink->ForwardLink->ForwardLink->ForwardLink->ForwardLink,
         FORM_DISPLAY_STATEMENT, DisplayLink, FORM_DISPLAY_STATEMENT_SIGNATURE);
  // Stops the test if the order in BuildEveryKind changes, before the wrong statement is modified.
  ASSERT_EQ(Password->OpCode->OpCode, EFI_IFR_PASSWORD_OP);
  // Room for the longest password, 8 characters and the terminator at 2 bytes each: 9 * 2 = 18.
  Password->CurrentValue.BufferLen = 18;
  // The check accepts whatever it is given, so the popup gets to the prompt for a new password
  // that the script waits for.
  Password->PasswordCheck = [](FORM_DISPLAY_FORM *, FORM_DISPLAY_STATEMENT *, CHAR16 *) -> EFI_STATUS {
    return EFI_SUCCESS;
  };
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ExpectGoldenFile("EveryKindFrench", Snapshot);
  EXPECT_NE(ScreenText().find("Esc=Sortir"), std::string::npos);
}

TEST_F(DisplayTest, AMissingStringIsDrawnAsAnExclamationMark) {
  FormBuilder Form(Strings, STR_T_TITLE);
  // No string has the id 999, so the prompt lookup fails. The mark takes the prompt's place, after
  // the three blank columns at the left of a top-level statement.
  Form.CheckBox(1, 999, 0, false);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Row(4).substr(0, 5), "   ! ");
}

TEST_F(DisplayTest, HotKeyHelpIsCutToItsCellWithoutTouchingTheBrowsersText) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  const std::u16string Long = u"F10=Save every change and restart the machine";
  FORM_DISPLAY_HOT_KEY &HotKey = Form.HotKey(SCAN_F10, BROWSER_ACTION_SUBMIT, 0, Long);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  // The text belongs to the browser, so the cut has to be made on a copy or while drawing, never
  // by writing a terminator into it. On the screen, byte 54 of the row is column 52, because the
  // bar before it is three bytes but one column.
  EXPECT_EQ(std::u16string(HotKey.HelpString), Long);
  // The first hot key's cell: from two thirds of the width, 25 columns.
  EXPECT_EQ(Row(21).substr(54, 25), "F10=Save every change and");  // after the 3-byte bar
}

// A width of 1200 is exactly 15 rows of 80, so the cursor ends at the start of row 15, and the
// last cell filled is column 79 of row 14. The blue background tells cells that were really
// written from ones that were merely blank.
TEST_F(DisplayTest, FillsWiderThanTheSpaceBufferAreDrawnWhole) {
  gST->ConOut->SetAttribute(gST->ConOut, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  PrintTextAtWidth(0, 0, u"x", 1200);
  EXPECT_EQ(Screen().CursorRow(), 15u);
  EXPECT_EQ(Screen().CursorColumn(), 0u);
  EXPECT_EQ(AttributeAt(79, 14), EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  EXPECT_EQ(Row(0), "x");
}

TEST_F(DisplayTest, UnloadIsRefusedWhileTheProtocolCannotBeUninstalled) {
  EFI_HANDLE Handle = nullptr;
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gFormDisplayProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  Handle = Handles[0];
  // LocateHandleBuffer allocates the array, and the caller frees it once the handle has been
  // copied out.
  FreePool(Handles);
  // A driver holds the protocol and will not let it go.
  ASSERT_EQ(gBS->OpenProtocol(Handle, &gFormDisplayProtocolGuid, &Interface, Machine_->ImageHandle(), Handle,
                              EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_SUCCESS);
  // An exclusive open by a driver makes the uninstall fail. The unload must then report the error
  // and leave the engine usable, which the form shown below confirms.
  EXPECT_TRUE(EFI_ERROR(UnloadFormDisplay(Machine_->ImageHandle())));
  EXPECT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  // The engine still works.
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Type(SCAN_ESC);
  EXPECT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_NE(ScreenText().find("Enable Turbo"), std::string::npos);

  // The agent and controller have to match those of the open, or the hold stays and the second
  // unload is refused as well.
  ASSERT_EQ(gBS->CloseProtocol(Handle, &gFormDisplayProtocolGuid, Machine_->ImageHandle(), Handle), EFI_SUCCESS);
  EXPECT_EQ(UnloadFormDisplay(Machine_->ImageHandle()), EFI_SUCCESS);
  EXPECT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
}

TEST_F(DisplayTest, ShowFormRefusesNoForm) {
  std::string Report = Machine_->ExpectStop([&] { FormDisplay(nullptr, &Input); });
  // The report quotes the asserted expression after macro expansion, so NULL appears in its
  // expanded form.
  EXPECT_NE(Report.find("FormData != ((void *) 0)"), std::string::npos) << Report;
}

TEST_F(DisplayTest, BrowserDimensionsTooShortForTheFooterAreRefused) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  EFI_SCREEN_DESCRIPTOR Area = {0, 80, 0, 14};  // footer 4 + 10 rows exactly
  Form.Form()->ScreenDimensions = &Area;
  // No key is queued for this call, because the refusal has to come before the key loop. The form
  // keeps a pointer to Area, so one more row in the same variable is enough for the second call to
  // succeed.
  EXPECT_EQ(Show(Form), EFI_INVALID_PARAMETER);
  Area.BottomRow = 15;
  Type(SCAN_ESC);
  EXPECT_EQ(Show(Form), EFI_SUCCESS);
}

TEST_F(DisplayTest, DatesAndTimesOfAFailedClockReadShowQuestionMarks) {
  FormBuilder Form(Strings, STR_T_TITLE);
  // Every field is set to 0xFF, the value that stands for a clock that could not be read.
  Form.Date(6, STR_T_DATE, 0xFF, 0xFF, 0xFF);
  Form.Time(7, STR_T_TIME, 0xFF, 0xFF, 0xFF);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  // The backslashes keep two question marks and a slash from forming a trigraph, which would turn
  // into a backslash. The text compared is plain question marks and slashes.
  EXPECT_NE(Row(4).find("[?\?/?\?/????]"), std::string::npos) << Row(4);
  EXPECT_NE(Row(5).find("[??:??:??]"), std::string::npos) << Row(5);
  EXPECT_NE(ScreenText().find("Get date/time fail"), std::string::npos);
}

TEST_F(DisplayTest, ASuppressedMonthShowsBlanks) {
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &Date = Form.Add(DateOpCode(6, STR_T_DATE, 0, 0x02));
  Date.CurrentValue.Type = EFI_IFR_TYPE_DATE;
  // The month has a real value, 7, so the two blanks can only come from the suppress flag. They
  // keep the field's width, and the day and year stay in their usual columns.
  Date.CurrentValue.Value.date = {2024, 7, 14};
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_NE(Row(4).find("[  /14/2024]"), std::string::npos) << Row(4);
}

TEST_F(DisplayTest, NestedStatementsAreIndentedAndLongPromptsWrap) {
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &Parent = Form.Subtitle(STR_T_SUBTITLE);
  // Passing the parent nests the text below the subtitle, which starts it at column 5 instead of
  // 3. The long prompt continues on the next row with the same indent, while its value stays on
  // the first row.
  FORM_DISPLAY_STATEMENT &Child = Form.Add(TextOpCode(STR_T_LONG_PROMPT, 0, STR_T_TEXT_TWO), &Parent);
  (void)Child;
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Row(5).substr(0, 26), "     A prompt that is much");
  EXPECT_NE(Row(5).find("1.2.3"), std::string::npos);
  EXPECT_EQ(Row(6).substr(0, 26), "     longer than the promp");
}

}  // namespace
