// ls: lists the entries of a directory or the matches of a pattern, one
// level or the whole tree below it, as a listing with totals or as
// standard-format records.
#include <Guid/FileSystemInfo.h>
#include <Library/HiiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "Ls.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Turns the ls arguments into a root path, a search string and an attribute mask, then lists the
// matches level by level. ShellCommandRunLs splits the argument and calls ListDirectory, which
// joins root and search string, opens the matching entries, filters them and prints them with the
// message texts read for that level. With -r it opens the same root again with "*" and calls
// itself on the subdirectories, passing down one found flag. A NULL flag marks the outermost call,
// which alone prints the volume record and reports that nothing was found.
constexpr SHELL_OPTION_ROW kLsOptions[] = {
    {u"-r", OptionFlag}, {u"-a", OptionPrefix}, {u"-sfo", OptionFlag}, {NULL, OptionKindEnd}};

// Also the mask that -a without letters stands for, so IsShown needs the letter count to tell that
// case from five typed letters.
constexpr UINT64 kAllAttributes =
    EFI_FILE_ARCHIVE | EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY | EFI_FILE_SYSTEM;
static_assert(kAllAttributes == 0x37, "the five filter letters");

// Ties a letter of -a to its attribute bit. PrintLsEntry walks the same rows by index, so its
// letter texts must keep the same order.
struct ATTRIBUTE_LETTER {
  CHAR16 Letter;
  UINT64 Bit;
};

// Also the order of the letters in a standard-format record.
constexpr ATTRIBUTE_LETTER kAttributeLetters[] = {
    {L'a', EFI_FILE_ARCHIVE},   {L'd', EFI_FILE_DIRECTORY}, {L'h', EFI_FILE_HIDDEN},
    {L'r', EFI_FILE_READ_ONLY}, {L's', EFI_FILE_SYSTEM},
};

BOOLEAN EndsWithSeparator(CONST CHAR16 *Path) {
  UINTN Length = StrLen(Path);
  return Length > 0 && (Path[Length - 1] == L'\\' || Path[Length - 1] == L'/');
}

// Appends Part to *Text; FALSE when memory ran out (*Text is then freed).
BOOLEAN Append(CHAR16 **Text, UINTN *Size, CONST CHAR16 *Part) {
  if (ShellStrAppendGrow(Text, Size, Part, 0) == NULL) {
    if (*Text != NULL) {
      FreePool(*Text);
      *Text = NULL;
    }
    return FALSE;
  }
  return TRUE;
}

// Adds a backslash only where Directory lacks a final separator: "fs0:\" and "*" give "fs0:\*",
// "fs0:\efi" and "*" give "fs0:\efi\*". The caller frees the result; NULL means that memory ran
// out.
CHAR16 *JoinPath(CONST CHAR16 *Directory, CONST CHAR16 *Name) {
  CHAR16 *Path = NULL;
  UINTN Size = 0;
  if (!Append(&Path, &Size, Directory) || (!EndsWithSeparator(Directory) && !Append(&Path, &Size, u"\\")) ||
      !Append(&Path, &Size, Name)) {
    return NULL;
  }
  return Path;
}

INT32 CursorRow() {
  return gST->ConOut->Mode->CursorRow;
}

// Without -a the mask is 0, and hidden or system entries are left out. With letters an entry must
// carry all the bits asked for: h and s give mask 0x6, so an entry with 0x26 passes and one with
// 0x22 does not.
BOOLEAN IsShown(UINT64 Attribute, UINT64 Mask, UINTN AttributeCount) {
  if (Mask == 0) {
    return (Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
  }
  // A bare -a arrives as the full mask with a count of 0 and lets everything through. Five
  // different letters give the same mask, but their count of 5 sends them to the strict test
  // below.
  if (Mask == kAllAttributes && AttributeCount != 5) {
    return TRUE;
  }
  return (Attribute & Mask) == Mask;
}

// The collation protocol compares without regard to case, so "BOOT.EFI" is runnable too. Short
// names are turned away first because Length - 4 would wrap around in an unsigned value.
BOOLEAN IsRunnableName(CONST CHAR16 *Name) {
  UINTN Length = StrLen(Name);
  if (Length < 4) {
    return FALSE;
  }
  CHAR16 *Tail = (CHAR16 *)&Name[Length - 4];
  return gShellCollation->StriColl(gShellCollation, Tail, (CHAR16 *)u".efi") == 0 ||
         gShellCollation->StriColl(gShellCollation, Tail, (CHAR16 *)u".nsh") == 0;
}

}  // namespace

VOID PrintDirectoryHeader(IN CONST CHAR16 *Path) {
  CHAR16 *Full = MakeFullyQualifiedPath(Path);
  if (Full == NULL) {
    return;
  }
  ShellPrintHiiString(0, CursorRow(), NULL, STR_LS_LINE_START_ALL, gLevel2HiiHandle, Full);
  FreePool(Full);
}

VOID PrintLsTotals(IN UINT64 Files, IN UINT64 Size, IN UINT64 Dirs) {
  ShellPrintHiiString(-1, -1, NULL, STR_LS_FOOTER_LINE, gLevel2HiiHandle, Files, Size, Dirs);
}

// HiiGetString returns allocated copies, so each call needs a matching LsFreeEntryFormats.
VOID LsReadEntryFormats(OUT LS_ENTRY_FORMATS *Formats) {
  Formats->SfoFileInfo = HiiGetString(gLevel2HiiHandle, STR_LS_SFO_FILEINFO, NULL);
  Formats->LineStart = HiiGetString(gLevel2HiiHandle, STR_LS_LINE_START, NULL);
  Formats->LineEndDir = HiiGetString(gLevel2HiiHandle, STR_LS_LINE_END_DIR, NULL);
  Formats->LineEndExe = HiiGetString(gLevel2HiiHandle, STR_LS_LINE_END_EXE, NULL);
  Formats->LineEndFile = HiiGetString(gLevel2HiiHandle, STR_LS_LINE_END_FILE, NULL);
}

VOID LsFreeEntryFormats(IN OUT LS_ENTRY_FORMATS *Formats) {
  CHAR16 *Texts[] = {Formats->SfoFileInfo, Formats->LineStart, Formats->LineEndDir, Formats->LineEndExe,
                     Formats->LineEndFile};
  for (CHAR16 *Text : Texts) {
    if (Text != NULL) {
      FreePool(Text);
    }
  }
  *Formats = {};
}

// A standard-format record goes out in a single print and leaves the three counters alone. A
// listing line is a common start plus an ending chosen by kind; a directory adds to Dirs, a file
// to Files and Size.
VOID PrintLsEntry(IN CONST LS_ENTRY_FORMATS *Formats, IN BOOLEAN Sfo, IN EFI_SHELL_FILE_INFO *Node,
                  IN OUT UINT64 *Files, IN OUT UINT64 *Size, IN OUT UINT64 *Dirs) {
  CONST EFI_FILE_INFO *Info = Node->Info;
  ASSERT((Info->Attribute & ~kAllAttributes) == 0);
  if (Sfo) {
    static constexpr CONST CHAR16 *kLetterText[5] = {u"a", u"d", u"h", u"r", u"s"};
    CONST CHAR16 *Letters[5];
    for (UINTN Index = 0; Index < 5; Index++) {
      // An unset attribute becomes an empty text because the format takes five letters in fixed
      // places: 0x21 gives "a", two empty texts, "r" and another empty text.
      Letters[Index] = (Info->Attribute & kAttributeLetters[Index].Bit) != 0 ? kLetterText[Index] : u"";
    }
    ShellPrintFormat(
        0, CursorRow(), Formats->SfoFileInfo, Node->FullName, Info->FileSize, Info->PhysicalSize, Letters[0],
        Letters[1], Letters[2], Letters[3], Letters[4], (INT32)Info->CreateTime.Hour, (INT32)Info->CreateTime.Minute,
        (INT32)Info->CreateTime.Second, (INT32)Info->CreateTime.Day, (INT32)Info->CreateTime.Month,
        (INT32)Info->CreateTime.Year, (INT32)Info->LastAccessTime.Hour, (INT32)Info->LastAccessTime.Minute,
        (INT32)Info->LastAccessTime.Second, (INT32)Info->LastAccessTime.Day, (INT32)Info->LastAccessTime.Month,
        (INT32)Info->LastAccessTime.Year, (INT32)Info->ModificationTime.Hour, (INT32)Info->ModificationTime.Minute,
        (INT32)Info->ModificationTime.Second, (INT32)Info->ModificationTime.Day, (INT32)Info->ModificationTime.Month,
        (INT32)Info->ModificationTime.Year);
    return;
  }
  CONST BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  ShellPrintFormat(-1, -1, Formats->LineStart, &Info->ModificationTime, Directory ? u"<DIR>" : u"",
                   (UINTN)((Info->Attribute & EFI_FILE_READ_ONLY) != 0 ? L'r' : L' '), Info->FileSize);
  if (Directory) {
    (*Dirs)++;
    ShellPrintFormat(-1, -1, Formats->LineEndDir, Node->FileName);
    return;
  }
  (*Files)++;
  *Size += Info->FileSize;
  ShellPrintFormat(-1, -1, IsRunnableName(Node->FileName) ? Formats->LineEndExe : Formats->LineEndFile, Node->FileName);
}

// The list must hold at least one entry, since the first one's full name is the fallback when no
// entry has an open handle.
EFI_STATUS PrintSfoVolumeInfo(IN EFI_SHELL_FILE_INFO *ListHead) {
  EFI_SHELL_FILE_INFO *First = (EFI_SHELL_FILE_INFO *)GetFirstNode(&ListHead->Link);
  SHELL_FILE_HANDLE Handle = NULL;
  // An open handle of whichever entry will do, because the file system information describes the
  // whole volume.
  for (EFI_SHELL_FILE_INFO *Node = First; !IsListHead(&ListHead->Link, &Node->Link);
       Node = (EFI_SHELL_FILE_INFO *)GetNextNode(&ListHead->Link, &Node->Link)) {
    if (Node->Handle != NULL) {
      Handle = Node->Handle;
      break;
    }
  }
  SHELL_FILE_HANDLE Opened = NULL;
  EFI_STATUS Status = EFI_SUCCESS;
  // Opened stays NULL when a handle is borrowed from the list, so the close at the end touches
  // just a handle that was opened here.
  if (Handle == NULL) {
    CHAR16 *Full = MakeFullyQualifiedPath(First->FullName);
    Status = Full == NULL ? EFI_OUT_OF_RESOURCES : gShellProtocol->OpenFileByName(Full, &Opened, EFI_FILE_MODE_READ);
    if (Full != NULL) {
      FreePool(Full);
    }
    Handle = Opened;
  }
  EFI_FILE_SYSTEM_INFO *Volume = NULL;
  if (!EFI_ERROR(Status)) {
    UINTN Size = 0;
    // The record ends in a label of variable length, so a first call with size 0 asks how many
    // bytes are needed and a second one fills the buffer.
    Status = Handle->GetInfo(Handle, &gEfiFileSystemInfoGuid, &Size, NULL);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Volume = (EFI_FILE_SYSTEM_INFO *)AllocateZeroPool(Size);
      Status = Volume == NULL ? EFI_OUT_OF_RESOURCES : Handle->GetInfo(Handle, &gEfiFileSystemInfoGuid, &Size, Volume);
    }
  }
  ASSERT_EFI_ERROR(Status);
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gLevel2HiiHandle, u"ls");
  // Without the volume's record only its line is left out; the file
  // records that follow are still right.
  if (!EFI_ERROR(Status)) {
    ShellPrintHiiString(0, CursorRow(), NULL, STR_LS_SFO_VOLINFO, gLevel2HiiHandle, Volume->VolumeLabel,
                        Volume->VolumeSize, Volume->ReadOnly ? u"TRUE" : u"FALSE", Volume->FreeSpace,
                        (UINT64)Volume->BlockSize);
  }
  if (Volume != NULL) {
    FreePool(Volume);
  }
  if (Opened != NULL) {
    gShellProtocol->CloseFile(Opened);
  }
  return Status;
}

// Works in two passes: the entries of RootPath that match SearchString, then, when Recursive, the
// subdirectories of RootPath. A nested call starts from the caller's found flag and writes it
// back, so a match further down keeps the outermost call from reporting not found.
SHELL_STATUS ListDirectory(IN BOOLEAN Recursive, IN UINT64 Attributes, IN BOOLEAN Sfo, IN CONST CHAR16 *RootPath,
                           IN CONST CHAR16 *SearchString, IN BOOLEAN *Found, IN UINTN AttributeCount) {
  BOOLEAN FoundOne = Found != NULL ? *Found : FALSE;
  BOOLEAN HeaderShown = FALSE;
  UINT64 Files = 0;
  UINT64 Bytes = 0;
  UINT64 Dirs = 0;
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;

  CHAR16 *Path = JoinPath(RootPath, SearchString);
  if (Path == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  PathNormalize(Path);

  EFI_SHELL_FILE_INFO *List = NULL;
  // A failed open is not reported here: this level may have no match while a level below has one,
  // so the second pass still runs.
  if (!EFI_ERROR(ShellOpenFileList(Path, EFI_FILE_MODE_READ, &List))) {
    if (List == NULL || IsListEmpty(&List->Link)) {
      if (List != NULL) {
        ShellFreeFileList(&List);
      }
      FreePool(Path);
      return SHELL_SUCCESS;
    }
    if (Sfo && Found == NULL) {
      PrintSfoVolumeInfo(List);
    }
    LS_ENTRY_FORMATS Formats;
    LsReadEntryFormats(&Formats);
    for (EFI_SHELL_FILE_INFO *Node = (EFI_SHELL_FILE_INFO *)GetFirstNode(&List->Link);
         !IsListHead(&List->Link, &Node->Link); Node = (EFI_SHELL_FILE_INFO *)GetNextNode(&List->Link, &Node->Link)) {
      if (ShellCheckExecutionBreak()) {
        ShellStatus = SHELL_ABORTED;
        break;
      }
      if (!IsShown(Node->Info->Attribute, Attributes, AttributeCount)) {
        continue;
      }
      // The heading waits for the first entry that passes the filter. Path is cut in place to drop
      // the search string, so this may run only once; the second pass builds its path anew.
      if (!Sfo && !HeaderShown) {
        PathRemoveLastElement(Path);
        PrintDirectoryHeader(Path);
      }
      PrintLsEntry(&Formats, Sfo, Node, &Files, &Bytes, &Dirs);
      FoundOne = TRUE;
      HeaderShown = TRUE;
    }
    LsFreeEntryFormats(&Formats);
    // The counters are locals, so the totals cover this level alone. An aborted listing prints
    // none, as its sums would be partial.
    if (!Sfo && ShellStatus != SHELL_ABORTED) {
      PrintLsTotals(Files, Bytes, Dirs);
    }
  }

  // The first list holds just what matched: with "*.efi" it would lack a subdirectory named
  // "boot". Opening the root again with "*" brings in the subdirectories that the search string
  // passed over.
  if (Recursive && ShellStatus != SHELL_ABORTED) {
    if (List != NULL) {
      ShellFreeFileList(&List);
    }
    FreePool(Path);
    Path = JoinPath(RootPath, u"*");
    if (Path == NULL) {
      ShellStatus = SHELL_OUT_OF_RESOURCES;
    } else if (!EFI_ERROR(ShellOpenFileList(Path, EFI_FILE_MODE_READ, &List)) && List != NULL) {
      // The status test in the condition ends the walk once a nested call fails, so a break deep
      // in the tree stops the levels above it too.
      for (EFI_SHELL_FILE_INFO *Node = (EFI_SHELL_FILE_INFO *)GetFirstNode(&List->Link);
           ShellStatus == SHELL_SUCCESS && !IsListHead(&List->Link, &Node->Link);
           Node = (EFI_SHELL_FILE_INFO *)GetNextNode(&List->Link, &Node->Link)) {
        if (ShellCheckExecutionBreak()) {
          ShellStatus = SHELL_ABORTED;
          break;
        }
        // "." and ".." lead back to this directory and its parent; following them would recurse
        // without end.
        if ((Node->Info->Attribute & EFI_FILE_DIRECTORY) != 0 && StrCmp(Node->FileName, u".") != 0 &&
            StrCmp(Node->FileName, u"..") != 0) {
          ShellStatus =
              ListDirectory(Recursive, Attributes, Sfo, Node->FullName, SearchString, &FoundOne, AttributeCount);
        }
      }
    }
  }

  if (Path != NULL) {
    FreePool(Path);
  }
  if (List != NULL) {
    ShellFreeFileList(&List);
  }
  // A nested call without a match returns success instead, so that the directories next to it are
  // still visited.
  if (Found == NULL && !FoundOne && ShellStatus == SHELL_SUCCESS) {
    return SHELL_NOT_FOUND;
  }
  if (Found != NULL) {
    *Found = FoundOne;
  }
  return ShellStatus;
}

// Each stage runs only while ShellStatus is still success, so a failure after parsing falls
// through to the shared release code at the end.
SHELL_STATUS EFIAPI ShellCommandRunLs(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"ls", kLsOptions, FALSE, &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  UINT64 Mask = 0;
  UINTN AttributeCount = 0;
  CHAR16 *RootPath = NULL;
  CHAR16 *SearchString = NULL;
  UINTN RootSize = 0;
  UINTN SearchSize = 0;

  // The count includes the command's own name, so 2 allows a single path.
  if (ShellParamCountPositional(Package) > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"ls");
    ShellStatus = SHELL_INVALID_PARAMETER;
  }
  if (ShellStatus == SHELL_SUCCESS && ShellParamHasFlag(Package, u"-a")) {
    CONST CHAR16 *Letters = ShellParamGetValue(Package, u"-a");
    // Letters count in either case and their bits add up: "rH" gives 0x1 | 0x2 = 0x3 and a count
    // of 2. An unknown letter rejects the whole option.
    for (CONST CHAR16 *Walker = Letters; Walker != NULL && *Walker != L'\0'; Walker++) {
      UINT64 Bit = 0;
      for (CONST ATTRIBUTE_LETTER &Row : kAttributeLetters) {
        if (ShellCharToUpper(*Walker) == ShellCharToUpper(Row.Letter)) {
          Bit = Row.Bit;
        }
      }
      if (Bit == 0) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ATTRIBUTE, gLevel2HiiHandle, u"ls", Letters);
        ShellStatus = SHELL_INVALID_PARAMETER;
        break;
      }
      Mask |= Bit;
      AttributeCount++;
    }
    // A bare -a leaves the mask at 0, which IsShown would take for no -a at all.
    if (Mask == 0) {
      Mask = kAllAttributes;
    }
  }

  CONST CHAR16 *Argument = ShellParamGetPositional(Package, 1);
  if (ShellStatus == SHELL_SUCCESS) {
    CONST CHAR16 *Cwd = gShellProtocol->GetCurDir(NULL);
    // A colon means that the argument names its own volume, so a missing current directory does no
    // harm then.
    CONST BOOLEAN NeedsCwd = Argument == NULL || StrStr(Argument, u":") == NULL;
    if (NeedsCwd && Cwd == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"ls");
      ShellStatus = SHELL_NOT_FOUND;
    } else {
      // The current directory of a root already ends with its separator.
      BOOLEAN Built = !NeedsCwd || (Append(&RootPath, &RootSize, Cwd) &&
                                    (EndsWithSeparator(Cwd) || Append(&RootPath, &RootSize, u"\\")));
      if (Argument == NULL) {
        Built = Built && Append(&SearchString, &SearchSize, u"*");
      } else {
        Built = Built && Append(&RootPath, &RootSize, Argument);
        // A directory is listed whole. Other arguments are split behind the last backslash or
        // colon: "fs0:\efi\*.efi" becomes root "fs0:\efi\" and search string "*.efi".
        if (Built && !EFI_ERROR(ShellIsDirectory(Argument))) {
          Built = Append(&SearchString, &SearchSize, u"*");
        } else if (Built) {
          UINTN Length = StrLen(RootPath);
          while (Length > 0 && RootPath[Length - 1] != L'\\' && RootPath[Length - 1] != L':') {
            Length--;
          }
          // The tail has to be copied before the root is cut, since the cut overwrites its first
          // character.
          Built = Append(&SearchString, &SearchSize, &RootPath[Length]);
          if (Built) {
            RootPath[Length] = L'\0';
          }
        }
      }
      if (!Built) {
        ShellStatus = SHELL_OUT_OF_RESOURCES;
      }
    }
  }

  if (ShellStatus == SHELL_SUCCESS) {
    EFI_TIME Now;
    EFI_STATUS Status = gRT->GetTime(&Now, NULL);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_UEFI_FUNC_WARN, gLevel2HiiHandle, u"ls", u"gRT->GetTime", Status);
    }
    ShellStatus = ListDirectory(ShellParamHasFlag(Package, u"-r"), Mask, ShellParamHasFlag(Package, u"-sfo"), RootPath,
                                SearchString, NULL, AttributeCount);
    if (ShellStatus == SHELL_NOT_FOUND) {
      ShellPrintHiiString(-1, -1, NULL, STR_LS_FILE_NOT_FOUND, gLevel2HiiHandle, u"ls", RootPath);
    } else if (ShellStatus != SHELL_SUCCESS && ShellStatus != SHELL_ABORTED) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"ls", RootPath);
    }
  }

  if (RootPath != NULL) {
    FreePool(RootPath);
  }
  if (SearchString != NULL) {
    FreePool(SearchString);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
