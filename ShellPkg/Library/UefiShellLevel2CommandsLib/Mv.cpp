// mv: renames within a volume, copies and deletes between volumes.
#include <Library/HiiLib.h>

#include <Library/ShellSideFiles.h>

#include "Level2FileCommands.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kMvOptions[] = {
    {NULL, OptionKindEnd},
};

// Bytes of EFI_FILE_INFO before its name.
constexpr UINTN kFileInfoFixedSize = 80;
// MvMoveWithinFileSystem uses the constant both as the byte count to copy and as the base of the
// new size, so another layout must stop the build. Three sizes and Size itself aside, the sum is 3
// * 8 + 3 * 16 + 8 = 80.
static_assert(OFFSET_OF(EFI_FILE_INFO, FileName) == kFileInfoFixedSize, "EFI_FILE_INFO name offset");

// The length is tested first, so an empty string answers FALSE instead of reading before its
// start.
BOOLEAN EndsWithBackslash(CONST CHAR16 *Text) {
  UINTN Length = StrLen(Text);
  return Length > 0 && Text[Length - 1] == u'\\';
}

// The current directory followed by "\" (none when there is no current
// directory); FALSE when out of memory.
BOOLEAN CwdWithSeparator(PoolText &Text) {
  CONST CHAR16 *Cwd = ShellGetCwd(NULL);
  return Cwd == NULL || (Text.Append(Cwd) && Text.Append(u"\\"));
}

// Joins a folder and a name, adding a separator only where neither side brings one: "fs0:\a" and
// "fs0:\a\" with "f.txt" both give "fs0:\a\f.txt". The caller frees the result.
EFI_STATUS MvBuildFullDestination(CONST CHAR16 *DestPath, CHAR16 **FullDestPath, CONST CHAR16 *FileName) {
  if (DestPath == NULL || FullDestPath == NULL || FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  *FullDestPath = NULL;
  ShellStrAppendGrow(FullDestPath, &Size, DestPath, 0);
  // A failed append shows as a null *FullDestPath, and the later appends are then skipped, so the
  // last line can judge the whole join by that pointer.
  if (*FullDestPath != NULL && !EndsWithBackslash(DestPath) && FileName[0] != u'\\') {
    ShellStrAppendGrow(FullDestPath, &Size, u"\\", 0);
  }
  if (*FullDestPath != NULL) {
    ShellStrAppendGrow(FullDestPath, &Size, FileName, 0);
  }
  return *FullDestPath == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Turns the destination argument into a path the caller frees. *DestAttr is written only when the
// argument matches something that exists, so the caller must set it to 0 first.
SHELL_STATUS MvGetDestination(CONST CHAR16 *DestParameter, CHAR16 **DestPath, CONST CHAR16 *Cwd, BOOLEAN SingleSource,
                              UINT64 *DestAttr) {
  ASSERT(DestAttr != NULL);
  UINTN Size = 0;
  *DestPath = NULL;
  // A leading "\" means the root of the current volume. Elements are removed from the current
  // directory until none is left, so "fs0:\a\b\" with "\new" gives "fs0:\new".
  if (DestParameter[0] == u'\\') {
    if (Cwd == NULL) {
      return SHELL_INVALID_PARAMETER;
    }
    if (ShellStrAppendGrow(DestPath, &Size, Cwd, 0) == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    while (PathRemoveLastElement(*DestPath)) {
    }
    return ShellStrAppendGrow(DestPath, &Size, DestParameter + 1, 0) == NULL ? SHELL_OUT_OF_RESOURCES : SHELL_SUCCESS;
  }
  Zel::ShellFileList Matches;
  ShellOpenFileList(const_cast<CHAR16 *>(DestParameter),
                    EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, Matches.Out());
  // The count alone decides what follows, not the status of the open: no match is the normal case
  // of a move to a new name.
  CONST UINTN Count = FileCommandListCount(Matches.Get());
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Count == 0) {
    // A name without a colon is relative to the current directory, so "new" under "fs0:\a\"
    // becomes "fs0:\a\new". One with a colon already names its volume and is kept as typed.
    if (StrStr(DestParameter, u":") == NULL) {
      if (Cwd == NULL) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"mv");
        Result = SHELL_INVALID_PARAMETER;
      } else {
        ShellStrAppendGrow(DestPath, &Size, Cwd, 0);
        CONST CHAR16 *Rest = DestParameter;
        if (EndsWithBackslash(Cwd) && Rest[0] == u'\\') {
          Rest++;
        } else if (*DestPath != NULL && !EndsWithBackslash(Cwd) && Rest[0] != u'\\') {
          ShellStrAppendGrow(DestPath, &Size, u"\\", 0);
        }
        if (*DestPath != NULL) {
          ShellStrAppendGrow(DestPath, &Size, Rest, 0);
        }
        Result = *DestPath == NULL ? SHELL_OUT_OF_RESOURCES : SHELL_SUCCESS;
      }
    } else {
      Result = ShellStrAppendGrow(DestPath, &Size, DestParameter, 0) == NULL ? SHELL_OUT_OF_RESOURCES : SHELL_SUCCESS;
    }
  } else {
    EFI_SHELL_FILE_INFO *First = reinterpret_cast<EFI_SHELL_FILE_INFO *>(GetFirstNode(&Matches->Link));
    // MvIsValidMove later uses these attributes to refuse a read-only destination.
    CONST UINT64 Attribute = First->Info != NULL ? First->Info->Attribute : 0;
    *DestAttr = Attribute;
    if (Count > 1) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_MARG_ERROR, gLevel2HiiHandle, u"mv", DestParameter);
      Result = SHELL_INVALID_PARAMETER;
    } else if ((Attribute & EFI_FILE_DIRECTORY) != 0 || SingleSource) {
      // A directory gets its separator for the names moved into it; a single
      // file onto an existing file names that file itself (with a trailing
      // "\" the target would read as a folder that is not there).
      BOOLEAN Directory = (Attribute & EFI_FILE_DIRECTORY) != 0;
      if (ShellStrAppendGrow(DestPath, &Size, First->FullName, 0) == NULL ||
          (Directory && ShellStrAppendGrow(DestPath, &Size, u"\\", 0) == NULL)) {
        Result = SHELL_OUT_OF_RESOURCES;
      }
    } else {
      // Several sources onto one existing file are refused, since each move would replace the one
      // before it.
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_ERROR, gLevel2HiiHandle, u"mv", DestParameter);
      Result = SHELL_INVALID_PARAMETER;
    }
  }
  // An error may follow a partly built path, so it is released here and the caller gets a null
  // pointer.
  if (Result != SHELL_SUCCESS && *DestPath != NULL) {
    FreePool(*DestPath);
    *DestPath = NULL;
  }
  return Result;
}

// A null source answers FALSE, which makes MvIsValidMove refuse the move of a directory when there
// is a current directory.
BOOLEAN MvSourceOutsideCwd(CONST CHAR16 *SourcePath, CONST CHAR16 *Cwd) {
  if (SourcePath == NULL) {
    return FALSE;
  }
  return FileCommandPathRelation(SourcePath, Cwd) == FILE_PATH_RELATION::Unrelated;
}

// Each refusal prints its own message, so MvMoveFiles only has to record the result. The first
// test that fails decides which message is shown.
BOOLEAN MvIsValidMove(CONST CHAR16 *SourcePath, CONST CHAR16 *Cwd, CONST CHAR16 *DestPath, UINT64 SourceAttribute,
                      UINT64 DestAttribute, EFI_STATUS FileStatus) {
  if (Cwd != NULL && (SourceAttribute & EFI_FILE_DIRECTORY) != 0 && !MvSourceOutsideCwd(SourcePath, Cwd)) {
    ShellPrintHiiString(-1, -1, NULL, STR_MV_INV_CWD, gLevel2HiiHandle);
    return FALSE;
  }
  // A move changes both ends, so either being read-only refuses it. DestAttr belongs to the
  // destination argument, which for a move into a folder is the folder itself.
  if ((SourceAttribute & EFI_FILE_READ_ONLY) != 0 || FileStatus == EFI_WRITE_PROTECTED ||
      (DestAttribute & EFI_FILE_READ_ONLY) != 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_MV_INV_RO, gLevel2HiiHandle, SourcePath);
    return FALSE;
  }
  // Letter case does not make another file, so "Dir\SUB" is inside "dir".
  if (FileCommandPathRelation(SourcePath, DestPath) != FILE_PATH_RELATION::Unrelated) {
    ShellPrintHiiString(-1, -1, NULL, STR_MV_INV_SUB, gLevel2HiiHandle);
    return FALSE;
  }
  return TRUE;
}

// Moves by setting file information whose name is a full path on the same volume. The volume
// prefix is cut off first, so "fs0:\dst\f.txt" is set as "\dst\f.txt".
EFI_STATUS MvMoveWithinFileSystem(EFI_SHELL_FILE_INFO *Node, CONST CHAR16 *Target) {
  CONST CHAR16 *Colon = StrStr(Target, u":");
  CONST CHAR16 *Path = Colon != NULL ? Colon + 1 : Target;
  // Room for the longest name built below: path, node name and one added "\". For "dst\" and
  // "a.txt" this is 80 + 10 + 12 + 2 = 104 bytes, so Chars is 12, and "\dst\a.txt" needs 11 with
  // its terminator.
  CONST UINTN Size = kFileInfoFixedSize + StrSize(Path) + StrSize(Node->FileName) + sizeof(CHAR16);
  Zel::PoolPtr<EFI_FILE_INFO> Info(static_cast<EFI_FILE_INFO *>(AllocateZeroPool(Size)));
  if (!Info || Node->Info == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_MEM, gLevel2HiiHandle, u"mv");
    return EFI_OUT_OF_RESOURCES;
  }
  // Copying the fixed part keeps the times, sizes and attributes, so the request changes nothing
  // but the name.
  CopyMem(Info.Get(), Node->Info, kFileInfoFixedSize);
  CONST UINTN Chars = (Size - kFileInfoFixedSize) / sizeof(CHAR16);
  if (Path[0] != u'\\') {
    StrCpyS(Info->FileName, Chars, u"\\");
  }
  // Appending works even when no "\" was written, because the zeroed buffer starts as an empty
  // string.
  StrCatS(Info->FileName, Chars, Path);
  // A name ending in "\" is a folder and takes the node's own name. This covers a bare "fs0:" too:
  // its empty path has become "\" by now.
  if (EndsWithBackslash(Info->FileName)) {
    CONST CHAR16 *Name = Node->FileName[0] == u'\\' ? Node->FileName + 1 : Node->FileName;
    StrCatS(Info->FileName, Chars, Name);
  }
  // Size counts the bytes in use, not those allocated: "\dst\a.txt" gives 80 + 22 = 102.
  Info->Size = kFileInfoFixedSize + StrSize(Info->FileName);
  return ShellSetFileInfo(Node->Handle, Info.Get());
}

// The source is deleted only after the copy has succeeded, so a failed copy leaves it in place.
// The shell status of the copy is turned into an EFI one so that both ways of moving report alike.
EFI_STATUS MvMoveBetweenFileSystems(EFI_SHELL_FILE_INFO *Node, CONST CHAR16 *Target, VOID **Response) {
  SHELL_STATUS Copy = CopyOneEntry(Node->FullName, Target, Response, TRUE, u"mv");
  if (Copy == SHELL_SUCCESS) {
    RmDeleteTree(Node, TRUE);
    // Deleting a file also closes its handle, so it is cleared to keep the freeing of the list
    // from closing it again.
    Node->Handle = NULL;
    return EFI_SUCCESS;
  }
  switch (Copy) {
    case SHELL_ABORTED:
      return EFI_ABORTED;
    case SHELL_ACCESS_DENIED:
      return EFI_ACCESS_DENIED;
    case SHELL_VOLUME_FULL:
      return EFI_VOLUME_FULL;
    default:
      return EFI_UNSUPPORTED;
  }
}

// Failures of both ways of moving, and of setting an old file aside, come together here. A status
// without a case of its own becomes SHELL_INVALID_PARAMETER.
SHELL_STATUS MapMoveStatus(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SECURITY_VIOLATION:
      return SHELL_SECURITY_VIOLATION;
    case EFI_WRITE_PROTECTED:
      return SHELL_WRITE_PROTECTED;
    case EFI_OUT_OF_RESOURCES:
      return SHELL_OUT_OF_RESOURCES;
    case EFI_DEVICE_ERROR:
      return SHELL_DEVICE_ERROR;
    case EFI_ACCESS_DENIED:
      return SHELL_ACCESS_DENIED;
    default:
      return SHELL_INVALID_PARAMETER;
  }
}

// OneSourceArgument: the command names one source. Several arguments of one
// file each are still several sources, which must not all land on one file.
SHELL_STATUS MvMoveFiles(EFI_SHELL_FILE_INFO *FileList, VOID **Response, CONST CHAR16 *DestParameter,
                         BOOLEAN OneSourceArgument) {
  PoolText CwdText;
  if (!CwdWithSeparator(CwdText)) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Cwd points into CwdText, which therefore has to live as long as the loop below.
  CONST CHAR16 *Cwd = CwdText.Get();
  Zel::PoolPtr<CHAR16> Clean;
  EFI_STATUS Status = Level2StripQuotes(DestParameter, Clean.Out());
  if (EFI_ERROR(Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR16> DestPath;
  UINT64 DestAttr = 0;
  // One argument can still match several files, as in "mv *.txt b.txt", so the list must hold a
  // single node as well before it counts as a single source.
  SHELL_STATUS Result = MvGetDestination(Clean.Get(), DestPath.Out(), Cwd,
                                         OneSourceArgument && FileCommandListCount(FileList) == 1, &DestAttr);
  Zel::PoolPtr<CHAR16> Moving;
  Zel::PoolPtr<CHAR16> Ok;
  if (Result == SHELL_SUCCESS) {
    PathNormalize(DestPath.Get());
    // Both texts are fetched before the first move, so running out of memory here leaves every
    // file where it was.
    Moving.Reset(HiiGetString(gLevel2HiiHandle, STR_MV_OUTPUT, NULL));
    Ok.Reset(HiiGetString(gLevel2HiiHandle, STR_GEN_RES_OK, NULL));
    if (!Moving || !Ok) {
      Result = SHELL_OUT_OF_RESOURCES;
    }
  }
  // After a failed setup the walk starts at the list head, which is also its end, so no node is
  // touched and the error goes straight to the return.
  for (LIST_ENTRY *Link = Result == SHELL_SUCCESS ? GetFirstNode(&FileList->Link) : &FileList->Link;
       Link != &FileList->Link; Link = GetNextNode(&FileList->Link, Link)) {
    // Result is left alone here, because ShellCommandRunMv turns a noted break into SHELL_ABORTED
    // itself.
    if (FileCommandBreakPoll()) {
      break;
    }
    EFI_SHELL_FILE_INFO *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    if (FileCommandIsDotName(Node->FileName)) {
      continue;
    }
    Zel::PoolPtr<CHAR16> FullDestPath;
    // The join runs only when the destination is a directory. Otherwise FullDestPath stays null
    // and DestPath is itself the new name.
    if (!EFI_ERROR(ShellIsDirectory(DestPath.Get())) &&
        EFI_ERROR(MvBuildFullDestination(DestPath.Get(), FullDestPath.Out(), Node->FileName))) {
      Result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    CONST CHAR16 *Shown = FullDestPath ? FullDestPath.Get() : DestPath.Get();
    // The move gets its own copy because the trimming below must not alter DestPath, which the
    // next nodes use again.
    Zel::PoolPtr<CHAR16> MoveTarget(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Shown), Shown)));
    if (!MoveTarget) {
      Result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    // "fs0:\new\" becomes "fs0:\new" when no such folder exists. With the "\" kept,
    // MvMoveWithinFileSystem would append the source name and aim at a file inside the missing
    // folder.
    if (!FullDestPath) {
      for (UINTN Length = StrLen(MoveTarget.Get()); Length > 0 && MoveTarget[Length - 1] == u'\\'; Length--) {
        MoveTarget[Length - 1] = 0;
      }
    }
    SHELL_STATUS FileResult = SHELL_SUCCESS;
    Zel::ShellFile Replaced;  // an old file the move takes the name of
    BOOLEAN Skip = FALSE;
    BOOLEAN Stop = FALSE;
    CONST UINT64 SourceAttr = Node->Info != NULL ? Node->Info->Attribute : 0;
    CONST BOOLEAN BetweenVolumes = !FileCommandSameVolume(Node->FullName, DestPath.Get());
    // The checks come before the question and before anything is deleted or set aside, so a
    // refused move leaves the target as it was.
    if (!MvIsValidMove(Node->FullName, Cwd, Shown, SourceAttr, DestAttr, Node->Status)) {
      FileResult = SHELL_INVALID_PARAMETER;
      Skip = TRUE;
    } else {
      ShellPrintFormat(-1, -1, Moving.Get(), Node->FullName, Shown);
      if (!EFI_ERROR(ShellPathExists(Shown))) {
        // An answer of "all" stays in Response across nodes and across arguments, so the question
        // is not asked again. Another answer left there is freed before the next question stores
        // its own.
        if (*Response == NULL || *static_cast<SHELL_PROMPT_ANSWER *>(*Response) != AnswerAll) {
          if (*Response != NULL) {
            FreePool(*Response);
            *Response = NULL;
          }
          Status = ShellAskUserHii(PromptYesNoAllCancel, STR_CP_PROMPT, gLevel2HiiHandle, Response);
          // Noting the break lets the command end as SHELL_ABORTED, as if the poll had seen it.
          if (Status == EFI_ABORTED) {
            FileCommandBreakNote();
          }
          CONST SHELL_PROMPT_ANSWER Answer =
              !EFI_ERROR(Status) && *Response != NULL ? *static_cast<SHELL_PROMPT_ANSWER *>(*Response) : AnswerNone;
          // Yes and no hold for this one file only, so they are dropped at once.
          if (Answer == AnswerYes || Answer == AnswerNo) {
            FreePool(*Response);
            *Response = NULL;
          }
          // Declining is no failure: the file is skipped, FileResult stays SHELL_SUCCESS and the
          // next node follows.
          if (Answer == AnswerNo) {
            Skip = TRUE;
          } else if (Answer != AnswerYes && Answer != AnswerAll) {
            // A cancel, a failed question and a missing answer all end up here and stop the walk.
            FileResult = SHELL_ABORTED;
            Stop = TRUE;
          }
        }
        // A file copied from another volume takes the old one's place only
        // once it is complete, and an old file a rename replaces is set
        // aside until the rename has happened; a tree needs the name free.
        CONST BOOLEAN CopyReplaces = BetweenVolumes && EFI_ERROR(ShellIsDirectory(Node->FullName));
        if (!Skip && !Stop && !CopyReplaces) {
          // Between volumes this is reached only for a source directory. Whatever holds the target
          // name is deleted outright then, as is a directory that a rename would meet.
          if (BetweenVolumes || !EFI_ERROR(ShellIsDirectory(Shown))) {
            ShellDeletePath(Shown);
          } else {
            // Where the old file cannot be renamed, the move's own rename
            // cannot be trusted either: both files stay as they are.
            Status = ShellSetFileAside(Shown, Replaced);
            if (EFI_ERROR(Status)) {
              ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"mv", Status);
              FileResult = MapMoveStatus(Status);
              Skip = TRUE;
            }
          }
        }
      }
      if (!Skip && !Stop) {
        if (BetweenVolumes) {
          Status = MvMoveBetweenFileSystems(Node, MoveTarget.Get(), Response);
        } else {
          Status = MvMoveWithinFileSystem(Node, MoveTarget.Get());
          // Both calls below are made even when nothing was set aside, so they have to accept an
          // empty Replaced.
          if (EFI_ERROR(Status)) {
            ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"mv", Status);
            ShellRestoreFileAside(Replaced, Shown);
          } else {
            ShellDeleteHeldFile(Replaced);
          }
        }
        if (EFI_ERROR(Status)) {
          FileResult = MapMoveStatus(Status);
        } else {
          ShellPrintFormat(-1, -1, u"%s", Ok.Get());
        }
      }
    }
    // The first failure of the list is the one reported.
    if (Result == SHELL_SUCCESS) {
      Result = FileResult;
    }
    // Stopping overrides an earlier failure, because the caller ends its loop over the arguments
    // only when it gets SHELL_ABORTED.
    if (Stop) {
      Result = FileResult;
      break;
    }
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunMv(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"mv", kMvOptions, FALSE, &Package);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }
  // A break noted by an earlier command must not end this one, so the note is cleared before the
  // first poll.
  FileCommandBreakReset();

  // The count includes the command's name: "mv a" gives 2 and "mv a b" gives 3.
  CONST UINTN Count = ShellParamCountPositional(Package);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  VOID *Response = NULL;
  if (Count <= 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"mv");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Count == 2) {
    // With a single argument the current directory is the destination, so this form cannot work
    // without one.
    CONST CHAR16 *Arg = ShellParamGetPositional(Package, 1);
    CONST CHAR16 *Cwd = ShellGetCwd(NULL);
    Zel::ShellFileList List;
    if (Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"mv");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (EFI_ERROR(ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                           List.Out())) ||
               FileCommandListCount(List.Get()) == 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"mv", Arg);
      ShellStatus = SHELL_NOT_FOUND;
    } else {
      PoolText Dest;
      if (!Dest.Append(Cwd) || !Dest.Append(u"\\")) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"mv");
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      } else {
        ShellStatus = MvMoveFiles(List.Get(), &Response, Dest.Get(), TRUE);
      }
    }
  } else {
    CONST CHAR16 *Dest = ShellParamGetPositional(Package, Count - 1);
    // The last argument is the destination. "mv a b dst" has Count 4, so Index takes 1 and 2, and
    // Count == 3 marks the form with one source.
    for (UINTN Index = 1; Index + 1 < Count && !FileCommandBreakPoll(); Index++) {
      CONST CHAR16 *Arg = ShellParamGetPositional(Package, Index);
      EFI_SHELL_FILE_INFO *List = NULL;
      SHELL_STATUS ArgResult = SHELL_SUCCESS;
      if (EFI_ERROR(ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &List)) ||
          FileCommandListCount(List) == 0) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"mv", Arg);
        ArgResult = SHELL_NOT_FOUND;
      } else {
        ArgResult = MvMoveFiles(List, &Response, Dest, Count == 3);
      }
      // The list is freed by hand here so that a failed close can be reported. It counts only when
      // the move itself went well, so it never hides an earlier error.
      if (List != NULL && EFI_ERROR(ShellFreeFileList(&List)) && ArgResult == SHELL_SUCCESS) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_FILE, gLevel2HiiHandle, u"mv", Arg, EFI_ACCESS_DENIED);
        ArgResult = SHELL_ACCESS_DENIED;
      }
      if (ShellStatus == SHELL_SUCCESS) {
        ShellStatus = ArgResult;
      }
      // A cancelled question ends the whole command.
      if (ArgResult == SHELL_ABORTED) {
        break;
      }
    }
  }

  // The answer is kept until here because an "all" given for one argument also holds for the later
  // ones.
  if (Response != NULL) {
    FreePool(Response);
  }
  ShellParamFreePackage(Package);
  // A break wins over any status gathered so far, including success.
  if (FileCommandBreakSeen()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}
