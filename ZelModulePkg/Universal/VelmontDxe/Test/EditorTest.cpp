// The editors: numbers and date and time fields typed or stepped, strings
// and passwords in their popup box, and the pick lists of one-of questions
// and ordered lists.
#include "DisplayFixture.h"

namespace {

// Runs the engine's value editors through whole forms: each test builds a form with one question,
// queues the keys a user would press, calls Show, and checks the answer in Input. The console
// transcript and golden files cover marks and popups that are gone when Show returns. The queue
// has to end in an answer or in an ESC that leaves the form, which is why many tests add an ESC
// when no answer is expected. Numbers, dates, strings and passwords run from tables of cases, and
// the password tests share a global pointer between the test and the callback the engine calls.
class EditorTest : public DisplayTest {
 public:
  void Keys(const std::u16string &Text) { TypeKeys(Text); }
};

// One row of the numeric table. Expected counts only when Answers is true, and it is the full
// 64-bit pattern, so a negative result is written sign-extended.
struct NumericCase {
  const char *Name;
  UINT8 Flags;
  UINT64 Minimum, Maximum, Step, Value;
  std::u16string Keys;  // after Enter opens the editor, or '+'/'-' on the form
  bool Opens;           // Enter first
  bool Answers;         // the editor answered (else ESC leaves the form)
  UINT64 Expected;
  bool InputError;  // the "!!" mark was shown
};

class NumericTest : public EditorTest, public ::testing::WithParamInterface<NumericCase> {};

TEST_P(NumericTest, TheNumericEditorAnswersWithTheValue) {
  const NumericCase &Case = GetParam();
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Numeric(3, STR_T_NUMERIC, STR_T_NUMERIC_HELP, Case.Flags, Case.Minimum, Case.Maximum, Case.Step, Case.Value);
  // Without Enter the "+" and "-" keys act on the question in the form itself, so stepping is
  // tested with no editor open.
  if (Case.Opens) {
    Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  }
  Keys(Case.Keys);
  // A step that does nothing, or an ESC in the editor, leaves the form open. This ESC closes it so
  // that Show returns.
  if (!Case.Answers) {
    Type(SCAN_ESC);
  }
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  if (Case.Answers) {
    EXPECT_EQ(UINT64{Input.InputValue.Value.u64}, Case.Expected);
  } else {
    EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
  }
  // Looks through the transcript rather than the final screen, as the mark need not still be there
  // at the end.
  EXPECT_EQ(Machine_->Machine().Console().Transcript().find("!!") != std::string::npos, Case.InputError);
}

constexpr UINT8 kU8 = EFI_IFR_NUMERIC_SIZE_1;
constexpr UINT8 kU16 = EFI_IFR_NUMERIC_SIZE_2;
constexpr UINT8 kU64 = EFI_IFR_NUMERIC_SIZE_8;
// The display bits of the flags. A case with neither of them is a signed decimal, which is how the
// negative numbers below can be typed.
constexpr UINT8 kDecimal = 0x10;
constexpr UINT8 kHex = 0x20;

// A refused digit leaves the number as it was and typing goes on: "6019" with a maximum of 600
// takes 6 and 60, refuses 601 and then 609, and answers 60. A step that would pass the limit stops
// on it, 9 plus 3 giving 10, and only a step from the limit wraps to the other end. With Minimum
// and Maximum both 0 the typed number is bounded by 64 bits alone: nineteen nines fit, a twentieth
// does not. In the signed case the nineteenth nine is already too many.
INSTANTIATE_TEST_SUITE_P(
    Values, NumericTest,
    ::testing::Values(
        NumericCase{"TypedDecimal", kU16 | kDecimal, 0, 600, 5, 30, u"42\r", true, true, 42, false},
        NumericCase{"AboveTheMaximumIsRefused", kU16 | kDecimal, 0, 600, 5, 30, u"6019\r", true, true, 60, true},
        NumericCase{"BackspaceTakesADigitBack", kU16 | kDecimal, 0, 600, 5, 30, u"47\b5\r", true, true, 45, false},
        NumericCase{"SignedMinusElevenIsRefused", kU8, static_cast<UINT8>(-10), 10, 1, 0, u"-11\r", true, true,
                    static_cast<UINT64>(-1), true},
        NumericCase{"HexTakesLetters", kU16 | kHex, 0, 0xFFFF, 1, 0, u"bEef\r", true, true, 0xBEEF, false},
        NumericCase{"HexRefusesG", kU16 | kHex, 0, 0xFFFF, 1, 0, u"1g\r", true, true, 1, true},
        NumericCase{"PlusStepsOnce", kU8 | kDecimal, 0, 10, 3, 9, u"+", false, true, 10, false},
        NumericCase{"PlusAtTheMaximumWraps", kU8 | kDecimal, 0, 10, 3, 10, u"+", false, true, 0, false},
        NumericCase{"MinusAtTheMinimumWraps", kU8 | kDecimal, 0, 10, 3, 0, u"-", false, true, 10, false},
        NumericCase{"PlusWithoutStepDoesNothing", kU8 | kDecimal, 0, 10, 0, 4, u"+", false, false, 0, false},
        NumericCase{"EscLeavesTheValue", kU16 | kDecimal, 0, 600, 5, 30, u"7\x1b", true, false, 0, false},
        // Twenty nines do not fit in 64 bits: the last digit is refused, never wrapped.
        NumericCase{"DecimalOverflowIsRefused", kU64 | kDecimal, 0, 0, 0, 0, u"99999999999999999999\r", true, true,
                    9999999999999999999ULL, true},
        NumericCase{"LargestDecimalIsTaken", kU64 | kDecimal, 0, 0, 0, 0, u"18446744073709551615\r", true, true,
                    18446744073709551615ULL, false},
        NumericCase{"SignedOverflowIsRefused", kU64, 0x8000000000000000ULL, 0x7FFFFFFFFFFFFFFFULL, 0, 0,
                    u"-99999999999999999999\r", true, true, static_cast<UINT64>(-999999999999999999LL), true}),
    [](const ::testing::TestParamInfo<NumericCase> &Info) { return std::string(Info.param.Name); });

// All three fields are compared, so a row also shows that the fields it does not touch stay as
// they were.
struct DateCase {
  const char *Name;
  UINT16 Year;
  UINT8 Month, Day;
  std::u16string Keys;  // Right moves to the next field
  UINT16 ExpectedYear;
  UINT8 ExpectedMonth, ExpectedDay;
};

class DateTest : public EditorTest, public ::testing::WithParamInterface<DateCase> {};

// The cursor starts on the month, one Right reaches the day and two the year.
TEST_P(DateTest, DateFieldsStepAndKeepTheDayValid) {
  const DateCase &Case = GetParam();
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Date(6, STR_T_DATE, Case.Year, Case.Month, Case.Day);
  Keys(Case.Keys);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(UINT16{Input.InputValue.Value.date.Year}, Case.ExpectedYear);
  EXPECT_EQ(Input.InputValue.Value.date.Month, Case.ExpectedMonth);
  EXPECT_EQ(Input.InputValue.Value.date.Day, Case.ExpectedDay);
}

// Stepping the day wraps inside its month: 31 January goes to 1 January. Stepping the month keeps
// the day where it can and otherwise cuts it to the month's last: 31 March 2013 goes to 28
// February, in 2012 to the 29th. Stepping the year from 29 February 2012 goes to 1 February 2013,
// not to the 28th. 1900 divides by 100 but not by 400, so its February has 28 days. The typed
// month opens its field with Enter and keeps the day and year.
INSTANTIATE_TEST_SUITE_P(Fields, DateTest,
                         ::testing::Values(DateCase{"DayWrapsAfterTheLast", 2023, 1, 31, u">+", 2023, 1, 1},
                                           DateCase{"LeapFebruaryHas29", 2024, 2, 28, u">+", 2024, 2, 29},
                                           DateCase{"CommonFebruaryWrapsAt28", 2023, 2, 28, u">+", 2023, 2, 1},
                                           DateCase{"MonthDownClampsTheDay", 2013, 3, 31, u"-", 2013, 2, 28},
                                           DateCase{"MonthDownToLeapFebruary", 2012, 3, 31, u"-", 2012, 2, 29},
                                           DateCase{"YearAfterLeapDayGoesToTheFirst", 2012, 2, 29, u">>+", 2013, 2, 1},
                                           DateCase{"CenturyIsNoLeapYear", 1900, 3, 31, u"-", 1900, 2, 28},
                                           DateCase{"TypedMonth", 2020, 5, 5, u"\r11\r", 2020, 11, 5}),
                         [](const ::testing::TestParamInfo<DateCase> &Info) { return std::string(Info.param.Name); });

// The first "+" lands on the hour and wraps 23 to 0.
TEST_F(EditorTest, TimeFieldsWrapAtTheirLimits) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.Time(7, STR_T_TIME, 23, 59, 59);
  Keys(u"+");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.InputValue.Value.time.Hour, 0);
  // Queued only now, as the first Show ended with its answer. The test does not put that answer
  // back into the form. Two Rights reach the seconds, and the minute must stay at 59: a wrap
  // carries nothing over.
  Keys(u">>+");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.InputValue.Value.time.Second, 0);
  EXPECT_EQ(Input.InputValue.Value.time.Minute, 59);
}

struct StringCase {
  const char *Name;
  UINT8 MinSize, MaxSize;
  std::u16string Value;
  std::u16string Keys;
  bool Answers;
  std::u16string Expected;
};

class StringTest : public EditorTest, public ::testing::WithParamInterface<StringCase> {};

// An accepted text comes back twice, as characters in Input's buffer and as a string ID in the
// test's package, and both must hold the expected text.
TEST_P(StringTest, TheStringEditorEditsAtTheCursor) {
  const StringCase &Case = GetParam();
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.String(4, STR_T_STRING, 0, Case.MinSize, Case.MaxSize, Case.Value);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  Keys(Case.Keys);
  // By now the keys of the case have closed the editor, so this ESC reaches the form.
  if (!Case.Answers) {
    Type(SCAN_ESC);
  }
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  if (!Case.Answers) {
    EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
    return;
  }
  ASSERT_NE(Input.InputValue.Buffer, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(Input.InputValue.Buffer)), Case.Expected);
  Zel::PoolPtr<CHAR16> Stored(HiiGetString(Strings, Input.InputValue.Value.string, nullptr));
  ASSERT_TRUE(Stored);
  EXPECT_EQ(std::u16string(Stored.Get()), Case.Expected);
  // The answer's buffer belongs to the caller, here the test. Stored frees its own text.
  FreePool(Input.InputValue.Buffer);
}

// The cursor starts behind the last character. In "zlhost" five Lefts take it from 6 to 1, and the
// "e" goes in between "z" and "l". In "zeelhost" six Lefts take it from 8 to 2, and delete removes
// the second "e". In TooShortIsRefused the first Enter submits three characters where six are
// needed, and the second closes the message.
INSTANTIATE_TEST_SUITE_P(
    Keys, StringTest,
    ::testing::Values(StringCase{"Appends", 0, 16, u"zel", u"host\r", true, u"zelhost"},
                      StringCase{"InsertsAtTheCursor", 0, 16, u"zlhost", u"<<<<<e\r", true, u"zelhost"},
                      StringCase{"DeleteRemovesUnderTheCursor", 0, 16, u"zeelhost", u"<<<<<<~\r", true, u"zelhost"},
                      StringCase{"BackspaceRemovesBefore", 0, 16, u"zelhostt", u"\b\r", true, u"zelhost"},
                      StringCase{"AFullTextIgnoresMore", 0, 4, u"", u"abcdef\r", true, u"abcd"},
                      StringCase{"TooShortIsRefused", 6, 16, u"", u"abc\r\r", false, u""},
                      StringCase{"EscLeavesIt", 0, 16, u"zel", u"xyz\x1b", false, u""}),
    [](const ::testing::TestParamInfo<StringCase> &Info) { return std::string(Info.param.Name); });

TEST_F(EditorTest, TheStringEditorWritesNoMoreThanTheQuestionsBuffer) {
  // A question whose value buffer holds three characters while its
  // opcode allows sixteen.
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &Statement = Form.String(4, STR_T_STRING, 0, 0, 16, u"ab");
  // The builder's buffer really has 34 bytes; only the stated length shrinks to 6. The test thus
  // shows that the engine goes by BufferLen and not by the opcode's maximum.
  Statement.CurrentValue.BufferLen = 6;
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  Keys(u"cdefgh\r");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ASSERT_NE(Input.InputValue.Buffer, nullptr);
  EXPECT_EQ(Input.InputValue.BufferLen, 6);
  // Three characters fill the six bytes and leave no room for a terminator, so the length is given
  // and the third character is checked by itself.
  EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(Input.InputValue.Buffer), 2), u"ab");
  EXPECT_EQ(reinterpret_cast<CHAR16 *>(Input.InputValue.Buffer)[2], u'c');
  FreePool(Input.InputValue.Buffer);
}

// The browser's side of the password dialogue: whether a password is set,
// what it is, and what the engine asked.
struct PasswordBrowser {
  // Also decides how the dialogue begins, since CheckPassword reports from it whether there is an
  // old password to ask for.
  std::u16string Current;  // empty: none set
  std::vector<std::u16string> Calls;
  int Resets = 0;
};
// CheckPassword gets no context argument, so it finds the running test's browser here. It must be
// set before Show and is cleared at the end, because the browser it points to is a local of the
// test.
PasswordBrowser *gBrowser = nullptr;

// Stands in for the browser's password check. A null password counts as a reset, an empty one asks
// whether a password is set, and any other is either the old password to verify or a new one to
// accept.
EFI_STATUS EFIAPI CheckPassword(FORM_DISPLAY_FORM *, FORM_DISPLAY_STATEMENT *, CHAR16 *Password) {
  if (Password == nullptr) {
    ++gBrowser->Resets;
    return EFI_SUCCESS;
  }
  gBrowser->Calls.emplace_back(Password);
  // Success here means that no password is set, so the engine goes straight to the new one. The
  // error makes it ask for the old one first.
  if (Password[0] == CHAR_NULL) {
    return gBrowser->Current.empty() ? EFI_SUCCESS : EFI_CRC_ERROR;
  }
  // The empty question was call 1 and this password is already counted, so call 2 is the old
  // password when one is set. With "old" set, "bad" gets EFI_NOT_READY. Later calls carry the new
  // password and are accepted.
  if (gBrowser->Calls.size() == 2 && !gBrowser->Current.empty()) {
    return gBrowser->Current == Password ? EFI_SUCCESS : EFI_NOT_READY;
  }
  return EFI_SUCCESS;
}

// Resets is how many null calls the engine must make, and Message may be empty when no popup text
// matters.
struct PasswordCase {
  const char *Name;
  std::u16string Current;
  std::u16string Keys;
  bool Answers;
  std::u16string Expected;
  int Resets;
  const char *Message;  // a popup text that must have been shown, or ""
};

class PasswordTest : public EditorTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, ThePasswordDialogueSetsChangesAndRefuses) {
  const PasswordCase &Case = GetParam();
  PasswordBrowser Browser{Case.Current, {}, 0};
  gBrowser = &Browser;
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &Statement = Form.Add(PasswordOpCode(5, STR_T_PASSWORD, 0, 2, 8));
  Statement.CurrentValue.Type = EFI_IFR_TYPE_STRING;
  // Room for the maximum of eight characters and a terminator: 9 times 2 bytes.
  Statement.CurrentValue.BufferLen = 18;
  Statement.PasswordCheck = CheckPassword;
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  Keys(Case.Keys);
  if (!Case.Answers) {
    Type(SCAN_ESC);
  }
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  if (Case.Answers) {
    ASSERT_NE(Input.InputValue.Buffer, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(Input.InputValue.Buffer)), Case.Expected);
    FreePool(Input.InputValue.Buffer);
  } else {
    EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
  }
  EXPECT_EQ(Browser.Resets, Case.Resets);
  // The message is long gone from the screen when Show returns, so the transcript is searched.
  if (Case.Message[0] != '\0') {
    std::string Transcript = Machine_->Machine().Console().Transcript();
    EXPECT_NE(Transcript.find(Case.Message), std::string::npos);
  }
  gBrowser = nullptr;
}

// A new password is typed twice, after the old one if there is one. "secret" and "secreT" differ
// only in case and still count as different. A mismatch or a password below two characters resets
// the browser once, a wrong old password does not. The last Enter of the refused cases closes the
// message. Of "abcdefghij" only eight characters are kept, so repeating "abcdefgh" matches.
INSTANTIATE_TEST_SUITE_P(
    Dialogue, PasswordTest,
    ::testing::Values(
        PasswordCase{"UnsetGoesStraightToTheNewPassword", u"", u"secret\rsecret\r", true, u"secret", 0,
                     "Please type in your new password"},
        PasswordCase{"ChangeAsksForTheOldOne", u"old", u"old\rnew1\rnew1\r", true, u"new1", 0,
                     "Please type in your password"},
        PasswordCase{"WrongOldPasswordIsRefused", u"old", u"bad\r\r", false, u"", 0, "Incorrect password"},
        PasswordCase{"MismatchResetsTheBrowser", u"", u"secret\rsecreT\r\r", false, u"", 1,
                     "Passwords are not the same"},
        PasswordCase{"AtMostMaxSizeCharacters", u"", u"abcdefghij\rabcdefgh\r", true, u"abcdefgh", 0, ""},
        PasswordCase{"TooShortIsRefused", u"", u"a\r\r", false, u"", 1, "Please enter enough characters"}),
    [](const ::testing::TestParamInfo<PasswordCase> &Info) { return std::string(Info.param.Name); });

TEST_F(EditorTest, ThePasswordFieldEchoesStars) {
  PasswordBrowser Browser{u"", {}, 0};
  gBrowser = &Browser;
  // Waits for the three stars before the snapshot, so the picture does not depend on how fast the
  // engine draws. The first Esc leaves the box, the second the form.
  std::string Snapshot = UseKeyScript("{Enter}abc{WaitScreen \"***\"}{Snapshot \"@\"}{Esc}{Esc}");
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &Statement = Form.Add(PasswordOpCode(5, STR_T_PASSWORD, 0, 2, 8));
  Statement.CurrentValue.BufferLen = 18;
  Statement.PasswordCheck = CheckPassword;
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ExpectGoldenFile("PasswordBox", Snapshot);
  gBrowser = nullptr;
}

// The popup opens on the current value 2, so one Down reaches the third option, whose value is 3.
// The snapshot is taken before that key and shows the list with the old choice.
TEST_F(EditorTest, TheOneOfPopupPicksAnOption) {
  std::string Snapshot = UseKeyScript("{Enter}{WaitScreen \"Safe\"}{Snapshot \"@\"}{Down}{Enter}");
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.OneOf(2, STR_T_ONE_OF, STR_T_ONE_OF_HELP, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 2);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.InputValue.Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Input.InputValue.Value.u8, 3);
  ExpectGoldenFile("OneOfPopup", Snapshot);
}

// Enter opens the list and Enter again takes the option already set. Show does not return for
// that, so the queue needs the ESC to end it.
TEST_F(EditorTest, TheSameChoiceGivesNoAnswer) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.OneOf(2, STR_T_ONE_OF, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL}, 2);
  Keys(u"\r\r\x1b");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
}

// The values 3, 1, 2 stand for Safe, Fast, Full. ESC in the list gives no answer and returns to
// the form, so one Show can open the list three times from a single queue.
TEST_F(EditorTest, AnOrderedListIsReorderedAndEscRestoresIt) {
  FormBuilder Form(Strings, STR_T_TITLE);
  FORM_DISPLAY_STATEMENT &List =
      Form.OrderedList(8, STR_T_ORDER, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 3, {3, 1, 2}, 3);
  Keys(u"\r+\x1b");  // raise the first: nothing moves; then ESC
  Keys(u"\r\x1b");
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  Type(SCAN_DOWN);
  Keys(u"+\r");  // the second goes up
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ASSERT_NE(Input.InputValue.Buffer, nullptr);
  // Raising the second entry swaps 3 and 1. The list in this answer starts from 3, 1, 2, so the
  // two visits left by ESC changed nothing.
  EXPECT_EQ(std::vector<UINT8>(Input.InputValue.Buffer, Input.InputValue.Buffer + 3), (std::vector<UINT8>{1, 3, 2}));
  FreePool(Input.InputValue.Buffer);
  // The answer is a buffer of its own; the statement keeps its old order even after the list was
  // accepted.
  EXPECT_EQ(std::vector<UINT8>(List.CurrentValue.Buffer, List.CurrentValue.Buffer + 3), (std::vector<UINT8>{3, 1, 2}));

  Input = {};
  Keys(u"\r-\x1b\x1b");  // moved, then ESC: the list order is restored
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, BROWSER_ACTION_FORM_EXIT);
  // The form must again show Safe before Fast, the order before the move.
  EXPECT_NE(ScreenText().find("<Safe>"), std::string::npos);
  EXPECT_LT(ScreenText().find("<Safe>"), ScreenText().find("<Fast>"));
}

TEST_F(EditorTest, OrderedListWalksStopAtTheValueBuffer) {
  // MaxContainers says 8, the buffer holds 3 values and no terminating 0:
  // nothing is read past the buffer.
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.OrderedList(8, STR_T_ORDER, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 8, {2, 3, 1}, 3);
  // Lowering the first entry swaps 2 and 3 and gives {3, 2, 1}, with the answer still three bytes
  // long.
  Keys(u"\r-\r");
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ASSERT_NE(Input.InputValue.Buffer, nullptr);
  EXPECT_EQ(Input.InputValue.BufferLen, 3);
  EXPECT_EQ(std::vector<UINT8>(Input.InputValue.Buffer, Input.InputValue.Buffer + 3), (std::vector<UINT8>{3, 2, 1}));
  FreePool(Input.InputValue.Buffer);
}

TEST_F(EditorTest, AnOrderedListWithAValueNoOptionHasIsCorrected) {
  FormBuilder Form(Strings, STR_T_TITLE);
  // The builder pads the two values to {3, 1, 0}. No option has the value 0 and option 2 is
  // missing from the list, so the corrected answer keeps 3 and 1 and puts 2 in the last place.
  Form.OrderedList(8, STR_T_ORDER, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 3, {3, 1}, 3);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);  // the mismatch popup
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  ASSERT_NE(Input.InputValue.Buffer, nullptr);
  EXPECT_EQ(std::vector<UINT8>(Input.InputValue.Buffer, Input.InputValue.Buffer + 3), (std::vector<UINT8>{3, 1, 2}));
  EXPECT_NE(Machine_->Machine().Console().Transcript().find("Question value mismatch with Option value!"),
            std::string::npos);
  FreePool(Input.InputValue.Buffer);
}

// The value 9 matches neither option, so the answer is 1, the first option's value, with no option
// picked by key.
TEST_F(EditorTest, AOneOfWithAValueNoOptionHasAnswersTheFirstOption) {
  FormBuilder Form(Strings, STR_T_TITLE);
  Form.OneOf(2, STR_T_ONE_OF, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL}, 9);
  Type(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  ASSERT_EQ(Show(Form), EFI_SUCCESS);
  EXPECT_EQ(Input.InputValue.Value.u8, 1);
  // QuestionOf gives 0 for a null statement, so an answer without its question would fail here and
  // not crash.
  EXPECT_EQ(QuestionOf(Input.SelectedStatement), 2);
}

}  // namespace
