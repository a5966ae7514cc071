// for and endfor: loops of a running script over a set of items or a range
// of numbers. The loop's state lives in a record on its for line; endfor only
// sends the script back to that line.
#include "UefiShellLevel1CommandsLib.h"

#include <Library/PrintLib.h>

namespace {

// Runs script loops by executing the same for line once per pass. The first arrival checks the
// syntax and hangs a pool record on the script line; later arrivals, sent back by endfor, find
// that record and move it on by one item or one step. Each pass stores the current value in the
// script's substitute list under the variable's name. When the items or the range run out, the
// record is detached and freed and the script continues after endfor. Because each for line holds
// its own record, nested loops keep separate state.
constexpr UINT32 kForLoopSignature = 0x73494653;  // 'SFIs'

// One pool block: these fields, then the inline text (the set, its
// terminator and the variable's name; for a counted loop the name only).
struct SHELL_FOR_LOOP_INFO {
  UINT32 Signature;
  INTN Current;
  INTN End;
  INTN Step;  // 0 marks a set loop
  // Points into the record's own block, so it must not be freed by itself or used after the record
  // has gone.
  CHAR16 *VariableName;
  // The unread rest of the set text. It moves forward inside the block, and the loop ends when it
  // reaches the set's terminator.
  CHAR16 *NextItem;
  // TRUE when this loop introduced the variable. An inner loop that reuses an outer loop's
  // variable leaves the entry in place when it ends.
  BOOLEAN OwnsVariable;
};

CHAR16 *LoopText(SHELL_FOR_LOOP_INFO *Info) {
  // Info + 1 is the first byte after the fields, where the inline text begins. In a counted loop
  // that is already the variable's name.
  return (CHAR16 *)(Info + 1);
}

// A new zero-filled record with room for Text (NULL: none) and Variable.
SHELL_FOR_LOOP_INFO *NewLoopRecord(IN CONST CHAR16 *Text OPTIONAL, IN CONST CHAR16 *Variable) {
  UINTN TextSize = Text != NULL ? StrSize(Text) : 0;
  SHELL_FOR_LOOP_INFO *Info =
      (SHELL_FOR_LOOP_INFO *)AllocateZeroPool(sizeof(SHELL_FOR_LOOP_INFO) + TextSize + StrSize(Variable));
  if (Info == NULL) {
    return NULL;
  }
  Info->Signature = kForLoopSignature;
  if (Text != NULL) {
    CopyMem(LoopText(Info), Text, TextSize);
  }
  // TextSize is in bytes, hence the UINT8 step. The set text "a" with its leading blank and quotes
  // has 4 characters and a terminator, so the name starts 10 bytes into the text.
  Info->VariableName = (CHAR16 *)((UINT8 *)LoopText(Info) + TextSize);
  CopyMem(Info->VariableName, Variable, StrSize(Variable));
  return Info;
}

BOOLEAN HasWildcard(IN CONST CHAR16 *Word) {
  for (; *Word != L'\0'; Word++) {
    if (*Word == L'*' || *Word == L'?' || *Word == L'[' || *Word == L']') {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN AppendQuotedItem(IN OUT CHAR16 **Text, IN OUT UINTN *Size, IN CONST CHAR16 *Item) {
  return ShellStrAppendGrow(Text, Size, u" \"", 0) != NULL && ShellStrAppendGrow(Text, Size, Item, 0) != NULL &&
         ShellStrAppendGrow(Text, Size, u"\"", 0) != NULL;
}

// Every item as a blank and the item in double quotes; file patterns give
// one item per file found, or themselves when nothing matches.
EFI_STATUS BuildSetText(OUT CHAR16 **Text) {
  *Text = NULL;
  UINTN Size = 0;
  // An empty set is still a text.
  if (ShellStrAppendGrow(Text, &Size, u"", 0) == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Words 0 to 2 are the command, the variable and "in". The items one and two become the text:
  // blank, "one", blank, "two", with the quotes included.
  for (UINTN Index = 3; Index < gShellParameters->Argc; Index++) {
    CHAR16 *Word = gShellParameters->Argv[Index];
    BOOLEAN Ok = TRUE;
    UINTN Length = StrLen(Word);
    if (HasWildcard(Word)) {
      EFI_SHELL_FILE_INFO *List = NULL;
      if (!EFI_ERROR(ShellOpenFileList(Word, EFI_FILE_MODE_READ, &List)) && List != NULL && !IsListEmpty(&List->Link)) {
        // The cast from Node to the file entry works because Link is the first member of
        // EFI_SHELL_FILE_INFO.
        for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Ok && Node != &List->Link;
             Node = GetNextNode(&List->Link, Node)) {
          Ok = AppendQuotedItem(Text, &Size, ((EFI_SHELL_FILE_INFO *)Node)->FullName);
        }
      } else {
        Ok = AppendQuotedItem(Text, &Size, Word);
      }
      if (List != NULL) {
        ShellFreeFileList(&List);
      }
    } else if (Length >= 2 && Word[0] == L'"' && Word[Length - 1] == L'"') {
      Ok = ShellStrAppendGrow(Text, &Size, u" ", 0) != NULL && ShellStrAppendGrow(Text, &Size, Word, 0) != NULL;
    } else {
      Ok = AppendQuotedItem(Text, &Size, Word);
    }
    // A failed append may leave partial text behind. It is released here, so the caller has a text
    // to free only on success.
    if (!Ok || *Text == NULL) {
      if (*Text != NULL) {
        FreePool(*Text);
        *Text = NULL;
      }
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN IsBlank(CHAR16 Char) {
  return Char == L' ';
}

}  // namespace

// Replaces the value of an existing entry or adds a new one. Names are compared with case, so %a
// and %A are two variables.
EFI_STATUS ForSetLoopVariable(IN CONST CHAR16 *VariableName, IN CONST CHAR16 *Value, IN LIST_ENTRY *List) {
  for (LIST_ENTRY *Node = GetFirstNode(List); Node != List; Node = GetNextNode(List, Node)) {
    ALIAS_ENTRY *Entry = (ALIAS_ENTRY *)Node;
    if (StrCmp(Entry->Alias, VariableName) == 0) {
      // The copy is made before the old value is freed, so running out of memory leaves the entry
      // with its previous value.
      CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(Value), Value);
      if (Copy == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (Entry->CommandString != NULL) {
        FreePool(Entry->CommandString);
      }
      Entry->CommandString = Copy;
      return EFI_SUCCESS;
    }
  }
  ALIAS_ENTRY *Entry = (ALIAS_ENTRY *)AllocateZeroPool(sizeof(ALIAS_ENTRY));
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Alias = (CHAR16 *)AllocateCopyPool(StrSize(VariableName), VariableName);
  Entry->CommandString = (CHAR16 *)AllocateCopyPool(StrSize(Value), Value);
  // An entry joins the list only when both strings exist; otherwise the half that was allocated is
  // freed along with the entry.
  if (Entry->Alias == NULL || Entry->CommandString == NULL) {
    if (Entry->Alias != NULL) {
      FreePool(Entry->Alias);
    }
    if (Entry->CommandString != NULL) {
      FreePool(Entry->CommandString);
    }
    FreePool(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  InsertNodeAtTail(List, &Entry->Link);
  return EFI_SUCCESS;
}

BOOLEAN ForIsLoopVariable(IN CONST CHAR16 *VariableName, IN CONST LIST_ENTRY *List) {
  for (LIST_ENTRY *Node = GetFirstNode(List); Node != List; Node = GetNextNode(List, Node)) {
    if (StrCmp(((ALIAS_ENTRY *)Node)->Alias, VariableName) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN ForRemoveLoopVariable(IN CONST CHAR16 *VariableName, IN LIST_ENTRY *List) {
  for (LIST_ENTRY *Node = GetFirstNode(List); Node != List; Node = GetNextNode(List, Node)) {
    ALIAS_ENTRY *Entry = (ALIAS_ENTRY *)Node;
    if (StrCmp(Entry->Alias, VariableName) == 0) {
      RemoveListNode(&Entry->Link);
      FreePool(Entry->Alias);
      if (Entry->CommandString != NULL) {
        FreePool(Entry->CommandString);
      }
      FreePool(Entry);
      // Returning at once matters: the node has been freed, so the walk could not read its link to
      // go on.
      return TRUE;
    }
  }
  return FALSE;
}

// Text may be the whole rest of a range, not just one number. After an optional minus sign the
// first character must be a digit, and a blank must follow within seven characters if more than
// six remain: "123456 9" passes, "1234567" does not.
BOOLEAN ForIsValidNumberText(IN CONST CHAR16 *Text) {
  if (Text == NULL || *Text == L'\0') {
    return FALSE;
  }
  if (*Text == L'-') {
    Text++;
    if (*Text == L'\0') {
      return FALSE;
    }
  }
  // At most six characters before the blank that ends the number.
  if (StrLen(Text) > 6) {
    BOOLEAN Blank = FALSE;
    for (UINTN Index = 0; Index < 7; Index++) {
      Blank = Blank || IsBlank(Text[Index]);
    }
    if (!Blank) {
      return FALSE;
    }
  }
  return ShellIsDecimalDigit(*Text);
}

UINTN ForParseNumber(IN CONST CHAR16 *Text) {
  UINT64 Value = 0;
  // The last argument lets parsing stop at a blank, so "10 2" gives 10. The range is therefore
  // read in place without cutting it into words.
  if (EFI_ERROR(ShellStrToUint64(Text, &Value, FALSE, TRUE))) {
    return (UINTN)-1;
  }
  return (UINTN)Value;
}

namespace {

INTN NumberValue(IN CONST CHAR16 *Text) {
  if (*Text == L'-') {
    return -(INTN)ForParseNumber(Text + 1);
  }
  return (INTN)ForParseNumber(Text);
}

// Returns NULL when no blank follows, and an empty string when only blanks do. Callers have to
// handle both, as in "1 3" and "1 3 " after the end value.
CONST CHAR16 *SkipToNextWord(IN CONST CHAR16 *Text) {
  CONST CHAR16 *Blank = StrStr(Text, u" ");
  if (Blank == NULL) {
    return NULL;
  }
  while (IsBlank(*Blank)) {
    Blank++;
  }
  return Blank;
}

// Reads "(start end [step])" into Info; FALSE when the range is malformed.
BOOLEAN ParseRange(IN OUT CHAR16 *Range, IN OUT SHELL_FOR_LOOP_INFO *Info) {
  if (*Range != L'(') {
    return FALSE;
  }
  CHAR16 *Close = StrStr(Range, u")");
  if (Close == NULL) {
    return FALSE;
  }
  // Only blanks may follow the closing bracket; anything else makes the range malformed.
  for (CONST CHAR16 *After = Close + 1; *After != L'\0'; After++) {
    if (!IsBlank(*After)) {
      return FALSE;
    }
  }
  *Close = L'\0';
  CONST CHAR16 *Walker = Range + 1;
  while (IsBlank(*Walker)) {
    Walker++;
  }
  if (!ForIsValidNumberText(Walker)) {
    return FALSE;
  }
  Info->Current = NumberValue(Walker);

  Walker = SkipToNextWord(Walker);
  if (Walker == NULL || !ForIsValidNumberText(Walker)) {
    return FALSE;
  }
  Info->End = NumberValue(Walker);
  // The default step points towards the end. Equal bounds get -1, which still gives one pass: (4
  // 4) runs with 4, then 3 is below the end and the loop stops.
  Info->Step = Info->Current < Info->End ? 1 : -1;

  Walker = SkipToNextWord(Walker);
  if (Walker == NULL || *Walker == L'\0') {
    return TRUE;
  }
  // A blank after the step is refused, which also rules out a fourth number as in (1 9 2 3).
  if (!ForIsValidNumberText(Walker) || StrStr(Walker, u" ") != NULL) {
    return FALSE;
  }
  Info->Step = NumberValue(Walker);
  // A step of 0 would never reach the end.
  return Info->Step != 0;
}

// Detaches and frees the record and moves the script past the endfor.
SHELL_STATUS EndLoop(IN SCRIPT_FILE *Script, IN SCRIPT_COMMAND_LINE *ForLine, IN SHELL_FOR_LOOP_INFO *Info) {
  SHELL_STATUS Result = SHELL_SUCCESS;
  // Clearing the link first means that a later arrival at this line, for example in an outer
  // loop's next pass, sets up a new loop instead of using freed memory.
  ForLine->Data = NULL;
  if (!ShellScriptMoveToTag(GetNextNode, u"endfor", u"for", NULL, Script, TRUE, FALSE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"EndFor", u"For",
                        (INT32)ForLine->Line);
    Result = SHELL_DEVICE_ERROR;
  }
  // The name lies inside the record, so the variable has to be removed before the record is freed.
  if (Info->OwnsVariable) {
    ForRemoveLoopVariable(Info->VariableName, &Script->SubstituteList);
  }
  FreePool(Info);
  return Result;
}

}  // namespace

SHELL_STATUS ForJoinRangeWords(IN UINTN Argc, IN CHAR16 **Argv, OUT CHAR16 **Range) {
  *Range = NULL;
  UINTN Size = 0;
  SHELL_STATUS Status = SHELL_SUCCESS;
  for (UINTN Index = 3; Index < Argc && Status == SHELL_SUCCESS; Index++) {
    // A closing bracket is accepted only in the last word. The words "(1" and "10)" join to "(1
    // 10)", while "(1 10) x" is refused here.
    if (Index + 1 < Argc && StrStr(Argv[Index], u")") != NULL) {
      Status = SHELL_INVALID_PARAMETER;
    } else if ((Index > 3 && ShellStrAppendGrow(Range, &Size, u" ", 0) == NULL) ||
               ShellStrAppendGrow(Range, &Size, Argv[Index], 0) == NULL) {
      Status = SHELL_OUT_OF_RESOURCES;
    }
  }
  if (Status == SHELL_SUCCESS && *Range == NULL) {
    Status = SHELL_OUT_OF_RESOURCES;
  }
  if (Status != SHELL_SUCCESS && *Range != NULL) {
    FreePool(*Range);
    *Range = NULL;
  }
  return Status;
}

SHELL_STATUS EFIAPI ShellCommandRunFor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (!Level1ScriptIsRunning(u"for")) {
    return SHELL_UNSUPPORTED;
  }
  CHAR16 **Argv = gShellParameters->Argv;
  UINTN Argc = gShellParameters->Argc;
  if (Argc <= 3) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel1HiiHandle, u"for");
    return SHELL_INVALID_PARAMETER;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  ASSERT(Script != NULL && Script->CurrentCommand != NULL);
  SCRIPT_COMMAND_LINE *ForLine = Script->CurrentCommand;
  INT32 LineNumber = (INT32)ForLine->Line;
  BOOLEAN FirstPass = FALSE;

  // No record means that this is the loop's first arrival, so the syntax checks and the set-up run
  // once per loop and not on each pass.
  if (ForLine->Data == NULL) {
    // A loop without its endfor is refused before anything is allocated or attached to the line.
    if (!ShellScriptMoveToTag(GetNextNode, u"endfor", u"for", NULL, Script, TRUE, TRUE, FALSE)) {
      ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"EndFor", u"For", LineNumber);
      return SHELL_DEVICE_ERROR;
    }
    CONST CHAR16 *Variable = Argv[1];
    BOOLEAN Letter = StrLen(Variable) == 2 &&
                     ((Variable[1] >= L'a' && Variable[1] <= L'z') || (Variable[1] >= L'A' && Variable[1] <= L'Z'));
    // The name is a percent sign and one ASCII letter, such as %i. The percent sign stays part of
    // the name stored in the list.
    if (!Letter || Variable[0] != L'%') {
      ShellPrintHiiString(-1, -1, NULL, STR_INVALID_INDEXVAR, gLevel1HiiHandle, Variable);
      return SHELL_INVALID_PARAMETER;
    }

    if (Level1WordIs(Argv[2], u"in")) {
      CHAR16 *Set = NULL;
      if (EFI_ERROR(BuildSetText(&Set))) {
        return SHELL_OUT_OF_RESOURCES;
      }
      SHELL_FOR_LOOP_INFO *Info = NewLoopRecord(Set, Variable);
      FreePool(Set);
      if (Info == NULL) {
        return SHELL_OUT_OF_RESOURCES;
      }
      Info->NextItem = LoopText(Info);
      // Ownership has to be settled before the first value is stored; after that the variable
      // would be found in the list in every case.
      Info->OwnsVariable = !ForIsLoopVariable(Variable, &Script->SubstituteList);
      ForLine->Data = Info;
    } else if (Level1WordIs(Argv[2], u"run")) {
      CHAR16 *Range = NULL;
      SHELL_STATUS RangeStatus = ForJoinRangeWords(Argc, Argv, &Range);
      if (RangeStatus != SHELL_SUCCESS) {
        return RangeStatus;
      }
      SHELL_FOR_LOOP_INFO *Info = NewLoopRecord(NULL, Variable);
      // The message shows the range as written, so parse a copy.
      CHAR16 *Scratch = Info != NULL ? (CHAR16 *)AllocateCopyPool(StrSize(Range), Range) : NULL;
      // Scratch is also NULL when the record could not be allocated, so this one test covers both
      // failures.
      if (Scratch == NULL) {
        if (Info != NULL) {
          FreePool(Info);
        }
        FreePool(Range);
        return SHELL_OUT_OF_RESOURCES;
      }
      BOOLEAN Valid = ParseRange(Scratch, Info);
      FreePool(Scratch);
      if (!Valid) {
        ShellPrintHiiString(-1, -1, NULL, STR_TEST_FAILED, gLevel1HiiHandle, Range, LineNumber);
        FreePool(Range);
        // Left on the line: it carries no value, so the next arrival from
        // endfor ends the loop.
        Info->Step = 0;
        ForLine->Data = Info;
        return SHELL_INVALID_PARAMETER;
      }
      FreePool(Range);
      Info->OwnsVariable = !ForIsLoopVariable(Variable, &Script->SubstituteList);
      ForLine->Data = Info;
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_TEST_FAILED, gLevel1HiiHandle, Argv[2], LineNumber);
      return SHELL_INVALID_PARAMETER;
    }
    FirstPass = TRUE;
  }

  SHELL_FOR_LOOP_INFO *Info = (SHELL_FOR_LOOP_INFO *)ForLine->Data;
  if (ForLine->Reset) {
    Info->NextItem = Info->Step == 0 ? LoopText(Info) : NULL;
    FirstPass = TRUE;
    ForLine->Reset = FALSE;
  }

  if (Info->Step != 0) {
    // The first pass uses the start value itself; the step is added only on later arrivals.
    if (!FirstPass) {
      Info->Current += Info->Step;
    }
    CHAR16 Value[50];  // 100 bytes
    UnicodeSPrint(Value, sizeof(Value), u"%d", (INT32)Info->Current);
    ForSetLoopVariable(Info->VariableName, Value, &Script->SubstituteList);
    // The sign of the step picks the comparison, and the end value is included. (1 5 2) runs with
    // 1, 3 and 5 and stops at 7, while (1 5 -1) stops before its first pass.
    if ((Info->Step > 0 && Info->Current > Info->End) || (Info->Step < 0 && Info->Current < Info->End)) {
      return EndLoop(Script, ForLine, Info);
    }
    return SHELL_SUCCESS;
  }

  if (Info->NextItem == NULL || *Info->NextItem == L'\0') {
    return EndLoop(Script, ForLine, Info);
  }
  CHAR16 *Walker = Info->NextItem;
  if (*Walker == L' ') {
    Walker++;
  }
  if (*Walker == L'"') {
    Walker++;
  }
  CHAR16 *Item = (CHAR16 *)AllocateCopyPool(StrSize(Walker), Walker);
  if (Item == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Items are split at quote, blank, quote, so blanks inside an item survive. With "one" "two"
  // left to read, the copy starts after the first quote and is cut down to one.
  CHAR16 *Next = StrStr(Item, u"\" \"");
  if (Next != NULL) {
    *Next = L'\0';
  }
  // The last item has no separator after it, so its closing quote is still there and is removed
  // here.
  for (UINTN Length = StrLen(Item); Length > 0 && Item[Length - 1] == L'"'; Length--) {
    Item[Length - 1] = L'\0';
  }
  ForSetLoopVariable(Info->VariableName, Item, &Script->SubstituteList);
  // The copy was shortened only at its end, so its length is also the distance to the closing
  // quote in the record. Stepping over that quote leaves the next item's blank, or the terminator
  // that ends the loop.
  Walker += StrLen(Item);
  if (*Walker == L'"') {
    Walker++;
  }
  Info->NextItem = Walker;
  FreePool(Item);
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ShellCommandRunEndFor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (!Level1ScriptIsRunning(u"endfor")) {
    return SHELL_UNSUPPORTED;
  }
  if (gShellParameters->Argc > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel1HiiHandle, u"endfor");
    return SHELL_INVALID_PARAMETER;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  // The search runs backwards from endfor. The for line then executes again and decides whether
  // another pass follows, so no loop state is touched here.
  if (!ShellScriptMoveToTag(GetPreviousNode, u"for", u"endfor", NULL, Script, FALSE, FALSE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, u"For", u"EndFor",
                        Level1CurrentLineNumber(Script));
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
