// Question values: answers are written at most over the question's own
// bytes, numbers of another width are taken as numbers, and defaults come
// from the driver's default callback, default opcodes (numbers and
// buffers), check-box flags and one-of options, per default store.
#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IfrBuilder.h"

namespace {

// Reads small formsets with one 16-byte varstore and checks how values get into and out of its
// edit buffer. Each test gives Read the body of the form, finds its question by id and then calls
// WriteQuestionValue, ReadQuestionValue or ApplyQuestionDefault. Where it matters which bytes were
// touched, the buffer is first filled with a marker, 0xEE or 0x55, that no expected value uses.
// FormSet_ owns what was read until TearDown frees it, so pointers to questions and their bytes
// last for the test.
class QuestionValueTest : public ::testing::Test {
 protected:
  // Adds the formset, varstore and form before the body and the two End opcodes after it; the body
  // must close any scope it opens itself. Call it once in a test, as a second read would overwrite
  // FormSet_ without freeing it. A failed ASSERT returns from this helper only, not from the test
  // that called it.
  void Read(const std::vector<Bytes> &Body) {
    std::vector<Bytes> OpCodes = {FormSet(), VarStore(1, 16), Form(1)};
    OpCodes.insert(OpCodes.end(), Body.begin(), Body.end());
    OpCodes.push_back(End());
    OpCodes.push_back(End());
    UINTN Size = 0;
    UINT8 *List = PackageList(OpCodes, &Size);
    ASSERT_EQ(ReadFormSet(List, Size, nullptr, &FormSet_), EFI_SUCCESS);
  }
  void TearDown() override { FreeFormSet(&FormSet_); }

  FirmwareTestMachine Machine_;
  BROWSER_FORMSET FormSet_ = {};
};

TEST_F(QuestionValueTest, AStringAnswerFillsAtMostTheQuestionsBytes) {
  // Four characters at offset 2 take up bytes 2 to 9, so bytes 1 and 10 are the nearest ones that
  // must survive.
  Read({String(0x10, 1, 2, 4)});
  BROWSER_STATEMENT *Name = FindQuestion(&FormSet_, 0x10);
  UINT8 *Store = Name->Storage->EditBuffer;
  std::memset(Store, 0xEE, 16);
  struct Case {
    std::u16string Text;
    UINT16 BufferLen;
    std::u16string Stored;
  };
  // The first answer is 22 bytes, ten characters and a null, and is stored without a terminator.
  // The second is 4 bytes, and the rest of the field must be zeroed: otherwise the BCD of the
  // first case would show behind the X.
  const Case kCases[] = {
      {u"ABCDEFGHIJ", 22, u"ABCD"},  // cut at the question's four characters
      {u"X", 4, std::u16string(u"X\0\0\0", 4)},
  };
  for (const Case &Each : kCases) {
    FORM_DISPLAY_VALUE Answer = {};
    Answer.Type = EFI_IFR_TYPE_STRING;
    // The buffer belongs to the case's string, so WriteQuestionValue may read it but not keep or
    // free it.
    Answer.Buffer = reinterpret_cast<UINT8 *>(const_cast<char16_t *>(Each.Text.c_str()));
    Answer.BufferLen = Each.BufferLen;
    ASSERT_EQ(WriteQuestionValue(Name, &Answer), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Store + 2), 4), Each.Stored);
    EXPECT_EQ(Store[0], 0xEE);
    EXPECT_EQ(Store[1], 0xEE);
    EXPECT_EQ(Store[10], 0xEE) << "nothing past the question";
  }
  FORM_DISPLAY_VALUE Shown;
  ReadQuestionValue(Name, &Shown);
  EXPECT_EQ(Shown.BufferLen, 8);
  EXPECT_NE(Shown.Buffer, Store + 2) << "the engine is shown a copy";
  EXPECT_EQ(std::memcmp(Shown.Buffer, Store + 2, 8), 0);
}

TEST_F(QuestionValueTest, NumbersOfAnotherWidthAreTakenAsNumbers) {
  Read({Numeric(0x10, 1, 4, 1)});
  BROWSER_STATEMENT *Number = FindQuestion(&FormSet_, 0x10);
  FORM_DISPLAY_VALUE Answer = {};
  // One byte goes into a two-byte question, so the upper byte must become zero: 0x7F is stored as
  // 7F 00.
  Answer.Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Answer.Value.u8 = 0x7F;
  ASSERT_EQ(WriteQuestionValue(Number, &Answer), EFI_SUCCESS);
  EXPECT_EQ(QuestionNumber(Number), 0x7Fu);
  Answer.Type = EFI_IFR_TYPE_NUM_SIZE_64;
  // The low two bytes are 89 67, which read back as 0x6789. A write that ran on would put 0x45
  // into byte 6, just past the question.
  Answer.Value.u64 = 0x123456789ULL;
  ASSERT_EQ(WriteQuestionValue(Number, &Answer), EFI_SUCCESS);
  EXPECT_EQ(QuestionNumber(Number), 0x6789u) << "kept to the question's two bytes";
  EXPECT_EQ(Number->Storage->EditBuffer[6], 0);
  // A date is not a number of any width, so it is refused rather than converted.
  Answer.Type = EFI_IFR_TYPE_DATE;
  EXPECT_EQ(WriteQuestionValue(Number, &Answer), EFI_INVALID_PARAMETER);
}

TEST_F(QuestionValueTest, DefaultsFollowTheirDefaultStore) {
  // Question 0x10 has a default opcode for stores 0 and 1, the second wider than its one byte. The
  // check box and the one-of state theirs by flags, and 0x13 has none at all.
  Read({Numeric(0x10, 1, 0, 0, true), Default(0, EFI_IFR_TYPE_NUM_SIZE_8, 7), Default(1, EFI_IFR_TYPE_NUM_SIZE_16, 9),
        End(), CheckBox(0x11, 1, 1, EFI_IFR_CHECKBOX_DEFAULT_MFG), OneOf(0x12, 1, 2),
        Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 4), Option(EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 5),
        Option(EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 6), End(), Numeric(0x13, 1, 3, 0)});
  struct Case {
    EFI_QUESTION_ID Question;
    EFI_DEFAULT_ID DefaultId;
    EFI_STATUS Status;
    UINT64 Value;
  };
  // A check box has a default even without a flag: unchecked, as 0x11 shows for the standard
  // store. A store nobody named, such as 5, gives EFI_NOT_FOUND and leaves the 0x55 in place.
  const Case kCases[] = {
      {0x10, EFI_HII_DEFAULT_CLASS_STANDARD, EFI_SUCCESS, 7},
      {0x10, EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_SUCCESS, 9},
      {0x10, 5, EFI_NOT_FOUND, 0x55},
      {0x11, EFI_HII_DEFAULT_CLASS_STANDARD, EFI_SUCCESS, 0},
      {0x11, EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_SUCCESS, 1},
      {0x12, EFI_HII_DEFAULT_CLASS_STANDARD, EFI_SUCCESS, 5},
      {0x12, EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_SUCCESS, 6},
      {0x13, EFI_HII_DEFAULT_CLASS_STANDARD, EFI_NOT_FOUND, 0x55},
  };
  for (const Case &Each : kCases) {
    BROWSER_STATEMENT *Question = FindQuestion(&FormSet_, Each.Question);
    *QuestionBytes(Question) = 0x55;
    EXPECT_EQ(ApplyQuestionDefault(&FormSet_, Question, Each.DefaultId), Each.Status)
        << Each.Question << " " << Each.DefaultId;
    EXPECT_EQ(QuestionNumber(Question), Each.Value) << Each.Question << " " << Each.DefaultId;
  }
}

// The opcode has no count for its value; the buffer's length follows from the opcode's own length,
// so the bytes are simply put last.
Bytes BufferDefault(EFI_DEFAULT_ID DefaultId, const Bytes &Value) {
  Bytes Fields = U16(DefaultId);
  Fields.push_back(EFI_IFR_TYPE_BUFFER);
  Fields.insert(Fields.end(), Value.begin(), Value.end());
  return Op(EFI_IFR_DEFAULT_OP, false, {Fields});
}

TEST_F(QuestionValueTest, BufferDefaultsFillAnOrderedListAndNoMore) {
  // Four one-byte elements at offset 4; byte 8 belongs to no question.
  Read({Op(EFI_IFR_ORDERED_LIST_OP, true, {Question(0x14, 1, 4), U8(4), U8(0)}), Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 1),
        Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 2), Option(0, EFI_IFR_TYPE_NUM_SIZE_8, 3),
        BufferDefault(EFI_HII_DEFAULT_CLASS_STANDARD, {3, 1}),
        BufferDefault(EFI_HII_DEFAULT_CLASS_MANUFACTURING, {2, 3, 1, 4, 9, 9}), End()});
  BROWSER_STATEMENT *List = FindQuestion(&FormSet_, 0x14);
  ASSERT_NE(List, nullptr);
  // The question starts at offset 4, so stepping back 4 gives the start of the varstore.
  UINT8 *Store = QuestionBytes(List) - 4;
  struct Case {
    EFI_DEFAULT_ID DefaultId;
    UINT8 Expected[6];  // bytes 4 to 9 of the varstore
  };
  // The standard default has two bytes for four elements, and the other two become 0. The
  // manufacturing one has six, of which the last two, 9 and 9, are dropped. Bytes 8 and 9 keep the
  // marker both times.
  const Case kCases[] = {
      {EFI_HII_DEFAULT_CLASS_STANDARD, {3, 1, 0, 0, 0x55, 0x55}},
      {EFI_HII_DEFAULT_CLASS_MANUFACTURING, {2, 3, 1, 4, 0x55, 0x55}},
  };
  for (const Case &Each : kCases) {
    std::memset(Store, 0x55, 16);
    ASSERT_EQ(ApplyQuestionDefault(&FormSet_, List, Each.DefaultId), EFI_SUCCESS) << Each.DefaultId;
    EXPECT_EQ(std::memcmp(Store + 4, Each.Expected, sizeof(Each.Expected)), 0) << Each.DefaultId;
  }
}

// A driver that knows the standard default of its question and leaves the
// manufacturing one to the formset.
std::vector<EFI_BROWSER_ACTION> gDefaultActions;
// EFI_UNSUPPORTED is how it passes on a default it does not know; ApplyQuestionDefault then goes
// on to the default opcodes.
EFI_STATUS EFIAPI DefaultCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN EFI_BROWSER_ACTION Action,
                                  IN EFI_QUESTION_ID, IN UINT8, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                  OUT EFI_BROWSER_ACTION_REQUEST *) {
  gDefaultActions.push_back(Action);
  if (Action != EFI_BROWSER_ACTION_DEFAULT_STANDARD) {
    return EFI_UNSUPPORTED;
  }
  // Differs from the 7 and 9 in the formset, so the result shows which source was used.
  Value->u8 = 42;
  return EFI_SUCCESS;
}

TEST_F(QuestionValueTest, TheDriversDefaultCallbackComesBeforeTheFormsetsDefaults) {
  // Written out because Numeric takes no question flags and the callback flag is needed. The last
  // four fields are one byte of width, minimum 0, maximum 100 and step 1.
  Read({Op(EFI_IFR_NUMERIC_OP, true, {Question(0x15, 1, 8, EFI_IFR_FLAG_CALLBACK), U8(0), U8(0), U8(100), U8(1)}),
        Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 7),
        Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_8, 9), End()});
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {nullptr, nullptr, DefaultCallback};
  FormSet_.ConfigAccess = &Access;
  BROWSER_STATEMENT *Number = FindQuestion(&FormSet_, 0x15);
  struct Case {
    EFI_DEFAULT_ID DefaultId;
    EFI_BROWSER_ACTION Action;
    UINT64 Value;
  };
  // For the standard store the driver's 42 wins over the opcode's 7. For manufacturing the driver
  // is asked first as well, declines, and the opcode's 9 is used.
  const Case kCases[] = {
      {EFI_HII_DEFAULT_CLASS_STANDARD, EFI_BROWSER_ACTION_DEFAULT_STANDARD, 42},
      {EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, 9},
  };
  for (const Case &Each : kCases) {
    gDefaultActions.clear();
    *QuestionBytes(Number) = 0x55;
    EXPECT_EQ(ApplyQuestionDefault(&FormSet_, Number, Each.DefaultId), EFI_SUCCESS);
    // Exactly one call is expected, with the action that belongs to the store, even when the
    // driver declines.
    EXPECT_EQ(gDefaultActions, std::vector<EFI_BROWSER_ACTION>{Each.Action}) << Each.DefaultId;
    EXPECT_EQ(QuestionNumber(Number), Each.Value) << Each.DefaultId;
  }
  // Access lives in this function, while TearDown frees the formset after it has returned; the
  // pointer would dangle by then.
  FormSet_.ConfigAccess = nullptr;
}

}  // namespace
