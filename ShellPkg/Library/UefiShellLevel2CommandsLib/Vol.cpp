// vol: shows a volume's label and space, and can give it a new label or
// an empty one.
#include <Guid/FileSystemInfo.h>

#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kVolOptions[] = {
    {u"-d", OptionFlag},
    {u"-n", OptionValue},
    {NULL, OptionKindEnd},
};

constexpr UINTN kMaxLabelLength = 11;
constexpr CONST CHAR16 *kRefusedLabelCharacters = u"%^*+=[]|:;\"<>?/ ";

BOOLEAN HasRefusedCharacter(CONST CHAR16 *Label) {
  for (; *Label != u'\0'; Label++) {
    for (CONST CHAR16 *Refused = kRefusedLabelCharacters; *Refused != u'\0'; Refused++) {
      if (*Label == *Refused) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The file-system record of the volume Root is on; NULL when it cannot be
// read.
EFI_FILE_SYSTEM_INFO *ReadFileSystemInfo(EFI_FILE_PROTOCOL *Root, UINTN *Allocated) {
  *Allocated = 0;
  if (Root == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  if (Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  EFI_FILE_SYSTEM_INFO *Info = (EFI_FILE_SYSTEM_INFO *)AllocateZeroPool(Size);
  if (Info != NULL && EFI_ERROR(Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &Size, Info))) {
    FreePool(Info);
    Info = NULL;
  }
  if (Info != NULL) {
    *Allocated = Size;
  }
  return Info;
}

// Writes Label into the record (grown when needed) and the record to the
// volume.
SHELL_STATUS WriteLabel(EFI_FILE_PROTOCOL *Root, EFI_FILE_SYSTEM_INFO **Info, UINTN Allocated, CONST CHAR16 *Label,
                        CONST CHAR16 *Path) {
  CONST UINTN OldSize = StrSize((*Info)->VolumeLabel);
  CONST UINTN NewSize = StrSize(Label);
  if (NewSize > OldSize) {
    EFI_FILE_SYSTEM_INFO *Grown =
        (EFI_FILE_SYSTEM_INFO *)ReallocatePool(Allocated, Allocated + NewSize - OldSize, *Info);
    if (Grown == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"vol");
      return SHELL_OUT_OF_RESOURCES;
    }
    *Info = Grown;
  }
  CopyMem((*Info)->VolumeLabel, Label, NewSize);
  (*Info)->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + NewSize;
  if (EFI_ERROR(Root->SetInfo(Root, &gEfiFileSystemInfoGuid, (UINTN)(*Info)->Size, *Info))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_AD, gLevel2HiiHandle, u"vol", Path);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS VolShowAndSetLabel(IN CONST CHAR16 *Path, IN CONST BOOLEAN DeleteMode, IN CONST CHAR16 *NewName) {
  if (NewName != NULL && HasRefusedCharacter(NewName)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"vol", NewName);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Handle = NULL;
  CONST UINT64 Mode = NewName != NULL ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ;
  if (EFI_ERROR(gShellProtocol->OpenFileByName(Path, &Handle, Mode)) || Handle == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gLevel2HiiHandle, u"vol", Path);
    return SHELL_ACCESS_DENIED;
  }
  EFI_FILE_PROTOCOL *Root = ShellCommandGetFileInterface(Handle);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  UINTN Allocated = 0;
  EFI_FILE_SYSTEM_INFO *Info = ReadFileSystemInfo(Root, &Allocated);
  if (Info != NULL && (DeleteMode || NewName != NULL)) {
    ShellStatus = WriteLabel(Root, &Info, Allocated, DeleteMode ? u"" : NewName, Path);
  }
  if (Info != NULL) {
    FreePool(Info);
  }
  Info = ReadFileSystemInfo(Root, &Allocated);
  gShellProtocol->CloseFile(Handle);
  if (Info == NULL) {
    // Nothing to show without the record.
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_AD, gLevel2HiiHandle, u"vol", Path);
    return ShellStatus == SHELL_SUCCESS ? SHELL_ACCESS_DENIED : ShellStatus;
  }
  ShellPrintHiiString(0, (INT32)gST->ConOut->Mode->CursorRow, NULL, STR_VOL_VOLINFO, gLevel2HiiHandle,
                      Info->VolumeLabel, Info->ReadOnly ? u"r" : u"rw", Info->VolumeSize, Info->FreeSpace,
                      Info->BlockSize);
  FreePool(Info);
  return ShellStatus;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunVol(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"vol", kVolOptions, FALSE, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  CONST CHAR16 *Volume = ShellParamGetPositional(Package, 1);
  if (ShellParamGetPositional(Package, 2) != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"vol");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Volume == NULL && (Volume = gShellProtocol->GetCurDir(NULL)) == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"vol");
    ShellStatus = SHELL_NOT_FOUND;
  } else {
    // Only the mapping name counts: the text up to the first ':' or '\'.
    UINTN Length = 0;
    while (Volume[Length] != u'\0' && Volume[Length] != L':' && Volume[Length] != L'\\') {
      Length++;
    }
    CHAR16 *Root = NULL;
    UINTN Size = 0;
    // A count of 0 would append the whole text.
    if ((Length > 0 && ShellStrAppendGrow(&Root, &Size, Volume, Length) == NULL) ||
        ShellStrAppendGrow(&Root, &Size, u":\\", 0) == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"vol");
      ShellStatus = SHELL_OUT_OF_RESOURCES;
    } else {
      CONST BOOLEAN Delete = ShellParamHasFlag(Package, u"-d");
      CONST BOOLEAN Rename = ShellParamHasFlag(Package, u"-n");
      CONST CHAR16 *NewName = ShellParamGetValue(Package, u"-n");
      if (Delete && Rename) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CONFLICT, gLevel2HiiHandle, u"vol", u"-d", u"-n");
        ShellStatus = SHELL_INVALID_PARAMETER;
      } else if (Rename && NewName == NULL) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gLevel2HiiHandle, u"vol", u"-n");
        ShellStatus = SHELL_INVALID_PARAMETER;
      } else if (NewName != NULL && StrLen(NewName) > kMaxLabelLength) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM_VAL, gLevel2HiiHandle, u"vol", NewName, u"-n");
        ShellStatus = SHELL_INVALID_PARAMETER;
      } else {
        ShellStatus = VolShowAndSetLabel(Root, Delete, NewName);
      }
    }
    if (Root != NULL) {
      FreePool(Root);
    }
  }

  ShellParamFreePackage(Package);
  return ShellStatus;
}
