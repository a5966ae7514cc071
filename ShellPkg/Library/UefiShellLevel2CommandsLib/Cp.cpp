// cp: copies files, or whole trees with -r, asking before it overwrites.
// Also the pieces cp shares with rm and mv: the break latch and file
// identity across mapping names.
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/SortLib.h>

#include "Level2FileCommands.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Both options are bare flags without a value, and the NULL row ends the table. -q has the same
// effect as running from a script: no overwrite prompt and no line per copied entry.
constexpr SHELL_OPTION_ROW kCpOptions[] = {
    {u"-r", OptionFlag},
    {u"-q", OptionFlag},
    {NULL, OptionKindEnd},
};

// Set by any poll that saw a break during the running command.
BOOLEAN mBreakSeen = FALSE;

BOOLEAN IsDirectory(CONST CHAR16 *Path) {
  return !EFI_ERROR(ShellIsDirectory(Path));
}

// Uses the attributes already read with the entry when there are any, and asks the file system by
// name only for an entry that carries no Info.
BOOLEAN EntryIsDirectory(CONST EFI_SHELL_FILE_INFO *Entry) {
  if (Entry->Info != NULL) {
    return (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  }
  return IsDirectory(Entry->FullName);
}

// Splits an absolute shell path into its mapping name (with ':') and the
// rest, which always begins with '\' and has no trailing '\' unless it is
// the root.
BOOLEAN SplitFullPath(CONST CHAR16 *Path, PoolText &Map, PoolText &Rest) {
  // The qualified path is an own pool copy, so it can be edited in place below. "fs0:\dir\" ends
  // as Map "fs0:" and Rest "\dir"; a bare "fs0:" gives Rest "\".
  Zel::PoolPtr<CHAR16> Full(MakeFullyQualifiedPath(Path));
  if (!Full) {
    return FALSE;
  }
  CHAR16 *Colon = StrStr(Full.Get(), u":");
  BOOLEAN Done = FALSE;
  if (Colon != NULL) {
    CONST CHAR16 Saved = Colon[1];
    // Ends the text right after the colon for one append, so that Map gets "fs0:" alone. The saved
    // character must go back before the rest is read from the same buffer.
    Colon[1] = 0;
    Done = Map.Append(Full.Get());
    Colon[1] = Saved;
    if (Done && Colon[1] != u'\\') {
      Done = Rest.Append(u"\\");
    }
    Done = Done && Rest.Append(Colon + 1);
  }
  if (!Done) {
    return FALSE;
  }
  // Trailing separators would make "\dir\" and "\dir" compare as different paths. Stopping at
  // length 1 keeps the root as "\", so Rest is never empty and callers may look at its last
  // character.
  for (UINTN Length = StrLen(Rest.Get()); Length > 1 && Rest.Get()[Length - 1] == u'\\'; Length--) {
    Rest.Get()[Length - 1] = 0;
  }
  return TRUE;
}

// Mapping names (default or consistent) name devices; two names are one
// volume when they lead to the same device path.
BOOLEAN SameDevice(CONST CHAR16 *FirstMap, CONST CHAR16 *SecondMap) {
  if (StringNoCaseCompare(&FirstMap, &SecondMap) == 0) {
    return TRUE;
  }
  // The device paths returned here stay the shell's property and must not be freed. A name that
  // maps to no device matches nothing but itself, which the text comparison above has already
  // settled.
  CONST EFI_DEVICE_PATH_PROTOCOL *First = gShellProtocol->GetDevicePathFromMap(FirstMap);
  CONST EFI_DEVICE_PATH_PROTOCOL *Second = gShellProtocol->GetDevicePathFromMap(SecondMap);
  if (First == NULL || Second == NULL) {
    return FALSE;
  }
  CONST UINTN Size = GetDevicePathSize(First);
  // The sizes are compared first so that CompareMem never reads past the end of the shorter path.
  return Size == GetDevicePathSize(Second) && CompareMem(First, Second, Size) == 0;
}

// Declared ahead because the copy is mutually recursive: this function calls CopyOneEntry, which
// calls CopyDirectory for a directory, which comes back here with the directory's children.
SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode, BOOLEAN RecursiveMode,
                          VOID **Resp);

// Creates Dest first and then copies the children into it, so the nested CopyFileList finds an
// existing directory as its destination. Resp is handed down unchanged, which lets an answer of
// "all" given deep in the tree hold for the rest of the command.
SHELL_STATUS CopyDirectory(CONST CHAR16 *Source, CONST CHAR16 *Dest, VOID **Resp, BOOLEAN SilentMode,
                           CONST CHAR16 *CmdName) {
  Zel::ShellFile Created;
  if (EFI_ERROR(ShellCreateDirectory(Dest, Created.Out()))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_DIR_FAIL, gLevel2HiiHandle, CmdName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  // The handle was needed only to create the directory; it is closed before anything is written
  // below it.
  Created.Reset();
  PoolText Pattern;
  PoolText NewDest;
  if (!Pattern.Append(Source) || !Pattern.Append(u"\\*") || !NewDest.Append(Dest) || !NewDest.Append(u"\\")) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, CmdName);
    return SHELL_OUT_OF_RESOURCES;
  }
  Zel::ShellFileList Children;
  ShellOpenFileList(Pattern.Get(), EFI_FILE_MODE_READ, Children.Out());
  // Nothing to copy inside: the directory just made is the whole result.
  if (FileCommandListCount(Children.Get()) == 0) {
    return SHELL_SUCCESS;
  }
  return CopyFileList(Children.Get(), NewDest.Get(), SilentMode, TRUE, Resp);
}

// The destination directory part of a target: where a '\'-rooted, a
// relative and a mapped destination lead.
SHELL_STATUS BuildDirectoryPart(CONST CHAR16 *Clean, CONST CHAR16 *Cwd, PoolText &Target) {
  // A '\'-rooted destination means the root of the current volume. With "fs0:\a\b" as current
  // directory and "\dir" as Clean, the loop strips the directory back to "fs0:\", and appending
  // Clean without its first '\' gives "fs0:\dir".
  if (Clean[0] == u'\\') {
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_DIR_NF, gLevel2HiiHandle, u"cp", Clean);
      return SHELL_INVALID_PARAMETER;
    }
    if (!Target.Append(Cwd)) {
      return SHELL_OUT_OF_RESOURCES;
    }
    while (PathRemoveLastElement(Target.Get())) {
    }
    return Target.Append(Clean + 1) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  // No mapping name, so the path is relative to the current directory. The separator is added only
  // when missing: "fs0:\" and "x" give "fs0:\x", "fs0:\a" and "x" give "fs0:\a\x".
  if (StrStr(Clean, u":") == NULL) {
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_DIR_NF, gLevel2HiiHandle, u"cp", Clean);
      return SHELL_INVALID_PARAMETER;
    }
    if (!Target.Append(Cwd)) {
      return SHELL_OUT_OF_RESOURCES;
    }
    UINTN Length = StrLen(Target.Get());
    if (!(Length > 0 && Target.Get()[Length - 1] == u'\\') && !Target.Append(u"\\")) {
      return SHELL_OUT_OF_RESOURCES;
    }
    return Target.Append(Clean[0] == u'\\' ? Clean + 1 : Clean) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  return Target.Append(Clean) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

// Appends the full path to Target, which the caller passes in empty. With NamesFile the
// destination text is itself the new file's name; otherwise the entry keeps its own name below
// that directory.
SHELL_STATUS BuildTarget(CONST EFI_SHELL_FILE_INFO *Entry, CONST CHAR16 *Clean, CONST CHAR16 *Cwd, BOOLEAN NamesFile,
                         PoolText &Target) {
  SHELL_STATUS Status = BuildDirectoryPart(Clean, Cwd, Target);
  if (Status != SHELL_SUCCESS || NamesFile) {
    return Status;
  }
  CONST CHAR16 *Name = Entry->FileName;
  UINTN Length = StrLen(Target.Get());
  // Exactly one '\' must stand between directory and name, whichever side brings it: "fs1:\" with
  // "\a.txt" drops one, "fs1:\d" with "a.txt" gains one.
  CONST BOOLEAN DirEnds = Length > 0 && Target.Get()[Length - 1] == u'\\';
  if (DirEnds && Name[0] == u'\\') {
    Name++;
  } else if (!DirEnds && Name[0] != u'\\' && !Target.Append(u"\\")) {
    return SHELL_OUT_OF_RESOURCES;
  }
  return Target.Append(Name) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

// Copies each entry of a non-NULL list to DestDir. Resp is NULL for the outermost call, which then
// owns the prompt answer, prints the closing OK and frees the answer; nested calls share the
// caller's answer and do neither.
SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode, BOOLEAN RecursiveMode,
                          VOID **Resp) {
  VOID *TopAnswer = NULL;
  VOID **Answer = Resp != NULL ? Resp : &TopAnswer;
  // May be NULL without harm here: BuildDirectoryPart needs it only for a destination without a
  // mapping name and reports its absence there.
  CONST CHAR16 *Cwd = ShellGetCwd(NULL);
  Zel::PoolPtr<CHAR16> CleanText;
  EFI_STATUS Status = Level2StripQuotes(DestDir, CleanText.Out());
  if (EFI_ERROR(Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Clean = CleanText.Get();
  CONST BOOLEAN DestIsDir = IsDirectory(Clean);
  CONST UINTN Count = FileCommandListCount(List);
  // Several sources cannot share one file name, so they need an existing directory to go into.
  if (!DestIsDir && Count > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NOT_DIR, gLevel2HiiHandle, u"cp", Clean);
    return SHELL_INVALID_PARAMETER;
  }
  // A first pass over the whole list, so that a directory without -r, or one without a directory
  // to go into, is refused before any entry has been copied.
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
    // The cast from link to entry relies on the link being the first member of
    // EFI_SHELL_FILE_INFO.
    EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    if (FileCommandIsDotName(Entry->FileName) || !EntryIsDirectory(Entry)) {
      continue;
    }
    if (!RecursiveMode) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_DIR_REQ, gLevel2HiiHandle, u"cp");
      return SHELL_INVALID_PARAMETER;
    }
    if (!DestIsDir) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NOT_DIR, gLevel2HiiHandle, u"cp", Clean);
      return SHELL_INVALID_PARAMETER;
    }
  }
  Zel::PoolPtr<CHAR16> Copying(HiiGetString(gLevel2HiiHandle, STR_CP_OUTPUT, NULL));
  Zel::PoolPtr<CHAR16> Ok(HiiGetString(gLevel2HiiHandle, STR_GEN_RES_OK, NULL));
  if (!Copying || !Ok) {
    return SHELL_OUT_OF_RESOURCES;
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
    EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    // Leaves Result as it is; ShellCommandRunCp sees the latched break afterwards and answers
    // SHELL_ABORTED.
    if (FileCommandBreakPoll()) {
      break;
    }
    // "." and ".." come with a directory listing; following them would copy the directory itself
    // or its parent.
    if (FileCommandIsDotName(Entry->FileName)) {
      continue;
    }
    PoolText Target;
    Result = BuildTarget(Entry, Clean, Cwd, Count == 1 && !DestIsDir, Target);
    if (Result != SHELL_SUCCESS) {
      break;
    }
    if (EFI_ERROR(CheckParentDirectories(Target.Get()))) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_DIR_WNF, gLevel2HiiHandle, u"cp", Target.Get());
      Result = SHELL_DEVICE_ERROR;
      break;
    }
    if (EntryIsDirectory(Entry) && IsDirectory(Target.Get()) &&
        StrNoCaseMismatch(Entry->FullName, Target.Get(), StrLen(Target.Get())) == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_PARENT, gLevel2HiiHandle, u"cp");
      Result = SHELL_INVALID_PARAMETER;
      break;
    }
    // Refuses a target equal to the source or below it. Copying fs0:\a into itself gives fs0:\a\a,
    // and the new directory would then turn up among the children being copied.
    if (FileCommandPathRelation(Entry->FullName, Target.Get()) != FILE_PATH_RELATION::Unrelated) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_SAME, gLevel2HiiHandle, u"cp");
      Result = SHELL_INVALID_PARAMETER;
      break;
    }
    PathNormalize(Target.Get());
    if (!SilentMode) {
      ShellPrintFormat(-1, -1, Copying.Get(), Entry->FullName, Target.Get());
    }
    Result = CopyOneEntry(Entry->FullName, Target.Get(), Answer, SilentMode, u"cp");
    if (Result != SHELL_SUCCESS) {
      break;
    }
  }
  if (Result == SHELL_SUCCESS && Resp == NULL) {
    ShellPrintFormat(-1, -1, u"%s", Ok.Get());
  }
  // Still set after an answer of "all" or "cancel", which CopyOneEntry leaves in place. In a
  // nested call TopAnswer stays NULL, so the shared answer is not freed twice.
  if (TopAnswer != NULL) {
    FreePool(TopAnswer);
  }
  return Result;
}

// Resolves the destination text, which may be a pattern, before copying: one match is used under
// its full name, several are refused, and none means the text names something new.
SHELL_STATUS CopyToDestination(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode,
                               BOOLEAN RecursiveMode) {
  PoolText Match;
  BOOLEAN ReadOnly = FALSE;
  UINTN Count = 0;
  {
    // Closed again before the copy, which may replace that very file.
    Zel::ShellFileList Dest;
    ShellOpenFileList(const_cast<CHAR16 *>(DestDir), EFI_FILE_MODE_READ, Dest.Out());
    Count = FileCommandListCount(Dest.Get());
    if (Count == 1) {
      EFI_SHELL_FILE_INFO *Only = reinterpret_cast<EFI_SHELL_FILE_INFO *>(GetFirstNode(&Dest->Link));
      Zel::PoolPtr<EFI_FILE_INFO> Info(gShellProtocol->GetFileInfo(Only->Handle));
      if (Info) {
        ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
      }
      // The name and the read-only state are copied out because the entry is gone once Dest leaves
      // this scope.
      if (!Match.Append(Only->FullName)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"cp");
        return SHELL_OUT_OF_RESOURCES;
      }
    }
  }
  if (Count > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_MARG_ERROR, gLevel2HiiHandle, u"cp", DestDir);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count == 1) {
    if (ReadOnly) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_ERROR, gLevel2HiiHandle, u"cp");
      return SHELL_ACCESS_DENIED;
    }
    return CopyFileList(List, Match.Get(), SilentMode, RecursiveMode, NULL);
  }
  return CopyFileList(List, DestDir, SilentMode, RecursiveMode, NULL);
}

}  // namespace

// Must run at the start of a command, since the latch would otherwise carry a break from an
// earlier command into this one.
VOID FileCommandBreakReset(VOID) {
  mBreakSeen = FALSE;
}

// Once a break was seen the answer stays TRUE until the reset, so every loop level and the final
// status agree on it even if a later check reports none.
BOOLEAN FileCommandBreakPoll(VOID) {
  if (ShellCheckExecutionBreak()) {
    mBreakSeen = TRUE;
  }
  return mBreakSeen;
}

// For a break that arrives through another channel than the poll, such as an overwrite prompt that
// ends with EFI_ABORTED.
VOID FileCommandBreakNote(VOID) {
  mBreakSeen = TRUE;
}

BOOLEAN FileCommandBreakSeen(VOID) {
  return FileCommandBreakPoll();
}

// List is the list head, not an entry, so it is not counted; NULL counts as an empty list.
UINTN FileCommandListCount(IN EFI_SHELL_FILE_INFO *List) {
  if (List == NULL) {
    return 0;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
    Count++;
  }
  return Count;
}

BOOLEAN FileCommandIsDotName(IN CONST CHAR16 *FileName) {
  return FileName != NULL && (StrCmp(FileName, u".") == 0 || StrCmp(FileName, u"..") == 0);
}

// The answer has a direction: Inside means that Second lies below First, while a First below
// Second is Unrelated. Case is ignored, and volumes are compared by device, so two mapping names
// of one volume do not hide a match.
FILE_PATH_RELATION FileCommandPathRelation(IN CONST CHAR16 *First, IN CONST CHAR16 *Second) {
  PoolText FirstMap;
  PoolText FirstRest;
  PoolText SecondMap;
  PoolText SecondRest;
  if (!SplitFullPath(First, FirstMap, FirstRest) || !SplitFullPath(Second, SecondMap, SecondRest)) {
    // Without both full paths nothing can be proven apart; treat as one.
    return FILE_PATH_RELATION::Same;
  }
  if (!SameDevice(FirstMap.Get(), SecondMap.Get())) {
    return FILE_PATH_RELATION::Unrelated;
  }
  CONST CHAR16 *FirstPath = FirstRest.Get();
  CONST CHAR16 *SecondPath = SecondRest.Get();
  if (StringNoCaseCompare(&FirstPath, &SecondPath) == 0) {
    return FILE_PATH_RELATION::Same;
  }
  CONST UINTN Length = StrLen(FirstRest.Get());
  // The prefix must end at a separator. For First "\a", "\a\b" is Inside because '\' follows the
  // prefix, while "\ab" is not. The root "\" ends in a separator itself, so any longer path on the
  // volume is inside it.
  if (StrLen(SecondRest.Get()) > Length && StrNoCaseMismatch(SecondRest.Get(), FirstRest.Get(), Length) == NULL &&
      (SecondRest.Get()[Length] == u'\\' || FirstRest.Get()[Length - 1] == u'\\')) {
    return FILE_PATH_RELATION::Inside;
  }
  return FILE_PATH_RELATION::Unrelated;
}

// Also TRUE when either path cannot be split, so TRUE can mean "unknown"; only FALSE says the two
// were told apart.
BOOLEAN FileCommandSameVolume(IN CONST CHAR16 *First, IN CONST CHAR16 *Second) {
  PoolText FirstMap;
  PoolText FirstRest;
  PoolText SecondMap;
  PoolText SecondRest;
  if (!SplitFullPath(First, FirstMap, FirstRest) || !SplitFullPath(Second, SecondMap, SecondRest)) {
    return TRUE;
  }
  return SameDevice(FirstMap.Get(), SecondMap.Get());
}

// Resp must not be NULL, but *Resp may be: it carries the answer between entries. Only "all" and
// "cancel" remain there on return, and whoever owns the variable frees them.
SHELL_STATUS CopyOneEntry(IN CONST CHAR16 *Source, IN CONST CHAR16 *Dest, IN OUT VOID **Resp, IN BOOLEAN SilentMode,
                          IN CONST CHAR16 *CmdName) {
  ASSERT(Resp != NULL);
  // Copying a file onto itself would delete it before reading it.
  if (FileCommandPathRelation(Source, Dest) != FILE_PATH_RELATION::Unrelated) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_SAME, gLevel2HiiHandle, CmdName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(ShellPathExists(Dest)) && !SilentMode) {
    // An answer still held from an earlier entry is "all", so the question is not repeated.
    if (*Resp == NULL) {
      EFI_STATUS Status = ShellAskUserHii(PromptYesNoAllCancel, STR_CP_PROMPT, gLevel2HiiHandle, Resp);
      if (Status == EFI_ABORTED) {
        FileCommandBreakNote();
      }
      if (EFI_ERROR(Status) || *Resp == NULL) {
        if (*Resp != NULL) {
          FreePool(*Resp);
          *Resp = NULL;
        }
        return SHELL_ABORTED;
      }
    }
    switch (*static_cast<SHELL_PROMPT_ANSWER *>(*Resp)) {
      case AnswerYes:
        // "Yes" covers this one entry; clearing the answer makes the next existing destination ask
        // again.
        FreePool(*Resp);
        *Resp = NULL;
        break;
      case AnswerNo:
        FreePool(*Resp);
        *Resp = NULL;
        // Declining is no error: the caller goes on with its next entry. For a directory the whole
        // tree below it is skipped.
        return SHELL_SUCCESS;
      case AnswerAll:
        break;
      case AnswerCancel:
        // The status stops every list loop up to the command, and the outermost CopyFileList frees
        // the answer.
        return SHELL_ABORTED;
      default:
        FreePool(*Resp);
        *Resp = NULL;
        return SHELL_ABORTED;
    }
  }
  if (IsDirectory(Source)) {
    return CopyDirectory(Source, Dest, Resp, SilentMode, CmdName);
  }
  return FileCommandCopyFile(Source, Dest, CmdName);
}

SHELL_STATUS EFIAPI ShellCommandRunCp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"cp", kCpOptions, FALSE, &Package);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }
  FileCommandBreakReset();

  // A script has nobody to answer a prompt, so an active batch counts as -q and existing files are
  // replaced without a question.
  CONST BOOLEAN SilentMode = gShellProtocol->BatchIsActive() || ShellParamHasFlag(Package, u"-q");
  CONST BOOLEAN RecursiveMode = ShellParamHasFlag(Package, u"-r");
  CONST UINTN Count = ShellParamCountPositional(Package);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  Zel::ShellFileList Sources;
  // The command name is positional 0 and counts too: "cp a" gives 2 and copies into the current
  // directory, "cp a b c" gives 4, with sources at 1 and 2 and the destination at 3.
  if (Count < 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"cp");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Count == 2) {
    CONST CHAR16 *Cwd = ShellGetCwd(NULL);
    CONST CHAR16 *Arg = ShellParamGetPositional(Package, 1);
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"cp");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (EFI_ERROR(ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                           Sources.Out())) ||
               FileCommandListCount(Sources.Get()) == 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"cp", Arg);
      ShellStatus = SHELL_NOT_FOUND;
    } else {
      PoolText Dest;
      if (!Dest.Append(Cwd)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"cp");
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      } else {
        ShellStatus = CopyToDestination(Sources.Get(), Dest.Get(), SilentMode, RecursiveMode);
      }
    }
  } else {
    for (UINTN Index = 1; Index + 1 < Count && !FileCommandBreakPoll(); Index++) {
      CONST CHAR16 *Arg = ShellParamGetPositional(Package, Index);
      CONST UINTN Before = FileCommandListCount(Sources.Get());
      // The matches join the list; each source must add something of its
      // own, not only keep the list non-empty.
      EFI_SHELL_FILE_INFO *Head = Sources.Take();
      EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &Head);
      // The list goes back to its owner before the status is looked at, so it is closed on failure
      // as well.
      Sources.Reset(Head);
      if (EFI_ERROR(Status) || FileCommandListCount(Sources.Get()) == Before) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"cp", Arg);
        ShellStatus = SHELL_NOT_FOUND;
        break;
      }
    }
    if (ShellStatus == SHELL_SUCCESS && !FileCommandBreakSeen() && FileCommandListCount(Sources.Get()) != 0) {
      PoolText Dest;
      if (!Dest.Append(ShellParamGetPositional(Package, Count - 1))) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"cp");
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      } else {
        // Normalizing edits the text in place, hence the copy in Dest rather than the package's
        // own argument.
        PathNormalize(Dest.Get());
        ShellStatus = CopyToDestination(Sources.Get(), Dest.Get(), SilentMode, RecursiveMode);
      }
    }
  }

  ShellParamFreePackage(Package);
  // A break outranks the status gathered so far, even SHELL_SUCCESS from a loop that merely
  // stopped early.
  if (FileCommandBreakSeen()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}
