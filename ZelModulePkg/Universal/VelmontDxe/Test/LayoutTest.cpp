// What a form looks like: the frame, the columns of every question kind,
// grayed and suppressed statements, nesting, a second language and a wider
// console.
#include "DisplayFixture.h"

namespace {

// Every question kind on one form.
void BuildEveryKind(FormBuilder &Form) {
  Form.Subtitle(STR_T_SUBTITLE);
  Form.CheckBox(1, STR_T_CHECK, STR_T_CHECK_HELP, true);
  Form.OneOf(2, STR_T_ONE_OF, STR_T_ONE_OF_HELP, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 2);
  Form.Numeric(3, STR_T_NUMERIC, STR_T_NUMERIC_HELP, EFI_IFR_NUMERIC_SIZE_2 | 0x10, 0, 600, 5, 30);
  Form.String(4, STR_T_STRING, 0, 0, 16, u"zelhost");
  Form.Add(PasswordOpCode(5, STR_T_PASSWORD, 0, 0, 8));
  Form.Date(6, STR_T_DATE, 2024, 2, 29);
  Form.Time(7, STR_T_TIME, 23, 59, 7);
  Form.OrderedList(8, STR_T_ORDER, 0, {STR_T_OPT_FAST, STR_T_OPT_FULL, STR_T_OPT_SAFE}, 3, {3, 1, 2}, 3);
  Form.Action(9, STR_T_ACTION, 0);
  Form.Ref(10, STR_T_REF, 0);
  Form.Add(TextOpCode(STR_T_TEXT, 0, STR_T_TEXT_TWO));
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

}  // namespace
