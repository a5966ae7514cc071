// Current directories and mappings through the shell protocol.
#include "ShellProtocol.h"

#include "ShellCommandLine.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/BlockIo.h>

namespace {

// Looks up, adds, deletes and changes the shell's mappings and their current directories, which
// live in the list gShellMappings, with gShellCurrentMapping pointing at the one in use. A
// directory change is worked out first, then put into the mapping and mirrored in the "cwd"
// variable, and it is taken back when that variable cannot be stored. Strings built for a caller
// go through KeepString, which leaves their release to the end of the command, while device paths
// are handed out as the mapping's own memory.
BOOLEAN LastCharIs(IN CONST CHAR16 *Text, IN CHAR16 Char) {
  UINTN Length = StrLen(Text);
  return Length > 0 && Text[Length - 1] == Char;
}

// Removes one backslash at most, in place: "\dir\" becomes "\dir" and "\" becomes the empty
// string.
VOID DropTrailingBackslash(IN OUT CHAR16 *Path) {
  UINTN Length = StrLen(Path);
  if (Length > 0 && Path[Length - 1] == u'\\') {
    Path[Length - 1] = CHAR_NULL;
  }
}

// A new pool string of First followed by Second (either may be NULL).
CHAR16 *Concatenate(IN CONST CHAR16 *First OPTIONAL, IN CONST CHAR16 *Second OPTIONAL) {
  UINTN FirstLength = First == NULL ? 0 : StrLen(First);
  UINTN SecondLength = Second == NULL ? 0 : StrLen(Second);
  CHAR16 *Result = (CHAR16 *)AllocateZeroPool((FirstLength + SecondLength + 1) * sizeof(CHAR16));
  if (Result != NULL) {
    // A NULL part has length 0, so its copy moves no bytes; the zeroed pool supplies the
    // terminator.
    CopyMem(Result, First, FirstLength * sizeof(CHAR16));
    CopyMem(Result + FirstLength, Second, SecondLength * sizeof(CHAR16));
  }
  return Result;
}

// The kept text of a mapping whose path has the very bytes of DevicePath,
// and so the same text; NULL when no mapping has them.
CONST CHAR16 *MappedPathText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = GetDevicePathSize(DevicePath);
  // GetDevicePathSize gives 0 for a path it cannot measure; stopping here keeps two such paths
  // from counting as equal.
  if (Size == 0) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); !IsListHead(&gShellMappings.Link, Link);
       Link = GetNextNode(&gShellMappings.Link, Link)) {
    SHELL_MAP_ITEM *Item = (SHELL_MAP_ITEM *)Link;
    // The sizes must agree before the bytes are compared, or CompareMem could read past the end of
    // the shorter path.
    if (Item->DevicePathText != NULL && GetDevicePathSize(Item->DevicePath) == Size &&
        CompareMem(Item->DevicePath, DevicePath, Size) == 0) {
      return Item->DevicePathText;
    }
  }
  return NULL;
}

// Whether Item's path has the text Wanted (DevicePathCompare), through the
// text kept with the item where there is one.
BOOLEAN MapItemHasText(IN CONST SHELL_MAP_ITEM *Item, IN CONST CHAR16 *Wanted) {
  // Wanted may be the very pointer that MappedPathText took from this item, which settles the
  // matter without a comparison.
  if (Item->DevicePathText == Wanted) {
    return TRUE;
  }
  CHAR16 *Made = NULL;
  CONST CHAR16 *Text = Item->DevicePathText;
  if (Text == NULL) {
    // Text made here serves this one comparison; it is freed below and not stored in the item.
    Made = ConvertDevicePathToText(Item->DevicePath, FALSE, FALSE);
    Text = Made;
  }
  // StringNoCaseCompare has the form of a sort callback, so it takes the addresses of the string
  // pointers.
  BOOLEAN Same = Text != NULL && StringNoCaseCompare(&Text, &Wanted) == 0;
  if (Made != NULL) {
    FreePool(Made);
  }
  return Same;
}

// Hands String to KeepUntilCommandEnd so that it can be returned as CONST text the caller does not
// free. NULL passes straight through. A string that cannot be kept is freed here, since nobody
// else would hold it.
CONST CHAR16 *KeepString(IN CHAR16 *String) {
  if (String != NULL && KeepUntilCommandEnd(String) == NULL) {
    FreePool(String);
    return NULL;
  }
  return String;
}

// Unlinks the first mapping whose name matches in any letter case and frees it with the path and
// strings it owns. EFI_NOT_FOUND tells that none matched, which EfiShellSetMap accepts when it is
// about to add one.
EFI_STATUS DeleteMapping(IN CONST CHAR16 *Mapping) {
  if (IsListEmpty(&gShellMappings.Link)) {
    return EFI_NOT_FOUND;
  }
  for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); !IsListHead(&gShellMappings.Link, Link);
       Link = GetNextNode(&gShellMappings.Link, Link)) {
    SHELL_MAP_ITEM *Item = (SHELL_MAP_ITEM *)Link;
    if (StringNoCaseCompare(&Mapping, &Item->MapName) != 0) {
      continue;
    }
    // Unlinked before its memory goes, and the function returns after the frees, so the loop never
    // steps on from a freed link.
    RemoveListNode(&Item->Link);
    // The current mapping may be the one going; nothing may point at it.
    if (gShellCurrentMapping == Item) {
      gShellCurrentMapping = NULL;
    }
    FreePool(Item->DevicePath);
    FreePool(Item->MapName);
    if (Item->CurrentDirectoryPath != NULL) {
      FreePool(Item->CurrentDirectoryPath);
    }
    if (Item->DevicePathText != NULL) {
      FreePool(Item->DevicePathText);
    }
    FreePool(Item);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// The new directory of a mapping, computed before anything changes so that
// a failure leaves the current directory as it was.
EFI_STATUS NewDirectoryPath(IN CONST CHAR16 *FileSystem OPTIONAL, IN CONST CHAR16 *Dir, OUT SHELL_MAP_ITEM **Map,
                            OUT CHAR16 **NewPath, OUT BOOLEAN *Switch) {
  *Map = NULL;
  *NewPath = NULL;
  *Switch = FALSE;
  // With the mapping named separately, Dir must hold no ":" and is placed at that mapping's root:
  // "fs0:" with "a\b\" gives "\a\b". Switch stays FALSE, so this form does not change which
  // mapping is current.
  if (FileSystem != NULL) {
    if (StrStr(Dir, u":") != NULL) {
      return EFI_INVALID_PARAMETER;
    }
    *Map = ShellCommandLookUpMap(FileSystem);
    if (*Map == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    *NewPath = Concatenate(u"\\", Dir);
    if (*NewPath == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    DropTrailingBackslash(*NewPath);
    return EFI_SUCCESS;
  }

  CONST CHAR16 *Colon = StrStr(Dir, u":");
  CONST CHAR16 *Rest = Dir;
  if (Colon != NULL) {
    // The colon is part of the mapping's name: in "fs0:\a" it stands at offset 3, so four
    // characters are copied and Rest becomes "\a".
    UINTN NameLength = (UINTN)(Colon - Dir) + 1;
    CHAR16 *MapName = (CHAR16 *)AllocateZeroPool((NameLength + 1) * sizeof(CHAR16));
    if (MapName == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(MapName, Dir, NameLength * sizeof(CHAR16));
    *Map = ShellCommandLookUpMap(MapName);
    FreePool(MapName);
    *Switch = TRUE;
    Rest = Colon + 1;
  } else {
    *Map = gShellCurrentMapping;
  }
  if (*Map == NULL) {
    return EFI_NOT_FOUND;
  }
  // A bare mapping name keeps that mapping's own directory.
  if (LastCharIs(Dir, u':')) {
    // NewPath stays NULL, which EfiShellSetCurDir reads as no change of directory. For "fs1:"
    // Switch is already TRUE, so only the current mapping changes.
    return EFI_SUCCESS;
  }
  *NewPath = Concatenate(Rest, NULL);
  if (*NewPath == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  DropTrailingBackslash(*NewPath);
  return EFI_SUCCESS;
}

}  // namespace

// Without a mapping name the answer is the "cwd" variable, which EfiShellSetCurDir keeps in step.
// With one it is joined from the mapping's parts, as "fs0:" and "\dir" give "fs0:\dir".
CONST CHAR16 *EFIAPI EfiShellGetCurDir(IN CONST CHAR16 *FileSystemMapping OPTIONAL) {
  if (IsListEmpty(&gShellMappings.Link)) {
    return NULL;
  }
  if (FileSystemMapping == NULL) {
    return EfiShellGetEnv(u"cwd");
  }
  SHELL_MAP_ITEM *Map = ShellCommandLookUpMap(FileSystemMapping);
  if (Map == NULL) {
    return NULL;
  }
  return KeepString(Concatenate(Map->MapName, Map->CurrentDirectoryPath));
}

EFI_STATUS EFIAPI EfiShellSetCurDir(IN CONST CHAR16 *FileSystem OPTIONAL, IN CONST CHAR16 *Dir) {
  if (Dir == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsListEmpty(&gShellMappings.Link)) {
    return EFI_NOT_FOUND;
  }
  // PathNormalize edits its argument, and Dir is const, so it works on a copy.
  CHAR16 *Normal = (CHAR16 *)AllocateCopyPool(StrSize(Dir), Dir);
  if (Normal == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  PathNormalize(Normal);

  SHELL_MAP_ITEM *Map = NULL;
  CHAR16 *NewPath = NULL;
  BOOLEAN Switch = FALSE;
  EFI_STATUS Status = NewDirectoryPath(FileSystem, Normal, &Map, &NewPath, &Switch);
  FreePool(Normal);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // Both old values are held, and OldPath is not freed, until "cwd" has been stored, because the
  // way back below needs them.
  SHELL_MAP_ITEM *OldCurrent = gShellCurrentMapping;
  CHAR16 *OldPath = Map->CurrentDirectoryPath;
  if (NewPath != NULL) {
    Map->CurrentDirectoryPath = NewPath;
  }
  if (Switch) {
    gShellCurrentMapping = Map;
  }
  // Only the current mapping shows in "cwd". A new directory on another mapping skips this block,
  // and Status keeps its success from NewDirectoryPath.
  if (Map == gShellCurrentMapping) {
    CHAR16 *Cwd = Concatenate(Map->MapName, Map->CurrentDirectoryPath);
    Status = Cwd == NULL ? EFI_OUT_OF_RESOURCES : StoreShellVariable(u"cwd", Cwd, TRUE);
    if (Cwd != NULL) {
      FreePool(Cwd);
    }
  }
  if (EFI_ERROR(Status)) {
    // "cwd" could not follow: keep mapping, directory and "cwd" as they were.
    Map->CurrentDirectoryPath = OldPath;
    gShellCurrentMapping = OldCurrent;
    if (NewPath != NULL) {
      FreePool(NewPath);
    }
    return Status;
  }
  // With a NULL NewPath the mapping still uses OldPath, so it is freed only after a replacement.
  if (NewPath != NULL && OldPath != NULL) {
    FreePool(OldPath);
  }
  return EFI_SUCCESS;
}

// Adds or replaces a mapping, or deletes it when DevicePath is NULL; the name must end in ":". The
// path has to lead to a block device or a file system, and this is tested before the old mapping
// is deleted, so a refused path leaves that one in place.
EFI_STATUS EFIAPI EfiShellSetMap(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL, IN CONST CHAR16 *Mapping) {
  if (Mapping == NULL || !LastCharIs(Mapping, u':')) {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePath == NULL) {
    return DeleteMapping(Mapping);
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    // LocateDevicePath takes the path pointer as in-out, so it is set back to the whole path
    // before the second protocol is tried.
    Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS Status = DeleteMapping(Mapping);
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  return ShellCommandAddMapItem(Mapping, DevicePath, 0, FALSE);
}

// Takes the name with or without its colon, "fs0" being looked up as "fs0:". The result belongs to
// the mapping and is freed by DeleteMapping, so a caller must neither free it nor use it after the
// mapping is gone.
CONST EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromMap(IN CONST CHAR16 *Mapping) {
  if (Mapping == NULL) {
    return NULL;
  }
  CHAR16 *Name = LastCharIs(Mapping, u':') ? Concatenate(Mapping, NULL) : Concatenate(Mapping, u":");
  if (Name == NULL) {
    return NULL;
  }
  SHELL_MAP_ITEM *Map = ShellCommandLookUpMap(Name);
  FreePool(Name);
  return Map == NULL ? NULL : Map->DevicePath;
}

// Collects the names of the mappings whose path text equals that of *DevicePath. The comparison is
// by text, so paths with different bytes but the same text also match.
CONST CHAR16 *EFIAPI EfiShellGetMapFromDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == NULL || *DevicePath == NULL) {
    return NULL;
  }
  // The wanted path's text is made only when no mapping has its bytes.
  CHAR16 *Made = NULL;
  CONST CHAR16 *Wanted = MappedPathText(*DevicePath);
  if (Wanted == NULL) {
    Made = ConvertDevicePathToText(*DevicePath, FALSE, FALSE);
    Wanted = Made;
  }
  if (Wanted == NULL) {
    return NULL;
  }
  CHAR16 *Names = NULL;
  UINTN NamesSize = 0;
  BOOLEAN Failed = FALSE;
  for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); !Failed && !IsListHead(&gShellMappings.Link, Link);
       Link = GetNextNode(&gShellMappings.Link, Link)) {
    SHELL_MAP_ITEM *Item = (SHELL_MAP_ITEM *)Link;
    if (!MapItemHasText(Item, Wanted)) {
      continue;
    }
    // The separator goes in only when a name is already there, so "fs0:" and "blk1:" become
    // "fs0:;blk1:". If either append fails, the loop ends and no partial list is returned.
    Failed = (Names != NULL && ShellStrAppendGrow(&Names, &NamesSize, u";", 0) == NULL) ||
             ShellStrAppendGrow(&Names, &NamesSize, Item->MapName, 0) == NULL;
  }
  if (Made != NULL) {
    FreePool(Made);
  }
  if (Failed) {
    if (Names != NULL) {
      FreePool(Names);
    }
    return NULL;
  }
  if (Names != NULL) {
    // The caller's pointer moves to the end node only when a name was found; without a match it
    // stays where it was.
    while (!IsDevicePathEndType(*DevicePath)) {
      *DevicePath = NextDevicePathNode(*DevicePath);
    }
    SetDevicePathEndNode(*DevicePath);
  }
  return KeepString(Names);
}
