// The map list: default names ("FS0:", "BLK0:") handed out from counters
// that restart only with a rebuild, and the items behind every mapping.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>

// Each entry is the number that the next default name of its type will carry. It has external
// linkage because the rebuild code sets entries back to zero.
UINT64 mShellCommandMapCounters[MappingTypeMax] = {};

// Returns a pool string that the caller frees, or NULL when memory runs out. A type other than the
// file system gets a BLK name.
CHAR16 *EFIAPI ShellCommandDefaultMapName(IN CONST SHELL_MAPPING_TYPE Type) {
  ASSERT(Type < MappingTypeMax);
  UINTN Size = PcdGet32(PcdShellMapNameLength) * sizeof(CHAR16);
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool(Size);
  if (Name == NULL) {
    return NULL;
  }
  if (Type == MappingTypeFileSystem) {
    UnicodeSPrint(Name, Size, u"FS%Ld:", mShellCommandMapCounters[Type]);
  } else {
    UnicodeSPrint(Name, Size, u"BLK%Ld:", mShellCommandMapCounters[Type]);
  }
  // Reached only once a name exists, so a failed allocation does not use up a number.
  mShellCommandMapCounters[Type]++;
  return Name;
}

namespace {

// Accepts a half-built item, whose missing parts are NULL. An item that is in the list must be
// unlinked first.
VOID FreeMapItem(SHELL_MAP_ITEM *MapNode) {
  if (MapNode->DevicePath != NULL) {
    FreePool(MapNode->DevicePath);
  }
  if (MapNode->MapName != NULL) {
    FreePool(MapNode->MapName);
  }
  if (MapNode->CurrentDirectoryPath != NULL) {
    FreePool(MapNode->CurrentDirectoryPath);
  }
  if (MapNode->DevicePathText != NULL) {
    FreePool(MapNode->DevicePathText);
  }
  FreePool(MapNode);
}

// Appends Name's three search directories to the volatile "path".
VOID AddToShellPath(CONST CHAR16 *Name) {
  CONST CHAR16 *Old = gShellProtocol->GetEnv(u"path");
  CHAR16 *New = NULL;
  UINTN Size = 0;
  if (Old != NULL) {
    ShellStrAppendGrow(&New, &Size, Old, 0);
    ShellStrAppendGrow(&New, &Size, u";", 0);
  }
  CONST CHAR16 *Parts[] = {Name, u"\\efi\\tools\\;", Name, u"\\efi\\boot\\;", Name, u"\\"};
  for (CONST CHAR16 *Part : Parts) {
    ShellStrAppendGrow(&New, &Size, Part, 0);
  }
  ASSERT(New != NULL);
  EFI_STATUS Status = gShellProtocol->SetEnv(u"path", New, TRUE);
  ASSERT_EFI_ERROR(Status);
  (VOID) Status;
  if (New != NULL) {
    FreePool(New);
  }
}

}  // namespace

// The item holds its own copies of the name and device path, so the caller still owns both
// arguments and may free them on return.
EFI_STATUS EFIAPI ShellCommandAddMapItem(IN CONST CHAR16 *Name, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                         IN CONST UINT64 Flags, IN CONST BOOLEAN AddToPath) {
  SHELL_MAP_ITEM *MapItem = (SHELL_MAP_ITEM *)AllocateZeroPool(sizeof(SHELL_MAP_ITEM));
  if (MapItem == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  MapItem->Flags = Flags;
  MapItem->MapName = (CHAR16 *)AllocateCopyPool(StrSize(Name), Name);
  MapItem->DevicePath = DuplicateDevicePath(DevicePath);
  if (MapItem->MapName == NULL || MapItem->DevicePath == NULL) {
    // The item came from zeroed memory, so whichever copy failed is NULL and the other is freed
    // with the item.
    FreeMapItem(MapItem);
    return EFI_OUT_OF_RESOURCES;
  }
  // Without its text the item is still whole: the lookup then makes the
  // text each time.
  MapItem->DevicePathText = ConvertDevicePathToText(MapItem->DevicePath, FALSE, FALSE);
  // Adding at the tail keeps the list in the order in which the names were made.
  InsertNodeAtTail(&gShellMappings.Link, &MapItem->Link);
  if (AddToPath) {
    AddToShellPath(Name);
  }
  return EFI_SUCCESS;
}

VOID InternalShellCommandFreeMapList(VOID) {
  while (!IsListEmpty(&gShellMappings.Link)) {
    // The cast relies on Link being the first member of SHELL_MAP_ITEM.
    SHELL_MAP_ITEM *MapNode = (SHELL_MAP_ITEM *)GetFirstNode(&gShellMappings.Link);
    ASSERT(MapNode != NULL);
    // The node must leave the list before it is freed, since unlinking reads and writes its
    // neighbours through it.
    RemoveListNode(&MapNode->Link);
    if (MapNode == gShellCurrentMapping) {
      // Nothing may keep pointing at a freed mapping.
      gShellCurrentMapping = NULL;
    }
    FreeMapItem(MapNode);
  }
}
