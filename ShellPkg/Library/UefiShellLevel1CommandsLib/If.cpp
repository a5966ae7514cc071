// if, else and endif: conditional blocks of a running script. The block
// structure is found again from the script's lines on every command.
#include "UefiShellLevel1CommandsLib.h"

#include <Library/PrintLib.h>
#include <Library/SortLib.h>

namespace {

// Decides whether the block after an if line runs, and moves the script's CurrentCommand past the
// lines that must not. ShellCommandRunIf cuts the condition into clauses at "or", "and" and
// "then"; each clause is evaluated, folded into one running verdict from left to right, and a
// false verdict skips to the line after the matching else or endif. The else command is therefore
// met after a true block and jumps on to the endif, while endif only checks that an if stands
// before it. All of them work on the shell's global argument vector and on the top script, so both
// must describe the current line.
enum END_TAG_TYPE : UINT32 { EndTagOr = 0, EndTagAnd = 1, EndTagThen = 2, EndTagMax = 3 };

// CompareGt to CompareLe read numbers as signed, and the four with a "u" word read them as
// unsigned. For text the two kinds behave alike. CompareNone marks a word that selected no
// operator, and no comparison is ever satisfied by it.
enum IF_COMPARE_OP : UINT32 {
  CompareGt = 0,
  CompareLt = 1,
  CompareEq = 2,
  CompareNe = 3,
  CompareGe = 4,
  CompareLe = 5,
  CompareUgt = 6,
  CompareUlt = 7,
  CompareUge = 8,
  CompareUle = 9,
  CompareNone = 10,
};

struct OPERATOR_WORD {
  CONST CHAR16 *Word;
  IF_COMPARE_OP Operator;
};

// Tested in this order; a word selects the first operator it begins with.
constexpr OPERATOR_WORD kOperators[] = {
    {u"gt", CompareGt},   {u"lt", CompareLt},   {u"eq", CompareEq},   {u"ne", CompareNe},
    {u"ge", CompareGe},   {u"le", CompareLe},   {u"==", CompareEq},   {u"ugt", CompareUgt},
    {u"ult", CompareUlt}, {u"uge", CompareUge}, {u"ule", CompareUle},
};

constexpr CONST CHAR16 *kErrorForms[] = {u"efierror", u"pierror", u"oemerror"};

CHAR16 **Argv() {
  return gShellParameters->Argv;
}
UINTN Argc() {
  return gShellParameters->Argc;
}

// A keyword matches a word that begins with it, without regard to case; the
// walker then moves past the keyword and the blanks after it.
EFI_STATUS IfMatchKeyword(IN OUT CONST CHAR16 **Walker, IN CONST CHAR16 *Keyword, OUT BOOLEAN *Match) {
  *Match = FALSE;
  UINTN Length = StrLen(Keyword);
  if (StrLen(*Walker) < Length) {
    return EFI_SUCCESS;
  }
  // The walker's text usually goes on after the keyword, so its first Length characters are
  // compared through a copy of their own. The extra zeroed element terminates it.
  CHAR16 *Prefix = (CHAR16 *)AllocateZeroPool((Length + 1) * sizeof(CHAR16));
  if (Prefix == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Prefix, *Walker, Length * sizeof(CHAR16));
  if (Level1WordIs(Prefix, Keyword)) {
    *Match = TRUE;
    *Walker += Length;
    while (**Walker == L' ') {
      (*Walker)++;
    }
  }
  FreePool(Prefix);
  return EFI_SUCCESS;
}

// An allocation failure inside the match reads as no match here. Walker moves only on a match, so
// alternatives can be tried one after another on the same walker.
BOOLEAN Matches(IN OUT CONST CHAR16 **Walker, IN CONST CHAR16 *Keyword) {
  BOOLEAN Match = FALSE;
  return !EFI_ERROR(IfMatchKeyword(Walker, Keyword, &Match)) && Match;
}

// The argument of "keyword(argument)" with ")" the word's last character,
// as a pool copy; NULL for a malformed form. Walker stands after the keyword.
CHAR16 *IfFunctionArgument(IN CONST CHAR16 *Walker) {
  if (*Walker != L'(') {
    return NULL;
  }
  Walker++;
  // Length still counts the closing bracket, whose element becomes the terminator of the copy. For
  // "(12)" the walker stands on "12)", Length is 3, three elements are allocated and two are
  // copied. "()" gives an empty string and not NULL.
  UINTN Length = StrLen(Walker);
  if (Length == 0 || Walker[Length - 1] != L')') {
    return NULL;
  }
  CHAR16 *Argument = (CHAR16 *)AllocateZeroPool(Length * sizeof(CHAR16));
  if (Argument != NULL) {
    CopyMem(Argument, Walker, (Length - 1) * sizeof(CHAR16));
  }
  return Argument;
}

// An error-code form ("efierror(8)") becomes the text "0x8" of the code's
// low 32 bits, the form in which "lasterror" is kept. *IsForm tells whether
// the operand began with one of the keywords at all.
EFI_STATUS IfErrorCodeOperand(IN CONST CHAR16 *Word, OUT CHAR16 **Operand, OUT BOOLEAN *IsForm) {
  *Operand = NULL;
  *IsForm = FALSE;
  for (CONST CHAR16 *Keyword : kErrorForms) {
    CONST CHAR16 *Walker = Word;
    if (!Matches(&Walker, Keyword)) {
      continue;
    }
    *IsForm = TRUE;
    // Invalid parameter stays in place for a missing bracket or a non-number, and it alone leads
    // to the syntax message below. Running out of memory is returned without blaming the script's
    // text.
    EFI_STATUS Status = EFI_INVALID_PARAMETER;
    if (*Walker == L'(' && StrStr(Walker, u")") != NULL) {
      // The copy starts behind the opening bracket and is cut at the first closing one, so
      // "efierror(8)" leaves "8" to be parsed. The word itself belongs to the argument vector and
      // stays unchanged.
      CHAR16 *Number = (CHAR16 *)AllocateCopyPool(StrSize(Walker + 1), Walker + 1);
      if (Number == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      *StrStr(Number, u")") = L'\0';
      if (ShellIsNumber(Number, FALSE, FALSE)) {
        *Operand = (CHAR16 *)AllocateZeroPool(20 * sizeof(CHAR16));
        if (*Operand != NULL) {
          // The cast keeps the low 32 bits, so at most "0x", eight digits and the terminator are
          // written, 11 of the 20 elements. The result passes IfIsComparisonNumber, which lets
          // efierror(0x10) equal 16.
          UnicodeSPrint(*Operand, 20 * sizeof(CHAR16), u"0x%x", (UINT32)ShellParseUintn(Number));
          Status = EFI_SUCCESS;
        } else {
          Status = EFI_OUT_OF_RESOURCES;
        }
      }
      FreePool(Number);
    }
    if (Status == EFI_INVALID_PARAMETER) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, Keyword);
    }
    return Status;
  }
  return EFI_SUCCESS;
}

// A number, with one optional leading minus sign.
BOOLEAN IfIsSignedNumber(IN CONST CHAR16 *Text) {
  if (*Text == L'-') {
    Text++;
  }
  return *Text != L'\0' && ShellIsNumber(Text, FALSE, FALSE);
}

// A comparison treats only decimal numbers and "0x" forms as numbers, so
// that words such as "a" or "abc" compare as text.
BOOLEAN IfIsComparisonNumber(IN CONST CHAR16 *Text) {
  if (!IfIsSignedNumber(Text)) {
    return FALSE;
  }
  if (*Text == L'-') {
    Text++;
  }
  if (Text[0] == L'0' && (Text[1] == L'x' || Text[1] == L'X')) {
    Text += 2;
    // A bare "0x" has no digits and is therefore text, not the number zero.
    if (*Text == L'\0') {
      return FALSE;
    }
    for (; *Text != L'\0'; Text++) {
      if (!ShellIsHexDigit(*Text)) {
        return FALSE;
      }
    }
    return TRUE;
  }
  if (*Text == L'\0') {
    return FALSE;
  }
  for (; *Text != L'\0'; Text++) {
    if (!ShellIsDecimalDigit(*Text)) {
      return FALSE;
    }
  }
  return TRUE;
}

// A minus sign is applied by wrapping around in 64 bits, so "-1" becomes 0xFFFFFFFFFFFFFFFF. The
// signed operators read that as -1 and the unsigned ones as the largest value, which is why "-1 lt
// 2" holds and "-1 ult 2" does not.
UINT64 IfOperandValue(IN CONST CHAR16 *Text) {
  if (*Text == L'-') {
    return (UINT64)0 - (UINT64)ShellParseUintn(Text + 1);
  }
  return ShellParseUintn(Text);
}

// Difference is the sign-style result of a string comparison: below, at or above zero. Only the
// sign is used, so the signed and unsigned operators share their cases.
BOOLEAN IfResultSatisfies(IN INTN Difference, IN IF_COMPARE_OP Operator) {
  switch (Operator) {
    case CompareGt:
    case CompareUgt:
      return Difference > 0;
    case CompareLt:
    case CompareUlt:
      return Difference < 0;
    case CompareEq:
      return Difference == 0;
    case CompareNe:
      return Difference != 0;
    case CompareGe:
    case CompareUge:
      return Difference >= 0;
    case CompareLe:
    case CompareUle:
      return Difference <= 0;
    default:
      return FALSE;
  }
}

}  // namespace

// Compares by value only if both operands are numbers and no string comparison is forced; one word
// that is no number turns the whole comparison into text. So "10 gt 9" is true by value, but with
// "/s" it is false, because the character "1" sorts before "9". With "/i" the operator is tried on
// the caseless result first and then on the exact one, which makes "/i abc ne ABC" true through
// the second test.
BOOLEAN IfCompareOperands(IN CONST CHAR16 *Compare1, IN CONST CHAR16 *Compare2, IN UINT32 Operator,
                          IN BOOLEAN CaseInsensitive, IN BOOLEAN ForceStringCompare) {
  IF_COMPARE_OP Op = (IF_COMPARE_OP)Operator;
  if (!ForceStringCompare && IfIsComparisonNumber(Compare1) && IfIsComparisonNumber(Compare2)) {
    UINT64 Left = IfOperandValue(Compare1);
    UINT64 Right = IfOperandValue(Compare2);
    switch (Op) {
      case CompareGt:
        return (INT64)Left > (INT64)Right;
      case CompareLt:
        return (INT64)Left < (INT64)Right;
      case CompareGe:
        return (INT64)Left >= (INT64)Right;
      case CompareLe:
        return (INT64)Left <= (INT64)Right;
      case CompareUgt:
        return Left > Right;
      case CompareUlt:
        return Left < Right;
      case CompareUge:
        return Left >= Right;
      case CompareUle:
        return Left <= Right;
      case CompareEq:
        return Left == Right;
      case CompareNe:
        return Left != Right;
      default:
        return FALSE;
    }
  }
  // With "/i" either comparison satisfying the operator counts.
  if (CaseInsensitive && IfResultSatisfies(StringNoCaseCompare(&Compare1, &Compare2), Op)) {
    return TRUE;
  }
  return IfResultSatisfies(StringCompare(&Compare1, &Compare2), Op);
}

// The name must stand between two semicolons: in ";ab;cd;" the name "cd" is found, while "c" is
// followed by "d" and refused. A variable that is not set lists nothing.
BOOLEAN IfProfileListed(IN CONST CHAR16 *Name) {
  CONST CHAR16 *Profiles = ShellGetEnvValue(u"profiles");
  if (Profiles == NULL) {
    return FALSE;
  }
  CONST CHAR16 *Found = StrStr(Profiles, Name);
  // A hit at the very start has no character before it, so it is turned down before Found[-1] is
  // read.
  if (Found == NULL || Found == Profiles) {
    return FALSE;
  }
  return Found[-1] == L';' && Found[StrLen(Name)] == L';';
}

// Looks from StartIndex for the next joining word and reports the last index before it, with the
// word's tag. In "if a == b then" the words are numbered from 0, "then" is 4, and the clause ends
// at 3. A joining word directly at StartIndex gives an end below the start, which the clause
// reader has to refuse. On failure the end is left unset.
BOOLEAN IfFindClauseEnd(IN UINTN StartIndex, OUT UINTN *EndParameterNumber, OUT UINT32 *EndTag) {
  *EndTag = EndTagMax;
  for (UINTN Index = StartIndex; Index < Argc(); Index++) {
    if (Level1WordIs(Argv()[Index], u"or")) {
      *EndTag = EndTagOr;
    } else if (Level1WordIs(Argv()[Index], u"and")) {
      *EndTag = EndTagAnd;
    } else if (Level1WordIs(Argv()[Index], u"then")) {
      *EndTag = EndTagThen;
    } else {
      continue;
    }
    *EndParameterNumber = Index - 1;
    return TRUE;
  }
  return FALSE;
}

// Evaluates the words from start to end, both included, and folds the outcome into Verdict with
// the joining word that stood before the clause. Verdict is written only after the whole clause
// was read without error, so a failed clause leaves it as it was. A syntax error is printed here,
// where the offending word is known.
EFI_STATUS IfEvaluateClause(IN OUT BOOLEAN *Verdict, IN UINTN StartParameterNumber, IN UINTN EndParameterNumber,
                            IN UINT32 OperatorToUse, IN BOOLEAN CaseInsensitive, IN BOOLEAN ForceStringCompare) {
  // After a clause that ends in "then" the caller's index lands on that word, which it handles
  // itself, so "then" never arrives as the joining word.
  ASSERT(OperatorToUse != EndTagThen);
  BOOLEAN Result = FALSE;
  BOOLEAN Negate = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Start = StartParameterNumber;

  CONST CHAR16 *Walker = Argv()[Start];
  if (Matches(&Walker, u"not")) {
    Negate = TRUE;
    // "not" takes up a word of its own, so the real clause begins one word later. It negates this
    // clause only, before the clause is joined to the others.
    Start++;
  }
  if (Start >= Argc()) {
    return EFI_INVALID_PARAMETER;
  }
  Walker = Argv()[Start];

  if (Matches(&Walker, u"isint")) {
    CHAR16 *Argument = IfFunctionArgument(Walker);
    if (Argument == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, u"isint");
      Status = EFI_INVALID_PARAMETER;
    } else {
      Result = IfIsSignedNumber(Argument);
      FreePool(Argument);
    }
  } else if (Matches(&Walker, u"exists") || Matches(&Walker, u"exist")) {
    // "exists" is tried before "exist", since the shorter word also begins the longer one and
    // would leave "s(" where the bracket is expected.
    CHAR16 *Argument = IfFunctionArgument(Walker);
    if (Argument != NULL) {
      Result = !EFI_ERROR(ShellPathExists(Argument));
      FreePool(Argument);
    } else if (*Walker == L'\0' && EndParameterNumber == Start + 1) {
      // The form without brackets needs nothing behind the keyword and exactly one further word in
      // the clause, so "exist then" ends up in the syntax message.
      Result = !EFI_ERROR(ShellPathExists(Argv()[Start + 1]));
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, u"exist(s)");
      Status = EFI_INVALID_PARAMETER;
    }
  } else if (Matches(&Walker, u"available")) {
    CHAR16 *Argument = IfFunctionArgument(Walker);
    if (Argument == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, u"available");
      Status = EFI_INVALID_PARAMETER;
    } else {
      Result = !EFI_ERROR(ShellIsFileOnPath(Argument));
      FreePool(Argument);
    }
  } else if (Matches(&Walker, u"profile")) {
    CHAR16 *Argument = IfFunctionArgument(Walker);
    if (Argument == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, u"profile");
      Status = EFI_INVALID_PARAMETER;
    } else {
      Result = IfProfileListed(Argument);
      FreePool(Argument);
    }
  } else if (Start + 1 >= EndParameterNumber || EndParameterNumber == (UINTN)-1) {
    // A comparison needs an operand, an operator and a second operand. In "a == then" the start is
    // 1 and the end is 2, so the second operand is absent and Argv()[Start + 2] would already be
    // the "then".
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_STARTING, gLevel1HiiHandle, Argv()[Start]);
    Status = EFI_INVALID_PARAMETER;
  } else {
    // Every step of a comparison is read, so a bad clause may say up to
    // three things about itself.
    CHAR16 *Compare1 = NULL;
    CHAR16 *Compare2 = NULL;
    BOOLEAN FirstIsForm = FALSE;
    BOOLEAN SecondIsForm = FALSE;
    EFI_STATUS FormStatus = IfErrorCodeOperand(Argv()[Start], &Compare1, &FirstIsForm);
    if (EFI_ERROR(FormStatus)) {
      Status = EFI_INVALID_PARAMETER;
    } else if (!FirstIsForm) {
      // Four or more words cannot be one comparison. "a == b c" counts 4 from its start to its
      // end, and the message names "b", the last word that still fitted.
      if (EndParameterNumber - Start + 1 > 3) {
        ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_AFTER, gLevel1HiiHandle, Argv()[Start + 2]);
        Status = EFI_INVALID_PARAMETER;
      } else {
        Compare1 = (CHAR16 *)AllocateCopyPool(StrSize(Argv()[Start]), Argv()[Start]);
      }
    }

    IF_COMPARE_OP Operator = CompareNone;
    for (CONST OPERATOR_WORD &Candidate : kOperators) {
      // Each candidate starts from a fresh walker, because a match moves it. As beginnings count,
      // "gtx" selects "gt".
      CONST CHAR16 *OperatorWalker = Argv()[Start + 1];
      if (Matches(&OperatorWalker, Candidate.Word)) {
        Operator = Candidate.Operator;
        break;
      }
    }
    if (Operator == CompareNone) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_IN, gLevel1HiiHandle, Argv()[Start + 1]);
      Status = EFI_INVALID_PARAMETER;
    }

    FormStatus = IfErrorCodeOperand(Argv()[Start + 2], &Compare2, &SecondIsForm);
    if (EFI_ERROR(FormStatus)) {
      Status = EFI_INVALID_PARAMETER;
    } else if (!SecondIsForm) {
      Compare2 = (CHAR16 *)AllocateCopyPool(StrSize(Argv()[Start + 2]), Argv()[Start + 2]);
    }

    // Without an earlier error an operand can be NULL here only because its copy could not be
    // allocated, so the else branch reports missing memory.
    if (Compare1 != NULL && Compare2 != NULL && Operator != CompareNone) {
      Result = IfCompareOperands(Compare1, Compare2, Operator, CaseInsensitive, ForceStringCompare);
    } else if (!EFI_ERROR(Status)) {
      Status = EFI_OUT_OF_RESOURCES;
    }
    // Either operand may have been built before the other part of the clause failed, so both are
    // released separately whatever the outcome.
    if (Compare1 != NULL) {
      FreePool(Compare1);
    }
    if (Compare2 != NULL) {
      FreePool(Compare2);
    }
  }

  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Negate) {
    Result = !Result;
  }
  // The joining words have no precedence: each one combines the verdict so far with this clause.
  // The first clause arrives with EndTagMax and simply sets the verdict.
  switch (OperatorToUse) {
    case EndTagOr:
      *Verdict = *Verdict || Result;
      break;
    case EndTagAnd:
      *Verdict = *Verdict && Result;
      break;
    default:
      *Verdict = Result;
      break;
  }
  return EFI_SUCCESS;
}

// Walks forward from the current line and keeps count of open if blocks until the one at hand
// closes. Returns FALSE, with CurrentCommand unchanged, when no script is current or the list ends
// first.
BOOLEAN IfSkipToElseOrEndif(IN SCRIPT_FILE *ScriptFile) {
  if (ScriptFile == NULL || ScriptFile->CurrentCommand == NULL) {
    return FALSE;
  }
  LIST_ENTRY *Head = &ScriptFile->CommandList;
  // The if being executed counts as the first open block. With a nested if and endif before the
  // else, the count goes 1, 2, 1 and then 0 at the else.
  UINTN Count = 1;
  for (LIST_ENTRY *Node = GetNextNode(Head, &ScriptFile->CurrentCommand->Link); Node != Head;
       Node = GetNextNode(Head, Node)) {
    // This cast relies on Link being the first member of SCRIPT_COMMAND_LINE.
    SCRIPT_COMMAND_LINE *Line = (SCRIPT_COMMAND_LINE *)Node;
    if (Line->Cl == NULL) {
      continue;
    }
    // The first word is cut out by writing a terminator, so it is done on a copy. The stored line
    // must stay whole, as it may be run or scanned again.
    CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(Line->Cl), Line->Cl);
    if (Copy == NULL) {
      continue;
    }
    CHAR16 *Word = Copy;
    while (*Word == L' ' || *Word == L'\t') {
      Word++;
    }
    CHAR16 *Space = StrStr(Word, u" ");
    if (Space != NULL) {
      *Space = L'\0';
    }
    if (Level1WordIs(Word, u"If")) {
      Count++;
    } else if (Count == 1 && Level1WordIs(Word, u"else")) {
      // Only an else at the outermost level ends the skip; one seen at a higher count belongs to a
      // nested if.
      Count--;
    } else if (Level1WordIs(Word, u"endif")) {
      Count--;
    }
    FreePool(Copy);
    if (Count == 0) {
      // The script goes on behind the line found. Stopping on the else itself would run
      // ShellCommandRunElse, which jumps over the very block that has to run.
      ScriptFile->CurrentCommand = (SCRIPT_COMMAND_LINE *)GetNextNode(Head, Node);
      return TRUE;
    }
  }
  return FALSE;
}

// A true verdict leaves the script position alone, so the lines after the if are next. Only a
// false one moves it, and only that can fail.
EFI_STATUS IfApplyResult(IN BOOLEAN Verdict) {
  if (Verdict) {
    return EFI_SUCCESS;
  }
  return IfSkipToElseOrEndif(ShellCommandTopScript()) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Checks that a matching endif exists before reading the condition, then alternates between
// finding a clause end and evaluating the clause. Take "if a == b or c == d then": the first
// clause is 1 to 3 with "or" at 4, the next starts at 5 and ends at 7, and "then" at 8 must be the
// last word. Any error stops the loop and is returned as the status.
SHELL_STATUS EFIAPI ShellCommandRunIf(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (!Level1ScriptIsRunning(u"if")) {
    return SHELL_UNSUPPORTED;
  }
  if (Argc() <= 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  // The script has to stay on the if line during this check, since IfSkipToElseOrEndif later
  // starts counting from the current line.
  if (!ShellScriptMoveToTag(GetNextNode, u"endif", u"if", NULL, Script, TRUE, TRUE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"EndIf", u"If",
                        Level1CurrentLineNumber(Script));
    return SHELL_DEVICE_ERROR;
  }

  // The flags may stand in the first three places; each one found moves the
  // start of the condition on by one.
  auto FlagGiven = [](CONST CHAR16 *Flag) {
    // More than two arguments are certain by now, so only the third place needs a bounds test.
    return Level1WordIs(Argv()[1], Flag) || Level1WordIs(Argv()[2], Flag) ||
           (Argc() > 3 && Level1WordIs(Argv()[3], Flag));
  };
  UINTN Index = 1;
  BOOLEAN CaseInsensitive = FlagGiven(u"/i");
  if (CaseInsensitive) {
    Index++;
  }
  BOOLEAN ForceStringCompare = FlagGiven(u"/s");
  if (ForceStringCompare) {
    Index++;
  }

  BOOLEAN Verdict = FALSE;
  UINT32 PreviousTag = EndTagMax;
  SHELL_STATUS Result = SHELL_SUCCESS;
  while (Index < Argc() && Result == SHELL_SUCCESS) {
    if (Level1WordIs(Argv()[Index], u"then")) {
      // The verdict is applied only when "then" closes the line; "then say x" is refused and the
      // script position stays.
      if (Index + 1 != Argc()) {
        ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_AFTER_THEN, gLevel1HiiHandle, u"if");
        Result = SHELL_INVALID_PARAMETER;
      } else if (EFI_ERROR(IfApplyResult(Verdict))) {
        ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_AFTER_BAD, gLevel1HiiHandle, u"if", Argv()[Index]);
        Result = SHELL_INVALID_PARAMETER;
      }
    } else {
      // The word before this clause decides how it is joined, while Tag below receives the word
      // after it. The two must be kept apart until the clause has been evaluated.
      UINT32 OperatorToUse = PreviousTag;
      UINTN End = 0;
      UINT32 Tag = EndTagMax;
      if (!IfFindClauseEnd(Index, &End, &Tag)) {
        ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"Then", u"If",
                            Level1CurrentLineNumber(Script));
        Result = SHELL_INVALID_PARAMETER;
      } else if (EFI_ERROR(
                     IfEvaluateClause(&Verdict, Index, End, OperatorToUse, CaseInsensitive, ForceStringCompare))) {
        Result = SHELL_INVALID_PARAMETER;
      } else if ((Tag == EndTagOr && Verdict) || (Tag == EndTagAnd && !Verdict)) {
        // The rest of the line cannot change the verdict.
        if (EFI_ERROR(IfApplyResult(Verdict))) {
          ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_AFTER_BAD, gLevel1HiiHandle, u"if", Argv()[Index]);
          Result = SHELL_INVALID_PARAMETER;
        }
        return Result;
      }
      if (Result == SHELL_SUCCESS) {
        PreviousTag = Tag;
        // End is the clause's last word. The step at the foot of the loop moves from there to
        // "then", and the extra one below passes over "or" or "and".
        Index = End;
        if (Tag == EndTagOr || Tag == EndTagAnd) {
          Index++;
        }
      }
    }
    Index++;
  }
  return Result;
}

// Reached by running on from the true block, because a false if lands behind the else. Its work is
// to check the structure backwards and then jump forward to the matching endif, so that the else
// block is passed over.
SHELL_STATUS EFIAPI ShellCommandRunElse(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (Argc() > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1ScriptIsRunning(u"Else")) {
    return SHELL_UNSUPPORTED;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  // Two backward searches look for the opening if, one counting endif lines as nesting and the
  // other counting else lines. Both have to succeed before the script is moved.
  if (!ShellScriptMoveToTag(GetPreviousNode, u"if", u"endif", NULL, Script, FALSE, TRUE, FALSE) ||
      !ShellScriptMoveToTag(GetPreviousNode, u"if", u"else", NULL, Script, FALSE, TRUE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"If", u"Else",
                        Level1CurrentLineNumber(Script));
    return SHELL_DEVICE_ERROR;
  }
  // The line number is taken before the forward search, which may move the script, so the message
  // still names the else line.
  INT32 Line = Level1CurrentLineNumber(Script);
  if (!ShellScriptMoveToTag(GetNextNode, u"endif", u"if", NULL, Script, FALSE, FALSE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"EndIf", u"Else", Line);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Changes nothing in the script: no record of an open if is kept, so there is none to close. It
// only refuses an endif with arguments, outside a script, or without an if before it.
SHELL_STATUS EFIAPI ShellCommandRunEndIf(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (Argc() > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1ScriptIsRunning(u"Endif")) {
    return SHELL_UNSUPPORTED;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  if (!ShellScriptMoveToTag(GetPreviousNode, u"if", u"endif", NULL, Script, FALSE, TRUE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"If", u"EndIf",
                        Level1CurrentLineNumber(Script));
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
