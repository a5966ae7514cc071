// The cache the children of one interface share: resolved entries age out
// after their timeout, unresolved ones are requests sent again until their
// retries are used up, and deny entries refuse an address.
#include "ArpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Walks the cache in insertion order, so when several IPv4 addresses share one card the entry
// added first is returned. Unresolved entries are passed over because their HwAddress has not been
// filled in yet.
ARP_ENTRY *FindByHw(ARP_SERVICE *Service, CONST UINT8 *HwAddress) {
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache; Link = Link->ForwardLink) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    if (Entry->Resolved && CompareMem(Entry->HwAddress, HwAddress, ARP_HW_LENGTH) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

// The filter shared by ArpFind and ArpDelete. A NULL Address selects whatever entry it is given,
// which is how those calls reach the whole cache. Both callers test Resolved themselves, since
// only the hardware address comparison does so here.
BOOLEAN Matches(CONST ARP_ENTRY *Entry, BOOLEAN BySwAddress, CONST UINT8 *Address) {
  if (Address == nullptr) {
    return TRUE;
  }
  return BySwAddress ? CompareMem(Entry->SwAddress, Address, ARP_SW_LENGTH) == 0
                     : Entry->Resolved && CompareMem(Entry->HwAddress, Address, ARP_HW_LENGTH) == 0;
}

}  // namespace

// Returns pending requests as well as resolved and deny entries, so a caller must check Resolved
// before it uses HwAddress. ArpAdd relies on this to complete a pending request instead of adding
// a second entry for the same address.
ARP_ENTRY *ArpFindEntry(ARP_SERVICE *Service, CONST UINT8 *SwAddress) {
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache; Link = Link->ForwardLink) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    if (CompareMem(Entry->SwAddress, SwAddress, ARP_SW_LENGTH) == 0) {
      return Entry;
    }
  }
  return nullptr;
}

// Does not look for an existing entry, so the caller searches first to avoid duplicates. The
// zeroed memory makes the new entry unresolved with Remaining 0, which ArpTimerNotify skips: the
// entry does not age until the caller sets a time. NULL means either a full cache or no memory.
ARP_ENTRY *ArpNewEntry(ARP_SERVICE *Service, CONST UINT8 *SwAddress) {
  if (Service->EntryCount >= ARP_MAX_ENTRIES) {
    return nullptr;  // a flood of senders cannot grow the cache without bound
  }
  auto *Entry = static_cast<ARP_ENTRY *>(AllocateZeroPool(sizeof(ARP_ENTRY)));
  if (Entry == nullptr) {
    return nullptr;
  }
  CopyMem(Entry->SwAddress, SwAddress, ARP_SW_LENGTH);
  InitializeListHead(&Entry->Waiters);
  InsertNodeAtTail(&Service->Cache, &Entry->Link);
  Service->EntryCount++;
  return Entry;
}

// Takes the head waiter on each pass until none is left, then unlinks and frees the entry itself.
// A caller that is walking the cache must have read the next link before this call, because
// Entry->Link is gone afterwards.
VOID ArpRemoveEntry(ARP_SERVICE *Service, ARP_ENTRY *Entry) {
  while (!IsListEmpty(&Entry->Waiters)) {
    ARP_WAITER *Waiter = BASE_CR(Entry->Waiters.ForwardLink, ARP_WAITER, Link);
    RemoveListNode(&Waiter->Link);
    gBS->SignalEvent(Waiter->Event);
    FreePool(Waiter);
  }
  RemoveListNode(&Entry->Link);
  Service->EntryCount--;
  FreePool(Entry);
}

// Entry->HwAddress must hold the answer before this is called. The entry stays in the cache; only
// its waiters are used up.
VOID ArpResolveWaiters(ARP_ENTRY *Entry) {
  while (!IsListEmpty(&Entry->Waiters)) {
    ARP_WAITER *Waiter = BASE_CR(Entry->Waiters.ForwardLink, ARP_WAITER, Link);
    RemoveListNode(&Waiter->Link);
    // Copied before the signal, because the event's notification may run at once and read the
    // address.
    CopyMem(Waiter->HwAddress, Entry->HwAddress, ARP_HW_LENGTH);
    gBS->SignalEvent(Waiter->Event);
    FreePool(Waiter);
  }
  // No request is left to send, so the entry lets go of the instance, which may be destroyed while
  // the entry lives on.
  Entry->Asker = nullptr;
}

// Waiters dropped here are freed without signalling their events, unlike in ArpRemoveEntry. The
// result counts waiters, not entries, and is 0 when nothing matched.
UINTN ArpDropWaiters(ARP_SERVICE *Service, ARP_INSTANCE *Instance, CONST UINT8 *SwAddress, EFI_EVENT Event) {
  UINTN Dropped = 0;
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache;) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    Link = Link->ForwardLink;
    if (Entry->Resolved || (SwAddress != nullptr && CompareMem(Entry->SwAddress, SwAddress, ARP_SW_LENGTH) != 0)) {
      continue;
    }
    // With no particular event given, the instance is leaving the request altogether, so an entry
    // it asks for is looked at below even if none of its waiters is found there.
    BOOLEAN Touched = Entry->Asker == Instance && Event == nullptr;
    for (LIST_ENTRY *WaiterLink = Entry->Waiters.ForwardLink; WaiterLink != &Entry->Waiters;) {
      ARP_WAITER *Waiter = BASE_CR(WaiterLink, ARP_WAITER, Link);
      WaiterLink = WaiterLink->ForwardLink;
      if (Waiter->Instance == Instance && (Event == nullptr || Waiter->Event == Event)) {
        RemoveListNode(&Waiter->Link);
        FreePool(Waiter);
        Dropped++;
        Touched = TRUE;
      }
    }
    if (!Touched) {
      continue;
    }
    // If two children wait for one address and the first is the asker, dropping the first leaves
    // the second at the head of the list and makes it the asker. Once the second is dropped too,
    // Asker becomes NULL and the entry is removed.
    if (Entry->Asker == Instance) {
      // Another waiter's station address carries the request on, or it ends.
      Entry->Asker =
          IsListEmpty(&Entry->Waiters) ? nullptr : BASE_CR(Entry->Waiters.ForwardLink, ARP_WAITER, Link)->Instance;
    }
    if (Entry->Asker == nullptr || IsListEmpty(&Entry->Waiters)) {
      ArpRemoveEntry(Service, Entry);
    }
  }
  return Dropped;
}

// Handles ageing and retries with the one counter, Remaining. The next link is read before an
// entry is handled, since the entry may be freed in this pass.
VOID EFIAPI ArpTimerNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = static_cast<ARP_SERVICE *>(Context);
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache;) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    Link = Link->ForwardLink;
    if (Entry->Remaining == 0) {
      continue;  // permanent
    }
    // The comparison is strict so that the subtraction cannot leave 0, which would mark the entry
    // permanent. From 10,000,000 units, nine ticks count down to 1,000,000 and the tenth falls
    // through to the expiry below.
    if (Entry->Remaining > ARP_TICK) {
      Entry->Remaining -= ARP_TICK;
      continue;
    }
    if (Entry->Resolved || Entry->Deny || Entry->RetriesLeft == 0 || Entry->Asker == nullptr) {
      ArpRemoveEntry(Service, Entry);
      continue;
    }
    // With RetriesLeft at 2, two expiries send the request again and the third removes the entry.
    // The result of ArpSend is not looked at, so a failed send uses up a retry as well.
    Entry->RetriesLeft--;
    Entry->Remaining = Entry->Asker->Config.RetryTimeOut;
    ArpSend(Service, ARP_OP_REQUEST, nullptr, Entry->Asker->Station, Entry->SwAddress);
  }
}

EFI_STATUS EFIAPI ArpAdd(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN DenyFlag, IN VOID *TargetSwAddress OPTIONAL,
                         IN VOID *TargetHwAddress OPTIONAL, IN UINT32 TimeoutValue, IN BOOLEAN Overwrite) {
  // An ordinary entry needs both addresses, while a deny entry needs exactly one of them.
  if (This == nullptr || (!DenyFlag && (TargetSwAddress == nullptr || TargetHwAddress == nullptr)) ||
      (DenyFlag && TargetSwAddress != nullptr && TargetHwAddress != nullptr) ||
      (TargetSwAddress == nullptr && TargetHwAddress == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  const auto *Sw = static_cast<const UINT8 *>(TargetSwAddress);
  const auto *Hw = static_cast<const UINT8 *>(TargetHwAddress);
  Zel::TplGuard Raised(TPL_CALLBACK);
  ARP_ENTRY *Entry = Sw != nullptr ? ArpFindEntry(Service, Sw) : FindByHw(Service, Hw);
  // A pending request may be completed without Overwrite; only a resolved entry is protected by
  // it.
  if (Entry != nullptr && Entry->Resolved && !Overwrite) {
    return EFI_ACCESS_DENIED;
  }
  if (Entry == nullptr) {
    Entry = ArpNewEntry(Service, Sw != nullptr ? Sw : reinterpret_cast<const UINT8 *>("\0\0\0\0"));
    if (Entry == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Filled in before ArpResolveWaiters, which hands this address to the waiters.
  if (Hw != nullptr) {
    CopyMem(Entry->HwAddress, Hw, ARP_HW_LENGTH);
  }
  Entry->Resolved = TRUE;
  Entry->Deny = DenyFlag;
  // A timeout of 0 makes the entry static: the timer skips it and ArpFlush keeps it. A timeout of
  // 50,000,000 lasts 50 ticks, about five seconds.
  Entry->Static = TimeoutValue == 0;
  Entry->Remaining = TimeoutValue;
  Entry->DefaultTimeout = TimeoutValue;
  if (!DenyFlag) {
    ArpResolveWaiters(Entry);
  }
  return EFI_SUCCESS;
}

// Goes over the cache twice, first to count and refresh, then to copy. The raised TPL holds off
// ArpTimerNotify, so both passes see the same entries and the buffer fits. The lengths and the
// count are optional, but a caller that wants Entries must take both to be able to walk the
// records.
EFI_STATUS EFIAPI ArpFind(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress, IN VOID *AddressBuffer OPTIONAL,
                          OUT UINT32 *EntryLength OPTIONAL, OUT UINT32 *EntryCount OPTIONAL,
                          OUT EFI_ARP_FIND_DATA **Entries OPTIONAL, IN BOOLEAN Refresh) {
  if (This == nullptr || (Entries != nullptr && (EntryLength == nullptr || EntryCount == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  const auto *Address = static_cast<const UINT8 *>(AddressBuffer);
  constexpr UINT32 kLength = sizeof(EFI_ARP_FIND_DATA) + ARP_SW_LENGTH + ARP_HW_LENGTH;
  Zel::TplGuard Raised(TPL_CALLBACK);
  UINT32 Count = 0;
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache; Link = Link->ForwardLink) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    if (Entry->Resolved && Matches(Entry, BySwAddress, Address)) {
      Count++;
      if (Refresh && !Entry->Static) {
        Entry->Remaining = Entry->DefaultTimeout;
      }
    }
  }
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  if (EntryLength != nullptr) {
    *EntryLength = kLength;
  }
  if (EntryCount != nullptr) {
    *EntryCount = Count;
  }
  if (Entries == nullptr) {
    return EFI_SUCCESS;
  }
  // One block holds all records back to back, and the caller owns it. EntryLength and EntryCount
  // are already written if this allocation fails.
  auto *Out = static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Count) * kLength));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *At = Out;
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache; Link = Link->ForwardLink) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    if (!Entry->Resolved || !Matches(Entry, BySwAddress, Address)) {
      continue;
    }
    EFI_ARP_FIND_DATA Data{kLength,       Entry->Deny,   Entry->Static, ARP_HW_ETHERNET,
                           ARP_IPV4_TYPE, ARP_HW_LENGTH, ARP_SW_LENGTH};
    // Each record is the header, then the IPv4 address, then the hardware address. With a 12-byte
    // header the step is 12 + 4 + 6 = 22 bytes, so later headers may be unaligned and are copied
    // as bytes.
    CopyMem(At, &Data, sizeof(Data));
    CopyMem(At + sizeof(Data), Entry->SwAddress, ARP_SW_LENGTH);
    CopyMem(At + sizeof(Data) + ARP_SW_LENGTH, Entry->HwAddress, ARP_HW_LENGTH);
    At += kLength;
  }
  *Entries = reinterpret_cast<EFI_ARP_FIND_DATA *>(Out);
  return EFI_SUCCESS;
}

// Removes static and deny entries too, and every resolved entry when AddressBuffer is NULL.
// Pending requests are left alone.
EFI_STATUS EFIAPI ArpDelete(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress, IN VOID *AddressBuffer OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  Zel::TplGuard Raised(TPL_CALLBACK);
  UINTN Deleted = 0;
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache;) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    Link = Link->ForwardLink;
    if (Entry->Resolved && Matches(Entry, BySwAddress, static_cast<const UINT8 *>(AddressBuffer))) {
      ArpRemoveEntry(Service, Entry);
      Deleted++;
    }
  }
  return Deleted == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// The cache is shared, so this also drops entries that other children of the interface added.
// Static entries and pending requests stay, and EFI_NOT_FOUND means there was nothing else.
EFI_STATUS EFIAPI ArpFlush(IN EFI_ARP_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  Zel::TplGuard Raised(TPL_CALLBACK);
  UINTN Flushed = 0;
  for (LIST_ENTRY *Link = Service->Cache.ForwardLink; Link != &Service->Cache;) {
    ARP_ENTRY *Entry = BASE_CR(Link, ARP_ENTRY, Link);
    Link = Link->ForwardLink;
    if (Entry->Resolved && !Entry->Static) {
      ArpRemoveEntry(Service, Entry);
      Flushed++;
    }
  }
  return Flushed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}
