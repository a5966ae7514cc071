// IFR expressions of conditions and checks: postfix opcodes over question
// values and constants, run on a small stack. The opcodes come from the
// formset's package, so each is checked against its length and the stack
// against its depth; an expression that cannot be evaluated is an error.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiWalkLib.h>

namespace {

// Push fails at this depth, so an expression needing a 33rd pending operand is refused as a whole.
constexpr UINTN kStackDepth = 32;

// Value holds a number or, when Boolean is set, 0 or 1. Operators check the kind, so a number is
// never taken for a truth value.
struct OPERAND {
  UINT64 Value;
  BOOLEAN Boolean;
};

struct STACK {
  OPERAND Items[kStackDepth];
  // Index of the next free slot, so the top operand is at Count - 1. It must start at zero.
  UINTN Count;

  BOOLEAN Push(UINT64 Value, BOOLEAN Boolean) {
    if (Count == kStackDepth) {
      return FALSE;
    }
    Items[Count++] = {Value, Boolean};
    return TRUE;
  }
  // On an empty stack Out is left unwritten, so callers must test the result before using it.
  BOOLEAN Pop(OPERAND *Out) {
    if (Count == 0) {
      return FALSE;
    }
    *Out = Items[--Count];
    return TRUE;
  }
};

// Opcode fields can fall on odd addresses in the package, hence the unaligned read. Callers check
// the opcode's length first.
UINT16 Read16(CONST UINT8 *Bytes, UINTN Offset) {
  return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + Offset));
}

// An id with no question fails the expression instead of reading as zero, and Value is then not
// set.
BOOLEAN QuestionValue(BROWSER_FORMSET *FormSet, EFI_QUESTION_ID Id, UINT64 *Value) {
  BROWSER_STATEMENT *Question = FindQuestion(FormSet, Id);
  if (Question == NULL) {
    return FALSE;
  }
  *Value = QuestionNumber(Question);
  return TRUE;
}

// Two operands of one kind: both booleans or both numbers.
BOOLEAN PopPair(STACK *Stack, OPERAND *Left, OPERAND *Right) {
  // The right operand was pushed last, so it comes off first. For 5, 3, subtract, Right is 3 and
  // Left is 5, giving 2.
  return Stack->Pop(Right) && Stack->Pop(Left) && Left->Boolean == Right->Boolean;
}

// Runs one opcode against the stack. FALSE ends the evaluation, so operands already popped need
// not be put back.
BOOLEAN Step(BROWSER_FORMSET *FormSet, CONST EFI_IFR_OP_HEADER *OpCode, STACK *Stack) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  UINTN Length = OpCode->Length;
  OPERAND Left;
  OPERAND Right;
  UINT64 Value;
  UINT64 Other;
  switch (OpCode->OpCode) {
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
      return Stack->Push(OpCode->OpCode == EFI_IFR_TRUE_OP, TRUE);
    case EFI_IFR_ZERO_OP:
      return Stack->Push(0, FALSE);
    case EFI_IFR_ONE_OP:
      return Stack->Push(1, FALSE);
    case EFI_IFR_ONES_OP:
      return Stack->Push(~0ULL, FALSE);
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP: {
      // The four opcodes are consecutive and each doubles the width: UINT32 is two past UINT8, so
      // 1 << 2 gives 4 bytes.
      UINTN Width = 1U << (OpCode->OpCode - EFI_IFR_UINT8_OP);
      if (Length < sizeof(EFI_IFR_OP_HEADER) + Width) {
        return FALSE;
      }
      // Clears the upper bytes, since the copy fills only the low Width bytes.
      Value = 0;
      CopyMem(&Value, Bytes + sizeof(EFI_IFR_OP_HEADER), Width);
      return Stack->Push(Value, FALSE);
    }
    case EFI_IFR_QUESTION_REF1_OP:
      // The length test comes first so that the id is not read past a short opcode. The value is
      // pushed as a number, so NOT, AND and OR refuse it until it is compared.
      return Length >= sizeof(EFI_IFR_QUESTION_REF1) &&
             QuestionValue(FormSet, Read16(Bytes, OFFSET_OF(EFI_IFR_QUESTION_REF1, QuestionId)), &Value) &&
             Stack->Push(Value, FALSE);
    case EFI_IFR_EQ_ID_VAL_OP:
      return Length >= sizeof(EFI_IFR_EQ_ID_VAL) &&
             QuestionValue(FormSet, Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_VAL, QuestionId)), &Value) &&
             Stack->Push(Value == Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_VAL, Value)), TRUE);
    case EFI_IFR_EQ_ID_ID_OP:
      return Length >= sizeof(EFI_IFR_EQ_ID_ID) &&
             QuestionValue(FormSet, Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_ID, QuestionId1)), &Value) &&
             QuestionValue(FormSet, Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_ID, QuestionId2)), &Other) &&
             Stack->Push(Value == Other, TRUE);
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      // ListLength lies in the fixed part, so that part is checked before the count is read and
      // the list's own size after it.
      if (Length < OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList)) {
        return FALSE;
      }
      UINTN Count = Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ListLength));
      if (Length < OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + Count * sizeof(UINT16) ||
          !QuestionValue(FormSet, Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, QuestionId)), &Value)) {
        return FALSE;
      }
      // An empty list leaves this FALSE, which is a valid answer and not an error.
      BOOLEAN Found = FALSE;
      for (UINTN Index = 0; Index < Count; ++Index) {
        Found = Found || Value == Read16(Bytes, OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + Index * 2);
      }
      return Stack->Push(Found, TRUE);
    }
    case EFI_IFR_NOT_OP:
      return Stack->Pop(&Left) && Left.Boolean && Stack->Push(!Left.Value, TRUE);
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      // PopPair has already matched the kinds, so testing Left covers both.
      if (!PopPair(Stack, &Left, &Right) || !Left.Boolean) {
        return FALSE;
      }
      return Stack->Push(OpCode->OpCode == EFI_IFR_AND_OP ? (Left.Value && Right.Value) : (Left.Value || Right.Value),
                         TRUE);
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
      if (!PopPair(Stack, &Left, &Right)) {
        return FALSE;
      }
      // For 4 and 4 under not-equal, the comparison is TRUE and the opcode test FALSE, so the
      // result is FALSE.
      return Stack->Push((Left.Value == Right.Value) == (OpCode->OpCode == EFI_IFR_EQUAL_OP), TRUE);
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: {
      if (!PopPair(Stack, &Left, &Right) || Left.Boolean) {
        return FALSE;
      }
      // The comparison is unsigned: the all-ones constant is the largest value, not -1.
      BOOLEAN Result = OpCode->OpCode == EFI_IFR_GREATER_THAN_OP    ? Left.Value > Right.Value
                       : OpCode->OpCode == EFI_IFR_GREATER_EQUAL_OP ? Left.Value >= Right.Value
                       : OpCode->OpCode == EFI_IFR_LESS_THAN_OP     ? Left.Value < Right.Value
                                                                    : Left.Value <= Right.Value;
      return Stack->Push(Result, TRUE);
    }
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP: {
      if (!PopPair(Stack, &Left, &Right) || Left.Boolean) {
        return FALSE;
      }
      // Unsigned arithmetic wraps as the IFR's 64-bit values do.
      UINT64 Result = OpCode->OpCode == EFI_IFR_BITWISE_AND_OP  ? Left.Value & Right.Value
                      : OpCode->OpCode == EFI_IFR_BITWISE_OR_OP ? Left.Value | Right.Value
                      : OpCode->OpCode == EFI_IFR_ADD_OP        ? Left.Value + Right.Value
                                                                : Left.Value - Right.Value;
      return Stack->Push(Result, FALSE);
    }
    // An opcode not handled here fails the whole expression; skipping it would leave the stack
    // meaningless.
    default:
      return FALSE;
  }
}

}  // namespace

// Result is FALSE on every error. With a question holding 3, EQ_ID_VAL against 3 pushes TRUE, NOT
// turns it into FALSE, and the call succeeds with FALSE.
EFI_STATUS EvaluateCondition(IN BROWSER_FORMSET *FormSet, IN CONST BROWSER_EXPRESSION *Expression,
                             OUT BOOLEAN *Result) {
  *Result = FALSE;
  if (Expression->Start == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  STACK Stack = {};
  HII_WALK Walk;
  HiiWalkOpCodes(Expression->Start, Expression->Size, &Walk);
  while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&Walk)) {
    if (!Step(FormSet, OpCode, &Stack)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  OPERAND Last;
  // A null opcode ends the loop, so the walk's status is checked here. Exactly one boolean must
  // remain: two TRUE constants with no AND between them are an error.
  if (EFI_ERROR(Walk.Status) || Stack.Count != 1 || !Stack.Pop(&Last) || !Last.Boolean) {
    return EFI_INVALID_PARAMETER;
  }
  *Result = Last.Value != 0;
  return EFI_SUCCESS;
}

// Climbs from the innermost condition through its parents, so an outer condition also applies to
// what it encloses. A null condition gives FALSE.
BOOLEAN ConditionHolds(IN BROWSER_FORMSET *FormSet, IN BROWSER_CONDITION *Condition, IN UINT8 OpCode) {
  for (; Condition != NULL; Condition = Condition->Parent) {
    BOOLEAN Holds = FALSE;
    // Conditions of other kinds are passed over without being evaluated. One that cannot be
    // evaluated counts as not holding, and the climb goes on.
    if (Condition->OpCode == OpCode && !EFI_ERROR(EvaluateCondition(FormSet, &Condition->Expression, &Holds)) &&
        Holds) {
      return TRUE;
    }
  }
  return FALSE;
}
