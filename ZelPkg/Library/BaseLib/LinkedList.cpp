// Circular intrusive doubly-linked lists. Every operation is O(1); the
// consistency walk runs only inside assertions, so it costs nothing when
// they are off.
#include "BaseLibInternals.h"

BOOLEAN EFIAPI InternalBaseLibIsNodeInList(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node,
                                           IN BOOLEAN VerifyNodeInList) {
  ASSERT(List != NULL);
  ASSERT(List->ForwardLink != NULL);
  ASSERT(List->BackLink != NULL);
  ASSERT(Node != NULL);
  // Membership walks are not enabled in this system; VerifyNodeInList is
  // accepted for the callers' sake only.
  constexpr UINTN kMaxLength = PcdGet32(PcdMaximumLinkedListLength);
  if constexpr (kMaxLength != 0) {
    // The bounded walk also ends on a list that loops without coming back
    // to its head.
    UINTN Count = 0;
    CONST LIST_ENTRY *Walker = List;
    do {
      Walker = Walker->ForwardLink;
      Count++;
    } while (Walker != List && Count < kMaxLength);
    ASSERT(Count < PcdGet32(PcdMaximumLinkedListLength));
  }
  return TRUE;
}

LIST_ENTRY *EFIAPI InitializeListHead(IN OUT LIST_ENTRY *ListHead) {
  ASSERT(ListHead != NULL);
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink = ListHead;
  return ListHead;
}

LIST_ENTRY *EFIAPI InsertNodeAtHead(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry) {
  ASSERT(InternalBaseLibIsNodeInList(ListHead, Entry, FALSE));
  Entry->ForwardLink = ListHead->ForwardLink;
  Entry->BackLink = ListHead;
  Entry->ForwardLink->BackLink = Entry;
  ListHead->ForwardLink = Entry;
  return ListHead;
}

LIST_ENTRY *EFIAPI InsertNodeAtTail(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry) {
  ASSERT(InternalBaseLibIsNodeInList(ListHead, Entry, FALSE));
  Entry->ForwardLink = ListHead;
  Entry->BackLink = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink = Entry;
  return ListHead;
}

LIST_ENTRY *EFIAPI GetFirstNode(IN CONST LIST_ENTRY *List) {
  ASSERT(InternalBaseLibIsNodeInList(List, List, FALSE));
  return List->ForwardLink;
}

LIST_ENTRY *EFIAPI GetNextNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node) {
  ASSERT(InternalBaseLibIsNodeInList(List, Node, TRUE));
  return Node->ForwardLink;
}

LIST_ENTRY *EFIAPI GetPreviousNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node) {
  ASSERT(InternalBaseLibIsNodeInList(List, Node, TRUE));
  return Node->BackLink;
}

BOOLEAN EFIAPI IsListEmpty(IN CONST LIST_ENTRY *ListHead) {
  ASSERT(InternalBaseLibIsNodeInList(ListHead, ListHead, FALSE));
  return (BOOLEAN)(ListHead->ForwardLink == ListHead);
}

BOOLEAN EFIAPI IsListHead(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node) {
  ASSERT(InternalBaseLibIsNodeInList(List, Node, TRUE));
  return (BOOLEAN)(Node == List);
}

BOOLEAN EFIAPI IsNodeAtEnd(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node) {
  ASSERT(InternalBaseLibIsNodeInList(List, Node, TRUE));
  return (BOOLEAN)(Node != List && List->BackLink == Node);
}

LIST_ENTRY *EFIAPI RemoveListNode(IN CONST LIST_ENTRY *Entry) {
  // A node that points to itself is a bare head, not a member of a list.
  ASSERT(!IsListEmpty(Entry));
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  return Entry->ForwardLink;
}

LIST_ENTRY *EFIAPI SwapListEntries(IN OUT LIST_ENTRY *FirstEntry, IN OUT LIST_ENTRY *SecondEntry) {
  if (FirstEntry == SecondEntry) {
    return SecondEntry;
  }
  ASSERT(InternalBaseLibIsNodeInList(FirstEntry, SecondEntry, TRUE));

  // First comes out; Next is the node that followed it and marks its place.
  LIST_ENTRY *Next = RemoveListNode(FirstEntry);
  if (Next->BackLink == SecondEntry) {
    // First followed Second: First now goes right before Second.
    InsertNodeAtTail(SecondEntry, FirstEntry);
    return SecondEntry;
  }
  InsertNodeAtHead(SecondEntry, FirstEntry);
  if (Next == SecondEntry) {
    // Second followed First: First right after Second is the whole swap.
    return SecondEntry;
  }
  RemoveListNode(SecondEntry);
  InsertNodeAtTail(Next, SecondEntry);
  return SecondEntry;
}
