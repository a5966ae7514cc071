// Building the map list from the machine's devices: file systems get
// "FSn:" (and their consistent name), block devices "BLKn:", numbered in
// the sorted order of their device paths so discovery order does not
// change the names.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/SortLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

// Declared here so that a full rebuild can start the numbering again at 0.
extern UINT64 mShellCommandMapCounters[MappingTypeMax];

namespace {

// The sorted device paths of the handles carrying Protocol. Handles
// without a device path cannot be mapped and are left out.
EFI_STATUS SortedDevicePaths(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL ***Paths, UINTN *Count) {
  *Paths = NULL;
  *Count = 0;
  EFI_HANDLE *Handles = HandleParsingLocateHandles(Protocol);
  if (Handles == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN HandleCount = 0;
  // The handle array has no separate count; a NULL entry ends it.
  while (Handles[HandleCount] != NULL) {
    HandleCount++;
  }
  // The extra slot keeps the size above zero and leaves a NULL after the last path.
  EFI_DEVICE_PATH_PROTOCOL **Array =
      (EFI_DEVICE_PATH_PROTOCOL **)AllocateZeroPool((HandleCount + 1) * sizeof(EFI_DEVICE_PATH_PROTOCOL *));
  if (Array == NULL) {
    FreePool(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handles[Index]);
    if (Path != NULL) {
      // These are the pointers found on the handles, not copies, so a caller frees the array but
      // not the paths in it.
      Array[Used++] = Path;
    }
  }
  FreePool(Handles);
  PerformQuickSort(Array, Used, sizeof(EFI_DEVICE_PATH_PROTOCOL *), DevicePathCompare);
  *Paths = Array;
  *Count = Used;
  // Success with a Count of 0 is possible: handles were found, but none had a device path.
  return EFI_SUCCESS;
}

// The sizes are compared first, so CompareMem does not read past the end of a shorter path.
BOOLEAN SameDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *Left, CONST EFI_DEVICE_PATH_PROTOCOL *Right) {
  UINTN Size = GetDevicePathSize(Left);
  return Size == GetDevicePathSize(Right) && CompareMem(Left, Right, Size) == 0;
}

}  // namespace

// Throws the whole map list away and builds it again, file systems before block devices. A device
// that carries both protocols gets both an FS and a BLK name. The result is EFI_NOT_FOUND only
// when neither protocol has a handle.
EFI_STATUS EFIAPI ShellCommandCreateInitialMappings(VOID) {
  mShellCommandMapCounters[MappingTypeFileSystem] = 0;
  mShellCommandMapCounters[MappingTypeBlockIo] = 0;
  // Each file system added below appends its directories to "path"; without this reset a rebuild
  // would list them again.
  gShellProtocol->SetEnv(u"path", u"", TRUE);

  // The current mapping is freed with the list; remember what it named so
  // the same mapping of the same device can be current again afterwards.
  CHAR16 *CurrentName = NULL;
  EFI_DEVICE_PATH_PROTOCOL *CurrentPath = NULL;
  if (gShellCurrentMapping != NULL) {
    CurrentName = (CHAR16 *)AllocateCopyPool(StrSize(gShellCurrentMapping->MapName), gShellCurrentMapping->MapName);
    CurrentPath = DuplicateDevicePath(gShellCurrentMapping->DevicePath);
  }
  InternalShellCommandFreeMapList();

  EFI_STATUS Status = EFI_SUCCESS;
  EFI_DEVICE_PATH_PROTOCOL **Paths = NULL;
  UINTN Count = 0;
  BOOLEAN AnyFileSystem = FALSE;
  // Finding no file system is no failure yet, since the block devices may still give mappings.
  // Only a lack of memory ends the work here.
  EFI_STATUS Found = SortedDevicePaths(&gEfiSimpleFileSystemProtocolGuid, &Paths, &Count);
  if (Found == EFI_OUT_OF_RESOURCES) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (!EFI_ERROR(Found)) {
    AnyFileSystem = TRUE;
    EFI_DEVICE_PATH_PROTOCOL **Table = NULL;
    if (EFI_ERROR(ConsistMapInitTable(&Table))) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      for (UINTN Index = 0; Index < Count; Index++) {
        CHAR16 *Name = ShellCommandDefaultMapName(MappingTypeFileSystem);
        ASSERT(Name != NULL);
        // Only the default name extends "path". The consistent name below names the same device,
        // so adding it too would search the same directories twice.
        EFI_STATUS Added = ShellCommandAddMapItem(Name, Paths[Index], 0, TRUE);
        ASSERT_EFI_ERROR(Added);
        FreePool(Name);
        CHAR16 *Consistent = ConsistMapGetName(Paths[Index], Table);
        // A device without a consistent name keeps just its default one.
        if (Consistent != NULL) {
          Added = ShellCommandAddMapItem(Consistent, Paths[Index], 0, FALSE);
          ASSERT_EFI_ERROR(Added);
          FreePool(Consistent);
        }
        (VOID) Added;
      }
      ConsistMapFreeTable(Table);
    }
    FreePool(Paths);
  }

  // Paths can be used again: the array from the first pass is freed, and SortedDevicePaths resets
  // both outputs before it does anything else.
  if (!EFI_ERROR(Status)) {
    Found = SortedDevicePaths(&gEfiBlockIoProtocolGuid, &Paths, &Count);
    if (Found == EFI_OUT_OF_RESOURCES) {
      Status = EFI_OUT_OF_RESOURCES;
    } else if (EFI_ERROR(Found)) {
      // A machine with file systems but no block devices still counts as mapped.
      Status = AnyFileSystem ? EFI_SUCCESS : EFI_NOT_FOUND;
    } else {
      for (UINTN Index = 0; Index < Count; Index++) {
        CHAR16 *Name = ShellCommandDefaultMapName(MappingTypeBlockIo);
        ASSERT(Name != NULL);
        EFI_STATUS Added = ShellCommandAddMapItem(Name, Paths[Index], 0, FALSE);
        ASSERT_EFI_ERROR(Added);
        (VOID) Added;
        FreePool(Name);
      }
      FreePool(Paths);
    }
  }

  if (CurrentName != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); !IsListHead(&gShellMappings.Link, Link);
         Link = GetNextNode(&gShellMappings.Link, Link)) {
      SHELL_MAP_ITEM *Item = (SHELL_MAP_ITEM *)Link;
      // Name and device must both match. If FS0: was current and now names another device, the
      // current mapping stays NULL rather than moving silently to that device.
      if (StrCmp(Item->MapName, CurrentName) == 0 && CurrentPath != NULL &&
          SameDevicePath(Item->DevicePath, CurrentPath)) {
        gShellCurrentMapping = Item;
        break;
      }
    }
    FreePool(CurrentName);
  }
  if (CurrentPath != NULL) {
    FreePool(CurrentPath);
  }
  return Status;
}

// Adds names for file systems that have none and leaves existing mappings and counters alone.
// After FS0: and FS1: were handed out, a new volume becomes FS2: even if it sorts first. Block
// devices are not looked at.
EFI_STATUS EFIAPI ShellCommandUpdateMappings(VOID) {
  EFI_DEVICE_PATH_PROTOCOL **Paths = NULL;
  UINTN Count = 0;
  EFI_STATUS Found = SortedDevicePaths(&gEfiSimpleFileSystemProtocolGuid, &Paths, &Count);
  if (Found == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Found)) {
    return Found;
  }
  EFI_DEVICE_PATH_PROTOCOL **Table = NULL;
  EFI_STATUS Status = ConsistMapInitTable(&Table);
  // When the table could not be made, Status already holds the error, so the loop is skipped and
  // the clean-up below still runs.
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    // The lookup receives the address of this local pointer, so it cannot change Paths[Index],
    // which SetMap needs afterwards.
    EFI_DEVICE_PATH_PROTOCOL *Path = Paths[Index];
    if (gShellProtocol->GetMapFromDevicePath(&Path) != NULL) {
      continue;
    }
    CHAR16 *Name = ShellCommandDefaultMapName(MappingTypeFileSystem);
    if (Name == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Status = gShellProtocol->SetMap(Paths[Index], Name);
    if (!EFI_ERROR(Status)) {
      CHAR16 *Consistent = ConsistMapGetName(Paths[Index], Table);
      if (Consistent != NULL) {
        // A failure here ends the loop through Status, but the default name set just before stays
        // in place.
        Status = gShellProtocol->SetMap(Paths[Index], Consistent);
        FreePool(Consistent);
      }
    }
    FreePool(Name);
  }
  // The table is NULL-checked because this point is also reached when its creation failed.
  if (Table != NULL) {
    ConsistMapFreeTable(Table);
  }
  FreePool(Paths);
  return Status;
}
