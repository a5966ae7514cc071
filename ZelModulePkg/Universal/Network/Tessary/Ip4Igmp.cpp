// The host side of IGMP version 2 with version-1 compatibility (RFC 2236,
// RFC 1112): joined groups with their multicast filters, reports at join
// and on queries, suppression by other hosts' reports, and leaves.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// The Router Alert option (RFC 2113) every message carries.
UINT8 mRouteAlertOption[4] = {0x94, 0x04, 0x00, 0x00};

UINTN Ip4CountMacUsers(IGMP_SERVICE_DATA *IgmpCtrl, const EFI_MAC_ADDRESS &Mac) {
  UINTN Count = 0;
  for (LIST_ENTRY *Entry = IgmpCtrl->Groups.ForwardLink; Entry != &IgmpCtrl->Groups; Entry = Entry->ForwardLink) {
    if (CompareMem(&BASE_CR(Entry, IGMP_GROUP, Link)->Mac, &Mac, sizeof(EFI_MAC_ADDRESS)) == 0) {
      Count++;
    }
  }
  return Count;
}

// Dst and Group are separate because a leave goes to all routers while naming the group in its
// body. The packet is freed here only if Ip4Output refuses it; otherwise Ip4SysPacketSent is the
// completion callback.
EFI_STATUS Ip4SendIgmpMessage(IP4_SERVICE *IpSb, IP4_ADDR Dst, UINT8 Type, IP4_ADDR Group) {
  NET_BUF *Packet = NetbufAlloc(IP4_MAX_HEADLEN + sizeof(IGMP_HEAD));
  if (Packet == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Leaves room in front of the message for the IP header and its option.
  NetbufReserve(Packet, IP4_MAX_HEADLEN);
  auto *Igmp = reinterpret_cast<IGMP_HEAD *>(NetbufAllocSpace(Packet, sizeof(IGMP_HEAD), FALSE));
  if (Igmp == nullptr) {
    NetbufFree(Packet);
    return EFI_OUT_OF_RESOURCES;
  }
  Igmp->Type = Type;
  Igmp->MaxRespTime = 0;
  Igmp->Checksum = 0;
  Igmp->Group = Ip4Ntohl(Group);
  Igmp->Checksum = static_cast<UINT16>(~NetblockChecksum(reinterpret_cast<UINT8 *>(Igmp), sizeof(IGMP_HEAD)));
  IPV4_HEADER Head{};
  Head.Protocol = IP4_PROTO_IGMP;
  // IGMP is meant for the local link only, so no router may forward it.
  Head.TimeToLive = 1;
  Head.Destination = Dst;
  const EFI_STATUS Status = Ip4Output(IpSb, nullptr, Packet, &Head, mRouteAlertOption, sizeof(mRouteAlertOption), 0,
                                      Ip4SysPacketSent, nullptr);
  if (EFI_ERROR(Status)) {
    NetbufFree(Packet);
  }
  return Status;
}

// A report is addressed to the group itself, which lets other members hear it and drop their own.
// Version 1 is used for as long as the countdown from a version-1 query is running.
EFI_STATUS Ip4SendIgmpReport(IP4_SERVICE *IpSb, IP4_ADDR Group) {
  return Ip4SendIgmpMessage(
      IpSb, Group, IpSb->Igmp.Igmpv1QuerySeen != 0 ? IGMP_V1_MEMBERSHIP_REPORT : IGMP_V2_MEMBERSHIP_REPORT, Group);
}

}  // namespace

// Joins the all-systems group for the service as a whole. No report is sent and DelayTime stays
// zero, so the timer has nothing to do for this entry.
EFI_STATUS Ip4InitIgmp(IP4_SERVICE *IpSb) {
  IGMP_SERVICE_DATA *IgmpCtrl = &IpSb->Igmp;
  auto *Group = static_cast<IGMP_GROUP *>(AllocateZeroPool(sizeof(IGMP_GROUP)));
  if (Group == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Group->RefCnt = 1;
  Group->Address = IP4_ALLSYSTEM_ADDRESS;
  EFI_STATUS Status = Ip4GetMulticastMac(IpSb->Mnp, IP4_ALLSYSTEM_ADDRESS, &Group->Mac);
  if (!EFI_ERROR(Status)) {
    Status = IpSb->Mnp->Groups(IpSb->Mnp, TRUE, &Group->Mac);
  }
  // A filter that is already set serves just as well, so EFI_ALREADY_STARTED counts as success.
  if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
    FreePool(Group);
    return Status;
  }
  InsertNodeAtHead(&IgmpCtrl->Groups, &Group->Link);
  return EFI_SUCCESS;
}

// Frees only the records, whatever their reference counts; it sends no leaves and does not touch
// the receive filters.
VOID Ip4FreeIgmpGroups(IGMP_SERVICE_DATA *IgmpCtrl) {
  while (!IsListEmpty(&IgmpCtrl->Groups)) {
    IGMP_GROUP *Group = BASE_CR(IgmpCtrl->Groups.ForwardLink, IGMP_GROUP, Link);
    RemoveListNode(&Group->Link);
    FreePool(Group);
  }
}

IGMP_GROUP *Ip4FindGroup(IGMP_SERVICE_DATA *IgmpCtrl, IP4_ADDR Address) {
  for (LIST_ENTRY *Entry = IgmpCtrl->Groups.ForwardLink; Entry != &IgmpCtrl->Groups; Entry = Entry->ForwardLink) {
    IGMP_GROUP *Group = BASE_CR(Entry, IGMP_GROUP, Link);
    if (Group->Address == Address) {
      return Group;
    }
  }
  return nullptr;
}

// The first join sends a report and sets the filter; further joins only add a reference. The group
// is linked last, so a failed step needs no more than freeing the record.
EFI_STATUS Ip4JoinGroup(IP4_INSTANCE *IpInstance, IP4_ADDR Address) {
  IP4_SERVICE *IpSb = IpInstance->Service;
  IGMP_GROUP *Group = Ip4FindGroup(&IpSb->Igmp, Address);
  if (Group != nullptr) {
    Group->RefCnt++;
    return EFI_SUCCESS;
  }
  Group = static_cast<IGMP_GROUP *>(AllocateZeroPool(sizeof(IGMP_GROUP)));
  if (Group == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Group->Address = Address;
  Group->RefCnt = 1;
  // Schedules a second report from the timer in case the first one is lost, unless another host
  // reports before then.
  Group->DelayTime = IGMP_UNSOLICIATED_REPORT;
  Group->ReportByUs = TRUE;
  EFI_STATUS Status = Ip4GetMulticastMac(IpSb->Mnp, Address, &Group->Mac);
  if (!EFI_ERROR(Status)) {
    Status = Ip4SendIgmpReport(IpSb, Address);
  }
  if (!EFI_ERROR(Status)) {
    Status = IpSb->Mnp->Groups(IpSb->Mnp, TRUE, &Group->Mac);
    if (Status == EFI_ALREADY_STARTED) {
      Status = EFI_SUCCESS;
    }
  }
  if (EFI_ERROR(Status)) {
    FreePool(Group);
    return Status;
  }
  InsertNodeAtHead(&IpSb->Igmp.Groups, &Group->Link);
  return EFI_SUCCESS;
}

// Undoes one join. Only the last one removes the filter, sends the leave and frees the record.
EFI_STATUS Ip4LeaveGroup(IP4_INSTANCE *IpInstance, IP4_ADDR Address) {
  IP4_SERVICE *IpSb = IpInstance->Service;
  IGMP_GROUP *Group = Ip4FindGroup(&IpSb->Igmp, Address);
  if (Group == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (--Group->RefCnt > 0) {
    return EFI_SUCCESS;
  }
  // Another group on the same multicast MAC keeps the filter.
  if (Ip4CountMacUsers(&IpSb->Igmp, Group->Mac) == 1) {
    const EFI_STATUS Status = IpSb->Mnp->Groups(IpSb->Mnp, FALSE, &Group->Mac);
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      return Status;
    }
  }
  // A leave is sent only if this host was the last to report, as otherwise another member is known
  // to remain. Version 1 has no leave message. The result is ignored, because the group goes away
  // in any case.
  if (Group->ReportByUs && IpSb->Igmp.Igmpv1QuerySeen == 0) {
    Ip4SendIgmpMessage(IpSb, IP4_ALLROUTER_ADDRESS, IGMP_LEAVE_GROUP, Group->Address);
  }
  RemoveListNode(&Group->Link);
  FreePool(Group);
  return EFI_SUCCESS;
}

// Consumes the packet on every path. The header is copied out first, so the packet can be freed
// before the message is interpreted. Unknown types are ignored with EFI_SUCCESS.
EFI_STATUS Ip4IgmpHandle(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet) {
  IGMP_HEAD Igmp;
  if (Packet->TotalSize < sizeof(Igmp) || NetbufChecksum(Packet) != 0xFFFF) {
    NetbufFree(Packet);
    return EFI_INVALID_PARAMETER;
  }
  NetbufCopy(Packet, 0, sizeof(Igmp), reinterpret_cast<UINT8 *>(&Igmp));
  NetbufFree(Packet);
  IGMP_SERVICE_DATA *IgmpCtrl = &IpSb->Igmp;
  const IP4_ADDR Address = Ip4Ntohl(Igmp.Group);
  switch (Igmp.Type) {
    case IGMP_MEMBERSHIP_QUERY: {
      // A version-1 querier leaves the response time out: 10 seconds.
      if (Igmp.MaxRespTime == 0) {
        IgmpCtrl->Igmpv1QuerySeen = IGMP_V1ROUTER_PRESENT;
        Igmp.MaxRespTime = 100;
      }
      // The field counts tenths of a second, so 25 becomes 2 and the version-1 value of 100
      // becomes 10. Anything below 10 becomes 0 and is raised to 1 further down.
      const INTN Delay = Igmp.MaxRespTime / 10;
      if (Address == IP4_ALLSYSTEM_ADDRESS) {
        break;
      }
      for (LIST_ENTRY *Entry = IgmpCtrl->Groups.ForwardLink; Entry != &IgmpCtrl->Groups; Entry = Entry->ForwardLink) {
        IGMP_GROUP *Group = BASE_CR(Entry, IGMP_GROUP, Link);
        ASSERT_REPORTING(Group->DelayTime >= 0, "Group->DelayTime >= 0");
        // No report ever goes out for the all-systems group (RFC 2236, 6).
        if ((Address != 0 && Address != Group->Address) || Group->Address == IP4_ALLSYSTEM_ADDRESS) {
          continue;
        }
        // A query can only bring a pending report forward. With a delay of 5, a group waiting 8
        // ticks is cut to 5 and one waiting 3 keeps its 3. The minimum of 1 matters because 0
        // stands for no report pending.
        if (Group->DelayTime == 0 || Group->DelayTime > Delay) {
          Group->DelayTime = Delay > 1 ? Delay : 1;
        }
      }
      break;
    }
    case IGMP_V1_MEMBERSHIP_REPORT:
    case IGMP_V2_MEMBERSHIP_REPORT: {
      // Another host reported first: ours is not needed.
      IGMP_GROUP *Group = Ip4FindGroup(IgmpCtrl, Address);
      // Only a pending report is suppressed. With no timer running ReportByUs keeps its value, so
      // this host still sends a leave if it was the last to report.
      if (Group != nullptr && Group->DelayTime > 0) {
        Group->DelayTime = 0;
        Group->ReportByUs = FALSE;
      }
      break;
    }
    default:
      break;
  }
  return EFI_SUCCESS;
}

// One timer tick. The version-1 countdown goes first, so a report due on the tick that ends it
// already goes out as version 2.
VOID Ip4IgmpTicking(IP4_SERVICE *IpSb) {
  IGMP_SERVICE_DATA *IgmpCtrl = &IpSb->Igmp;
  if (IgmpCtrl->Igmpv1QuerySeen > 0) {
    IgmpCtrl->Igmpv1QuerySeen--;
  }
  for (LIST_ENTRY *Entry = IgmpCtrl->Groups.ForwardLink; Entry != &IgmpCtrl->Groups; Entry = Entry->ForwardLink) {
    IGMP_GROUP *Group = BASE_CR(Entry, IGMP_GROUP, Link);
    ASSERT_REPORTING(Group->DelayTime >= 0, "Group->DelayTime >= 0");
    // Sends once, when the count goes from 1 to 0; a group already at 0 is left alone until a
    // query or a new join sets its delay.
    if (Group->DelayTime > 0 && --Group->DelayTime == 0) {
      Ip4SendIgmpReport(IpSb, Group->Address);
      Group->ReportByUs = TRUE;
    }
  }
}

// Returns a new array and leaves Source as it was, so the caller has to free the old one. Source
// may be null when Count is 0. Duplicates are not checked.
IP4_ADDR *Ip4AppendGroupAddress(IP4_ADDR *Source, UINT32 Count, IP4_ADDR Addr) {
  auto *Groups = static_cast<IP4_ADDR *>(AllocatePool(sizeof(IP4_ADDR) * (Count + 1)));
  if (Groups == nullptr) {
    return nullptr;
  }
  if (Count != 0) {
    CopyMem(Groups, Source, Count * sizeof(IP4_ADDR));
  }
  Groups[Count] = Addr;
  return Groups;
}

// Closes the gap in place and returns the new count: removing B from A, B, C leaves A, C and
// returns 2. The array keeps its size, and the slot past the new count still holds an old value.
// If the address is absent the count comes back unchanged, which is how a caller can tell.
INTN Ip4RemoveGroupAddress(IP4_ADDR *Groups, UINT32 Count, IP4_ADDR Addr) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Groups[Index] == Addr) {
      for (UINT32 Later = Index + 1; Later < Count; Later++) {
        Groups[Later - 1] = Groups[Later];
      }
      return Count - 1;
    }
  }
  return Count;
}
