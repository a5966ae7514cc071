// Pipes: the left command's output goes into a memory file, which is then
// rewound and becomes the standard input of the rest of the line.
#include "ShellPipe.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

#include "FileHandleWrappers.h"
#include "ShellCommandLine.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"

namespace {

// The first '|' outside double quotes and not escaped, or the terminator.
// Every split of a pipe line is made here, so that a quoted or escaped '|'
// before the real one never cuts a segment.
CONST CHAR16 *FindUnquotedPipe(IN CONST CHAR16 *CmdLine) {
  CONST CHAR16 *FirstQuote = FindUnescapedText(CmdLine, u"\"", TRUE);
  CONST CHAR16 *Pipe = FindFirstOfSet(CmdLine, u"|", L'^');
  if (FirstQuote == NULL || *Pipe != L'|' || FirstQuote > Pipe) {
    return Pipe;
  }
  while (*Pipe == L'|' && FirstQuote != NULL && FirstQuote <= Pipe) {
    CONST CHAR16 *Closing = FindUnescapedText(FirstQuote + 1, u"\"", TRUE);
    if (Closing == NULL) {
      break;
    }
    FirstQuote = FindUnescapedText(Closing + 1, u"\"", TRUE);
    if (Closing >= Pipe) {
      // The pipe sits between this pair of quotes: the next candidate is
      // the first one after the closing quote.
      Pipe = FindFirstOfSet(Closing + 1, u"|", L'^');
    }
  }
  return Pipe;
}

// Checks that the segment at the start of CmdLine (up to its first '|')
// begins with a runnable word. The whole line was prepared before the pipe
// was found, so a segment only gets its own leading alias replaced, and the
// first one not even that: it is checked as it will run.
EFI_STATUS CheckSegment(IN CONST CHAR16 *CmdLine, IN BOOLEAN ExpandAlias) {
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(CmdLine), CmdLine);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Copy[FindUnquotedPipe(Copy) - Copy] = L'\0';
  StripOuterBlanks(&Copy);
  EFI_STATUS Status = EFI_SUCCESS;
  if (ExpandAlias && *Copy != L'\0') {
    Status = ExpandLeadingAlias(&Copy);
    if (EFI_ERROR(Status)) {
      if (Copy != NULL) {
        FreePool(Copy);
      }
      return Status;
    }
  }

  UINTN WordSize = StrSize(CmdLine);
  CHAR16 *Word = (CHAR16 *)AllocateZeroPool(WordSize);
  if (Word == NULL) {
    FreePool(Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Walker = Copy;
  if (!EFI_ERROR(TakeNextArgument(&Walker, &Word, WordSize, TRUE)) && ClassifyCommandWord(Word) == CommandKindUnknown) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_NOT_FOUND, ShellInfoObject.HiiHandle, Word);
    StoreLastError(SHELL_NOT_FOUND);
    Status = EFI_NOT_FOUND;
  }
  FreePool(Word);
  FreePool(Copy);
  return Status;
}

EFI_STATUS CheckPipelineFrom(IN CONST CHAR16 *CmdLine, IN BOOLEAN FirstSegment) {
  if (!HasUnquotedPipe(CmdLine)) {
    // The last segment runs too: check it like the others, so that nothing
    // of the pipe runs when it cannot.
    return FirstSegment ? EFI_SUCCESS : CheckSegment(CmdLine, TRUE);
  }
  EFI_STATUS Status = CheckSegment(CmdLine, !FirstSegment);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONST CHAR16 *Rest = FindUnquotedPipe(CmdLine) + 1;
  if (Rest[0] == L'a' && (Rest[1] == L' ' || Rest[1] == L'\0')) {
    Rest++;
  }
  return CheckPipelineFrom(Rest, FALSE);
}

// A pool copy of Count characters of Text (all of it for 0).
CHAR16 *CopyText(IN CONST CHAR16 *Text, IN UINTN Count) {
  CHAR16 *Copy = NULL;
  UINTN Size = 0;
  return ShellStrAppendGrow(&Copy, &Size, Text, Count);
}

}  // namespace

BOOLEAN HasUnquotedPipe(IN CONST CHAR16 *CmdLine) {
  return *FindUnquotedPipe(CmdLine) == L'|';
}

EFI_STATUS CheckPipeSegment(IN CONST CHAR16 *CmdLine) {
  return CheckSegment(CmdLine, TRUE);
}

EFI_STATUS CheckPipeline(IN CONST CHAR16 *CmdLine) {
  return CheckPipelineFrom(CmdLine, TRUE);
}

EFI_STATUS RunPipelineLine(IN CONST CHAR16 *CmdLine) {
  EFI_STATUS Status = CheckPipeline(CmdLine);
  if (!EFI_ERROR(Status)) {
    if (!IsListEmpty(&ShellInfoObject.SplitList.Link)) {
      SPLIT_LIST *Newest = (SPLIT_LIST *)GetFirstNode(&ShellInfoObject.SplitList.Link);
      Status = RunPipeline(CmdLine, Newest->SplitStdIn, Newest->SplitStdOut);
    } else {
      Status = RunPipeline(CmdLine, NULL, NULL);
    }
  }
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_INVALID_SPLIT, ShellInfoObject.HiiHandle);
  }
  return Status;
}

EFI_STATUS RunPipeline(IN CONST CHAR16 *CmdLine, IN SHELL_FILE_HANDLE StdIn, IN SHELL_FILE_HANDLE StdOut) {
  ASSERT(StdOut == NULL);
  CONST CHAR16 *FirstPipe = FindUnquotedPipe(CmdLine);
  ASSERT(*FirstPipe == L'|');
  if (*FirstPipe != L'|') {
    return EFI_INVALID_PARAMETER;
  }

  CHAR16 *Right = FirstPipe[1] != L'\0' ? CopyText(FirstPipe + 1, 0) : NULL;
  CHAR16 *Left = CopyText(CmdLine, (UINTN)(FirstPipe - CmdLine));
  auto FreeBoth = [&]() {
    if (Left != NULL) {
      FreePool(Left);
    }
    if (Right != NULL) {
      FreePool(Right);
    }
  };
  if (Left == NULL || Right == NULL) {
    FreeBoth();
    return EFI_OUT_OF_RESOURCES;
  }
  // Nothing before the first '|'.
  if (FirstPipe == CmdLine) {
    FreeBoth();
    return EFI_INVALID_PARAMETER;
  }

  BOOLEAN Unicode = TRUE;
  if (Right[0] == L'a' && (Right[1] == L' ' || Right[1] == L'\0')) {
    CHAR16 *After = Right + 1;
    while (*After == L' ') {
      After++;
    }
    CopyMem(Right, After, StrSize(After));
    if (*Right == L'\0') {
      FreeBoth();
      return EFI_INVALID_PARAMETER;
    }
    Unicode = FALSE;
  }

  SPLIT_LIST *Split = (SPLIT_LIST *)AllocateZeroPool(sizeof(SPLIT_LIST));
  if (Split == NULL) {
    FreeBoth();
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_FILE_PROTOCOL *MemFile = CreateMemFile(Unicode);
  SHELL_FILE_HANDLE Memory = MemFile != NULL ? ShellCommandRememberFileHandle(MemFile, NULL) : NULL;
  ASSERT(Memory != NULL);
  if (Memory == NULL) {
    if (MemFile != NULL) {
      MemFile->Close(MemFile);
    }
    FreePool(Split);
    FreeBoth();
    return EFI_OUT_OF_RESOURCES;
  }
  Split->SplitStdIn = StdIn;
  Split->SplitStdOut = Memory;
  InsertNodeAtHead(&ShellInfoObject.SplitList.Link, &Split->Link);

  EFI_STATUS Status = ExecuteLineAs(Left, NULL, LINE_PREPARATION::None);

  Split->SplitStdOut = Split->SplitStdIn == StdIn ? NULL : Split->SplitStdIn;
  Split->SplitStdIn = Memory;
  ShellInfoObject.NewEfiShellProtocol->SetFilePosition(Memory, 0);

  if (!EFI_ERROR(Status)) {
    Status = ExecuteLineAs(Right, NULL, LINE_PREPARATION::LeadingAliasOnly);
  }

  ASSERT(GetFirstNode(&ShellInfoObject.SplitList.Link) == &Split->Link);
  RemoveListNode(&Split->Link);
  if (Split->SplitStdOut != NULL) {
    ShellInfoObject.NewEfiShellProtocol->CloseFile(Split->SplitStdOut);
  }
  if (Split->SplitStdIn != NULL) {
    ShellInfoObject.NewEfiShellProtocol->CloseFile(Split->SplitStdIn);
  }
  FreePool(Split);
  FreeBoth();
  return Status;
}
