// Consistent mapping names: the sorted table of storage hardware paths, the
// name of one device against it, and finding a map item by its name.
#include "ConsistMapping.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

// EISA product numbers of keyboards, parallel and serial ports and the
// floppy controller: where they sit says nothing about storage hardware.
constexpr UINT16 kNonHiEisaIds[] = {0x0301, 0x0401, 0x0501, 0x0604};

// The length field is stored low byte first: 4 and 0 give a node of 4 bytes, a header without
// data.
constexpr EFI_DEVICE_PATH_PROTOCOL kEndInstance = {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {4, 0}};

}  // namespace

BOOLEAN ConsistMapIsHiNode(IN EFI_DEVICE_PATH_PROTOCOL *DevicePathNode) {
  ASSERT(DevicePathNode != NULL);
  if (DevicePathType(DevicePathNode) == HARDWARE_DEVICE_PATH) {
    return TRUE;
  }
  // Eight bytes are the 4-byte header plus the hardware id read below; a shorter ACPI node is
  // classed as not hardware.
  if (DevicePathType(DevicePathNode) != ACPI_DEVICE_PATH || DevicePathNodeLength(DevicePathNode) < 8) {
    return FALSE;
  }
  UINT32 Hid = ReadUnaligned32(reinterpret_cast<const UINT32 *>(reinterpret_cast<UINT8 *>(DevicePathNode) + 4));
  for (UINT16 Id : kNonHiEisaIds) {
    // The product number is the upper half of the id: 0x060441D0 gives 0x0604 and is rejected,
    // while 0x0A0341D0 gives 0x0A03 and passes. The vendor half is not compared.
    if ((Hid >> 16) == Id) {
      return FALSE;
    }
  }
  return TRUE;
}

// Returns a new pool path that the caller frees. A path without hardware nodes gives a lone end
// node, whereas NULL means that an allocation failed.
EFI_DEVICE_PATH_PROTOCOL *ConsistMapGetHiPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  ASSERT(DevicePath != NULL);
  EFI_DEVICE_PATH_PROTOCOL *HiPath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateZeroPool(END_DEVICE_PATH_LENGTH));
  if (HiPath == NULL) {
    return NULL;
  }
  SetDevicePathEndNode(HiPath);
  UINTN Skipped = 0;
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (!ConsistMapIsHiNode(Node)) {
      Skipped++;
      continue;
    }
    // Skipped is a running total that is not reset, so the gaps become part of the result. For
    // hardware A, other x, hardware B, other y, hardware C, the path is A, one marker, B, two
    // markers, C. Nodes skipped after the last hardware node leave no trace, which lets partitions
    // of one disk share a path.
    for (UINTN Count = 0; Count <= Skipped; Count++) {
      // Each append returns a fresh copy, so the old path is freed whether or not the append
      // succeeded.
      EFI_DEVICE_PATH_PROTOCOL *Next = AppendDevicePathNode(HiPath, Count < Skipped ? &kEndInstance : Node);
      FreePool(HiPath);
      if (Next == NULL) {
        return NULL;
      }
      HiPath = Next;
    }
  }
  return HiPath;
}

EFI_STATUS EFIAPI ConsistMapInitTable(OUT EFI_DEVICE_PATH_PROTOCOL ***Table) {
  ASSERT(Table != NULL);
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The extra zeroed slot ends the table, since lookup and release both stop at the first NULL.
  auto **Paths = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(
      AllocateZeroPool((HandleCount + 1) * sizeof(EFI_DEVICE_PATH_PROTOCOL *)));
  if (Paths == NULL) {
    FreePool(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handles[Index]);
    if (DevicePath == NULL) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *HiPath = ConsistMapGetHiPath(DevicePath);
    if (HiPath == NULL) {
      continue;
    }
    VOID *Interface = NULL;
    // Either protocol is enough to count as storage; a handle with neither is dropped along with
    // its path.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, &Interface)) &&
        EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid, &Interface))) {
      FreePool(HiPath);
      continue;
    }
    BOOLEAN Known = FALSE;
    // Devices behind the same hardware share one entry, so that an index stands for a hardware
    // path and not for a handle.
    for (UINTN Entry = 0; Entry < Count && !Known; Entry++) {
      Known = DevicePathCompare(&Paths[Entry], &HiPath) == 0;
    }
    if (Known) {
      FreePool(HiPath);
    } else {
      Paths[Count++] = HiPath;
    }
  }
  // An entry's position becomes the number in the name, so sorting makes it independent of the
  // order in which handles were returned. Only the filled entries are sorted, which keeps the
  // NULLs at the end.
  PerformQuickSort(Paths, Count, sizeof(EFI_DEVICE_PATH_PROTOCOL *), DevicePathCompare);
  *Table = Paths;
  FreePool(Handles);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConsistMapFreeTable(IN EFI_DEVICE_PATH_PROTOCOL **Table) {
  ASSERT(Table != NULL);
  for (UINTN Index = 0; Table[Index] != NULL; Index++) {
    FreePool(Table[Index]);
  }
  FreePool(Table);
  return EFI_SUCCESS;
}

CHAR16 *EFIAPI ConsistMapGetName(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN EFI_DEVICE_PATH_PROTOCOL **Table) {
  ASSERT(DevicePath != NULL);
  ASSERT(Table != NULL);
  EFI_DEVICE_PATH_PROTOCOL *HiPath = ConsistMapGetHiPath(DevicePath);
  if (HiPath == NULL) {
    return NULL;
  }
  UINTN Index = 0;
  while (Table[Index] != NULL && DevicePathCompare(&Table[Index], &HiPath) != 0) {
    Index++;
  }
  FreePool(HiPath);
  // The device's hardware path is not in this table, for instance because the table was built
  // before the device appeared.
  if (Table[Index] == NULL) {
    return NULL;
  }

  CONSIST_MAP_ITEM Item = {};
  Item.HiIndex = Index;
  Item.MediaType = ConsistMediaUnknown;
  Item.Digital = FALSE;
  // On failure the handlers have already released the serial text, so nothing is left to free
  // here.
  if (EFI_ERROR(ConsistMapRunNodeHandlers(&Item, DevicePath))) {
    return NULL;
  }

  CONSIST_MAP_TEXT Name = {};
  EFI_STATUS Status = EFI_SUCCESS;
  // The name is built as media prefix, table index, serial text and colon: a hard disk at index 1
  // with the serial text a becomes "HD1a:".
  for (const CONSIST_MEDIA_NAME *Row = mConsistMediaNames; Row->Type != ConsistMediaEnd; Row++) {
    if (Row->Type == Item.MediaType) {
      Status = ConsistMapCatPrint(&Name, u"%s", Row->Name);
      break;
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapCatPrint(&Name, u"%d", static_cast<INT32>(Item.HiIndex));
  }
  // The serial text is released even if an earlier append failed, which is why the status is
  // tested inside this block and not around it.
  if (Item.Serial.Str != NULL) {
    if (!EFI_ERROR(Status) && Item.Serial.Str[0] != 0) {
      Status = ConsistMapCatPrint(&Name, u"%s", Item.Serial.Str);
    }
    FreePool(Item.Serial.Str);
  }
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapCatPrint(&Name, u":");
  }
  if (EFI_ERROR(Status)) {
    if (Name.Str != NULL) {
      FreePool(Name.Str);
    }
    return NULL;
  }
  return Name.Str;
}

SHELL_MAP_ITEM *EFIAPI ShellCommandLookUpMap(IN CONST CHAR16 *MapKey) {
  // The list head is embedded in gShellMappings and marks the end, so it is not itself compared.
  // The cast needs the link to be the first member of the item.
  for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); Link != &gShellMappings.Link;
       Link = GetNextNode(&gShellMappings.Link, Link)) {
    SHELL_MAP_ITEM *Item = reinterpret_cast<SHELL_MAP_ITEM *>(Link);
    if (gShellCollation->StriColl(gShellCollation, Item->MapName, const_cast<CHAR16 *>(MapKey)) == 0) {
      return Item;
    }
  }
  return NULL;
}
