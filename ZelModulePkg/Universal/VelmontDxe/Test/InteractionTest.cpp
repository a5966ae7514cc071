// The key loop: moving, wrapping and scrolling the highlight, selecting,
// hot keys and their confirmation, ESC, modal forms and help paging.
#include "DisplayFixture.h"

#include <set>

namespace {

// A form of check boxes 1..Count; a check box's question id tells which
// one the operator toggled.
std::vector<FORM_DISPLAY_STATEMENT *> CheckBoxes(FormBuilder &Form, UINTN Count) {
  // A box with question id N sits at index N - 1 of the result, so Boxes[24] is question 25. The
  // pointers refer to statements that belong to Form and must not outlive it.
  std::vector<FORM_DISPLAY_STATEMENT *> Boxes;
  for (UINTN Index = 1; Index <= Count; ++Index) {
    Boxes.push_back(&Form.CheckBox(static_cast<EFI_QUESTION_ID>(Index), STR_T_ITEM, 0, false));
  }
  return Boxes;
}

// One walk of the highlight over a form of equal check boxes, all of them starting unchecked.
struct MoveCase {
  const char *Name;
  UINTN Boxes;
  // An empty list checks where the highlight starts without any movement.
  std::vector<UINT16> Keys;  // scan codes
  UINT16 Toggled;            // question id Space lands on
};

class MoveTest : public DisplayTest, public ::testing::WithParamInterface<MoveCase> {};

// All keys are queued before the form is shown, because Show only returns once a key selects
// something or leaves the form. With 15 visible rows, Page Down from box 1 lands on 1 + 15 = 16.
// Sixteen Downs over 20 boxes reach 17 by scrolling, and one Up from there stays on the page and
// gives 16. Twenty Downs over 20 boxes pass the end once and come back to 1.
TEST_P(MoveTest, TheHighlightLandsWhereTheKeysMoveIt) {
  FormBuilder Form(Strings, STR_T_TITLE);
  CheckBoxes(Form, GetParam().Boxes);
  for (UINT16 Scan : GetParam().Keys) {
    Type(Scan);
  }
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), GetParam().Toggled);
  // The boxes start as false, so the answer to a toggle is the opposite value, TRUE.
  EXPECT_EQ(Input.InputValue.Value.b, TRUE);
}

// The statement area of an 80 x 25 page holds 15 rows.
INSTANTIATE_TEST_SUITE_P(
    Keys, MoveTest,
    ::testing::Values(MoveCase{"FirstIsHighlighted", 3, {}, 1}, MoveCase{"DownMovesOne", 3, {SCAN_DOWN}, 2},
                      MoveCase{"DownOnTheLastWrapsToTheFirst", 3, {SCAN_DOWN, SCAN_DOWN, SCAN_DOWN}, 1},
                      MoveCase{"UpOnTheFirstWrapsToTheLast", 3, {SCAN_UP}, 3},
                      MoveCase{"DownScrollsPastTheBottom", 20, std::vector<UINT16>(16, SCAN_DOWN), 17},
                      MoveCase{"UpAfterScrollingGoesToTheTopFirst",
                               20,
                               {SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN,
                                SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_DOWN,
                                SCAN_UP},
                               16},
                      MoveCase{"PageDownShowsTheNextScreen", 40, {SCAN_PAGE_DOWN}, 16},
                      MoveCase{"PageDownThenPageUpComesBack", 40, {SCAN_PAGE_DOWN, SCAN_PAGE_UP}, 1},
                      MoveCase{"WrapAroundFromTheLastOfMany", 20, std::vector<UINT16>(20, SCAN_DOWN), 1}),
    [](const ::testing::TestParamInfo<MoveCase> &Info) { return std::string(Info.param.Name); });

TEST_F(DisplayTest, ScrollingShowsTheMoreArrows) {
  FormBuilder Form(Strings, STR_T_TITLE);
  CheckBoxes(Form, 20);
  // Sixteen steps from box 1 reach box 17, two past the 15 rows of the page, so statements are
  // hidden both above and below when the screen is compared.
  for (int Index = 0; Index < 16; ++Index) {
    Type(SCAN_DOWN);
  }
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ExpectGolden("ScrolledToTheSeventeenth");
}

// The keys that should do nothing are queued ahead of the one that answers. If Space selected the
// action, the first Show would return early and the Enter would be left over for the second one.
TEST_F(DisplayTest, SpaceOnlyTogglesCheckBoxesAndEnterSelectsActions) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Action(7, STR_T_ACTION, 0);
  Form.CheckBox(8, STR_T_CHECK, 0, true);
  Type(SCAN_NULL, u' ');  // on the action: nothing
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 7);
  EXPECT_EQ(Input.Action, 0u);

  // The second Show starts on the action again, so a single Down is needed to reach the check box.
  // That box was built checked, which is why toggling it answers FALSE.
  Type(SCAN_DOWN);
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 8);
  EXPECT_EQ(Input.InputValue.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Input.InputValue.Value.b, FALSE);
}

// Both skipped boxes lie between the two selectable ones, so one Down has to jump from 1 straight
// to 4. Stopping on either of them would answer with 2 or 3.
TEST_F(DisplayTest, GrayedAndReadOnlyStatementsAreSkipped) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Form.CheckBox(2, STR_T_GRAYED, 0, false).Attribute = HII_DISPLAY_GRAYOUT;
  Form.CheckBox(3, STR_T_GRAYED, 0, false).Attribute = HII_DISPLAY_READONLY;
  Form.CheckBox(4, STR_T_CHECK, 0, false);
  Type(SCAN_DOWN);
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 4);
}

// One hot key press, the reply to its question and the action that Show should report. A refusal
// has no action of its own, so those cases expect the form exit that the test types afterwards.
struct HotKeyCase {
  const char *Name;
  UINT32 Action;
  std::vector<CHAR16> Answers;  // characters typed at the question
  const char *Question;
  UINT32 Expected;  // the action returned, 0x20000 when ESC left the form after a refusal
};

class HotKeyTest : public DisplayTest, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKeyTest, HotKeysAskForEachBitAndAnswerWithTheirAction) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Form.HotKey(SCAN_F9, GetParam().Action, 7, u"F9=Defaults");
  Type(SCAN_F9);
  for (CHAR16 Answer : GetParam().Answers) {
    Type(Answer == u'\x1b' ? SCAN_ESC : SCAN_NULL, Answer == u'\x1b' ? CHAR_NULL : Answer);
  }
  // After a refusal the form is displayed again and waits for keys, so one more ESC is needed to
  // make Show return.
  if (GetParam().Expected == BROWSER_ACTION_FORM_EXIT) {
    Type(SCAN_ESC);
  }
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, GetParam().Expected);
  // The default id only matters when the default action was really accepted. For a refused
  // default, Expected is 0x20000, which lacks the default bit, and the id is not checked.
  if ((GetParam().Expected & BROWSER_ACTION_DEFAULT) != 0) {
    EXPECT_EQ(Input.DefaultId, 7);
  }
  // The transcript is searched instead of the final screen, because a refused question has been
  // replaced by the form by the time Show returns.
  EXPECT_NE(Machine_->Machine().Console().Transcript().find(GetParam().Question), std::string::npos);
}

// Combined actions are asked about in a single question and confirmed by one key: submit (4) with
// exit (0x10) gives 0x14 after one y.
INSTANTIATE_TEST_SUITE_P(
    Answers, HotKeyTest,
    ::testing::Values(
        HotKeyCase{"DefaultOnY", BROWSER_ACTION_DEFAULT, {u'y'}, "Load default configuration?", 2},
        HotKeyCase{"SubmitOnCapitalY", BROWSER_ACTION_SUBMIT, {u'Y'}, "Save configuration changes?", 4},
        HotKeyCase{"OtherKeysAreIgnored", BROWSER_ACTION_SUBMIT, {u'q', u'y'}, "Save configuration changes?", 4},
        HotKeyCase{"SubmitAndExitAsksBoth",
                   BROWSER_ACTION_SUBMIT | BROWSER_ACTION_EXIT,
                   {u'y'},
                   "Save configuration changes and exit?",
                   0x14},
        HotKeyCase{
            "NoRedisplays", BROWSER_ACTION_DEFAULT, {u'n'}, "Load default configuration?", BROWSER_ACTION_FORM_EXIT},
        HotKeyCase{"EscRedisplays",
                   BROWSER_ACTION_DEFAULT,
                   {u'\x1b'},
                   "Load default configuration?",
                   BROWSER_ACTION_FORM_EXIT}),
    [](const ::testing::TestParamInfo<HotKeyCase> &Info) { return std::string(Info.param.Name); });

TEST_F(DisplayTest, TheHotKeyQuestionIsAPopup) {
  // The question is gone once Show returns, so the script has to take the snapshot while it is
  // open. It waits for the text first, since the snapshot could otherwise catch the plain form.
  // The n refuses the question and the ESC then leaves the form.
  std::string Snapshot = UseKeyScript("{F10}{WaitScreen \"Save configuration changes?\"}{Snapshot \"@\"}n{Esc}");
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Form.HotKey(SCAN_F10, BROWSER_ACTION_SUBMIT, 0, u"F10=Save");
  Form.HotKey(SCAN_F9, BROWSER_ACTION_DEFAULT, 0, u"F9=Reset to Defaults");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
  ExpectGoldenFile("F10Question", Snapshot);
}

TEST_F(DisplayTest, EscOnAFrontPageStyleFormStays) {
  FormBuilder Form(Strings, STR_T_TITLE);
  VOID *Handle = HiiAllocateOpCodeHandle();
  UINT8 SubClass[3] = {4, 2, 0};  // extend opcode 4: subclass, front page
  // No template is passed, so only the header and the GUID are filled in here, and the size leaves
  // room for the three bytes that follow them.
  HiiCreateGuidOpCode(Handle, &gIfrExtensionGuid, nullptr, sizeof(EFI_IFR_GUID) + sizeof(SubClass));
  OpCodeBytes GuidOpCode = SplitOpCodes(Handle)[0];
  HiiFreeOpCodeHandle(Handle);
  // The payload begins at offset 18, after the 2-byte opcode header and the 16-byte GUID. The
  // opcode was copied out before its handle was freed, so it can still be changed here.
  std::memcpy(&GuidOpCode[18], SubClass, sizeof(SubClass));
  Form.AddOutsideForm(GuidOpCode);
  Form.Action(1, STR_T_ACTION, 0);
  // If ESC left this form, Show would return with the form exit action and never read the Enter
  // behind it.
  Type(SCAN_ESC);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, 0u);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 1);
  // No title box on the front page; statements start six rows down.
  EXPECT_EQ(Row(1).find("Fixture Setup"), std::string::npos);
  EXPECT_NE(Row(7).find("Apply Now"), std::string::npos) << ScreenText();
}

TEST_F(DisplayTest, AModalFormIgnoresEscAndHasNoHelpColumn) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Form()->Attribute = HII_DISPLAY_MODAL;
  // The statement is given a help text on purpose: only then does its absence from the screen show
  // that the help column is not drawn.
  Form.Action(1, STR_T_ACTION, STR_T_CHECK_HELP);
  Type(SCAN_ESC);
  Type(SCAN_F9);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, 0u);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 1);
  EXPECT_EQ(ScreenText().find("Turns the turbo"), std::string::npos);
}

// The first Show turns to the second help page and leaves. The second Show displays the same form
// without a paging key and must begin on the first page again, with more text below and none
// above.
TEST_F(DisplayTest, LongHelpPagesWithDAndU) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, STR_T_LONG_HELP, false);
  Type(SCAN_NULL, u'd');
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ExpectGolden("HelpSecondPage");
  EXPECT_NE(ScreenText().find("More (U/u)"), std::string::npos);

  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_NE(ScreenText().find("More (D/d)"), std::string::npos);
  EXPECT_EQ(ScreenText().find("More (U/u)"), std::string::npos);
}

TEST_F(DisplayTest, AFormReturningAfterARefreshKeepsItsHighlight) {
  FormBuilder Form(Strings, STR_T_TITLE);
  CheckBoxes(Form, 20);
  EFI_EVENT Refresh = nullptr;
  // A plain event without a notification function; it becomes signaled only through SignalEvent,
  // here from the timer's callback.
  ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &Refresh), EFI_SUCCESS);
  Form.Form()->FormRefreshEvent = Refresh;
  for (int Index = 0; Index < 17; ++Index) {
    Type(SCAN_DOWN);
  }
  // The keys are read; then the event wakes the wait for the next key.
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(
                EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                [](EFI_EVENT, VOID *Context) { gBS->SignalEvent(static_cast<EFI_EVENT>(Context)); }, Refresh, &Timer),
            EFI_SUCCESS);
  // The timer fires once, 10000 units of 100 ns or 1 ms after it is set.
  ASSERT_EQ(gBS->SetTimer(Timer, TimerRelative, 10000), EFI_SUCCESS);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  // The refresh ends Show without a selection or an exit. The form itself is not told about the
  // highlight, so when the next Show starts on box 18, seventeen Downs from box 1, the engine must
  // have remembered it.
  EXPECT_EQ(Input.Action, BROWSER_ACTION_NONE);
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 18);
  // The timer goes first because its callback signals Refresh, which has to exist for as long as
  // the timer can fire.
  gBS->CloseEvent(Timer);
  gBS->CloseEvent(Refresh);
}

TEST_F(DisplayTest, AHighlightedStatementWithoutAnOptionFallsToTheFirstSelectable) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Subtitle(STR_T_SUBTITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  VOID *Handle = HiiAllocateOpCodeHandle();
  HiiCreateGuidOpCode(Handle, &gIfrExtensionGuid, nullptr, sizeof(EFI_IFR_GUID_LABEL));
  FORM_DISPLAY_STATEMENT &Label = Form.Add(SplitOpCodes(Handle)[0]);
  HiiFreeOpCodeHandle(Handle);
  // The label has nothing to draw and so no option to highlight. The subtitle before the check box
  // cannot be selected either, which leaves question 1 as the fallback.
  Form.Form()->HighLightedStatement = &Label;
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 1);
}

TEST_F(DisplayTest, TheBrowsersHighlightedStatementIsScrolledIntoView) {
  FormBuilder Form(Strings, STR_T_TITLE);
  std::vector<FORM_DISPLAY_STATEMENT *> Boxes = CheckBoxes(Form, 30);
  // Index 24 is question 25. It cannot fit in the first 15 rows, so the page has to scroll before
  // any key is read.
  Form.Form()->HighLightedStatement = Boxes[24];
  Type(SCAN_NULL, u' ');
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 25);
  EXPECT_NE(ScreenText().find("↑"), std::string::npos);
}

// The two opcodes are byte for byte the same and carry no question id, so only the statement's
// address or position can tell them apart. The second half hands the statement back, as a browser
// would, and it must not resolve to the first match.
TEST_F(DisplayTest, TwoIdenticalTextsKeepTheHighlightOnTheSecond) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Add(TextOpCode(STR_T_TEXT, 0, STR_T_TEXT_TWO));
  Form.Add(TextOpCode(STR_T_TEXT, 0, STR_T_TEXT_TWO));
  // The list's back link is its last entry, which is the second text only after both have been
  // added.
  FORM_DISPLAY_STATEMENT &Second = *CR(Form.Form()->StatementListHead.BackLink, FORM_DISPLAY_STATEMENT, DisplayLink,
                                       FORM_DISPLAY_STATEMENT_SIGNATURE);
  Type(SCAN_DOWN);
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.SelectedStatement, &Second);
  Form.Form()->HighLightedStatement = &Second;
  Type(SCAN_ESC);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.SelectedStatement, &Second);
  EXPECT_EQ(gHighligthMenuInfo.HLTIndex, 1u);
}

// The rows each OutputString call starts on, per key read.
EFI_TEXT_STRING gOutputString = nullptr;
// The console's own functions are kept so that the two hooks below can forward to them and the
// test can put them back.
EFI_INPUT_READ_KEY gReadKeyStroke = nullptr;
// One set for each key that was read, holding the rows written to between that key and the next.
std::vector<std::set<UINTN>> gRowsPerKey;
// Output before the first key finds no set and is dropped, so the first full drawing of the form
// is not counted. The row is taken before forwarding because the call itself moves the cursor.
EFI_STATUS EFIAPI RowRecordingOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (!gRowsPerKey.empty() && String[0] != CHAR_NULL) {
    gRowsPerKey.back().insert(static_cast<UINTN>(This->Mode->CursorRow));
  }
  return gOutputString(This, String);
}
// Only a successful read opens a new set; a poll that finds no key leaves the current one open.
EFI_STATUS EFIAPI KeyMarkingReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  EFI_STATUS Status = gReadKeyStroke(This, Key);
  if (!EFI_ERROR(Status)) {
    gRowsPerKey.emplace_back();
  }
  return Status;
}

TEST_F(DisplayTest, ADownWithoutScrollingRedrawsOnlyTheTwoOptionsTheKeyHelpAndTheErrorMark) {
  FormBuilder Form(Strings, STR_T_TITLE);
  CheckBoxes(Form, 5);
  gOutputString = gST->ConOut->OutputString;
  gReadKeyStroke = gST->ConIn->ReadKeyStroke;
  gST->ConOut->OutputString = RowRecordingOutputString;
  gST->ConIn->ReadKeyStroke = KeyMarkingReadKeyStroke;
  gRowsPerKey.clear();
  Type(SCAN_DOWN);
  Type(SCAN_ESC);
  EFI_STATUS Status = Show(Form);
  // The hooks come off before any assertion, since a failed ASSERT returns at once and would leave
  // the console redirected.
  gST->ConOut->OutputString = gOutputString;
  gST->ConIn->ReadKeyStroke = gReadKeyStroke;
  ASSERT_EQ(Status, EFI_SUCCESS);
  // One set for the Down and one for the ESC. Only the first is compared.
  ASSERT_EQ(gRowsPerKey.size(), 2u);
  // Options on rows 4 and 5, the key help on rows 21 and 22, the input-error
  // mark cleared on row 24.
  EXPECT_EQ(gRowsPerKey[0], (std::set<UINTN>{4, 5, 21, 22, 24}));
}

}  // namespace
