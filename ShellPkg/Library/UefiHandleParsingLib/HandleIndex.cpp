// Handle numbers: given from 1 in handle-database order at first use, then
// one by one to handles seen later, never twice.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiHandleParsingLibInternal.h"

// Constant-initialised; the first numbering links the head to itself.
static LIST_ENTRY mHandleIndexList = {NULL, NULL};
static UINTN mHandleIndexNext = 0;

BOOLEAN InternalHandleExists(IN EFI_HANDLE Handle) {
  EFI_GUID **Protocols = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &Count))) {
    return FALSE;
  }
  if (Protocols != NULL) {
    FreePool(Protocols);
  }
  return TRUE;
}

static BOOLEAN InternalAppendIndexEntry(IN EFI_HANDLE Handle, IN UINTN Key) {
  HANDLE_INDEX_ENTRY *Entry = (HANDLE_INDEX_ENTRY *)AllocateZeroPool(sizeof(HANDLE_INDEX_ENTRY));
  if (Entry == NULL) {
    return FALSE;
  }
  Entry->Handle = Handle;
  Entry->Key = Key;
  InsertNodeAtTail(&mHandleIndexList, &Entry->Link);
  return TRUE;
}

EFI_STATUS EFIAPI HandleParsingInitHandleIndex(VOID) {
  if (mHandleIndexNext != 0) {
    return EFI_SUCCESS;
  }
  InitializeListHead(&mHandleIndexList);
  mHandleIndexNext = 1;

  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // A number whose entry cannot be had is simply not given to anyone.
    InternalAppendIndexEntry(Handles[Index], Index + 1);
  }
  mHandleIndexNext = Count + 1;
  FreePool(Handles);
  return EFI_SUCCESS;
}

UINTN EFIAPI HandleParsingHandleToIndex(IN CONST EFI_HANDLE TheHandle) {
  if (TheHandle == NULL) {
    return 0;
  }
  HandleParsingInitHandleIndex();

  for (LIST_ENTRY *Node = GetFirstNode(&mHandleIndexList); !IsListHead(&mHandleIndexList, Node);
       Node = GetNextNode(&mHandleIndexList, Node)) {
    HANDLE_INDEX_ENTRY *Entry = BASE_CR(Node, HANDLE_INDEX_ENTRY, Link);
    if (Entry->Handle == TheHandle) {
      if (InternalHandleExists(TheHandle)) {
        return Entry->Key;
      }
      // The handle has gone; should the platform reuse the value, it is a
      // new handle and gets a new number.
      RemoveListNode(&Entry->Link);
      FreePool(Entry);
      return 0;
    }
  }

  if (!InternalHandleExists(TheHandle)) {
    return 0;
  }
  if (!InternalAppendIndexEntry(TheHandle, mHandleIndexNext)) {
    return 0;
  }
  return mHandleIndexNext++;
}

EFI_HANDLE EFIAPI HandleParsingIndexToHandle(IN CONST UINTN TheIndex) {
  HandleParsingInitHandleIndex();
  if (TheIndex >= mHandleIndexNext) {
    return NULL;
  }
  for (LIST_ENTRY *Node = GetFirstNode(&mHandleIndexList); !IsListHead(&mHandleIndexList, Node);
       Node = GetNextNode(&mHandleIndexList, Node)) {
    HANDLE_INDEX_ENTRY *Entry = BASE_CR(Node, HANDLE_INDEX_ENTRY, Link);
    if (Entry->Key == TheIndex && Entry->Handle != NULL) {
      if (!InternalHandleExists(Entry->Handle)) {
        Entry->Handle = NULL;
        return NULL;
      }
      return Entry->Handle;
    }
  }
  return NULL;
}

VOID InternalResetHandleIndex(VOID) {
  mHandleIndexNext = 0;
  mHandleIndexList.ForwardLink = NULL;
  mHandleIndexList.BackLink = NULL;
}
