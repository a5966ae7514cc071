// Conditions over question values: each opcode the browser evaluates, and
// the expressions it refuses (a short stack, values left over, a number
// where a boolean belongs, an unknown question, a list longer than its
// opcode). A refused suppress-if hides nothing.
#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include "IfrBuilder.h"

namespace {

// True when the question holds exactly this value.
Bytes EqIdVal(UINT16 Question, UINT16 Value) {
  return Op(EFI_IFR_EQ_ID_VAL_OP, false, {U16(Question), U16(Value)});
}
// Claimed is the length field, written apart from the values that follow. A test can thus claim 5
// entries and supply one.
Bytes EqIdValList(UINT16 Question, UINT16 Claimed, std::initializer_list<UINT16> Values) {
  Bytes List;
  for (UINT16 Value : Values) {
    Bytes Each = U16(Value);
    List.insert(List.end(), Each.begin(), Each.end());
  }
  return Op(EFI_IFR_EQ_ID_VAL_LIST_OP, false, {U16(Question), U16(Claimed), List});
}
Bytes Simple(UINT8 OpCode) {
  return Op(OpCode, false);
}
Bytes Uint8(UINT8 Value) {
  return Op(EFI_IFR_UINT8_OP, false, {U8(Value)});
}
// Pushes the question's current value, where EqIdVal pushes only the outcome of a comparison.
Bytes Ref(UINT16 Question) {
  return Op(EFI_IFR_QUESTION_REF1_OP, false, {U16(Question)});
}

// Runs each expression as the condition of a suppress-if around a text, and checks both the raw
// evaluation and the decision drawn from it.
TEST(ExpressionTest, ConditionsEvaluateOverQuestionValues) {
  struct Case {
    const char *Name;
    std::vector<Bytes> Expression;
    EFI_STATUS Status;
    BOOLEAN Result;
  };
  // Question 0x10 holds 3 and check box 0x11 holds 1. Operands come before their operator: "sum"
  // pushes 3 and 1, adds them to 4, pushes 4 and compares, giving true. "greater than" pushes 5
  // and then 3 and is true, so the value pushed first is the left operand.
  const Case kCases[] = {
      {"true", {Simple(EFI_IFR_TRUE_OP)}, EFI_SUCCESS, TRUE},
      {"not true", {Simple(EFI_IFR_TRUE_OP), Simple(EFI_IFR_NOT_OP)}, EFI_SUCCESS, FALSE},
      {"ideqval equal", {EqIdVal(0x10, 3)}, EFI_SUCCESS, TRUE},
      {"ideqval different", {EqIdVal(0x10, 4)}, EFI_SUCCESS, FALSE},
      {"ideqval of a check box", {EqIdVal(0x11, 1)}, EFI_SUCCESS, TRUE},
      {"ideqvallist holding it", {EqIdValList(0x10, 2, {1, 3})}, EFI_SUCCESS, TRUE},
      {"ideqvallist without it", {EqIdValList(0x10, 2, {1, 2})}, EFI_SUCCESS, FALSE},
      {"and", {EqIdVal(0x11, 1), EqIdVal(0x10, 3), Simple(EFI_IFR_AND_OP)}, EFI_SUCCESS, TRUE},
      {"or", {Simple(EFI_IFR_FALSE_OP), EqIdVal(0x10, 4), Simple(EFI_IFR_OR_OP)}, EFI_SUCCESS, FALSE},
      {"greater than", {Uint8(5), Ref(0x10), Simple(EFI_IFR_GREATER_THAN_OP)}, EFI_SUCCESS, TRUE},
      {"equal", {Uint8(3), Ref(0x10), Simple(EFI_IFR_EQUAL_OP)}, EFI_SUCCESS, TRUE},
      {"sum",
       {Ref(0x10), Simple(EFI_IFR_ONE_OP), Simple(EFI_IFR_ADD_OP), Uint8(4), Simple(EFI_IFR_EQUAL_OP)},
       EFI_SUCCESS,
       TRUE},
      {"an operator without operands", {Simple(EFI_IFR_AND_OP)}, EFI_INVALID_PARAMETER, FALSE},
      {"two values left", {Simple(EFI_IFR_TRUE_OP), Simple(EFI_IFR_TRUE_OP)}, EFI_INVALID_PARAMETER, FALSE},
      {"a number as the result", {Uint8(1)}, EFI_INVALID_PARAMETER, FALSE},
      {"a boolean and a number",
       {Simple(EFI_IFR_TRUE_OP), Uint8(1), Simple(EFI_IFR_AND_OP)},
       EFI_INVALID_PARAMETER,
       FALSE},
      {"an unknown question", {EqIdVal(0x99, 1)}, EFI_INVALID_PARAMETER, FALSE},
      {"a list longer than its opcode", {EqIdValList(0x10, 5, {3})}, EFI_INVALID_PARAMETER, FALSE},
  };
  for (const Case &Each : kCases) {
    FirmwareTestMachine Machine;
    std::vector<Bytes> OpCodes = {FormSet(),
                                  VarStore(1, 2),
                                  Form(1),
                                  Numeric(0x10, 1, 0, 0),
                                  CheckBox(0x11, 1, 1),
                                  Op(EFI_IFR_SUPPRESS_IF_OP, true)};
    // The expression must follow the suppress-if directly, ahead of the statement it guards.
    OpCodes.insert(OpCodes.end(), Each.Expression.begin(), Each.Expression.end());
    // The ends close the suppress-if, the form and the formset, in this order.
    for (const Bytes &Tail : {Text(), End(), End(), End()}) {
      OpCodes.push_back(Tail);
    }
    UINTN Size = 0;
    UINT8 *List = PackageList(OpCodes, &Size);
    BROWSER_FORMSET Loaded;
    ASSERT_EQ(ReadFormSet(List, Size, nullptr, &Loaded), EFI_SUCCESS) << Each.Name;
    BROWSER_STATEMENT *Box = FindQuestion(&Loaded, 0x11);
    // Both questions lie in the same two-byte varstore, so the check box's storage also reaches
    // the numeric at offset 0.
    Box->Storage->EditBuffer[0] = 3;
    Box->Storage->EditBuffer[1] = 1;
    // The guarded text is the last statement of the form, hence the back link; it has no question
    // id to be found by.
    BROWSER_STATEMENT *Shown = STATEMENT_FROM_LINK(FindForm(&Loaded, 1)->Statements.BackLink);
    ASSERT_NE(Shown->Condition, nullptr) << Each.Name;
    // Starts as the opposite of what is expected, so the evaluation has to write it. For a refused
    // expression this shows that FALSE is stored along with the error.
    BOOLEAN Result = !Each.Result;
    EXPECT_EQ(EvaluateCondition(&Loaded, &Shown->Condition->Expression, &Result), Each.Status) << Each.Name;
    EXPECT_EQ(Result, Each.Result) << Each.Name;
    // Has no status to return, so an expression that cannot be evaluated must count as a condition
    // that does not hold.
    EXPECT_EQ(ConditionHolds(&Loaded, Shown->Condition, EFI_IFR_SUPPRESS_IF_OP), Each.Result) << Each.Name;
    FreeFormSet(&Loaded);
  }
}

}  // namespace
