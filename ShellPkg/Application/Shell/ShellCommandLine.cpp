// One pass of the prompt loop, the per-line buffer list, the command
// history, and the preparation of a command line before it runs.
#include "ShellCommandLine.h"

#include "ShellBlanks.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextOut.h>

#include "ShellExecute.h"
#include "ShellParametersProtocol.h"

namespace {

// When the console cannot tell its size, mode 0 (every console has it).
constexpr UINTN kFallbackColumns = 80;
constexpr UINTN kFallbackRows = 25;

// The longest text the string routines accept, terminator excluded.
constexpr UINTN kMaxLineLength = 1000000;

LIST_ENTRY *FreeListHead() {
  return &ShellInfoObject.BufferToFreeList.Link;
}
LIST_ENTRY *HistoryHead() {
  return &ShellInfoObject.CommandHistory.Link;
}

// Two line buffers of one capacity that the replacement steps copy between.
// A step may need more room than the line had at the start (a value can
// bring in references that are expanded later), so each step grows both to
// what its copy needs instead of cutting the line short.
struct ExpansionBuffers {
  CHAR16 *Work = nullptr;
  CHAR16 *Scratch = nullptr;
  UINTN Capacity = 0;  // bytes of each

  ~ExpansionBuffers() {
    if (Work != nullptr) {
      FreePool(Work);
    }
    if (Scratch != nullptr) {
      FreePool(Scratch);
    }
  }

  BOOLEAN Create(CONST CHAR16 *Line) {
    Capacity = StrSize(Line);
    Work = static_cast<CHAR16 *>(AllocateZeroPool(Capacity));
    Scratch = static_cast<CHAR16 *>(AllocateZeroPool(Capacity));
    if (Work == nullptr || Scratch == nullptr) {
      return FALSE;
    }
    CopyMem(Work, Line, Capacity);
    return TRUE;
  }

  BOOLEAN Grow(UINTN Needed) {
    if (Needed <= Capacity) {
      return TRUE;
    }
    if (Needed > (kMaxLineLength + 1) * sizeof(CHAR16)) {
      return FALSE;
    }
    CHAR16 *NewWork = static_cast<CHAR16 *>(ReallocatePool(Capacity, Needed, Work));
    if (NewWork == nullptr) {
      return FALSE;
    }
    Work = NewWork;
    CHAR16 *NewScratch = static_cast<CHAR16 *>(ReallocatePool(Capacity, Needed, Scratch));
    if (NewScratch == nullptr) {
      return FALSE;
    }
    Scratch = NewScratch;
    Capacity = Needed;
    return TRUE;
  }

  // Bytes the replace-all copy needs for Find replaced by Replace in Work,
  // counting occurrences the way the copy finds them.
  UINTN NeededFor(CONST CHAR16 *Find, CONST CHAR16 *Replace) const {
    UINTN FindLength = StrLen(Find);
    UINTN ReplaceLength = StrLen(Replace);
    UINTN Length = 0;
    for (CONST CHAR16 *Walk = Work; *Walk != 0;) {
      BOOLEAN Escaped = Walk != Work && Walk[-1] == u'^';
      if (!Escaped && *Walk == *Find && StrnCmp(Walk, Find, FindLength) == 0) {
        Length += ReplaceLength;
        Walk += FindLength;
      } else {
        Length++;
        Walk++;
      }
    }
    return (Length + 1) * sizeof(CHAR16);
  }

  // One replace-and-copy-back step. The copy back happens whatever the
  // replacement reports: an empty line makes it refuse, and the scratch
  // buffer then still holds the previous step's text.
  BOOLEAN ReplaceAll(CONST CHAR16 *Find, CONST CHAR16 *Replace) {
    if (!Grow(NeededFor(Find, Replace))) {
      return FALSE;
    }
    ShellReplaceAllInCopy(Work, Scratch, Capacity, Find, Replace, TRUE, FALSE);
    CopyMem(Work, Scratch, Capacity);
    return TRUE;
  }

  // A variable reference needs two '%'; most lines have fewer.
  BOOLEAN HoldsTwoPercents() const {
    CONST CHAR16 *First = StrStr(Work, u"%");
    return First != nullptr && StrStr(First + 1, u"%") != nullptr;
  }

  // What a step that finds nothing leaves: the scratch buffer holds the
  // text as it stands.
  VOID StepWithoutMatch() { CopyMem(Scratch, Work, StrSize(Work)); }
};

// An empty value still stands for one argument, and a tab at the line's
// end would be trimmed away.
BOOLEAN NeedsQuotes(CONST CHAR16 *Value) {
  if (*Value == 0) {
    return TRUE;
  }
  for (; *Value != 0; Value++) {
    if (*Value == u' ' || *Value == u'\t' || *Value == u'"' || *Value == u'|') {
      return TRUE;
    }
  }
  return FALSE;
}

// A loop variable's value as it goes into the line: one argument that no
// later step expands or splits. Quotes keep blanks and '|' inside it, '^'
// keeps '%', '^' and quotes literal; the argument reader removes both again.
CHAR16 *QuoteLoopValue(CONST CHAR16 *Value) {
  BOOLEAN Quote = NeedsQuotes(Value);
  UINTN Length = Quote ? 2 : 0;
  for (CONST CHAR16 *Walk = Value; *Walk != 0; Walk++) {
    Length += (*Walk == u'%' || *Walk == u'^' || *Walk == u'"') ? 2 : 1;
  }
  if (Length > kMaxLineLength) {
    return nullptr;
  }
  CHAR16 *Result = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Result == nullptr) {
    return nullptr;
  }
  UINTN Out = 0;
  if (Quote) {
    Result[Out++] = u'"';
  }
  for (CONST CHAR16 *Walk = Value; *Walk != 0; Walk++) {
    if (*Walk == u'%' || *Walk == u'^' || *Walk == u'"') {
      Result[Out++] = u'^';
    }
    Result[Out++] = *Walk;
  }
  if (Quote) {
    Result[Out++] = u'"';
  }
  return Result;
}

// Whether one of the listed variables (a run of names ended by an empty
// one) has a value.
BOOLEAN AnyVariableHasValue(IN EFI_SHELL_PROTOCOL *Shell, IN CONST CHAR16 *Names) {
  for (CONST CHAR16 *Name = Names; Name != nullptr && *Name != 0; Name += StrLen(Name) + 1) {
    if (Shell->GetEnv(Name) != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS PromptAndRunOneLine(VOID) {
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
  if (EFI_ERROR(Status) || Columns == 0 || Rows == 0) {
    Columns = kFallbackColumns;
    Rows = kFallbackRows;
  }
  UINTN BufferSize = Columns * Rows * sizeof(CHAR16);
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(BufferSize));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  LIST_ENTRY Saved;
  SetAsideFreeList(&Saved);

  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  CONST CHAR16 *CurDir = Shell->GetEnv(u"cwd");
  gST->ConOut->SetCursorPosition(gST->ConOut, 0, (UINTN)gST->ConOut->Mode->CursorRow);
  if (CurDir != nullptr && StrLen(CurDir) > 1) {
    ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_CURDIR, ShellInfoObject.HiiHandle, CurDir);
  } else {
    ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_SHELL, ShellInfoObject.HiiHandle);
  }

  // The reader gets one character less than the buffer holds, so the
  // terminator always fits whatever file standard input is.
  UINTN ReadSize = BufferSize - sizeof(CHAR16);
  Status = Shell->ReadFile(ShellInfoObject.NewShellParametersProtocol->StdIn, &ReadSize, Buffer);
  if (!EFI_ERROR(Status)) {
    UINTN Length = ReadSize / sizeof(CHAR16);
    if (Length >= Columns * Rows) {
      Length = Columns * Rows - 1;
    }
    Buffer[Length] = 0;
    Status = ExecuteLine(Buffer);
  }

  ReleaseCommandBuffers(&Saved);
  FreePool(Buffer);
  return Status;
}

VOID *KeepUntilCommandEnd(IN VOID *Buffer) {
  if (Buffer == nullptr) {
    return nullptr;
  }
  BUFFER_LIST_ENTRY *Entry = static_cast<BUFFER_LIST_ENTRY *>(AllocateZeroPool(sizeof(BUFFER_LIST_ENTRY)));
  if (Entry == nullptr) {
    return nullptr;
  }
  Entry->Buffer = Buffer;
  InsertNodeAtTail(FreeListHead(), &Entry->Link);
  return Buffer;
}

VOID SetAsideFreeList(OUT LIST_ENTRY *Saved) {
  ASSERT(Saved != nullptr);
  Saved->ForwardLink = FreeListHead()->ForwardLink;
  Saved->BackLink = FreeListHead()->BackLink;
  InitializeListHead(FreeListHead());
}

VOID ReleaseCommandBuffers(IN LIST_ENTRY *Saved) {
  ASSERT(Saved != nullptr);
  ShellCommandFreeBuffers(FreeListHead());
  FreeListHead()->ForwardLink = Saved->ForwardLink;
  FreeListHead()->BackLink = Saved->BackLink;
}

VOID RememberHistoryLine(IN CONST CHAR16 *Line) {
  UINTN Limit = PcdGet16(PcdShellMaxHistoryCommandCount);
  if (Limit == 0 || Line == nullptr) {
    return;
  }
  BUFFER_LIST_ENTRY *Entry = static_cast<BUFFER_LIST_ENTRY *>(AllocateZeroPool(sizeof(BUFFER_LIST_ENTRY)));
  if (Entry == nullptr) {
    return;
  }
  Entry->Buffer = AllocateCopyPool(StrSize(Line), Line);
  if (Entry->Buffer == nullptr) {
    FreePool(Entry);
    return;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Node = GetFirstNode(HistoryHead()); !IsListHead(HistoryHead(), Node);
       Node = GetNextNode(HistoryHead(), Node)) {
    Count++;
  }
  if (Count >= Limit) {
    BUFFER_LIST_ENTRY *Oldest = reinterpret_cast<BUFFER_LIST_ENTRY *>(GetFirstNode(HistoryHead()));
    RemoveListNode(&Oldest->Link);
    FreePool(Oldest->Buffer);
    FreePool(Oldest);
  }
  InsertNodeAtTail(HistoryHead(), &Entry->Link);
}

EFI_STATUS StripOuterBlanks(IN OUT CHAR16 **Line) {
  ASSERT(Line != nullptr);
  ASSERT(*Line != nullptr);
  TrimBlanksAndTabs(*Line);
  return EFI_SUCCESS;
}

CHAR16 *FindUnescapedText(IN CONST CHAR16 *Source, IN CONST CHAR16 *Find, IN BOOLEAN CheckForEscape) {
  if (Source == nullptr || Find == nullptr) {
    return nullptr;
  }
  CONST CHAR16 *Found = StrStr(Source, Find);
  while (CheckForEscape && Found != nullptr && Found != Source && Found[-1] == u'^') {
    Found = StrStr(Found + 1, Find);
  }
  return const_cast<CHAR16 *>(Found);
}

BOOLEAN IsVariableNameBetweenPercents(IN CONST CHAR16 *BeginPercent, IN CONST CHAR16 *EndPercent) {
  ASSERT(BeginPercent != nullptr);
  ASSERT(EndPercent != nullptr);
  ASSERT(BeginPercent < EndPercent);
  CONST CHAR16 *First = BeginPercent + 1;
  if (First >= EndPercent) {
    return FALSE;
  }
  if (*First >= u'0' && *First <= u'9') {
    return FALSE;
  }
  for (CONST CHAR16 *Walk = First; Walk < EndPercent; Walk++) {
    CHAR16 Char = *Walk;
    BOOLEAN Allowed = (Char >= u'A' && Char <= u'Z') || (Char >= u'a' && Char <= u'z') ||
                      (Char >= u'0' && Char <= u'9') || Char == u'_';
    if (!Allowed) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS LookUpAliasWord(IN OUT CHAR16 **Word) {
  ASSERT(Word != nullptr && *Word != nullptr);
  CONST CHAR16 *Value = ShellInfoObject.NewEfiShellProtocol->GetAlias(*Word, nullptr);
  if (Value == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Value), Value));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(*Word);
  *Word = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS ExpandLeadingAlias(IN OUT CHAR16 **CmdLine) {
  ASSERT(CmdLine != nullptr);
  ASSERT(*CmdLine != nullptr);
  CHAR16 *Old = *CmdLine;
  CONST CHAR16 *Blank = StrStr(Old, u" ");
  UINTN WordLength = Blank == nullptr ? StrLen(Old) : (UINTN)(Blank - Old);
  CHAR16 *Word = static_cast<CHAR16 *>(AllocateZeroPool((WordLength + 1) * sizeof(CHAR16)));
  if (Word == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Word, Old, WordLength * sizeof(CHAR16));

  if (!ShellCommandIsKnown(Word)) {
    EFI_STATUS Status = LookUpAliasWord(&Word);
    if (EFI_ERROR(Status)) {
      FreePool(Word);
      return Status;
    }
  }

  UINTN NewSize = StrSize(Word) + (Blank == nullptr ? 0 : StrLen(Blank) * sizeof(CHAR16));
  CHAR16 *NewLine = static_cast<CHAR16 *>(AllocateZeroPool(NewSize));
  if (NewLine == nullptr) {
    FreePool(Word);
    FreePool(Old);
    *CmdLine = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  StrCatS(NewLine, NewSize / sizeof(CHAR16), Word);
  if (Blank != nullptr) {
    StrCatS(NewLine, NewSize / sizeof(CHAR16), Blank);
  }
  FreePool(Word);
  FreePool(Old);
  *CmdLine = NewLine;
  return EFI_SUCCESS;
}

CHAR16 *ExpandVariableRefs(IN CONST CHAR16 *CmdLine) {
  ASSERT(CmdLine != nullptr);
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;

  ExpansionBuffers Buffers;
  if (!Buffers.Create(CmdLine)) {
    return nullptr;
  }

  // The listing is a run of strings ended by an empty one. A line with
  // fewer than two '%' names no variable, and the steps below cannot add an
  // unescaped '%': its variables need not be listed.
  BOOLEAN MayHoldReference = Buffers.HoldsTwoPercents();
  CONST CHAR16 *Names = MayHoldReference ? Shell->GetEnv(nullptr) : nullptr;
  UINTN LongestName = 0;
  for (CONST CHAR16 *Name = Names; Name != nullptr && *Name != 0; Name += StrLen(Name) + 1) {
    UINTN Length = StrLen(Name);
    LongestName = Length > LongestName ? Length : LongestName;
  }
  UINTN NameBufferLength = LongestName + 3;
  CHAR16 *NameBuffer = static_cast<CHAR16 *>(AllocateZeroPool(NameBufferLength * sizeof(CHAR16)));
  if (NameBuffer == nullptr) {
    return nullptr;
  }

  // A variable whose reference the line does not hold is not looked up:
  // its step would find nothing, and most lines name few variables. Only
  // whether some step ran is kept, for what it leaves in the scratch buffer.
  BOOLEAN Failed = FALSE;
  BOOLEAN Stepped = FALSE;
  BOOLEAN Skipped = FALSE;
  for (CONST CHAR16 *Name = Names; !Failed && Name != nullptr && *Name != 0; Name += StrLen(Name) + 1) {
    UINTN NameLength = StrLen(Name);
    NameBuffer[0] = u'%';
    CopyMem(NameBuffer + 1, Name, NameLength * sizeof(CHAR16));
    NameBuffer[NameLength + 1] = u'%';
    NameBuffer[NameLength + 2] = 0;
    if (!MayHoldReference || StrStr(Buffers.Work, NameBuffer) == nullptr) {
      Skipped = TRUE;
      continue;
    }
    CONST CHAR16 *Value = Shell->GetEnv(Name);
    if (Value == nullptr) {
      continue;
    }
    Failed = !Buffers.ReplaceAll(NameBuffer, Value);
    Stepped = TRUE;
    MayHoldReference = Buffers.HoldsTwoPercents();
  }
  FreePool(NameBuffer);
  // Whether a skipped step would have been the one to leave the text in the
  // scratch buffer; that is decided only where it shows.
  BOOLEAN ScratchBehind = !Stepped && Skipped;

  SCRIPT_FILE *Script = ShellCommandTopScript();
  if (Script != nullptr) {
    for (LIST_ENTRY *Node = GetFirstNode(&Script->SubstituteList);
         !Failed && !IsListHead(&Script->SubstituteList, Node); Node = GetNextNode(&Script->SubstituteList, Node)) {
      ALIAS_ENTRY *Variable = reinterpret_cast<ALIAS_ENTRY *>(Node);
      if (Variable->Alias == nullptr || *Variable->Alias == 0 || Variable->CommandString == nullptr) {
        continue;
      }
      CHAR16 *Quoted = QuoteLoopValue(Variable->CommandString);
      Failed = Quoted == nullptr || !Buffers.ReplaceAll(Variable->Alias, Quoted);
      ScratchBehind = ScratchBehind && Quoted == nullptr;
      if (Quoted != nullptr) {
        FreePool(Quoted);
      }
    }
  }
  if (Failed) {
    return nullptr;
  }

  if (ScratchBehind) {
    Buffers.StepWithoutMatch();
  }
  DropUnknownVariableRefs(Buffers.Work);
  if (*Buffers.Work == 0) {
    // The last step refuses an empty line and takes back the scratch text:
    // the line before the unknown references went, when a variable's step
    // ran, else nothing.
    if (ScratchBehind && !AnyVariableHasValue(Shell, Names)) {
      *Buffers.Scratch = 0;
    }
  } else if (StrStr(Buffers.Work, u"^%") == nullptr) {
    // Nothing for the last step to change.
    CHAR16 *Result = Buffers.Work;
    Buffers.Work = nullptr;
    return Result;
  }
  if (!Buffers.ReplaceAll(u"^%", u"%")) {
    return nullptr;
  }

  CHAR16 *Result = Buffers.Work;
  Buffers.Work = nullptr;
  return Result;
}

EFI_STATUS DropUnknownVariableRefs(IN OUT CHAR16 *CmdLine) {
  ASSERT(CmdLine != nullptr);
  CHAR16 *Position = CmdLine;
  for (;;) {
    CHAR16 *FirstQuote = FindUnescapedText(Position, u"\"", TRUE);
    CHAR16 *FirstPercent = FindUnescapedText(Position, u"%", TRUE);
    CHAR16 *SecondPercent = FirstPercent == nullptr ? nullptr : FindUnescapedText(FirstPercent + 1, u"%", TRUE);
    if (FirstPercent == nullptr || SecondPercent == nullptr) {
      break;
    }
    if (FirstQuote != nullptr && FirstQuote < FirstPercent) {
      CHAR16 *CloseQuote = FindUnescapedText(FirstQuote + 1, u"\"", TRUE);
      Position = (CloseQuote != nullptr && CloseQuote < FirstPercent) ? CloseQuote + 1 : FirstPercent;
      continue;
    }
    if (FirstQuote == nullptr || SecondPercent < FirstQuote) {
      if (IsVariableNameBetweenPercents(FirstPercent, SecondPercent)) {
        CopyMem(FirstPercent, SecondPercent + 1, StrSize(SecondPercent + 1));
      } else {
        Position = SecondPercent + 1;
      }
      continue;
    }
    Position = FirstQuote;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExpandVariablesInPlace(IN OUT CHAR16 **CmdLine) {
  ASSERT(CmdLine != nullptr && *CmdLine != nullptr);
  CHAR16 *Expanded = ExpandVariableRefs(*CmdLine);
  FreePool(*CmdLine);
  *CmdLine = Expanded;
  return Expanded == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS RewriteHelpRequest(IN OUT CHAR16 **CmdLine) {
  ASSERT(CmdLine != nullptr && *CmdLine != nullptr);
  UINTN Size = StrSize(*CmdLine);
  CHAR16 *Argument = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Argument == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16 *Walker = *CmdLine;
  while (Walker != nullptr && *Walker != 0) {
    if (EFI_ERROR(TakeNextArgument(&Walker, &Argument, Size, TRUE))) {
      break;
    }
    if (StrnCmp(Argument, u"-?", 2) == 0) {
      UINTN NewSize = StrSize(u"help ") + StrLen(*CmdLine) * sizeof(CHAR16);
      CHAR16 *NewLine = static_cast<CHAR16 *>(AllocateZeroPool(NewSize));
      if (NewLine == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      StrCatS(NewLine, NewSize / sizeof(CHAR16), u"help ");
      StrCatS(NewLine, NewSize / sizeof(CHAR16), *CmdLine);
      FreePool(*CmdLine);
      *CmdLine = NewLine;
      break;
    }
  }
  FreePool(Argument);
  return Status;
}

EFI_STATUS PrepareCommandLine(IN OUT CHAR16 **CmdLine) {
  ASSERT(CmdLine != nullptr && *CmdLine != nullptr);
  StripOuterBlanks(CmdLine);
  EFI_STATUS Status = ExpandLeadingAlias(CmdLine);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  StripOuterBlanks(CmdLine);
  Status = ExpandVariablesInPlace(CmdLine);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASSERT(*CmdLine != nullptr);
  StripOuterBlanks(CmdLine);
  if (StrStr(*CmdLine, u"?") != nullptr) {
    RewriteHelpRequest(CmdLine);
  }
  StripOuterBlanks(CmdLine);
  return EFI_SUCCESS;
}
