// The browser's status popups, the countdown of a timed warning, and popup
// boxes larger than the screen.
#include "DisplayFixture.h"

#include <HostPkg/Clock.h>

namespace {

// The status tests build a small form, set the browser's status on it, run Show, and then check
// its results or the screen contents. Statuses that need no special set-up share one parameterised
// test, while a rule's own text, the timed warning and a snapshot of the open popup have separate
// tests. Keys or a key script must be in place before Show, which does not return to the test
// until the popup has ended. The two oversized boxes use no form and call ShowPopupDialog directly
// with a list of lines ended by nullptr.
struct StatusCase {
  // Ends both the test's name and its golden file's name, so it must be unique and hold only
  // letters, digits or underscores.
  const char *Name;
  UINT32 Status;
  const char16_t *ErrorString;  // or nullptr
  // Some cases begin with a key the popup must ignore, such as the x in "xg".
  std::u16string Keys;
  const char *Text;  // shown in the popup
  UINT32 Action;
};

class StatusTest : public DisplayTest, public ::testing::WithParamInterface<StatusCase> {};

// Matches may overlap, because each search starts one character after the last hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string &Text, const std::string &Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Found;
  }
  return Found;
}

TEST_P(StatusTest, AStatusShowsOnlyItsPopupAndAnswersWithTheKey) {
  const StatusCase &Case = GetParam();
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, 0, false);
  Form.Form()->BrowserStatus = Case.Status;
  // The form is given only a pointer into this copy, so the string has to live until Show has
  // returned.
  std::u16string Error = Case.ErrorString != nullptr ? Case.ErrorString : u"";
  // Null, rather than an empty string, stands for a browser that supplied no text.
  Form.Form()->ErrorString = Case.ErrorString != nullptr ? Error.data() : nullptr;
  TypeKeys(Case.Keys);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, Case.Action);
  EXPECT_NE(ScreenText().find(Case.Text), std::string::npos) << ScreenText();
  EXPECT_EQ(ScreenText().find("Enable Turbo"), std::string::npos);  // the form is not drawn
  // An empty queue shows that the popup read the ignored key as well as the answer, for "xg" both
  // x and g.
  EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u);
  // The popup stays on the screen for the browser's next form.
  ExpectGolden(std::string("Status") + Case.Name);
}

// Statuses with two answers appear once per answer, each time with a different piece of Text, so
// that more of the popup's wording is checked. In "\rD" the Enter must not close the popup; only
// the D does. Upper and lower case both occur among the answers. Statuses closed with Enter expect
// action 0, and a code with no message of its own falls back to the general error text.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(
        StatusCase{"SaveFailedGoTo", BROWSER_SUBMIT_FAIL, nullptr, u"xg", "Failed to Save", BROWSER_ACTION_GOTO},
        StatusCase{"SaveFailedDiscard", BROWSER_SUBMIT_FAIL, nullptr, u"\rD", "Press D(d) to discard changes",
                   BROWSER_ACTION_DISCARD},
        StatusCase{"NoSubmitIfCheck", BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF, nullptr, u"C", "NO_SUBMIT_IF check fail.",
                   BROWSER_ACTION_GOTO},
        StatusCase{"NoSubmitIfDiscard", BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF, nullptr, u"gd", "Press C(c) to check",
                   BROWSER_ACTION_DISCARD},
        StatusCase{"ReconnectSave", BROWSER_RECONNECT_SAVE_CHANGES, nullptr, u"y",
                   "Reconnect is required, confirm the changes", BROWSER_ACTION_GOTO},
        StatusCase{"ReconnectDiscard", BROWSER_RECONNECT_SAVE_CHANGES, nullptr, u"n", "Press 'Y' to save",
                   BROWSER_ACTION_DISCARD},
        StatusCase{"NoSubmitIfWithBrowserText", BROWSER_NO_SUBMIT_IF, u"Value too high", u"x\r", "Value too high", 0},
        StatusCase{"FormNotFound", BROWSER_FORM_NOT_FOUND, nullptr, u"\r", "Form not found, return!", 0},
        StatusCase{"FormSuppressed", BROWSER_FORM_SUPPRESS, nullptr, u"\r", "Form is suppressed.", 0},
        StatusCase{"PathConversion", BROWSER_PROTOCOL_NOT_FOUND, nullptr, u"\r", "Convert string to device path", 0},
        StatusCase{"Inconsistent", BROWSER_INCONSISTENT_IF, nullptr, u"\r", "Browser met some error, return!", 0},
        StatusCase{"ReconnectRequired", BROWSER_RECONNECT_REQUIRED, nullptr, u"\r", "exit and reconnect", 0},
        StatusCase{"ReconnectFailed", BROWSER_RECONNECT_FAIL, nullptr, u"\r", "Reconnect the controller failed!", 0},
        StatusCase{"UnknownStatus", BROWSER_ERROR | 0x7F, nullptr, u"\r", "Browser met some error, return!", 0}),
    [](const ::testing::TestParamInfo<StatusCase> &Info) { return std::string(Info.param.Name); });

TEST_F(DisplayTest, TheSaveFailedPopupLooksLikeThis) {
  // The popup has to be captured while it is open, so the script waits for its text, takes the
  // snapshot and only then types g, which lets Show return.
  std::string Snapshot = UseKeyScript("{WaitScreen \"Failed to Save\"}{Snapshot \"@\"}g");
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Form()->BrowserStatus = BROWSER_SUBMIT_FAIL;
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ExpectGoldenFile("SaveFailedPopup", Snapshot);
}

TEST_F(DisplayTest, ARulesOwnErrorTextWinsOverTheBrowsers) {
  FormBuilder Form(Strings, STR_T_TITLE);
  OpCodeBytes NoSubmitIf = {EFI_IFR_NO_SUBMIT_IF_OP, 4, 0, 0};
  // The string id is two bytes, low byte first, at offset 2 behind the opcode and length. Only the
  // low byte is set, so the id must stay below 256.
  NoSubmitIf[2] = STR_T_WARNING;
  // The display gets the rule through the highlighted statement, and both texts are present so
  // that one has to win.
  Form.Form()->HighLightedStatement = &Form.Add(NoSubmitIf);
  Form.Form()->BrowserStatus = BROWSER_NO_SUBMIT_IF;
  std::u16string Error = u"Browser text";
  Form.Form()->ErrorString = Error.data();
  TypeKeys(u"\r");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_NE(ScreenText().find("Careful: this setting is risky."), std::string::npos);
  EXPECT_EQ(ScreenText().find("Browser text"), std::string::npos);
}

// No key is queued, so only the timeout can end the popup.
TEST_F(DisplayTest, ATimedWarningCountsDownAndEndsByItself) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Form()->HighLightedStatement = &Form.Add(WarningIfOpCode(STR_T_WARNING, 3));
  Form.Form()->BrowserStatus = BROWSER_WARNING_IF;
  const UINT64 Start = Machine_->Machine().Time().Now();
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  const UINT64 Elapsed = Machine_->Machine().Time().Now() - Start;
  // The clock counts nanoseconds: a warning of 3 must last at least three seconds, with less than
  // two to spare.
  EXPECT_GE(Elapsed, 3000000000ULL);
  EXPECT_LT(Elapsed, 5000000000ULL);
  // The screen holds only the last drawing, so the repeats are counted in the transcript: one each
  // for 3, 2 and 1 seconds left.
  const std::string Transcript = Machine_->Machine().Console().Transcript();
  EXPECT_EQ(Count(Transcript, "Careful: this setting is risky."), 3u);
  EXPECT_LT(Transcript.find("3"), Transcript.find("2"));
}

// The a and b must neither end the warning nor stay queued, and the whole run must take under one
// of its 30 seconds.
TEST_F(DisplayTest, EnterEndsATimedWarningAtOnce) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Form()->HighLightedStatement = &Form.Add(WarningIfOpCode(STR_T_WARNING, 30));
  Form.Form()->BrowserStatus = BROWSER_WARNING_IF;
  TypeKeys(u"ab\r");
  const UINT64 Start = Machine_->Machine().Time().Now();
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_LT(Machine_->Machine().Time().Now() - Start, 1000000000ULL);
  EXPECT_EQ(Machine_->Machine().Console().QueuedKeys(), 0u);
}

// Thirty lines are passed, Lines[0] to Lines[29], which with two borders need 32 rows on a screen
// of 25.
TEST_F(DisplayTest, APopupTallerThanTheScreenStartsAtItsTopRow) {
  std::vector<std::u16string> Lines(40, u"line");
  Lines[0] = u"first";
  // 40 lines, then the end of the list.
  ShowPopupDialog(nullptr, Lines[0].data(), Lines[1].data(), Lines[2].data(), Lines[3].data(), Lines[4].data(),
                  Lines[5].data(), Lines[6].data(), Lines[7].data(), Lines[8].data(), Lines[9].data(), Lines[10].data(),
                  Lines[11].data(), Lines[12].data(), Lines[13].data(), Lines[14].data(), Lines[15].data(),
                  Lines[16].data(), Lines[17].data(), Lines[18].data(), Lines[19].data(), Lines[20].data(),
                  Lines[21].data(), Lines[22].data(), Lines[23].data(), Lines[24].data(), Lines[25].data(),
                  Lines[26].data(), Lines[27].data(), Lines[28].data(), Lines[29].data(), nullptr);
  EXPECT_NE(Row(0).find("┌"), std::string::npos) << ScreenText();
  EXPECT_NE(Row(1).find("first"), std::string::npos) << ScreenText();
  // The last row still shows text, not the lower border: the box is cut off at the bottom and its
  // top stays visible.
  EXPECT_NE(Row(24).find("line"), std::string::npos) << ScreenText();
  EXPECT_EQ(Screen().CursorRow() < 25, true);
}

TEST_F(DisplayTest, APopupWiderThanTheScreenKeepsWithinIt) {
  std::u16string Wide(120, u'w');
  ShowPopupDialog(nullptr, Wide.data(), nullptr);
  // Limited to the width less two: from column 1 to the last column.
  EXPECT_EQ(Row(10).find("┌"), 1u) << ScreenText();
  // Cell takes the column first, then the row, and column 79 is the last of 80. Counting cells
  // avoids byte offsets, which differ from columns once a border character precedes.
  EXPECT_EQ(Screen().Cell(79, 10).Char, u'┐');
  EXPECT_EQ(Screen().Cell(79, 11).Char, u'│');
}

}  // namespace
