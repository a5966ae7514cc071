// NET_MAP: key/value pairs in insertion order. Items are recycled, not
// freed one by one, so the drivers' token bookkeeping rarely allocates.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>

namespace {

// Items allocated at once when none is left for reuse.
constexpr UINTN kItemBatch = 64;

NET_MAP_ITEM *ItemOf(LIST_ENTRY *Link) {
  return BASE_CR(Link, NET_MAP_ITEM, Link);
}

VOID FreeItems(LIST_ENTRY *Head, UINTN *Count) {
  while (!IsListEmpty(Head)) {
    LIST_ENTRY *Link = Head->ForwardLink;
    RemoveListNode(Link);
    FreePool(ItemOf(Link));
    if (Count != NULL) {
      (*Count)--;
    }
  }
}

}  // namespace

VOID EFIAPI NetMapInit(IN OUT NET_MAP *Map) {
  ASSERT_NOT_NULL(Map);
  InitializeListHead(&Map->Used);
  InitializeListHead(&Map->Recycled);
  Map->Count = 0;
}

VOID EFIAPI NetMapClean(IN OUT NET_MAP *Map) {
  ASSERT_NOT_NULL(Map);
  FreeItems(&Map->Used, &Map->Count);
  ASSERT_REPORTING((Map->Count == 0) && IsListEmpty(&Map->Used), "(Map->Count == 0) && IsListEmpty (&Map->Used)");
  FreeItems(&Map->Recycled, NULL);
  ASSERT_REPORTING(IsListEmpty(&Map->Recycled), "IsListEmpty (&Map->Recycled)");
}

BOOLEAN EFIAPI NetMapIsEmpty(IN NET_MAP *Map) {
  ASSERT_NOT_NULL(Map);
  return (BOOLEAN)(Map->Count == 0);
}

NET_MAP_ITEM *EFIAPI NetMapAllocItem(IN OUT NET_MAP *Map) {
  ASSERT_NOT_NULL(Map);
  if (IsListEmpty(&Map->Recycled)) {
    for (UINTN Index = 0; Index < kItemBatch; Index++) {
      auto *Item = static_cast<NET_MAP_ITEM *>(AllocatePool(sizeof(NET_MAP_ITEM)));
      if (Item == NULL) {
        break;
      }
      InsertNodeAtHead(&Map->Recycled, &Item->Link);
    }
    if (IsListEmpty(&Map->Recycled)) {
      return NULL;
    }
  }
  LIST_ENTRY *Link = Map->Recycled.ForwardLink;
  RemoveListNode(Link);
  return ItemOf(Link);
}

EFI_STATUS EFIAPI NetMapInsertTail(IN OUT NET_MAP *Map, IN VOID *Key, IN VOID *Value OPTIONAL) {
  ASSERT_NOT_NULL(Map);
  NET_MAP_ITEM *Item = NetMapAllocItem(Map);
  if (Item == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Item->Key = Key;
  Item->Value = Value;
  InsertNodeAtTail(&Map->Used, &Item->Link);
  Map->Count++;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI NetItemInMap(IN NET_MAP *Map, IN NET_MAP_ITEM *Item) {
  for (LIST_ENTRY *Link = Map->Used.ForwardLink; Link != &Map->Used; Link = Link->ForwardLink) {
    if (ItemOf(Link) == Item) {
      return TRUE;
    }
  }
  return FALSE;
}

NET_MAP_ITEM *EFIAPI NetMapFindKey(IN NET_MAP *Map, IN VOID *Key) {
  ASSERT_NOT_NULL(Map);
  for (LIST_ENTRY *Link = Map->Used.ForwardLink; Link != &Map->Used; Link = Link->ForwardLink) {
    if (ItemOf(Link)->Key == Key) {
      return ItemOf(Link);
    }
  }
  return NULL;
}

VOID *EFIAPI NetMapRemoveItem(IN OUT NET_MAP *Map, IN OUT NET_MAP_ITEM *Item, OUT VOID **Value OPTIONAL) {
  ASSERT_REPORTING((Map != NULL) && (Item != NULL), "(Map != ((void *) 0)) && (Item != ((void *) 0))");
  if (Map == NULL || Item == NULL || !NetItemInMap(Map, Item)) {
    ASSERT_REPORTING(FALSE, "NetItemInMap (Map, Item)");
    return NULL;
  }
  RemoveListNode(&Item->Link);
  Map->Count--;
  InsertNodeAtHead(&Map->Recycled, &Item->Link);
  if (Value != NULL) {
    *Value = Item->Value;
  }
  return Item->Key;
}

VOID *EFIAPI NetMapRemoveHead(IN OUT NET_MAP *Map, OUT VOID **Value OPTIONAL) {
  ASSERT_REPORTING((Map != NULL) && !IsListEmpty(&Map->Used), "Map && !IsListEmpty (&Map->Used)");
  if (Map == NULL || IsListEmpty(&Map->Used)) {
    return NULL;
  }
  return NetMapRemoveItem(Map, ItemOf(Map->Used.ForwardLink), Value);
}

EFI_STATUS EFIAPI NetMapIterate(IN NET_MAP *Map, IN NET_MAP_CALLBACK CallBack, IN VOID *Arg OPTIONAL) {
  ASSERT_REPORTING((Map != NULL) && (CallBack != NULL), "(Map != ((void *) 0)) && (CallBack != ((void *) 0))");
  // The next link is taken first: the callback may remove its item.
  LIST_ENTRY *Link = Map->Used.ForwardLink;
  while (Link != &Map->Used) {
    LIST_ENTRY *Next = Link->ForwardLink;
    EFI_STATUS Status = CallBack(Map, ItemOf(Link), Arg);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Link = Next;
  }
  return EFI_SUCCESS;
}
