// List helpers of the network drivers.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>

LIST_ENTRY *EFIAPI NetListRemoveHead(IN OUT LIST_ENTRY *Head) {
  ASSERT_NOT_NULL(Head);
  if (Head == NULL || IsListEmpty(Head)) {
    return NULL;
  }
  LIST_ENTRY *First = Head->ForwardLink;
  RemoveListNode(First);
  First->ForwardLink = NULL;
  First->BackLink = NULL;
  return First;
}

VOID EFIAPI NetListInsertBefore(IN OUT LIST_ENTRY *PrevEntry, IN OUT LIST_ENTRY *NewEntry) {
  NewEntry->BackLink = PrevEntry->BackLink;
  NewEntry->ForwardLink = PrevEntry;
  PrevEntry->BackLink->ForwardLink = NewEntry;
  PrevEntry->BackLink = NewEntry;
}

namespace {

UINTN CountEntries(const LIST_ENTRY *List) {
  UINTN Count = 0;
  for (const LIST_ENTRY *Entry = List->ForwardLink; Entry != List; Entry = Entry->ForwardLink) {
    Count++;
  }
  return Count;
}

BOOLEAN IsLinked(const LIST_ENTRY *List, const LIST_ENTRY *Wanted) {
  for (const LIST_ENTRY *Entry = List->ForwardLink; Entry != List; Entry = Entry->ForwardLink) {
    if (Entry == Wanted) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS EFIAPI NetDestroyLinkList(IN LIST_ENTRY *List, IN NET_DESTROY_LINK_LIST_CALLBACK CallBack,
                                     IN VOID *Context OPTIONAL, OUT UINTN *ListLength OPTIONAL) {
  if (List == NULL || CallBack == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // A callback may unlink its entry or others: after each call the walk
  // goes on from the entry only while it is still linked.
  UINTN Previous = 0;
  UINTN Length = 0;
  do {
    Previous = Length;
    LIST_ENTRY *Entry = List->ForwardLink;
    while (Entry != List) {
      EFI_STATUS Status = CallBack(Entry, Context);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Entry = IsLinked(List, Entry) ? Entry->ForwardLink : List->ForwardLink;
    }
    Length = CountEntries(List);
  } while (Length != Previous);
  if (ListLength != NULL) {
    *ListLength = Length;
  }
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI NetIsInHandleBuffer(IN EFI_HANDLE Handle, IN UINTN NumberOfChildren,
                                   IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  if (NumberOfChildren == 0 || ChildHandleBuffer == NULL) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    if (ChildHandleBuffer[Index] == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}
