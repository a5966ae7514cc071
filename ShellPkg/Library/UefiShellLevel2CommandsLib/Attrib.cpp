// attrib: shows the attribute letters of files and directories, or sets
// and clears their archive, system, hidden and read-only bits.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Lists the accepted flags only; their meaning comes from kAttribBits, so a further attribute
// needs entries in both tables.
constexpr SHELL_OPTION_ROW kAttribOptions[] = {
    {u"-a", OptionFlag}, {u"+a", OptionFlag}, {u"-s", OptionFlag}, {u"+s", OptionFlag},   {u"-h", OptionFlag},
    {u"+h", OptionFlag}, {u"-r", OptionFlag}, {u"+r", OptionFlag}, {NULL, OptionKindEnd},
};

struct ATTRIB_BIT {
  CONST CHAR16 *Clear;
  CONST CHAR16 *Set;
  UINT64 Bit;
};

// Each row ties the two spellings of a flag to one bit, from which the command builds its Remove
// and Add masks.
constexpr ATTRIB_BIT kAttribBits[] = {
    {u"-a", u"+a", EFI_FILE_ARCHIVE},
    {u"-s", u"+s", EFI_FILE_SYSTEM},
    {u"-h", u"+h", EFI_FILE_HIDDEN},
    {u"-r", u"+r", EFI_FILE_READ_ONLY},
};

// The first failure stays the command's status; a break overrides it at
// the end.
struct ATTRIB_RESULT {
  SHELL_STATUS Status = SHELL_SUCCESS;
  BOOLEAN Aborted = FALSE;
  // If one argument is not found and a later one is denied access, the status stays
  // SHELL_NOT_FOUND.
  VOID Fail(SHELL_STATUS Failure) {
    if (Status == SHELL_SUCCESS) {
      Status = Failure;
    }
  }
  SHELL_STATUS Final() CONST { return Aborted ? SHELL_ABORTED : Status; }
};

// An unset bit gives a blank rather than nothing, so the letters keep their columns: a hidden
// directory shows D, three blanks' worth of other bits around H, and no letter moves.
CHAR16 Letter(UINT64 Attribute, UINT64 Bit, CHAR16 Shown) {
  return (Attribute & Bit) != 0 ? Shown : L' ';
}

BOOLEAN IsDotEntry(CONST CHAR16 *Name) {
  return StrCmp(Name, u".") == 0 || StrCmp(Name, u"..") == 0;
}

// A failed release is reported, but it becomes the command's status only if nothing failed
// earlier.
VOID FreeList(EFI_SHELL_FILE_INFO **List, CONST CHAR16 *Argument, ATTRIB_RESULT &Result) {
  if (EFI_ERROR(ShellFreeFileList(List))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_CLOSE_FAIL, gLevel2HiiHandle, u"attrib", Argument);
    Result.Fail(SHELL_NOT_FOUND);
  }
}

// Opens the matches of Argument; NULL (with the message) when there are none.
EFI_SHELL_FILE_INFO *OpenMatches(CONST CHAR16 *Argument, ATTRIB_RESULT &Result) {
  EFI_SHELL_FILE_INFO *List = NULL;
  if (EFI_ERROR(ShellOpenFileList((CHAR16 *)Argument, EFI_FILE_MODE_READ, &List))) {
    // A failed open can still leave a partial list. It is released here because the caller gets
    // NULL and has nothing to free.
    if (List != NULL) {
      ShellFreeFileList(&List);
    }
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gLevel2HiiHandle, u"attrib", Argument);
    Result.Fail(SHELL_NOT_FOUND);
    return NULL;
  }
  return List;
}

VOID ShowAttributes(CONST CHAR16 *Argument, ATTRIB_RESULT &Result) {
  EFI_SHELL_FILE_INFO *List = OpenMatches(Argument, Result);
  if (List == NULL) {
    return;
  }
  // List is the head of the ring and not a match itself, so the walk starts at the node after it
  // and ends on coming back to it.
  for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link; Node = GetNextNode(&List->Link, Node)) {
    EFI_SHELL_FILE_INFO *Match = (EFI_SHELL_FILE_INFO *)Node;
    // A match without file information is still listed, with all its letters blank.
    CONST UINT64 Attribute = Match->Info != NULL ? Match->Info->Attribute : 0;
    ShellPrintHiiString(-1, -1, NULL, STR_ATTRIB_OUTPUT_LINE, gLevel2HiiHandle,
                        Letter(Attribute, EFI_FILE_DIRECTORY, L'D'), Letter(Attribute, EFI_FILE_ARCHIVE, L'A'),
                        Letter(Attribute, EFI_FILE_SYSTEM, L'S'), Letter(Attribute, EFI_FILE_HIDDEN, L'H'),
                        Letter(Attribute, EFI_FILE_READ_ONLY, L'R'), Match->FileName);
    if (ShellCheckExecutionBreak()) {
      Result.Aborted = TRUE;
      // Leaves the loop rather than the function, so that the list is still released below.
      break;
    }
  }
  FreeList(&List, Argument, Result);
}

// The message names the argument as typed, so for a pattern such as "*" it shows the pattern and
// not the file that failed.
VOID WriteInfo(SHELL_FILE_HANDLE Handle, EFI_FILE_INFO *Info, CONST CHAR16 *Argument, ATTRIB_RESULT &Result) {
  if (EFI_ERROR(ShellSetFileInfo(Handle, Info))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_AD, gLevel2HiiHandle, u"attrib", Argument);
    Result.Fail(SHELL_ACCESS_DENIED);
  }
}

// Rewrites the attributes of each match as one read, change and write. Add and Remove must not
// share a bit; the command checks this before calling.
VOID ChangeAttributes(CONST CHAR16 *Argument, UINT64 Add, UINT64 Remove, ATTRIB_RESULT &Result) {
  EFI_SHELL_FILE_INFO *List = OpenMatches(Argument, Result);
  if (List == NULL) {
    return;
  }
  for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link; Node = GetNextNode(&List->Link, Node)) {
    EFI_SHELL_FILE_INFO *Match = (EFI_SHELL_FILE_INFO *)Node;
    // A pattern can also match the directory itself and its parent, and those must not be changed
    // along with its contents.
    if (IsDotEntry(Match->FileName)) {
      continue;
    }
    // Reads the information anew through the handle into a buffer that this loop owns and frees
    // after the last write.
    EFI_FILE_INFO *Info = gShellProtocol->GetFileInfo(Match->Handle);
    if (Info == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_AD, gLevel2HiiHandle, u"attrib", Argument);
      Result.Fail(SHELL_ACCESS_DENIED);
      // One unreadable file does not stop the others; the failure is kept in Result.
      continue;
    }
    // A read-only file must become writable before the other bits change.
    if ((Remove & EFI_FILE_READ_ONLY) != 0) {
      // For "-r +h" on a file with archive and read-only set (0x21), this first write stores 0x20
      // and the second one below stores 0x22.
      Info->Attribute &= ~EFI_FILE_READ_ONLY;
      WriteInfo(Match->Handle, Info, Argument, Result);
    }
    // Bits in neither mask, the directory bit among them, are written back as they were read.
    Info->Attribute &= ~Remove;
    Info->Attribute |= Add;
    WriteInfo(Match->Handle, Info, Argument, Result);
    FreePool(Info);
  }
  FreeList(&List, Argument, Result);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunAttrib(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"attrib", kAttribOptions, FALSE, &Package);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }

  UINT64 Add = 0;
  UINT64 Remove = 0;
  // The flags are only collected here. Giving both signs for one attribute puts its bit in both
  // masks, which is how the conflict is found below.
  for (CONST ATTRIB_BIT &Row : kAttribBits) {
    if (ShellParamHasFlag(Package, Row.Clear)) {
      Remove |= Row.Bit;
    }
    if (ShellParamHasFlag(Package, Row.Set)) {
      Add |= Row.Bit;
    }
  }

  ATTRIB_RESULT Result;
  CONST CHAR16 *First = ShellParamGetPositional(Package, 1);
  if (Add == 0 && Remove == 0) {
    // With no flags and no name, everything in the current directory is shown; the loop below then
    // finds no first position and does nothing.
    if (First == NULL) {
      ShowAttributes(u"*", Result);
    }
    for (UINTN Position = 1; ShellParamGetPositional(Package, Position) != NULL; Position++) {
      ShowAttributes(ShellParamGetPositional(Package, Position), Result);
    }
  } else if ((Add & Remove) != 0) {
    // "+r -r" leaves the read-only bit in both masks and is refused before any file is opened,
    // while "+r -h" shares no bit and passes.
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CON, gLevel2HiiHandle, u"attrib");
    Result.Fail(SHELL_INVALID_PARAMETER);
  } else if (First == NULL) {
    // A change needs an explicit name. Unlike the display, it does not fall back to "*".
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"attrib");
    Result.Fail(SHELL_INVALID_PARAMETER);
  } else {
    for (UINTN Position = 1; ShellParamGetPositional(Package, Position) != NULL; Position++) {
      ChangeAttributes(ShellParamGetPositional(Package, Position), Add, Remove, Result);
    }
  }

  ShellParamFreePackage(Package);
  return Result.Final();
}
