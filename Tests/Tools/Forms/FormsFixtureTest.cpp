// The fixture formset as the build compiled it, added to the HII database
// and read back with the tests' own IFR walker: every question sits at its
// field of the generated varstore struct, with its strings, flags, values,
// scopes and conditions as the source wrote them.
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FormsFixtureForms.h"
#include "FormsFixtureStrDefs.h"
#include "IfrTestWalker.h"

namespace {

// These GUIDs and the three below differ only in their last byte, 0x47 to 0x4a, so a store holding
// its neighbour's GUID shows up only because HoldsGuid compares all sixteen bytes. kFormSet also
// serves as the GUID of the package list that SetUp registers.
const EFI_GUID kFormSet = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x47}};
const EFI_GUID kConfigGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x48}};
const EFI_GUID kLevelsGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x49}};
const EFI_GUID kTuningGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x4a}};
// The formset opcode carries these two class GUIDs straight after its fixed part, in this order;
// swapping them fails the first test.
const EFI_GUID kFirstClass = {0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};
const EFI_GUID kSecondClass = {0xf22fc20c, 0x8cf4, 0x45eb, {0x8e, 0x06, 0xad, 0x4e, 0x50, 0xb9, 0x5d, 0xd3}};

// Whether the opcode holds Guid at Offset; opcodes hold GUIDs unaligned.
bool HoldsGuid(const OpCodeBytes &OpCode, size_t Offset, const EFI_GUID &Guid) {
  // The length is tested first, so an opcode too short to hold a GUID at Offset gives false and is
  // not read past its end.
  return OpCode.size() >= Offset + sizeof(EFI_GUID) && std::memcmp(&OpCode[Offset], &Guid, sizeof(EFI_GUID)) == 0;
}

// Tells which opcodes carry a question header right after their two-byte opcode header. Question
// relies on it before it reads an id, because in other opcodes the same bytes hold something else.
// A new question kind in the fixture has to be listed here or Question will not find it.
bool HasQuestionHeader(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      return true;
    default:
      return false;
  }
}

class FormsFixture : public ::testing::Test {
 protected:
  // Registers the compiled strings and forms, exports the package list again and keeps the opcodes
  // of its one forms package, so the tests see what the database returns and not the build's
  // array. A failed assertion here makes the test framework skip the test body.
  void SetUp() override {
    // The package arguments are variadic, and the last nullptr ends them.
    Handle = HiiAddPackages(&kFormSet, nullptr, FormsFixtureStrings, FormsFixtureForms, nullptr);
    ASSERT_NE(Handle, nullptr);
    UINTN Size = 0;
    // With a size of zero the export only reports how many bytes it needs; the second call then
    // fills a buffer of that size.
    ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, NULL), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> List(Size);
    ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)List.data()),
              EFI_SUCCESS);
    auto Packages = FormsPackagesOf(List);
    ASSERT_EQ(Packages.size(), 1u);
    OpCodes = Packages[0];
  }
  void TearDown() override {
    // TearDown also runs after SetUp has failed, when there may be no package list to remove.
    if (Handle != nullptr) {
      HiiRemovePackages(Handle);
    }
  }

  // A copy of the opcode as T; opcodes whose value is narrower than T's
  // union hold at least Least bytes, the rest reads as zero.
  template <typename T>
  static T As(const OpCodeBytes &OpCode, size_t Least = sizeof(T)) {
    // A shorter opcode leaves the end of Copy at zero, and a longer one, such as a formset
    // followed by its class GUIDs, is cut at the size of T. Copying also spares the callers any
    // concern about alignment. A length below Least is recorded as a failure without ending the
    // test.
    EXPECT_GE(OpCode.size(), Least) << "opcode 0x" << std::hex << (int)OpCode[0];
    T Copy{};
    std::memcpy(&Copy, OpCode.data(), std::min(OpCode.size(), sizeof(T)));
    return Copy;
  }

  std::u16string Text(EFI_STRING_ID Id) {
    EFI_STRING String = HiiGetString(Handle, Id, "en-US");
    if (String == nullptr) {
      return u"<none>";
    }
    std::u16string Result(reinterpret_cast<const char16_t *>(String));
    FreePool(String);
    return Result;
  }

  // The index of the one question with this id.
  size_t Question(UINT16 QuestionId) {
    // The opcode count stands for "not found". The expectations below do not stop the test, so a
    // caller that wants to stop on a missing question compares the result with OpCodes.size()
    // before using it as an index.
    size_t Found = OpCodes.size();
    for (size_t Index = 0; Index < OpCodes.size(); Index++) {
      // Thirteen bytes are the two of the opcode header and the eleven of the question header.
      // Prompt and help take bytes 2 to 5, so the id lies in bytes 6 and 7, low byte first: 0C 01
      // is question 0x10C.
      if (HasQuestionHeader(OpCodes[Index][0]) && OpCodes[Index].size() >= 13 &&
          (UINT16)(OpCodes[Index][6] | (OpCodes[Index][7] << 8)) == QuestionId) {
        EXPECT_EQ(Found, OpCodes.size()) << "question " << QuestionId << " appears twice";
        Found = Index;
      }
    }
    EXPECT_LT(Found, OpCodes.size()) << "no question " << QuestionId;
    return Found;
  }

  // The opcodes inside the scope the opcode at Index opens, END left out.
  std::vector<OpCodeBytes> Scope(size_t Index) {
    std::vector<OpCodeBytes> Inside;
    // The top bit of an opcode's second byte says that it opens a scope; the other seven bits are
    // its length.
    EXPECT_TRUE(OpCodes[Index][1] & 0x80) << "opcode at " << Index << " opens no scope";
    // Depth counts the open scopes, starting with the one at Index. If that scope holds a
    // warning-if, a comparison and the warning's END, Depth goes 1, 2, 2, 1, and the next END
    // brings it to 0. The result then has three opcodes: ENDs of nested scopes are kept, and only
    // the outermost one is left out.
    int Depth = 1;
    for (size_t Inner = Index + 1; Inner < OpCodes.size(); Inner++) {
      if (OpCodes[Inner][0] == EFI_IFR_END_OP && --Depth == 0) {
        return Inside;
      }
      if (OpCodes[Inner][1] & 0x80) {
        Depth++;
      }
      Inside.push_back(OpCodes[Inner]);
    }
    ADD_FAILURE() << "scope at " << Index << " is not closed";
    return Inside;
  }

  std::vector<UINT8> CodesOf(const std::vector<OpCodeBytes> &Ops) {
    std::vector<UINT8> Codes;
    for (const OpCodeBytes &Op : Ops) {
      Codes.push_back(Op[0]);
    }
    return Codes;
  }

  // The test framework builds a new fixture object for each test, so the machine is constructed
  // before SetUp and destroyed after TearDown.
  FirmwareTestMachine Machine;
  EFI_HII_HANDLE Handle = nullptr;
  // One entry per opcode in package order, header bytes included; Question and Scope exchange
  // positions in this vector.
  std::vector<OpCodeBytes> OpCodes;
};

TEST_F(FormsFixture, TheFormSetHoldsItsClassesStoresAndFormsInOneClosedScope) {
  ASSERT_FALSE(OpCodes.empty());
  const auto FormSet = As<EFI_IFR_FORM_SET>(OpCodes[0]);
  EXPECT_EQ(FormSet.Header.OpCode, EFI_IFR_FORM_SET_OP);
  EXPECT_TRUE(FormSet.Header.Scope);
  EXPECT_TRUE(HoldsGuid(OpCodes[0], OFFSET_OF(EFI_IFR_FORM_SET, Guid), kFormSet));
  EXPECT_EQ(Text(FormSet.FormSetTitle), u"Forms Fixture");
  EXPECT_EQ(Text(FormSet.Help), u"Every question kind the forms compiler writes.");
  // The low two bits of Flags count the class GUIDs. Both this count and the length below are
  // asserted, because the next checks look for two GUIDs behind the fixed part.
  ASSERT_EQ(FormSet.Flags & 3, 2);
  ASSERT_EQ(OpCodes[0].size(), sizeof(EFI_IFR_FORM_SET) + 2 * sizeof(EFI_GUID));
  EXPECT_TRUE(HoldsGuid(OpCodes[0], sizeof(EFI_IFR_FORM_SET), kFirstClass));
  EXPECT_TRUE(HoldsGuid(OpCodes[0], sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID), kSecondClass));
  // The two opcodes not counted are the formset itself and its END. Anything behind that END would
  // make the package longer than the scope plus two.
  EXPECT_EQ(Scope(0).size(), OpCodes.size() - 2) << "the formset's END closes the package";

  ASSERT_GE(OpCodes.size(), 5u);
  const auto Standard = As<EFI_IFR_DEFAULTSTORE>(OpCodes[1]);
  const auto Manufacturing = As<EFI_IFR_DEFAULTSTORE>(OpCodes[2]);
  EXPECT_EQ(OpCodes[1][0], EFI_IFR_DEFAULTSTORE_OP);
  EXPECT_EQ(Standard.DefaultId, EFI_HII_DEFAULT_CLASS_STANDARD);
  EXPECT_EQ(Text(Standard.DefaultName), u"Standard");
  EXPECT_EQ(OpCodes[2][0], EFI_IFR_DEFAULTSTORE_OP);
  EXPECT_EQ(Manufacturing.DefaultId, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  EXPECT_EQ(Text(Manufacturing.DefaultName), u"Manufacturing");

  const auto Buffer = As<EFI_IFR_VARSTORE>(OpCodes[3]);
  EXPECT_EQ(Buffer.Header.OpCode, EFI_IFR_VARSTORE_OP);
  EXPECT_TRUE(HoldsGuid(OpCodes[3], OFFSET_OF(EFI_IFR_VARSTORE, Guid), kConfigGuid));
  EXPECT_EQ(Buffer.VarStoreId, 1);
  EXPECT_EQ(Buffer.Size, sizeof(FixtureConfig));
  // The name runs to the end of the opcode with its terminating zero, so the expected string is
  // built with an explicit length of 14: thirteen letters and the zero.
  EXPECT_EQ(std::string(OpCodes[3].begin() + OFFSET_OF(EFI_IFR_VARSTORE, Name), OpCodes[3].end()),
            std::string("FixtureConfig", sizeof("FixtureConfig")));
  const auto Variable = As<EFI_IFR_VARSTORE_EFI>(OpCodes[4]);
  EXPECT_EQ(Variable.Header.OpCode, EFI_IFR_VARSTORE_EFI_OP);
  EXPECT_TRUE(HoldsGuid(OpCodes[4], OFFSET_OF(EFI_IFR_VARSTORE_EFI, Guid), kLevelsGuid));
  EXPECT_EQ(Variable.VarStoreId, 2);
  EXPECT_EQ(Variable.Attributes, 7u);
  EXPECT_EQ(Variable.Size, sizeof(FixtureLevels));
  ASSERT_EQ(OpCodes[5].size(), sizeof(EFI_IFR_VARSTORE_NAME_VALUE));
  EXPECT_EQ(OpCodes[5][0], EFI_IFR_VARSTORE_NAME_VALUE_OP);
  EXPECT_EQ(As<EFI_IFR_VARSTORE_NAME_VALUE>(OpCodes[5]).VarStoreId, 3);
  EXPECT_TRUE(HoldsGuid(OpCodes[5], OFFSET_OF(EFI_IFR_VARSTORE_NAME_VALUE, Guid), kTuningGuid));

  std::vector<OpCodeBytes> Forms;
  for (size_t Index = 1; Index < OpCodes.size(); Index++) {
    if (OpCodes[Index][0] == EFI_IFR_FORM_OP) {
      Forms.push_back(OpCodes[Index]);
    }
  }
  ASSERT_EQ(Forms.size(), 2u);
  EXPECT_EQ(As<EFI_IFR_FORM>(Forms[0]).FormId, 1);
  EXPECT_EQ(Text(As<EFI_IFR_FORM>(Forms[0]).FormTitle), u"Fixture Main");
  EXPECT_EQ(As<EFI_IFR_FORM>(Forms[1]).FormId, 2);
  EXPECT_EQ(Text(As<EFI_IFR_FORM>(Forms[1]).FormTitle), u"Fixture Other");
}

TEST_F(FormsFixture, EveryQuestionKindKeepsItsFieldPromptAndFlags) {
  struct Case {
    UINT16 QuestionId;
    UINT8 OpCode;
    UINT16 VarStoreId;
    // A byte offset into the struct for stores 1 and 2. Actions and references keep no value, so
    // their rows expect store 0 and offset 0xFFFF.
    UINT16 Offset;
    const char16_t *Prompt;
    // The flags in the common question header; the flags byte that belongs to a single kind, such
    // as a checkbox's default, is checked in a later test.
    UINT8 Flags;
  };
  const Case Cases[] = {
      {0x101, EFI_IFR_CHECKBOX_OP, 1, OFFSET_OF(FixtureConfig, Enable), u"Enable",
       EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED},
      {0x102, EFI_IFR_ONE_OF_OP, 1, OFFSET_OF(FixtureConfig, Mode), u"Mode", EFI_IFR_FLAG_RECONNECT_REQUIRED},
      {0x103, EFI_IFR_NUMERIC_OP, 1, OFFSET_OF(FixtureConfig, Count), u"Count", 0},
      {0x104, EFI_IFR_NUMERIC_OP, 1, OFFSET_OF(FixtureConfig, Mask), u"Mask", 0},
      {0x105, EFI_IFR_NUMERIC_OP, 1, OFFSET_OF(FixtureConfig, Offset), u"Offset", 0},
      {0x106, EFI_IFR_NUMERIC_OP, 1, OFFSET_OF(FixtureConfig, Serial), u"Serial", 0},
      {0x107, EFI_IFR_STRING_OP, 1, OFFSET_OF(FixtureConfig, Name), u"Name", 0},
      {0x108, EFI_IFR_PASSWORD_OP, 1, OFFSET_OF(FixtureConfig, Secret), u"Password", EFI_IFR_FLAG_CALLBACK},
      {0x109, EFI_IFR_DATE_OP, 1, OFFSET_OF(FixtureConfig, Day), u"Date", 0},
      {0x10A, EFI_IFR_TIME_OP, 1, OFFSET_OF(FixtureConfig, Clock), u"Time", 0},
      {0x10B, EFI_IFR_ORDERED_LIST_OP, 1, OFFSET_OF(FixtureConfig, Order), u"Order", 0},
      {0x10C, EFI_IFR_ACTION_OP, 0, 0xFFFF, u"Apply", EFI_IFR_FLAG_CALLBACK},
      {0x10D, EFI_IFR_CHECKBOX_OP, 1, OFFSET_OF(FixtureConfig, Locked), u"Locked", EFI_IFR_FLAG_READ_ONLY},
      {0x10E, EFI_IFR_REF_OP, 0, 0xFFFF, u"Other settings", 0},
      {0x201, EFI_IFR_NUMERIC_OP, 2, OFFSET_OF(FixtureLevels, Level), u"Level", 0},
      {0x202, EFI_IFR_REF_OP, 0, 0xFFFF, u"Back to Mode", 0},
      // A name/value varstore's question names its value by a string id.
      {0x203, EFI_IFR_NUMERIC_OP, 3, STR_SPEED_NAME, u"Speed", 0},
      {0x204, EFI_IFR_CHECKBOX_OP, 3, STR_TURBO_NAME, u"Turbo", 0},
  };
  for (const Case &Each : Cases) {
    // The trace prints the id in decimal, so a failure in question 0x101 is reported under 257.
    SCOPED_TRACE(Each.QuestionId);
    size_t Index = Question(Each.QuestionId);
    ASSERT_LT(Index, OpCodes.size());
    EXPECT_EQ(OpCodes[Index][0], Each.OpCode);
    // The question header has the same layout in all these kinds, so one view at byte 2 serves
    // every row; Question has already made sure that the opcode is long enough. From here to the
    // end of the loop body this variable hides the method of the same name.
    const auto Question = *reinterpret_cast<const EFI_IFR_QUESTION_HEADER *>(&OpCodes[Index][2]);
    EXPECT_EQ(Question.VarStoreId, Each.VarStoreId);
    EXPECT_EQ(Question.VarOffset, Each.Offset);
    EXPECT_EQ(Question.Flags, Each.Flags);
    EXPECT_EQ(Text(Question.Header.Prompt), Each.Prompt);
    EXPECT_NE(Text(Question.Header.Help), u"<none>");
  }
  EXPECT_EQ(Text(As<EFI_IFR_ACTION>(OpCodes[Question(0x10C)]).QuestionConfig), u"apply");
}

TEST_F(FormsFixture, NumericsCarryTheirWidthDisplayRangeAndDefaults) {
  struct Case {
    UINT16 QuestionId;
    UINT8 Flags;
    // Raw field values, widened without a sign. Question 0x105 is displayed as a signed number,
    // yet its one-byte limits are expected as 0 and 255.
    UINT64 Min, Max, Step;
    std::vector<std::pair<UINT16, UINT64>> Defaults;
    size_t CheckOpCodes = 0;  // after the defaults: a warning-if, its expression and END
  };
  const Case Cases[] = {
      {0x103,
       EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC,
       2,
       1000,
       2,
       {{EFI_HII_DEFAULT_CLASS_STANDARD, 10}, {EFI_HII_DEFAULT_CLASS_MANUFACTURING, 20}}},
      {0x104, EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, 0, 0xFFFFFFFF, 0, {}},
      {0x105, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC, 0, 255, 1, {}},
      {0x106, EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_HEX, 0, ~0ull, 1, {}},
      {0x201, EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 1, 9, 1, {{EFI_HII_DEFAULT_CLASS_STANDARD, 5}}, 3},
      {0x203,
       EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC,
       100,
       5000,
       100,
       {{EFI_HII_DEFAULT_CLASS_STANDARD, 1000}}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.QuestionId);
    size_t Index = Question(Each.QuestionId);
    ASSERT_LT(Index, OpCodes.size());
    const OpCodeBytes &Op = OpCodes[Index];
    // The three range values are as wide as the question, so only the part before them has a fixed
    // length to insist on.
    const auto Numeric = As<EFI_IFR_NUMERIC>(Op, OFFSET_OF(EFI_IFR_NUMERIC, data));
    EXPECT_EQ(Numeric.Flags, Each.Flags);
    // The size bits are a power of two: code 1 means two bytes and code 3 means eight. Question
    // 0x103 therefore has 3 * 2 = 6 bytes of range after the fixed part, and question 0x106 has
    // 24.
    UINTN Width = 1u << (Numeric.Flags & EFI_IFR_NUMERIC_SIZE);
    ASSERT_EQ(Op.size(), OFFSET_OF(EFI_IFR_NUMERIC, data) + 3 * Width);
    UINT64 Range[3] = {};
    for (UINTN Field = 0; Field < 3; Field++) {
      // Minimum, maximum and step are packed at Width bytes each, so they are read by position and
      // not through the union. For question 0x103 the bytes 02 00, E8 03, 02 00 give 2, 1000 and
      // 2.
      std::memcpy(&Range[Field], &Op[OFFSET_OF(EFI_IFR_NUMERIC, data) + Field * Width], Width);
    }
    EXPECT_EQ(Range[0], Each.Min);
    EXPECT_EQ(Range[1], Each.Max);
    EXPECT_EQ(Range[2], Each.Step);
    // A numeric opens a scope only when it has defaults to put there. The others are done at this
    // point, since Scope reports a failure for an opcode that opens none.
    EXPECT_EQ((bool)Numeric.Header.Scope, !Each.Defaults.empty());
    if (!Numeric.Header.Scope) {
      continue;
    }
    std::vector<OpCodeBytes> Inside = Scope(Index);
    // Question 0x201 has one default and three opcodes of its warning, four in all. The count is
    // asserted because the loop below indexes Inside by the number of defaults.
    ASSERT_EQ(Inside.size(), Each.Defaults.size() + Each.CheckOpCodes);
    for (size_t Which = 0; Which < Each.Defaults.size(); Which++) {
      const auto Default = As<EFI_IFR_DEFAULT>(Inside[Which], OFFSET_OF(EFI_IFR_DEFAULT, Value) + Width);
      EXPECT_EQ(Default.Header.OpCode, EFI_IFR_DEFAULT_OP);
      // The rows with defaults are all two-byte numerics, which is why the type and the u16 member
      // are fixed here. A row of another width with defaults needs both to follow Width.
      EXPECT_EQ(Default.Type, EFI_IFR_TYPE_NUM_SIZE_16);
      EXPECT_EQ(Inside[Which].size(), OFFSET_OF(EFI_IFR_DEFAULT, Value) + Width);
      EXPECT_EQ(Default.DefaultId, Each.Defaults[Which].first);
      EXPECT_EQ((UINT16)Default.Value.u16, Each.Defaults[Which].second);
    }
  }
}

TEST_F(FormsFixture, AWarningIfHoldsItsTextTimeOutAndTheQuestionsOwnValue) {
  std::vector<OpCodeBytes> Inside = Scope(Question(0x201));
  // The four are the default, the warning-if, its comparison and the warning's END; the END of the
  // numeric itself is not part of what Scope returns.
  ASSERT_EQ(Inside.size(), 4u);
  const auto Warning = As<EFI_IFR_WARNING_IF>(Inside[1]);
  EXPECT_EQ(Warning.Header.OpCode, EFI_IFR_WARNING_IF_OP);
  EXPECT_TRUE(Warning.Header.Scope);
  EXPECT_EQ(Text(Warning.Warning), u"Level 9 runs hot.");
  EXPECT_EQ(Warning.TimeOut, 3);
  // Two header bytes, a question id and a value: 01 02 09 00 after the header reads as question
  // 0x201 equal to 9.
  ASSERT_EQ(Inside[2].size(), 6u);
  EXPECT_EQ(Inside[2][0], EFI_IFR_EQ_ID_VAL_OP);
  EXPECT_EQ(Inside[2][2] | (Inside[2][3] << 8), 0x201);
  EXPECT_EQ(Inside[2][4] | (Inside[2][5] << 8), 9);
  EXPECT_EQ(Inside[3][0], EFI_IFR_END_OP);
}

TEST_F(FormsFixture, OptionsTextEntriesAndCheckBoxesKeepTheirValuesAndSizes) {
  struct Option {
    const char16_t *Text;
    UINT8 Value;
    UINT8 Flags;
  };
  // Expects the question's scope to hold these options and nothing else, in this order. An
  // assertion inside the lambda leaves only the lambda, so the checks after the call still run.
  auto ExpectOptions = [&](UINT16 QuestionId, const std::vector<Option> &Expected) {
    SCOPED_TRACE(QuestionId);
    std::vector<OpCodeBytes> Inside = Scope(Question(QuestionId));
    ASSERT_EQ(Inside.size(), Expected.size());
    for (size_t Index = 0; Index < Inside.size(); Index++) {
      // Option values here are one byte wide, so an option ends right after the first byte of its
      // value union.
      const auto Each = As<EFI_IFR_ONE_OF_OPTION>(Inside[Index], OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value) + 1);
      EXPECT_EQ(Each.Header.OpCode, EFI_IFR_ONE_OF_OPTION_OP);
      EXPECT_EQ(Each.Type, EFI_IFR_TYPE_NUM_SIZE_8);
      EXPECT_EQ(Inside[Index].size(), OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value) + 1);
      EXPECT_EQ(Text(Each.Option), Expected[Index].Text);
      EXPECT_EQ(Each.Value.u8, Expected[Index].Value);
      EXPECT_EQ(Each.Flags, Expected[Index].Flags);
    }
  };
  EXPECT_EQ(As<EFI_IFR_ONE_OF>(OpCodes[Question(0x102)], OFFSET_OF(EFI_IFR_ONE_OF, data)).Flags,
            EFI_IFR_NUMERIC_SIZE_1);
  // The default of a one-of is marked on the option itself: "Safe" carries the flags for both the
  // standard and the manufacturing default, and the scope has no separate default opcode.
  ExpectOptions(0x102,
                {{u"Fast", 0, 0}, {u"Safe", 1, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG}, {u"Off", 2, 0}});
  // With one byte per entry, the field's size in bytes is also the number of entries it can hold.
  EXPECT_EQ(As<EFI_IFR_ORDERED_LIST>(OpCodes[Question(0x10B)]).MaxContainers, sizeof(FixtureConfig::Order));
  ExpectOptions(0x10B, {{u"Disk", 1, 0}, {u"Network", 2, 0}, {u"USB", 3, 0}});

  EXPECT_EQ(As<EFI_IFR_CHECKBOX>(OpCodes[Question(0x101)]).Flags, EFI_IFR_CHECKBOX_DEFAULT);
  EXPECT_EQ(As<EFI_IFR_CHECKBOX>(OpCodes[Question(0x10D)]).Flags, 0);
  const auto Name = As<EFI_IFR_STRING>(OpCodes[Question(0x107)]);
  EXPECT_EQ(Name.MinSize, 1);
  // String and password limits count characters, not bytes, so the field's size is divided by that
  // of a CHAR16.
  EXPECT_EQ(Name.MaxSize, sizeof(FixtureConfig::Name) / sizeof(CHAR16));
  const auto Secret = As<EFI_IFR_PASSWORD>(OpCodes[Question(0x108)]);
  // This field lies at an odd offset in the packed opcode; the cast compares a copy, so no
  // reference to an unaligned value is taken.
  EXPECT_EQ((UINT16)Secret.MinSize, 4);
  EXPECT_EQ((UINT16)Secret.MaxSize, sizeof(FixtureConfig::Secret) / sizeof(CHAR16));
  // The mask leaves only the storage bits, because the same byte also holds flags that hide single
  // parts of the date.
  EXPECT_EQ(As<EFI_IFR_DATE>(OpCodes[Question(0x109)]).Flags & EFI_QF_DATE_STORAGE, EFI_QF_STORAGE_NORMAL);
  EXPECT_EQ(As<EFI_IFR_TIME>(OpCodes[Question(0x10A)]).Flags & EFI_QF_TIME_STORAGE, EFI_QF_STORAGE_NORMAL);
}

TEST_F(FormsFixture, ConditionsHoldTheirPostfixExpressionThenTheirStatements) {
  struct Case {
    UINT8 OpCode;
    std::vector<UINT8> Codes;                      // the scope's opcodes, a scoped question's inside left out
    std::vector<std::vector<UINT16>> Comparisons;  // question id, then the values, per comparison
  };
  // The expressions are in postfix order. The gray-out reads as (not (0x102 in {0, 1})) or false,
  // and the disable as true and (0x10D == 1 or 0x101 == 1). The guarded questions follow their
  // expression in the same scope.
  const Case Cases[] = {
      {EFI_IFR_SUPPRESS_IF_OP, {EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_NUMERIC_OP}, {{0x101, 0}}},
      {EFI_IFR_GRAY_OUT_IF_OP,
       {EFI_IFR_EQ_ID_VAL_LIST_OP, EFI_IFR_NOT_OP, EFI_IFR_FALSE_OP, EFI_IFR_OR_OP, EFI_IFR_NUMERIC_OP},
       {{0x102, 0, 1}}},
      {EFI_IFR_DISABLE_IF_OP,
       {EFI_IFR_TRUE_OP, EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_OR_OP, EFI_IFR_AND_OP,
        EFI_IFR_CHECKBOX_OP},
       {{0x10D, 1}, {0x101, 1}}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.OpCode);
    size_t Index = 0;
    // Takes the first opcode of this kind, so a second condition of the same kind placed earlier
    // in the fixture would be checked in its place.
    while (Index < OpCodes.size() && OpCodes[Index][0] != Each.OpCode) {
      Index++;
    }
    ASSERT_LT(Index, OpCodes.size());
    std::vector<OpCodeBytes> Inside = Scope(Index);
    std::vector<OpCodeBytes> Outer;
    // Keeps only the condition's direct contents. An opcode is added before Depth changes, so a
    // numeric that opens a scope is kept while its defaults and its END are skipped. Depth cannot
    // drop below zero, because Scope has already left out the END that closes the condition.
    for (size_t At = 0, Depth = 0; At < Inside.size(); At++) {
      if (Depth == 0) {
        Outer.push_back(Inside[At]);
      }
      Depth += (Inside[At][1] & 0x80) ? 1 : 0;
      Depth -= (Inside[At][0] == EFI_IFR_END_OP) ? 1 : 0;
    }
    EXPECT_EQ(CodesOf(Outer), Each.Codes);
    std::vector<std::vector<UINT16>> Comparisons;
    for (const OpCodeBytes &Op : Outer) {
      if (Op[0] == EFI_IFR_EQ_ID_VAL_OP) {
        const auto Equal = As<EFI_IFR_EQ_ID_VAL>(Op);
        Comparisons.push_back({Equal.QuestionId, Equal.Value});
      } else if (Op[0] == EFI_IFR_EQ_ID_VAL_LIST_OP) {
        const auto List = As<EFI_IFR_EQ_ID_VAL_LIST>(Op, OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList));
        // The length must agree with ListLength before the values are read. For question 0x102
        // with the values 0 and 1 that is six bytes plus two times two, and the entry becomes
        // {0x102, 0, 1}.
        ASSERT_EQ(Op.size(), OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + List.ListLength * sizeof(UINT16));
        std::vector<UINT16> Entry = {List.QuestionId};
        for (UINT16 Value = 0; Value < List.ListLength; Value++) {
          UINT16 Item = 0;
          std::memcpy(&Item, &Op[OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + Value * 2], 2);
          Entry.push_back(Item);
        }
        Comparisons.push_back(Entry);
      }
    }
    EXPECT_EQ(Comparisons, Each.Comparisons);
  }
}

TEST_F(FormsFixture, ReferencesLeadToTheirFormsAndLabelsCloseTheMainForm) {
  const OpCodeBytes &ToOther = OpCodes[Question(0x10E)];
  // Both kinds of reference share one opcode number and differ in length: the longer form adds the
  // id of a question to go to, here Mode on form 1.
  ASSERT_EQ(ToOther.size(), sizeof(EFI_IFR_REF));
  EXPECT_EQ((UINT16)As<EFI_IFR_REF>(ToOther).FormId, 2);
  const OpCodeBytes &Back = OpCodes[Question(0x202)];
  ASSERT_EQ(Back.size(), sizeof(EFI_IFR_REF2));
  EXPECT_EQ((UINT16)As<EFI_IFR_REF2>(Back).FormId, 1);
  EXPECT_EQ((UINT16)As<EFI_IFR_REF2>(Back).QuestionId, 0x102);

  std::vector<OpCodeBytes> Main = FormContent(OpCodes, 1);
  // Two statements are read from the front and two from the back, so four keep them apart and keep
  // the subtraction below from wrapping.
  ASSERT_GE(Main.size(), 4u);
  EXPECT_EQ(As<EFI_IFR_SUBTITLE>(Main[0]).Header.OpCode, EFI_IFR_SUBTITLE_OP);
  EXPECT_EQ(Text(As<EFI_IFR_SUBTITLE>(Main[0]).Statement.Prompt), u"Questions");
  const auto Firmware = As<EFI_IFR_TEXT>(Main[1]);
  EXPECT_EQ(Firmware.Header.OpCode, EFI_IFR_TEXT_OP);
  EXPECT_EQ(Text(Firmware.TextTwo), u"Zel");
  for (size_t Which = 0; Which < 2; Which++) {
    const auto Label = As<EFI_IFR_GUID_LABEL>(Main[Main.size() - 2 + Which]);
    EXPECT_EQ(Label.Header.OpCode, EFI_IFR_GUID_OP);
    // A label is a GUID opcode, as other extensions are, so it takes the GUID and the extended
    // opcode together to identify it.
    EXPECT_TRUE(HoldsGuid(Main[Main.size() - 2 + Which], OFFSET_OF(EFI_IFR_GUID_LABEL, Guid), gIfrExtensionGuid));
    EXPECT_EQ(Label.ExtendOpCode, EFI_IFR_EXTEND_OP_LABEL);
    // The main form ends with label 0x1000 followed by label 0xFFFF, with nothing between or after
    // them.
    EXPECT_EQ((UINT16)Label.Number, Which == 0 ? 0x1000 : 0xFFFF);
  }
}

}  // namespace
