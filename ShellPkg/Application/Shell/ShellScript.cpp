// Running script files: all lines are read into a script record on the
// command library's script stack, then the record's current line is run
// until the script ends. The flow commands move the current line.
#include "ShellScript.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>

#include "ShellCommandLine.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace {

// The highest argument a script line can name: "%0" to "%9".
constexpr UINTN kLastArgumentDigit = 9;

// Two line buffers of the print-buffer size, owned for one run.
struct LINE_BUFFERS {
  CHAR16 *First;
  CHAR16 *Second;
  UINTN Size;  // bytes of each
};

BOOLEAN IsEndOfScript(IN SCRIPT_FILE *Script) {
  return Script->CurrentCommand == NULL || &Script->CurrentCommand->Link == &Script->CommandList;
}

// Steps to the next line and marks it as entered afresh.
VOID StepToNextLine(IN SCRIPT_FILE *Script) {
  Script->CurrentCommand = (SCRIPT_COMMAND_LINE *)GetNextNode(&Script->CommandList, &Script->CurrentCommand->Link);
  if (!IsEndOfScript(Script)) {
    Script->CurrentCommand->Reset = TRUE;
  }
}

// Ends the line at its first unescaped '#'; "^:" becomes ':' and "^#" stays.
VOID CutScriptComment(IN OUT CHAR16 *Line) {
  for (CHAR16 *Walker = Line; *Walker != L'\0';) {
    if (*Walker == L'^' && Walker[1] == L':') {
      CopyMem(Walker, Walker + 1, StrSize(Walker + 1));
      Walker++;
    } else if (*Walker == L'^' && Walker[1] == L'#') {
      Walker += 2;
    } else if (*Walker == L'#') {
      *Walker = L'\0';
      return;
    } else {
      Walker++;
    }
  }
}

// Replaces "%0" to "%9" by the script's arguments, the highest first, and
// the remaining "%1" to "%9" by an empty quoted argument. The result ends in
// Buffers.First. An argument that is not kept (beyond the tenth, after a
// shift) counts as missing; a line that outgrows the buffer is refused.
EFI_STATUS SubstituteArguments(IN CONST SCRIPT_FILE *Script, IN OUT LINE_BUFFERS &Buffers) {
  CHAR16 *Source = Buffers.First;
  CHAR16 *Target = Buffers.Second;
  CHAR16 Find[3] = {L'%', L'0', L'\0'};
  // A step whose reference the line lacks would give the line back as it
  // is; most lines name no argument at all.
  BOOLEAN NamesArgument = FALSE;
  for (CONST CHAR16 *Walk = Source; *Walk != L'\0' && !NamesArgument; Walk++) {
    NamesArgument = Walk[0] == L'%' && Walk[1] >= L'0' && Walk[1] <= L'9';
  }
  auto ReplaceAll = [&](CONST CHAR16 *With) -> EFI_STATUS {
    if (!NamesArgument || StrStr(Source, Find) == NULL) {
      return EFI_SUCCESS;
    }
    EFI_STATUS Status = ShellReplaceAllInCopy(Source, Target, Buffers.Size, Find, With, FALSE, FALSE);
    if (!EFI_ERROR(Status)) {
      CHAR16 *Swap = Source;
      Source = Target;
      Target = Swap;
    }
    return Status;
  };

  EFI_STATUS Status = EFI_SUCCESS;
  if (Script->Argv != NULL && Script->Argc > 0) {
    UINTN Highest = Script->Argc - 1 < kLastArgumentDigit ? Script->Argc - 1 : kLastArgumentDigit;
    for (UINTN Index = Highest + 1; Index-- > 0 && !EFI_ERROR(Status);) {
      Find[1] = (CHAR16)(L'0' + Index);
      Status = ReplaceAll(Script->Argv[Index] != NULL ? Script->Argv[Index] : u"\"\"");
    }
  }
  for (UINTN Index = 1; Index <= kLastArgumentDigit && !EFI_ERROR(Status); Index++) {
    Find[1] = (CHAR16)(L'0' + Index);
    Status = ReplaceAll(u"\"\"");
  }
  if (Source != Buffers.First) {
    CopyMem(Buffers.First, Source, StrSize(Source));
  }
  return Status;
}

VOID PrintPrompt(VOID) {
  CONST CHAR16 *Cwd = ShellInfoObject.NewEfiShellProtocol->GetEnv(u"cwd");
  if (Cwd != NULL && StrLen(Cwd) > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_CURDIR, ShellInfoObject.HiiHandle, Cwd);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_SHELL, ShellInfoObject.HiiHandle);
  }
}

// Records a pending "exit /b" code in "lasterror" and clears the request.
VOID EndScriptOnlyExit(VOID) {
  CHAR16 Text[50];  // 100 bytes
  UnicodeSPrint(Text, sizeof(Text), u"0x%Lx", ShellCommandExitCode());
  if (DebugAssertEnabled()) {
    StoreShellVariable(u"debuglasterror", Text, TRUE);
  }
  StoreShellVariable(u"lasterror", Text, TRUE);
  ShellCommandRequestExit(FALSE, 0);
}

enum class LINE_OUTCOME { Continue, EndScript };

// Runs the script's current line and moves on.
LINE_OUTCOME RunCurrentLine(IN SCRIPT_FILE *Script, IN OUT LINE_BUFFERS &Buffers) {
  SCRIPT_COMMAND_LINE *Entry = Script->CurrentCommand;
  // Nothing reads past the copy's terminator.
  UINTN Characters = Buffers.Size / sizeof(CHAR16);
  StrnCpyS(Buffers.First, Characters, Entry->Cl, Characters - 1);

  LIST_ENTRY SavedFreeList;
  SetAsideFreeList(&SavedFreeList);

  CutScriptComment(Buffers.First);
  if (*Buffers.First == L'\0') {
    StepToNextLine(Script);
    ReleaseCommandBuffers(&SavedFreeList);
    return LINE_OUTCOME::Continue;
  }

  CopyMem(Buffers.Second, Buffers.First, StrSize(Buffers.First));
  EFI_STATUS Status = SubstituteArguments(Script, Buffers);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_ERROR_SCRIPT, ShellInfoObject.HiiHandle, Status, (INT32)Entry->Line);
    ReleaseCommandBuffers(&SavedFreeList);
    return LINE_OUTCOME::EndScript;
  }

  CHAR16 *Text = Buffers.First;
  while (*Text == L' ') {
    Text++;
  }
  if (*Text != L':' && *Text != L'\0') {
    if (*Text == L'@') {
      BOOLEAN EchoWas = ShellCommandEchoIsOn();
      ShellCommandSetEcho(FALSE);
      Status = ExecuteLine(Text + 1);
      // "@echo -off" and "@echo -on" are meant to last.
      if (StrCmp(Text, u"@echo -off") != 0 && StrCmp(Text, u"@echo -on") != 0) {
        ShellCommandSetEcho(EchoWas);
      }
    } else {
      if (ShellCommandEchoIsOn()) {
        PrintPrompt();
        ShellPrintFormat(-1, -1, u"%s\r\n", Buffers.First);
      }
      Status = ExecuteLine(Text);
    }

    if (ShellCommandGetScriptExit()) {
      EndScriptOnlyExit();
      ReleaseCommandBuffers(&SavedFreeList);
      return LINE_OUTCOME::EndScript;
    }
    if (ShellCheckExecutionBreak() || EFI_ERROR(Status) || ShellCommandExitRequested()) {
      ReleaseCommandBuffers(&SavedFreeList);
      return LINE_OUTCOME::EndScript;
    }
  }

  if (Script->CurrentCommand == Entry) {
    StepToNextLine(Script);
  }
  ReleaseCommandBuffers(&SavedFreeList);
  return LINE_OUTCOME::Continue;
}

// Reads every line of the file into the record; empty lines and lines that
// start with '#' are dropped but counted.
EFI_STATUS ReadScriptLines(IN SHELL_FILE_HANDLE FileHandle, IN OUT SCRIPT_FILE *Script) {
  BOOLEAN Ascii = FALSE;
  UINTN LineNumber = 0;
  while (!ShellCommandIsEndOfFile(FileHandle)) {
    UINT64 Before = 0;
    ShellGetFilePosition(FileHandle, &Before);
    CHAR16 *Line = ShellReadLineAlloc(FileHandle, &Ascii);
    LineNumber++;
    if (Line == NULL) {
      UINT64 After = 0;
      ShellGetFilePosition(FileHandle, &After);
      if (After == Before) {
        // A read that cannot move on would never reach the end.
        break;
      }
      continue;
    }
    if (*Line == L'\0' || *Line == L'#') {
      FreePool(Line);
      continue;
    }
    SCRIPT_COMMAND_LINE *Entry = (SCRIPT_COMMAND_LINE *)AllocateZeroPool(sizeof(SCRIPT_COMMAND_LINE));
    if (Entry == NULL) {
      FreePool(Line);
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->Line = LineNumber;
    Entry->Cl = Line;
    InsertNodeAtTail(&Script->CommandList, &Entry->Link);
  }
  return EFI_SUCCESS;
}

// A new record with the name and the arguments of the shell's own
// parameters protocol (of which the first ten are kept).
SCRIPT_FILE *CreateScriptRecord(IN CONST CHAR16 *Name) {
  SCRIPT_FILE *Script = (SCRIPT_FILE *)AllocateZeroPool(sizeof(SCRIPT_FILE));
  if (Script == NULL) {
    return NULL;
  }
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  Script->ScriptName = (CHAR16 *)AllocateCopyPool(StrSize(Name), Name);
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = ShellInfoObject.NewShellParametersProtocol;
  Script->Argc = Params->Argc;
  BOOLEAN Failed = Script->ScriptName == NULL;
  if (!Failed && Script->Argc > 0) {
    Script->Argv = (CHAR16 **)AllocateZeroPool(Script->Argc * sizeof(CHAR16 *));
    Failed = Script->Argv == NULL;
    for (UINTN Index = 0; !Failed && Index < Script->Argc && Index <= kLastArgumentDigit; Index++) {
      Script->Argv[Index] = (CHAR16 *)AllocateCopyPool(StrSize(Params->Argv[Index]), Params->Argv[Index]);
      Failed = Script->Argv[Index] == NULL;
    }
  }
  if (Failed) {
    ShellCommandDiscardScript(Script);
    return NULL;
  }
  return Script;
}

}  // namespace

EFI_STATUS InterpretScript(IN SHELL_FILE_HANDLE FileHandle, IN CONST CHAR16 *Name) {
  ASSERT(!ShellCommandGetScriptExit());
  BOOLEAN EchoAtEntry = ShellCommandEchoIsOn();

  SCRIPT_FILE *Script = CreateScriptRecord(Name);
  if (Script == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(ReadScriptLines(FileHandle, Script))) {
    ShellCommandDiscardScript(Script);
    return EFI_OUT_OF_RESOURCES;
  }
  if (ShellCommandPushPopScript(Script) != Script) {
    ShellCommandDiscardScript(Script);
    return EFI_OUT_OF_RESOURCES;
  }

  LINE_BUFFERS Buffers;
  Buffers.Size = PcdGet16(PcdShellPrintBufferSize);
  Buffers.First = (CHAR16 *)AllocateZeroPool(Buffers.Size);
  Buffers.Second = (CHAR16 *)AllocateZeroPool(Buffers.Size);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Buffers.First == NULL || Buffers.Second == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    Script->CurrentCommand = (SCRIPT_COMMAND_LINE *)GetFirstNode(&Script->CommandList);
    while (!IsEndOfScript(Script) && RunCurrentLine(Script, Buffers) == LINE_OUTCOME::Continue) {
    }
  }
  if (Buffers.First != NULL) {
    FreePool(Buffers.First);
  }
  if (Buffers.Second != NULL) {
    FreePool(Buffers.Second);
  }
  ShellCommandPushPopScript(NULL);
  if (ShellCommandTopScript() == NULL) {
    ShellCommandSetEcho(EchoAtEntry);
  }
  return Status;
}

EFI_STATUS StartScriptByPath(IN CONST CHAR16 *ScriptPath, IN SHELL_FILE_HANDLE FileHandle OPTIONAL,
                             IN CONST CHAR16 *CmdLine, IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol) {
  if (FileHandle != NULL) {
    // An open file is tested itself: the name it was opened under need not
    // be found again from the current directory.
    EFI_FILE_INFO *Info = ShellGetFileInfo(FileHandle);
    BOOLEAN IsFile = Info != NULL && (Info->Attribute & EFI_FILE_DIRECTORY) == 0;
    if (Info != NULL) {
      FreePool(Info);
    }
    if (!IsFile) {
      return EFI_INVALID_PARAMETER;
    }
  } else if (EFI_ERROR(ShellIsFile(ScriptPath))) {
    return EFI_INVALID_PARAMETER;
  }

  CHAR16 **OldArgv = NULL;
  UINTN OldArgc = 0;
  EFI_STATUS Status = ReplaceArguments(ParamProtocol, CmdLine, CommandKindScript, &OldArgv, &OldArgc);
  if (!EFI_ERROR(Status) && FileHandle != NULL) {
    Status = InterpretScript(FileHandle, ScriptPath);
  } else if (!EFI_ERROR(Status)) {
    SHELL_FILE_HANDLE Opened = NULL;
    Status = ShellOpenFileByName(ScriptPath, &Opened, EFI_FILE_MODE_READ, 0);
    if (!EFI_ERROR(Status)) {
      Status = InterpretScript(Opened, ScriptPath);
      ShellCloseFile(&Opened);
    }
  }
  // A failed split leaves part of a vector behind: put back in every case.
  PutBackArguments(ParamProtocol, &OldArgv, &OldArgc);
  return Status;
}
