// cp: copies files, or whole trees with -r, asking before it overwrites.
// Also the pieces cp shares with rm and mv: the break latch and file
// identity across mapping names.
#include <Guid/FileSystemInfo.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/SortLib.h>

#include "Level2FileCommands.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kCpOptions[] = {
    {u"-r", OptionFlag},
    {u"-q", OptionFlag},
    {NULL, OptionKindEnd},
};

constexpr UINTN kCopyChunk = 4096;

// Set by any poll that saw a break during the running command.
BOOLEAN mBreakSeen = FALSE;

// A pool string that frees itself.
struct PoolString {
  CHAR16 *Text = NULL;
  UINTN Size = 0;
  PoolString() = default;
  PoolString(const PoolString &) = delete;
  PoolString &operator=(const PoolString &) = delete;
  ~PoolString() {
    if (Text != NULL) {
      FreePool(Text);
    }
  }
  BOOLEAN Append(CONST CHAR16 *More) { return ShellStrAppendGrow(&Text, &Size, More, 0) != NULL; }
};

// A file list that frees itself.
struct FileList {
  EFI_SHELL_FILE_INFO *Head = NULL;
  FileList() = default;
  FileList(const FileList &) = delete;
  FileList &operator=(const FileList &) = delete;
  ~FileList() {
    if (Head != NULL) {
      ShellFreeFileList(&Head);
    }
  }
};

// A shell file handle that closes itself.
struct OpenFile {
  SHELL_FILE_HANDLE Handle = NULL;
  OpenFile() = default;
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { Close(); }
  VOID Close() {
    if (Handle != NULL) {
      ShellCloseFile(&Handle);
      Handle = NULL;
    }
  }
};

BOOLEAN IsDirectory(CONST CHAR16 *Path) {
  return !EFI_ERROR(ShellIsDirectory(Path));
}

BOOLEAN EntryIsDirectory(CONST EFI_SHELL_FILE_INFO *Entry) {
  if (Entry->Info != NULL) {
    return (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  }
  return IsDirectory(Entry->FullName);
}

// Splits an absolute shell path into its mapping name (with ':') and the
// rest, which always begins with '\' and has no trailing '\' unless it is
// the root.
BOOLEAN SplitFullPath(CONST CHAR16 *Path, PoolString &Map, PoolString &Rest) {
  CHAR16 *Full = MakeFullyQualifiedPath(Path);
  if (Full == NULL) {
    return FALSE;
  }
  CHAR16 *Colon = StrStr(Full, u":");
  BOOLEAN Done = FALSE;
  if (Colon != NULL) {
    CONST CHAR16 Saved = Colon[1];
    Colon[1] = 0;
    Done = Map.Append(Full);
    Colon[1] = Saved;
    if (Done && Colon[1] != u'\\') {
      Done = Rest.Append(u"\\");
    }
    Done = Done && Rest.Append(Colon + 1);
  }
  FreePool(Full);
  if (!Done) {
    return FALSE;
  }
  for (UINTN Length = StrLen(Rest.Text); Length > 1 && Rest.Text[Length - 1] == u'\\'; Length--) {
    Rest.Text[Length - 1] = 0;
  }
  return TRUE;
}

// Mapping names (default or consistent) name devices; two names are one
// volume when they lead to the same device path.
BOOLEAN SameDevice(CONST CHAR16 *FirstMap, CONST CHAR16 *SecondMap) {
  if (StringNoCaseCompare(&FirstMap, &SecondMap) == 0) {
    return TRUE;
  }
  CONST EFI_DEVICE_PATH_PROTOCOL *First = gShellProtocol->GetDevicePathFromMap(FirstMap);
  CONST EFI_DEVICE_PATH_PROTOCOL *Second = gShellProtocol->GetDevicePathFromMap(SecondMap);
  if (First == NULL || Second == NULL) {
    return FALSE;
  }
  CONST UINTN Size = GetDevicePathSize(First);
  return Size == GetDevicePathSize(Second) && CompareMem(First, Second, Size) == 0;
}

BOOLEAN IsExistingReadOnly(CONST CHAR16 *Path, UINT64 *Size) {
  OpenFile File;
  if (EFI_ERROR(ShellOpenFileByName(Path, &File.Handle, EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  if (EFI_ERROR(ShellGetFileSize(File.Handle, Size))) {
    *Size = 0;
  }
  return TRUE;
}

// Free space of the volume that will hold Dest, read through its parent
// directory so that Dest itself is not touched. FALSE when unknown.
BOOLEAN VolumeFreeSpace(CONST CHAR16 *Dest, UINT64 *FreeSpace) {
  PoolString Parent;
  if (!Parent.Append(Dest)) {
    return FALSE;
  }
  UINTN Length = StrLen(Parent.Text);
  while (Length > 0 && Parent.Text[Length - 1] != u'\\') {
    Length--;
  }
  if (Length == 0) {
    return FALSE;
  }
  Parent.Text[Length] = 0;
  OpenFile Dir;
  if (EFI_ERROR(ShellOpenFileByName(Parent.Text, &Dir.Handle, EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  UINTN InfoSize = 0;
  EFI_STATUS Status = Dir.Handle->GetInfo(Dir.Handle, &gEfiFileSystemInfoGuid, &InfoSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  EFI_FILE_SYSTEM_INFO *Info = static_cast<EFI_FILE_SYSTEM_INFO *>(AllocateZeroPool(InfoSize));
  if (Info == NULL) {
    return FALSE;
  }
  Status = Dir.Handle->GetInfo(Dir.Handle, &gEfiFileSystemInfoGuid, &InfoSize, Info);
  if (!EFI_ERROR(Status)) {
    *FreeSpace = Info->FreeSpace;
  }
  FreePool(Info);
  return !EFI_ERROR(Status);
}

SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode, BOOLEAN RecursiveMode,
                          VOID **Resp);

SHELL_STATUS CopyDirectory(CONST CHAR16 *Source, CONST CHAR16 *Dest, VOID **Resp, BOOLEAN SilentMode,
                           CONST CHAR16 *CmdName) {
  OpenFile Created;
  if (EFI_ERROR(ShellCreateDirectory(Dest, &Created.Handle))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_DIR_FAIL, gLevel2HiiHandle, CmdName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  Created.Close();
  PoolString Pattern;
  PoolString NewDest;
  if (!Pattern.Append(Source) || !Pattern.Append(u"\\*") || !NewDest.Append(Dest) || !NewDest.Append(u"\\")) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, CmdName);
    return SHELL_OUT_OF_RESOURCES;
  }
  FileList Children;
  ShellOpenFileList(Pattern.Text, EFI_FILE_MODE_READ, &Children.Head);
  if (FileCommandListCount(Children.Head) == 0) {
    return SHELL_SUCCESS;
  }
  return CopyFileList(Children.Head, NewDest.Text, SilentMode, TRUE, Resp);
}

// The source is opened, and the copy known to fit, before anything of an
// existing destination is deleted.
SHELL_STATUS CopyFile(CONST CHAR16 *Source, CONST CHAR16 *Dest, CONST CHAR16 *CmdName) {
  OpenFile Src;
  if (EFI_ERROR(ShellOpenFileByName(Source, &Src.Handle, EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_SRC_OPEN_FAIL, gLevel2HiiHandle, CmdName, Source);
    return SHELL_ACCESS_DENIED;
  }
  UINT64 SourceSize = 0;
  if (EFI_ERROR(ShellGetFileSize(Src.Handle, &SourceSize))) {
    SourceSize = 0;
  }
  UINT64 DestSize = 0;
  IsExistingReadOnly(Dest, &DestSize);
  CONST UINT64 Needed = DestSize < SourceSize ? SourceSize - DestSize : 0;
  UINT64 FreeSpace = 0;
  if (VolumeFreeSpace(Dest, &FreeSpace) && FreeSpace < Needed) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_FULL, gLevel2HiiHandle, CmdName);
    return SHELL_VOLUME_FULL;
  }
  VOID *Buffer = AllocateZeroPool(kCopyChunk);
  if (Buffer == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, CmdName);
    return SHELL_OUT_OF_RESOURCES;
  }
  ShellDeletePath(Dest);
  OpenFile Dst;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (EFI_ERROR(
          ShellOpenFileByName(Dest, &Dst.Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_OPEN_FAIL, gLevel2HiiHandle, CmdName, Dest);
    Result = SHELL_ACCESS_DENIED;
  }
  while (Result == SHELL_SUCCESS) {
    UINTN ReadSize = kCopyChunk;
    EFI_STATUS Status = ShellReadFile(Src.Handle, &ReadSize, Buffer);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_READ_ERROR, gLevel2HiiHandle, CmdName, Source);
      Result = static_cast<SHELL_STATUS>(Status & 0xFFFFFFFF);
      break;
    }
    UINTN WriteSize = ReadSize;
    Status = ShellWriteFile(Dst.Handle, &WriteSize, Buffer);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_WRITE_ERROR, gLevel2HiiHandle, CmdName, Dest);
      Result = static_cast<SHELL_STATUS>(Status & 0xFFFFFFFF);
      break;
    }
    if (ReadSize != kCopyChunk || WriteSize != kCopyChunk) {
      break;
    }
  }
  FreePool(Buffer);
  return Result;
}

// The destination directory part of a target: where a '\'-rooted, a
// relative and a mapped destination lead.
SHELL_STATUS BuildDirectoryPart(CONST CHAR16 *Clean, CONST CHAR16 *Cwd, PoolString &Target) {
  if (Clean[0] == u'\\') {
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_DIR_NF, gLevel2HiiHandle, u"cp", Clean);
      return SHELL_INVALID_PARAMETER;
    }
    if (!Target.Append(Cwd)) {
      return SHELL_OUT_OF_RESOURCES;
    }
    while (PathRemoveLastElement(Target.Text)) {
    }
    return Target.Append(Clean + 1) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  if (StrStr(Clean, u":") == NULL) {
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_DIR_NF, gLevel2HiiHandle, u"cp", Clean);
      return SHELL_INVALID_PARAMETER;
    }
    if (!Target.Append(Cwd)) {
      return SHELL_OUT_OF_RESOURCES;
    }
    UINTN Length = StrLen(Target.Text);
    if (!(Length > 0 && Target.Text[Length - 1] == u'\\') && !Target.Append(u"\\")) {
      return SHELL_OUT_OF_RESOURCES;
    }
    return Target.Append(Clean[0] == u'\\' ? Clean + 1 : Clean) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  return Target.Append(Clean) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

SHELL_STATUS BuildTarget(CONST EFI_SHELL_FILE_INFO *Entry, CONST CHAR16 *Clean, CONST CHAR16 *Cwd, BOOLEAN NamesFile,
                         PoolString &Target) {
  SHELL_STATUS Status = BuildDirectoryPart(Clean, Cwd, Target);
  if (Status != SHELL_SUCCESS || NamesFile) {
    return Status;
  }
  CONST CHAR16 *Name = Entry->FileName;
  UINTN Length = StrLen(Target.Text);
  CONST BOOLEAN DirEnds = Length > 0 && Target.Text[Length - 1] == u'\\';
  if (DirEnds && Name[0] == u'\\') {
    Name++;
  } else if (!DirEnds && Name[0] != u'\\' && !Target.Append(u"\\")) {
    return SHELL_OUT_OF_RESOURCES;
  }
  return Target.Append(Name) ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode, BOOLEAN RecursiveMode,
                          VOID **Resp) {
  VOID *TopAnswer = NULL;
  VOID **Answer = Resp != NULL ? Resp : &TopAnswer;
  CONST CHAR16 *Cwd = ShellGetCwd(NULL);
  CHAR16 *Clean = NULL;
  EFI_STATUS Status = Level2StripQuotes(DestDir, &Clean);
  if (EFI_ERROR(Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  PoolString CleanOwner;
  CleanOwner.Text = Clean;
  CONST BOOLEAN DestIsDir = IsDirectory(Clean);
  CONST UINTN Count = FileCommandListCount(List);
  if (!DestIsDir && Count > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NOT_DIR, gLevel2HiiHandle, u"cp", Clean);
    return SHELL_INVALID_PARAMETER;
  }
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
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
  CHAR16 *Copying = HiiGetString(gLevel2HiiHandle, STR_CP_OUTPUT, NULL);
  CHAR16 *Ok = HiiGetString(gLevel2HiiHandle, STR_GEN_RES_OK, NULL);
  PoolString CopyingOwner;
  PoolString OkOwner;
  CopyingOwner.Text = Copying;
  OkOwner.Text = Ok;
  if (Copying == NULL || Ok == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
    EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    if (FileCommandBreakPoll()) {
      break;
    }
    if (FileCommandIsDotName(Entry->FileName)) {
      continue;
    }
    PoolString Target;
    Result = BuildTarget(Entry, Clean, Cwd, Count == 1 && !DestIsDir, Target);
    if (Result != SHELL_SUCCESS) {
      break;
    }
    if (EFI_ERROR(CheckParentDirectories(Target.Text))) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_DIR_WNF, gLevel2HiiHandle, u"cp", Target.Text);
      Result = SHELL_DEVICE_ERROR;
      break;
    }
    if (EntryIsDirectory(Entry) && IsDirectory(Target.Text) &&
        StrNoCaseMismatch(Entry->FullName, Target.Text, StrLen(Target.Text)) == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_PARENT, gLevel2HiiHandle, u"cp");
      Result = SHELL_INVALID_PARAMETER;
      break;
    }
    if (FileCommandPathRelation(Entry->FullName, Target.Text) != FILE_PATH_RELATION::Unrelated) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_SAME, gLevel2HiiHandle, u"cp");
      Result = SHELL_INVALID_PARAMETER;
      break;
    }
    PathNormalize(Target.Text);
    if (!SilentMode) {
      ShellPrintFormat(-1, -1, Copying, Entry->FullName, Target.Text);
    }
    Result = CopyOneEntry(Entry->FullName, Target.Text, Answer, SilentMode, u"cp");
    if (Result != SHELL_SUCCESS) {
      break;
    }
  }
  if (Result == SHELL_SUCCESS && Resp == NULL) {
    ShellPrintFormat(-1, -1, u"%s", Ok);
  }
  if (TopAnswer != NULL) {
    FreePool(TopAnswer);
  }
  return Result;
}

SHELL_STATUS CopyToDestination(EFI_SHELL_FILE_INFO *List, CONST CHAR16 *DestDir, BOOLEAN SilentMode,
                               BOOLEAN RecursiveMode) {
  PoolString Match;
  BOOLEAN ReadOnly = FALSE;
  UINTN Count = 0;
  {
    // Closed again before the copy, which may replace that very file.
    FileList Dest;
    ShellOpenFileList(const_cast<CHAR16 *>(DestDir), EFI_FILE_MODE_READ, &Dest.Head);
    Count = FileCommandListCount(Dest.Head);
    if (Count == 1) {
      EFI_SHELL_FILE_INFO *Only = reinterpret_cast<EFI_SHELL_FILE_INFO *>(GetFirstNode(&Dest.Head->Link));
      EFI_FILE_INFO *Info = gShellProtocol->GetFileInfo(Only->Handle);
      if (Info != NULL) {
        ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
        FreePool(Info);
      }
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
    return CopyFileList(List, Match.Text, SilentMode, RecursiveMode, NULL);
  }
  return CopyFileList(List, DestDir, SilentMode, RecursiveMode, NULL);
}

}  // namespace

VOID FileCommandBreakReset(VOID) {
  mBreakSeen = FALSE;
}

BOOLEAN FileCommandBreakPoll(VOID) {
  if (ShellCheckExecutionBreak()) {
    mBreakSeen = TRUE;
  }
  return mBreakSeen;
}

VOID FileCommandBreakNote(VOID) {
  mBreakSeen = TRUE;
}

BOOLEAN FileCommandBreakSeen(VOID) {
  return FileCommandBreakPoll();
}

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

FILE_PATH_RELATION FileCommandPathRelation(IN CONST CHAR16 *First, IN CONST CHAR16 *Second) {
  PoolString FirstMap;
  PoolString FirstRest;
  PoolString SecondMap;
  PoolString SecondRest;
  if (!SplitFullPath(First, FirstMap, FirstRest) || !SplitFullPath(Second, SecondMap, SecondRest)) {
    // Without both full paths nothing can be proven apart; treat as one.
    return FILE_PATH_RELATION::Same;
  }
  if (!SameDevice(FirstMap.Text, SecondMap.Text)) {
    return FILE_PATH_RELATION::Unrelated;
  }
  if (StringNoCaseCompare(&FirstRest.Text, &SecondRest.Text) == 0) {
    return FILE_PATH_RELATION::Same;
  }
  CONST UINTN Length = StrLen(FirstRest.Text);
  if (StrLen(SecondRest.Text) > Length && StrNoCaseMismatch(SecondRest.Text, FirstRest.Text, Length) == NULL &&
      (SecondRest.Text[Length] == u'\\' || FirstRest.Text[Length - 1] == u'\\')) {
    return FILE_PATH_RELATION::Inside;
  }
  return FILE_PATH_RELATION::Unrelated;
}

BOOLEAN FileCommandSameVolume(IN CONST CHAR16 *First, IN CONST CHAR16 *Second) {
  PoolString FirstMap;
  PoolString FirstRest;
  PoolString SecondMap;
  PoolString SecondRest;
  if (!SplitFullPath(First, FirstMap, FirstRest) || !SplitFullPath(Second, SecondMap, SecondRest)) {
    return TRUE;
  }
  return SameDevice(FirstMap.Text, SecondMap.Text);
}

SHELL_STATUS CopyOneEntry(IN CONST CHAR16 *Source, IN CONST CHAR16 *Dest, IN OUT VOID **Resp, IN BOOLEAN SilentMode,
                          IN CONST CHAR16 *CmdName) {
  ASSERT(Resp != NULL);
  // Copying a file onto itself would delete it before reading it.
  if (FileCommandPathRelation(Source, Dest) != FILE_PATH_RELATION::Unrelated) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_SD_SAME, gLevel2HiiHandle, CmdName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(ShellPathExists(Dest)) && !SilentMode) {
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
        FreePool(*Resp);
        *Resp = NULL;
        break;
      case AnswerNo:
        FreePool(*Resp);
        *Resp = NULL;
        return SHELL_SUCCESS;
      case AnswerAll:
        break;
      case AnswerCancel:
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
  return CopyFile(Source, Dest, CmdName);
}

SHELL_STATUS EFIAPI ShellCommandRunCp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"cp", kCpOptions, FALSE, &Package);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }
  FileCommandBreakReset();

  CONST BOOLEAN SilentMode = gShellProtocol->BatchIsActive() || ShellParamHasFlag(Package, u"-q");
  CONST BOOLEAN RecursiveMode = ShellParamHasFlag(Package, u"-r");
  CONST UINTN Count = ShellParamCountPositional(Package);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  FileList Sources;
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
                                           &Sources.Head)) ||
               FileCommandListCount(Sources.Head) == 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"cp", Arg);
      ShellStatus = SHELL_NOT_FOUND;
    } else {
      PoolString Dest;
      if (!Dest.Append(Cwd)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"cp");
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      } else {
        ShellStatus = CopyToDestination(Sources.Head, Dest.Text, SilentMode, RecursiveMode);
      }
    }
  } else {
    for (UINTN Index = 1; Index + 1 < Count && !FileCommandBreakPoll(); Index++) {
      CONST CHAR16 *Arg = ShellParamGetPositional(Package, Index);
      CONST UINTN Before = FileCommandListCount(Sources.Head);
      // Each source must add something of its own, not only keep the list
      // non-empty.
      if (EFI_ERROR(
              ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &Sources.Head)) ||
          FileCommandListCount(Sources.Head) == Before) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"cp", Arg);
        ShellStatus = SHELL_NOT_FOUND;
        break;
      }
    }
    if (ShellStatus == SHELL_SUCCESS && !FileCommandBreakSeen() && FileCommandListCount(Sources.Head) != 0) {
      PoolString Dest;
      if (!Dest.Append(ShellParamGetPositional(Package, Count - 1))) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"cp");
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      } else {
        PathNormalize(Dest.Text);
        ShellStatus = CopyToDestination(Sources.Head, Dest.Text, SilentMode, RecursiveMode);
      }
    }
  }

  ShellParamFreePackage(Package);
  if (FileCommandBreakSeen()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}
