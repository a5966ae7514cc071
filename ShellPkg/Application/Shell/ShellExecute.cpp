// Running one command line: the comment cut, the preparation, the pipe
// hand-off, the classification of the first word, the run under
// redirection, and the "lasterror" record of its result.
#include "ShellExecute.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ShellCommandLine.h"
#include "ShellParametersProtocol.h"
#include "ShellPipe.h"
#include "ShellProtocol.h"
#include "ShellRedirection.h"
#include "ShellScript.h"

namespace {

// The words that only mean something inside a script, in the order they are
// tested.
constexpr const CHAR16 *kScriptControlWords[] = {u"for", u"endfor", u"if", u"else", u"endif", u"goto"};

// Ends the line at its first '#' that no '^' escapes; the "^#" pairs stay.
VOID CutComment(IN OUT CHAR16 *Line) {
  // "^#" is skipped as a pair, so its '#' is never taken for a comment: "echo a^#b #c" is cut to
  // "echo a^#b ". The caret has to stay because the line is split again later, and
  // RunBuiltInCommand drops it only just before that.
  for (CHAR16 *Walker = Line; *Walker != L'\0';) {
    if (*Walker == L'^' && Walker[1] == L'#') {
      Walker += 2;
    } else if (*Walker == L'#') {
      *Walker = L'\0';
      return;
    } else {
      Walker++;
    }
  }
}

// Text fills the one argument of the message Id; both positions are -1, so it prints at the
// cursor.
VOID PrintCoreString(IN EFI_STRING_ID Id, IN CONST CHAR16 *Text) {
  ShellPrintHiiString(-1, -1, NULL, Id, ShellInfoObject.HiiHandle, Text);
}

// The file a script or application word runs: the word itself when it
// names a file by a path with a mapping, else the search result.
CHAR16 *FindFileToRun(IN CONST CHAR16 *Word) {
  // The result is a new pool buffer in both branches, so DispatchByKind can free it without
  // knowing which one ran. The extension list must match the one in ClassifyCommandWord, or a word
  // could be classified by one file and run as another.
  if (StrStr(Word, u":") != NULL && !EFI_ERROR(ShellIsFile(Word))) {
    return (CHAR16 *)AllocateCopyPool(StrSize(Word), Word);
  }
  return ShellFindFileOnPathWithExtensions(Word, u".NSH;.EFI");
}

}  // namespace

// Compares through the firmware's collation protocol. Without that protocol no two words are
// equal, so control words and the ".NSH" ending go unrecognised. The casts are there because
// StriColl takes non-const strings.
BOOLEAN IsSameWordNoCase(IN CONST CHAR16 *A, IN CONST CHAR16 *B) {
  ASSERT(gShellCollation != NULL);
  if (gShellCollation == NULL) {
    return FALSE;
  }
  return gShellCollation->StriColl(gShellCollation, (CHAR16 *)A, (CHAR16 *)B) == 0;
}

BOOLEAN IsScriptControlWord(IN CONST CHAR16 *Word) {
  for (const CHAR16 *ControlWord : kScriptControlWords) {
    if (IsSameWordNoCase(Word, ControlWord)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS StoreLastError(IN UINT32 Status) {
  CHAR16 Text[19];
  // Text holds "0x", up to 16 hex digits and the terminator, 19 characters in all. The value is
  // widened because %Lx reads a 64-bit argument; 14 becomes "0xE".
  UnicodeSPrint(Text, sizeof(Text), u"0x%Lx", (UINT64)Status);
  if (DebugAssertEnabled()) {
    StoreShellVariable(u"debuglasterror", Text, TRUE);
  }
  StoreShellVariable(u"lasterror", Text, TRUE);
  // Results of the variable writes are dropped, so callers need not check this call.
  return EFI_SUCCESS;
}

COMMAND_KIND ClassifyCommandWord(IN CONST CHAR16 *Word) {
  if (Word == NULL || *Word == L'\0') {
    return CommandKindUnknown;
  }
  // Commands are tested before any file search, so a file with the name of a command does not hide
  // it.
  if (ShellCommandIsKnown(Word)) {
    return CommandKindInternal;
  }
  UINTN Length = StrLen(Word);
  if (Word[Length - 1] == L':') {
    // The first ':' must also be the last character. "fs0:" is a map change, "a:b:" is unknown,
    // and "fs0:\x.efi" never gets here because it does not end in ':'.
    if (StrStr(Word, u" ") == NULL && StrStr(Word, u":") == &Word[Length - 1]) {
      return CommandKindMapChange;
    }
    return CommandKindUnknown;
  }
  CHAR16 *Found = ShellFindFileOnPathWithExtensions(Word, u".NSH;.EFI");
  if (Found == NULL) {
    return CommandKindUnknown;
  }
  UINTN FoundLength = StrLen(Found);
  COMMAND_KIND Kind = CommandKindApplication;
  // The length test keeps the index from going below zero. For "go.nsh" the length is 6 and the
  // tail starts at index 2; a file called just ".nsh" counts as an application.
  if (FoundLength > 4 && IsSameWordNoCase(&Found[FoundLength - 4], u".NSH")) {
    Kind = CommandKindScript;
  }
  // Only the kind is kept. DispatchByKind looks the path up again, after the redirections have
  // been applied.
  FreePool(Found);
  return Kind;
}

EFI_STATUS SwitchCurrentMap(IN CONST CHAR16 *Word) {
  ASSERT(Word != NULL && StrStr(Word, u" ") == NULL);
  ASSERT(StrLen(Word) > 0 && Word[StrLen(Word) - 1] == L':');
  // With no file system given, SetCurDir takes the mapping from Word itself. A failure is printed
  // and returned, but "lasterror" is not changed here.
  EFI_STATUS Status = ShellInfoObject.NewEfiShellProtocol->SetCurDir(NULL, Word);
  if (EFI_ERROR(Status)) {
    PrintCoreString(STR_SHELL_INVALID_MAPPING, Word);
  }
  return Status;
}

EFI_STATUS RunBuiltInCommand(IN CONST CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                             IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol, OUT EFI_STATUS *CommandStatus OPTIONAL) {
  // The carets are removed in a private copy, since CmdLine is const and the caller still owns it.
  CHAR16 *Line = (CHAR16 *)AllocateCopyPool(StrSize(CmdLine), CmdLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The command sees "^#" as a plain '#'; every other '^' is the splitter's.
  for (CHAR16 *Walker = Line; *Walker != L'\0'; Walker++) {
    if (*Walker == L'^' && Walker[1] == L'#') {
      // Moves the rest of the line, terminator included, one place left over the '^', so "a^#b"
      // becomes "a#b". The ranges overlap, which CopyMem allows.
      CopyMem(Walker, Walker + 1, StrSize(Walker + 1));
    }
  }

  CHAR16 **OldArgv = NULL;
  UINTN OldArgc = 0;
  EFI_STATUS Status = ReplaceArguments(ParamProtocol, Line, CommandKindInternal, &OldArgv, &OldArgc);
  if (!EFI_ERROR(Status)) {
    SHELL_STATUS ShellStatus = SHELL_SUCCESS;
    // A dynamic command's dispatch leaves this unwritten: its result counts.
    BOOLEAN CanAffectLastError = TRUE;
    Status = ShellCommandDispatch(Word, &ShellStatus, &CanAffectLastError);
    if (!EFI_ERROR(Status)) {
      // Two results are kept apart: Status says whether the line ran, CommandStatus what the
      // command reported. MAX_BIT turns a non-zero SHELL_STATUS into an EFI error, so 14 passes
      // EFI_ERROR.
      if (CommandStatus != NULL) {
        *CommandStatus = ShellStatus != SHELL_SUCCESS ? ((EFI_STATUS)ShellStatus | MAX_BIT) : EFI_SUCCESS;
      }
      if (CanAffectLastError) {
        StoreLastError((UINT32)ShellStatus);
      }
      // An exit request is tested first, so its code is passed on as a plain number without the
      // error bit. After that, EFI_ABORTED is the value that gets past the reset to EFI_SUCCESS
      // below and can stop a script.
      if (ShellCommandExitRequested()) {
        Status = (EFI_STATUS)ShellStatus;
      } else if ((ShellStatus != SHELL_SUCCESS && IsScriptControlWord(Word)) ||
                 (ShellCommandTopScript() != NULL && ShellStatus == SHELL_ABORTED)) {
        Status = EFI_ABORTED;
      }
    }
  }
  // A failed split leaves part of a vector behind: put back in every case.
  PutBackArguments(ParamProtocol, &OldArgv, &OldArgc);

  // An ordinary command's failure never stops a script; a flow word's does.
  if (ShellCommandTopScript() != NULL && Status != EFI_ABORTED && !IsScriptControlWord(Word)) {
    Status = EFI_SUCCESS;
  }
  FreePool(Line);
  return Status;
}

// Runs a line whose redirections are already in place. Map changes and unknown words do nothing
// here and return EFI_SUCCESS; ExecuteLineAs handles them itself. CommandStatus is not written for
// a script.
EFI_STATUS DispatchByKind(IN COMMAND_KIND Kind, IN CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                          IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol, OUT EFI_STATUS *CommandStatus OPTIONAL) {
  switch (Kind) {
    case CommandKindInternal:
      return RunBuiltInCommand(CmdLine, Word, ParamProtocol, CommandStatus);
    case CommandKindScript:
    case CommandKindApplication:
      break;
    default:
      return EFI_SUCCESS;
  }

  CHAR16 *Path = FindFileToRun(Word);
  ASSERT(Path != NULL);
  if (Path == NULL) {
    // The file went away after it was classified (a redirection may delete).
    return EFI_NOT_FOUND;
  }

  EFI_STATUS Status;
  if (Kind == CommandKindScript) {
    Status = StartScriptByPath(Path, NULL, CmdLine, ParamProtocol);
  } else {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = ShellInfoObject.NewEfiShellProtocol->GetDevicePathFromFilePath(Path);
    if (DevicePath == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      EFI_STATUS ExitStatus = EFI_SUCCESS;
      Status = StartImageWithArguments(&gImageHandle, DevicePath, CmdLine, NULL, &ExitStatus);
      FreePool(DevicePath);
      // A failed start takes precedence over ExitStatus, which begins as EFI_SUCCESS and could
      // otherwise report success for an image that never ran.
      UINT32 Recorded = EFI_ERROR(Status) ? (UINT32)Status : (UINT32)ExitStatus;
      if (CommandStatus != NULL) {
        *CommandStatus = Recorded;
      }
      StoreLastError(Recorded);
    }
  }
  FreePool(Path);
  return Status;
}

EFI_STATUS DispatchWithRedirection(IN COMMAND_KIND Kind, IN CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                                   IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol,
                                   OUT EFI_STATUS *CommandStatus OPTIONAL) {
  // The handles are preset to the current ones and the console record is zeroed, because
  // UndoRedirections runs even when ApplyRedirections fails.
  SHELL_FILE_HANDLE OldStdIn = ParamProtocol->StdIn;
  SHELL_FILE_HANDLE OldStdOut = ParamProtocol->StdOut;
  SHELL_FILE_HANDLE OldStdErr = ParamProtocol->StdErr;
  SAVED_CONSOLES SavedConsoles;
  ZeroMem(&SavedConsoles, sizeof(SavedConsoles));

  EFI_STATUS Status = ApplyRedirections(ParamProtocol, CmdLine, &OldStdIn, &OldStdOut, &OldStdErr, &SavedConsoles);
  if (!EFI_ERROR(Status)) {
    // Trims what ApplyRedirections left of the line before it is split into arguments. CmdLine is
    // this function's own pointer, so the caller's pointer for FreePool does not change.
    StripOuterBlanks(&CmdLine);
    Status = DispatchByKind(Kind, CmdLine, Word, ParamProtocol, CommandStatus);
  }
  // Covers a failed redirection as well as a failed command. Inside a script the message also
  // gives the line number of the current command.
  if (EFI_ERROR(Status)) {
    // Reported while the redirections still hold, so the message follows
    // the command's own output.
    SCRIPT_FILE *Script = ShellCommandTopScript();
    if (Script != NULL && Script->CurrentCommand != NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_SHELL_ERROR_SCRIPT, ShellInfoObject.HiiHandle, Status,
                          (INT32)Script->CurrentCommand->Line);
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_SHELL_ERROR, ShellInfoObject.HiiHandle, Status);
    }
  }
  UndoRedirections(ParamProtocol, &OldStdIn, &OldStdOut, &OldStdErr, &SavedConsoles);
  return Status;
}

// Works on a copy in a fixed order: trim, cut the comment, prepare, look for a pipe, then classify
// and run. An empty or comment-only line succeeds and leaves "lasterror" as it was.
EFI_STATUS ExecuteLineAs(IN CONST CHAR16 *CmdLine, OUT EFI_STATUS *CommandStatus OPTIONAL,
                         IN LINE_PREPARATION Preparation) {
  ASSERT(CmdLine != NULL);
  if (CmdLine == NULL || *CmdLine == L'\0') {
    return EFI_SUCCESS;
  }
  CHAR16 *Line = (CHAR16 *)AllocateCopyPool(StrSize(CmdLine), CmdLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  StripOuterBlanks(&Line);
  CutComment(Line);
  // The second trim removes blanks that stood before the comment: "dir  #x" is cut to "dir  " and
  // then trimmed to "dir".
  StripOuterBlanks(&Line);
  if (*Line == L'\0') {
    FreePool(Line);
    return EFI_SUCCESS;
  }

  EFI_STATUS Status = EFI_SUCCESS;
  if (Preparation == LINE_PREPARATION::Full) {
    Status = PrepareCommandLine(&Line);
  } else if (Preparation == LINE_PREPARATION::LeadingAliasOnly) {
    Status = ExpandLeadingAlias(&Line);
    if (!EFI_ERROR(Status)) {
      StripOuterBlanks(&Line);
    }
  }
  if (EFI_ERROR(Status)) {
    // Preparation can replace the buffer, and a failed one may leave no line at all, hence the
    // NULL test.
    if (Line != NULL) {
      FreePool(Line);
    }
    return Status;
  }
  ASSERT(Line != NULL);

  // Tested after the preparation, so a '|' brought in by an alias or a variable counts too.
  // CommandStatus is not passed on and keeps the caller's value for a pipeline.
  if (HasUnquotedPipe(Line)) {
    Status = RunPipelineLine(Line);
    FreePool(Line);
    return Status;
  }

  // No word is longer than its line, so a buffer of the line's size is enough for the first word.
  UINTN WordSize = StrSize(Line);
  CHAR16 *Word = (CHAR16 *)AllocateZeroPool(WordSize);
  if (Word == NULL) {
    FreePool(Line);
    return EFI_OUT_OF_RESOURCES;
  }
  // TakeNextArgument moves the pointer it is given. A second pointer keeps Line at the start of
  // the buffer, for the dispatch and for FreePool.
  CHAR16 *Walker = Line;
  if (EFI_ERROR(TakeNextArgument(&Walker, &Word, WordSize, TRUE))) {
    PrintCoreString(STR_SHELL_NOT_FOUND, Word);
    StoreLastError(SHELL_NOT_FOUND);
  } else {
    COMMAND_KIND Kind = ClassifyCommandWord(Word);
    switch (Kind) {
      case CommandKindInternal:
      case CommandKindScript:
      case CommandKindApplication:
        Status = DispatchWithRedirection(Kind, Line, Word, ShellInfoObject.NewShellParametersProtocol, CommandStatus);
        break;
      case CommandKindMapChange:
        Status = SwitchCurrentMap(Word);
        break;
      default:
        // An unknown word is reported and recorded, but Status stays EFI_SUCCESS, so a script goes
        // on with its next line.
        PrintCoreString(STR_SHELL_NOT_FOUND, Word);
        StoreLastError(SHELL_NOT_FOUND);
        break;
    }
  }
  FreePool(Word);
  FreePool(Line);
  return Status;
}

EFI_STATUS ExecuteCommandLine(IN CONST CHAR16 *CmdLine, OUT EFI_STATUS *CommandStatus OPTIONAL) {
  return ExecuteLineAs(CmdLine, CommandStatus, LINE_PREPARATION::Full);
}

EFI_STATUS ExecuteLine(IN CONST CHAR16 *CmdLine) {
  // The return value covers only the running of the line; a command's own failure has to be read
  // from "lasterror".
  return ExecuteCommandLine(CmdLine, NULL);
}
