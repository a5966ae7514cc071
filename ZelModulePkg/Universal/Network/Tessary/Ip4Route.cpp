// Longest-prefix routing: 33 lists per table (one per prefix length), an
// optional next table consulted as well, and a cache of decisions per
// (destination, source) pair, most recently used first.
#include "Ip4Impl.h"

#include <Library/MemoryAllocationLib.h>

namespace {

// Decides which next hop a packet to a destination takes, trying the cache of earlier decisions
// first and walking the route lists only on a miss. A decision is cached in the table the caller
// asked, even when the route came from a table further along its Next chain. Routes and cache
// entries are counted: the list they are in holds one reference, and a lookup hands out another
// that its receiver gives back. A cache entry keeps the address of its route as Tag, which lets a
// deleted route take the decisions in its table's own cache with it.
IP4_ROUTE_ENTRY *Ip4CreateRouteEntry(IP4_ADDR Dest, IP4_ADDR Netmask, IP4_ADDR GateWay) {
  auto *RtEntry = static_cast<IP4_ROUTE_ENTRY *>(AllocatePool(sizeof(IP4_ROUTE_ENTRY)));
  if (RtEntry == nullptr) {
    return nullptr;
  }
  InitializeListHead(&RtEntry->Link);
  RtEntry->RefCnt = 1;
  RtEntry->Dest = Dest;
  RtEntry->Netmask = Netmask;
  RtEntry->NextHop = GateWay;
  RtEntry->Flag = 0;
  return RtEntry;
}

// Gives back one reference. The list holds one of its own, so unlink the route before giving that
// one up, or the list would point at freed memory.
VOID Ip4FreeRouteEntry(IP4_ROUTE_ENTRY *RtEntry) {
  ASSERT(RtEntry->RefCnt > 0);
  if (--RtEntry->RefCnt == 0) {
    FreePool(RtEntry);
  }
}

// The single reference set here belongs to the cache list; Ip4Route takes a second one for its
// caller.
IP4_ROUTE_CACHE_ENTRY *Ip4CreateRouteCacheEntry(IP4_ADDR Dst, IP4_ADDR Src, IP4_ADDR GateWay, UINTN Tag) {
  auto *RtCacheEntry = static_cast<IP4_ROUTE_CACHE_ENTRY *>(AllocatePool(sizeof(IP4_ROUTE_CACHE_ENTRY)));
  if (RtCacheEntry == nullptr) {
    return nullptr;
  }
  InitializeListHead(&RtCacheEntry->Link);
  RtCacheEntry->RefCnt = 1;
  RtCacheEntry->Dest = Dst;
  RtCacheEntry->Src = Src;
  RtCacheEntry->NextHop = GateWay;
  RtCacheEntry->Tag = Tag;
  return RtCacheEntry;
}

// XOR puts (A, B) and (B, A) in the same bucket, and unrelated pairs can meet there too, so a
// lookup must still compare both addresses.
UINT32 Ip4RouteCacheHash(IP4_ADDR Dst, IP4_ADDR Src) {
  return (Dst ^ Src) % IP4_ROUTE_CACHE_HASH_VALUE;
}

VOID Ip4InitRouteCache(IP4_ROUTE_CACHE *RtCache) {
  for (LIST_ENTRY &Bucket : RtCache->CacheBucket) {
    InitializeListHead(&Bucket);
  }
}

// Gives up the cache's reference on each entry. An entry that a caller still holds is unlinked
// here but stays allocated until that caller frees it.
VOID Ip4CleanRouteCache(IP4_ROUTE_CACHE *RtCache) {
  for (LIST_ENTRY &Bucket : RtCache->CacheBucket) {
    while (!IsListEmpty(&Bucket)) {
      IP4_ROUTE_CACHE_ENTRY *RtCacheEntry = BASE_CR(Bucket.ForwardLink, IP4_ROUTE_CACHE_ENTRY, Link);
      RemoveListNode(&RtCacheEntry->Link);
      Ip4FreeRouteCacheEntry(RtCacheEntry);
    }
  }
}

// Drops the decisions made from one route. Tag is that route's address and is only compared, not
// followed.
VOID Ip4PurgeRouteCache(IP4_ROUTE_CACHE *RtCache, UINTN Tag) {
  for (LIST_ENTRY &Bucket : RtCache->CacheBucket) {
    LIST_ENTRY *Next = nullptr;
    for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Next) {
      // Read before the entry is unlinked, since freeing it may release the memory the link lies
      // in.
      Next = Entry->ForwardLink;
      IP4_ROUTE_CACHE_ENTRY *RtCacheEntry = BASE_CR(Entry, IP4_ROUTE_CACHE_ENTRY, Link);
      if (RtCacheEntry->Tag == Tag) {
        RemoveListNode(Entry);
        Ip4FreeRouteCacheEntry(RtCacheEntry);
      }
    }
  }
}

// Prefix length is the outer loop and the table the inner one, so a /24 in the next table beats a
// /16 in the first, and the first table wins only at equal length. The route comes back with an
// extra reference, which the caller must give back.
IP4_ROUTE_ENTRY *Ip4FindRouteEntry(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dst) {
  for (INTN Index = IP4_MASK_MAX; Index >= 0; Index--) {
    for (IP4_ROUTE_TABLE *Table = RtTable; Table != nullptr; Table = Table->Next) {
      LIST_ENTRY *Area = &Table->RouteArea[Index];
      for (LIST_ENTRY *Entry = Area->ForwardLink; Entry != Area; Entry = Entry->ForwardLink) {
        IP4_ROUTE_ENTRY *RtEntry = BASE_CR(Entry, IP4_ROUTE_ENTRY, Link);
        if (IP4_NET_EQUAL(RtEntry->Dest, Dst, RtEntry->Netmask)) {
          RtEntry->RefCnt++;
          return RtEntry;
        }
      }
    }
  }
  return nullptr;
}

}  // namespace

// Each entry returned by Ip4Route is owed one call of this, as soon as its NextHop has been copied
// out.
VOID Ip4FreeRouteCacheEntry(IP4_ROUTE_CACHE_ENTRY *RtCacheEntry) {
  ASSERT(RtCacheEntry->RefCnt > 0);
  if (--RtCacheEntry->RefCnt == 0) {
    FreePool(RtCacheEntry);
  }
}

IP4_ROUTE_TABLE *Ip4CreateRouteTable() {
  auto *RtTable = static_cast<IP4_ROUTE_TABLE *>(AllocatePool(sizeof(IP4_ROUTE_TABLE)));
  if (RtTable == nullptr) {
    return nullptr;
  }
  RtTable->RefCnt = 1;
  RtTable->TotalNum = 0;
  for (LIST_ENTRY &Area : RtTable->RouteArea) {
    InitializeListHead(&Area);
  }
  RtTable->Next = nullptr;
  Ip4InitRouteCache(&RtTable->Cache);
  return RtTable;
}

// The last reference releases this table's routes and cache. The table that Next points at is not
// touched.
VOID Ip4FreeRouteTable(IP4_ROUTE_TABLE *RtTable) {
  ASSERT(RtTable->RefCnt > 0);
  if (--RtTable->RefCnt > 0) {
    return;
  }
  for (LIST_ENTRY &Area : RtTable->RouteArea) {
    while (!IsListEmpty(&Area)) {
      IP4_ROUTE_ENTRY *RtEntry = BASE_CR(Area.ForwardLink, IP4_ROUTE_ENTRY, Link);
      RemoveListNode(&RtEntry->Link);
      Ip4FreeRouteEntry(RtEntry);
    }
  }
  Ip4CleanRouteCache(&RtTable->Cache);
  FreePool(RtTable);
}

EFI_STATUS Ip4AddRoute(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Netmask, IP4_ADDR Gateway) {
  LIST_ENTRY *Head = &RtTable->RouteArea[NetGetMaskLength(Netmask)];
  for (LIST_ENTRY *Entry = Head->ForwardLink; Entry != Head; Entry = Entry->ForwardLink) {
    IP4_ROUTE_ENTRY *RtEntry = BASE_CR(Entry, IP4_ROUTE_ENTRY, Link);
    // The same network through another gateway is not a duplicate and is added beside the first.
    if (IP4_NET_EQUAL(RtEntry->Dest, Dest, Netmask) && RtEntry->NextHop == Gateway) {
      return EFI_ACCESS_DENIED;
    }
  }
  IP4_ROUTE_ENTRY *RtEntry = Ip4CreateRouteEntry(Dest, Netmask, Gateway);
  if (RtEntry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // No gateway means the network is on the link itself; the flag makes Ip4Route use the
  // destination as its own next hop.
  if (Gateway == 0) {
    RtEntry->Flag |= IP4_ROUTE_DIRECT;
  }
  // The search takes the first match in a list, so among routes of equal length in one table the
  // latest added wins.
  InsertNodeAtHead(Head, &RtEntry->Link);
  RtTable->TotalNum++;
  return EFI_SUCCESS;
}

EFI_STATUS Ip4DeleteRoute(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Netmask, IP4_ADDR Gateway) {
  LIST_ENTRY *Head = &RtTable->RouteArea[NetGetMaskLength(Netmask)];
  for (LIST_ENTRY *Entry = Head->ForwardLink; Entry != Head; Entry = Entry->ForwardLink) {
    IP4_ROUTE_ENTRY *RtEntry = BASE_CR(Entry, IP4_ROUTE_ENTRY, Link);
    if (IP4_NET_EQUAL(RtEntry->Dest, Dest, Netmask) && RtEntry->NextHop == Gateway) {
      // Must come before the route is freed: a later route could be allocated at the same address
      // and would then share its Tag with stale decisions.
      Ip4PurgeRouteCache(&RtTable->Cache, reinterpret_cast<UINTN>(RtEntry));
      RemoveListNode(Entry);
      Ip4FreeRouteEntry(RtEntry);
      RtTable->TotalNum--;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// A hit gains a reference for the caller. The order of the bucket is left to Ip4Route.
IP4_ROUTE_CACHE_ENTRY *Ip4FindRouteCache(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Src) {
  LIST_ENTRY *Bucket = &RtTable->Cache.CacheBucket[Ip4RouteCacheHash(Dest, Src)];
  for (LIST_ENTRY *Entry = Bucket->ForwardLink; Entry != Bucket; Entry = Entry->ForwardLink) {
    IP4_ROUTE_CACHE_ENTRY *RtCacheEntry = BASE_CR(Entry, IP4_ROUTE_CACHE_ENTRY, Link);
    if (RtCacheEntry->Dest == Dest && RtCacheEntry->Src == Src) {
      RtCacheEntry->RefCnt++;
      return RtCacheEntry;
    }
  }
  return nullptr;
}

// Returns an entry the caller must free with Ip4FreeRouteCacheEntry, or NULL when no route matches
// or memory runs out.
IP4_ROUTE_CACHE_ENTRY *Ip4Route(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Src) {
  ASSERT_NOT_NULL(RtTable);
  LIST_ENTRY *Head = &RtTable->Cache.CacheBucket[Ip4RouteCacheHash(Dest, Src)];
  IP4_ROUTE_CACHE_ENTRY *RtCacheEntry = Ip4FindRouteCache(RtTable, Dest, Src);
  if (RtCacheEntry != nullptr) {
    // Moving the hit to the front keeps the bucket in order of use, which the trimming below
    // relies on to drop the oldest.
    RemoveListNode(&RtCacheEntry->Link);
    InsertNodeAtHead(Head, &RtCacheEntry->Link);
    return RtCacheEntry;
  }
  IP4_ROUTE_ENTRY *RtEntry = Ip4FindRouteEntry(RtTable, Dest);
  if (RtEntry == nullptr) {
    return nullptr;
  }
  const IP4_ADDR NextHop = (RtEntry->Flag & IP4_ROUTE_DIRECT) != 0 ? Dest : RtEntry->NextHop;
  const UINTN Tag = reinterpret_cast<UINTN>(RtEntry);
  Ip4FreeRouteEntry(RtEntry);
  RtCacheEntry = Ip4CreateRouteCacheEntry(Dest, Src, NextHop, Tag);
  if (RtCacheEntry == nullptr) {
    return nullptr;
  }
  InsertNodeAtHead(Head, &RtCacheEntry->Link);
  // The second reference is the caller's, so the entry outlives a purge or a trim of the cache
  // while it is in use.
  RtCacheEntry->RefCnt++;
  // A bucket keeps the IP4_ROUTE_CACHE_MAX - 1 most recently used entries.
  UINT32 Count = 0;
  // The new entry stands first and is counted first, so what goes is at the tail, the least
  // recently used.
  LIST_ENTRY *Next = nullptr;
  for (LIST_ENTRY *Entry = Head->ForwardLink; Entry != Head; Entry = Next) {
    Next = Entry->ForwardLink;
    if (++Count < IP4_ROUTE_CACHE_MAX) {
      continue;
    }
    RemoveListNode(Entry);
    Ip4FreeRouteCacheEntry(BASE_CR(Entry, IP4_ROUTE_CACHE_ENTRY, Link));
  }
  return RtCacheEntry;
}

// Writes rows in the order the search tries routes, longest prefix first, looking at no more than
// Levels tables and stopping at Capacity rows. Returns the number written.
UINT32 Ip4FillEfiRoutes(IP4_ROUTE_TABLE *RtTable, UINTN Levels, EFI_IP4_ROUTE_TABLE *Rows, UINT32 Capacity) {
  UINT32 Count = 0;
  for (INTN Index = IP4_MASK_MAX; Index >= 0; Index--) {
    UINTN Level = 0;
    for (IP4_ROUTE_TABLE *Table = RtTable; Table != nullptr && Level < Levels; Table = Table->Next, Level++) {
      LIST_ENTRY *Area = &Table->RouteArea[Index];
      for (LIST_ENTRY *Entry = Area->ForwardLink; Entry != Area && Count < Capacity; Entry = Entry->ForwardLink) {
        IP4_ROUTE_ENTRY *RtEntry = BASE_CR(Entry, IP4_ROUTE_ENTRY, Link);
        Rows[Count].SubnetAddress = Ip4ToEfi(RtEntry->Dest & RtEntry->Netmask);
        Rows[Count].SubnetMask = Ip4ToEfi(RtEntry->Netmask);
        Rows[Count].GatewayAddress = Ip4ToEfi(RtEntry->NextHop);
        Count++;
      }
    }
  }
  return Count;
}

EFI_STATUS Ip4BuildEfiRouteTable(IP4_INSTANCE *IpInstance) {
  // The old rows go first, so running out of memory or having no routes leaves the instance
  // without rows, not with outdated ones.
  if (IpInstance->RouteRows != nullptr) {
    FreePool(IpInstance->RouteRows);
    IpInstance->RouteRows = nullptr;
    IpInstance->RouteRowCount = 0;
  }
  IP4_ROUTE_TABLE *RtTable = IpInstance->RouteTable;
  // Counts this table and the next one, matching the two levels passed to Ip4FillEfiRoutes below;
  // the two must change together.
  UINT32 Count = RtTable->TotalNum;
  if (RtTable->Next != nullptr) {
    Count += RtTable->Next->TotalNum;
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  auto *Rows = static_cast<EFI_IP4_ROUTE_TABLE *>(AllocatePool(sizeof(EFI_IP4_ROUTE_TABLE) * Count));
  if (Rows == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IpInstance->RouteRowCount = Ip4FillEfiRoutes(RtTable, 2, Rows, Count);
  IpInstance->RouteRows = Rows;
  return EFI_SUCCESS;
}
