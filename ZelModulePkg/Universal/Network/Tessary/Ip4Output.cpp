// The one send path: children's transmits, IGMP messages and echo replies
// pick an interface and a next hop here, get their header and leave in
// fragments no larger than the link carries.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>

UINT16 mIp4Identification = 0;

namespace {

// Fragments carry the whole packet as their context.
BOOLEAN Ip4CancelPacketFragments(IP4_LINK_TX_TOKEN *Frame, VOID *Context) {
  return Frame->Packet == static_cast<NET_BUF *>(Context) || Frame->Context == Context;
}

}  // namespace

EFI_STATUS Ip4PrependHead(NET_BUF *Packet, IPV4_HEADER *Head, UINT8 *Option, UINT32 OptLen) {
  const BOOLEAN FirstFragment = IP4_FIRST_FRAGMENT(Head->FragmentField);
  UINT32 Len = 0;
  Ip4CopyOption(Option, OptLen, FirstFragment, nullptr, &Len);
  const UINT32 HeadLen = IP4_MIN_HEADLEN + Len;
  ASSERT_REPORTING(((Len % 4) == 0) && (HeadLen <= IP4_MAX_HEADLEN), "((Len % 4) == 0) && (HeadLen <= 60)");
  auto *PacketHead = reinterpret_cast<IPV4_HEADER *>(NetbufAllocSpace(Packet, HeadLen, TRUE));
  if (PacketHead == nullptr) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Len != 0) {
    Ip4CopyOption(Option, OptLen, FirstFragment, reinterpret_cast<UINT8 *>(PacketHead + 1), &Len);
  }
  PacketHead->Version = 4;
  PacketHead->HeaderLength = static_cast<UINT8>(HeadLen / 4);
  PacketHead->TypeOfService = Head->TypeOfService;
  PacketHead->TotalLength = Ip4Ntohs(static_cast<UINT16>(Packet->TotalSize));
  PacketHead->Identification = Ip4Ntohs(Head->Identification);
  PacketHead->FragmentField = Ip4Ntohs(Head->FragmentField);
  PacketHead->TimeToLive = Head->TimeToLive;
  PacketHead->Protocol = Head->Protocol;
  PacketHead->Source = Ip4Ntohl(Head->Source);
  PacketHead->Destination = Ip4Ntohl(Head->Destination);
  PacketHead->Checksum = 0;
  PacketHead->Checksum = static_cast<UINT16>(~NetblockChecksum(reinterpret_cast<UINT8 *>(PacketHead), HeadLen));
  Packet->Ip.Ip4 = reinterpret_cast<EFI_IP4_HEADER *>(PacketHead);
  return EFI_SUCCESS;
}

IP4_INTERFACE *Ip4SelectInterface(IP4_SERVICE *IpSb, IP4_ADDR Dst, IP4_ADDR Src) {
  IP4_INTERFACE *IpIf = Ip4FindNet(IpSb, Dst);
  if (IpIf != nullptr && IpIf->Ip != 0) {
    return IpIf;
  }
  IpIf = Ip4FindInterface(IpSb, Src);
  if (IpIf != nullptr && IpIf->Ip != 0) {
    return IpIf;
  }
  IP4_INTERFACE *Last = nullptr;
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (!IpIf->Configured) {
      continue;
    }
    if (IpIf->Ip != 0) {
      return IpIf;
    }
    Last = IpIf;
  }
  return Last;
}

VOID Ip4SysPacketSent(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag, VOID *Context) {
  NetbufFree(Packet);
}

VOID Ip4CancelPacket(IP4_INTERFACE *IpIf, NET_BUF *Packet, EFI_STATUS IoStatus) {
  Ip4CancelFrames(IpIf, IoStatus, Ip4CancelPacketFragments, Packet);
}

namespace {

// Picks the next hop and sends the packet, in fragments when the link
// needs them.
EFI_STATUS Ip4SendToNextHop(IP4_SERVICE *IpSb, IP4_INSTANCE *IpInstance, IP4_INTERFACE *IpIf, NET_BUF *Packet,
                            IPV4_HEADER *Head, UINT8 *Option, UINT32 OptLen, IP4_ADDR GateWay,
                            IP4_LINK_CALLBACK Callback, VOID *Context) {
  const UINT32 HeadLen = IP4_MIN_HEADLEN + ALIGN_VALUE(OptLen, 4);
  const BOOLEAN Raw = IpInstance != nullptr && IpInstance->ConfigData.RawData;

  const IP4_ADDR Dest = Head->Destination;
  IP4_ADDR NextHop = 0;
  if (IP4_IS_BROADCAST(Ip4GetNetCast(Dest, IpIf)) || Dest == IP4_ALLONE_ADDRESS) {
    NextHop = IP4_ALLONE_ADDRESS;
  } else if (IP4_IS_MULTICAST(Dest)) {
    NextHop = Dest;
  } else if (GateWay != 0) {
    NextHop = GateWay;
  } else {
    IP4_ROUTE_CACHE_ENTRY *CacheEntry = nullptr;
    if (IpInstance != nullptr) {
      CacheEntry = Ip4Route(IpInstance->RouteTable, Dest, Head->Source);
    }
    if (CacheEntry == nullptr && IpSb->DefaultRouteTable != nullptr) {
      CacheEntry = Ip4Route(IpSb->DefaultRouteTable, Dest, Head->Source);
    }
    if (CacheEntry == nullptr) {
      return EFI_NOT_FOUND;
    }
    NextHop = CacheEntry->NextHop;
    Ip4FreeRouteCacheEntry(CacheEntry);
  }

  // The link must carry at least one 8-byte piece of data behind the
  // largest header, or no fragment could be made.
  const UINT32 Mtu = IpSb->MaxPacketSize + IP4_MIN_HEADLEN;
  if (Packet->TotalSize + HeadLen > Mtu) {
    if (Raw || Mtu < IP4_MAX_HEADLEN + IP4_MIN_FRAGMENT_DATA) {
      return EFI_BAD_BUFFER_SIZE;
    }
    const UINT32 FragLen = (Mtu - HeadLen) & ~(IP4_MIN_FRAGMENT_DATA - 1);
    const UINT32 Num = (Packet->TotalSize + FragLen - 1) / FragLen;
    // The fragments after the first go out in ascending order, then the
    // first, which is the packet itself and carries the caller's callback.
    // (A datagram's last fragment arriving before all others makes the
    // user-mode network of the emulated machine read fragment data as
    // pointers; ascending order is what Linux sends as well.)
    EFI_STATUS Status = EFI_SUCCESS;
    for (UINT32 Index = 1; Index < Num; Index++) {
      const UINT32 Offset = FragLen * Index;
      const UINT32 Length = Index + 1 == Num ? Packet->TotalSize - Offset : FragLen;
      NET_BUF *Fragment = NetbufGetFragment(Packet, Offset, Length, IP4_MAX_HEADLEN);
      if (Fragment == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Head->FragmentField = static_cast<UINT16>((Offset / 8) & IP4_HEAD_OFFSET_MASK);
      if (Index + 1 != Num) {
        Head->FragmentField |= IP4_HEAD_MF_MASK;
      }
      Status = Ip4PrependHead(Fragment, Head, Option, OptLen);
      if (!EFI_ERROR(Status)) {
        Status = Ip4SendFrame(IpIf, IpInstance, Fragment, NextHop, Ip4SysPacketSent, Packet);
      }
      if (EFI_ERROR(Status)) {
        NetbufFree(Fragment);
        break;
      }
    }
    if (EFI_ERROR(Status)) {
      Ip4CancelPacket(IpIf, Packet, Status);
      return Status;
    }
    NetbufTrim(Packet, Packet->TotalSize - FragLen, FALSE);
    Head->FragmentField = IP4_HEAD_MF_MASK;
  }

  EFI_STATUS Status = Ip4PrependHead(Packet, Head, Option, OptLen);
  if (!EFI_ERROR(Status)) {
    Status = Ip4SendFrame(IpIf, IpInstance, Packet, NextHop, Callback, Context);
  }
  if (EFI_ERROR(Status)) {
    Ip4CancelPacket(IpIf, Packet, Status);
    return Status;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS Ip4Output(IP4_SERVICE *IpSb, IP4_INSTANCE *IpInstance, NET_BUF *Packet, IPV4_HEADER *Head, UINT8 *Option,
                     UINT32 OptLen, IP4_ADDR GateWay, IP4_LINK_CALLBACK Callback, VOID *Context) {
  IP4_INTERFACE *IpIf =
      IpInstance != nullptr ? IpInstance->Interface : Ip4SelectInterface(IpSb, Head->Destination, Head->Source);
  if (IpIf == nullptr) {
    return EFI_NO_MAPPING;
  }
  if (IpInstance == nullptr && Head->Source == 0) {
    Head->Source = IpIf->Ip;
  }
  if (IpInstance == nullptr || !IpInstance->ConfigData.RawData) {
    Head->HeaderLength = static_cast<UINT8>((IP4_MIN_HEADLEN + ALIGN_VALUE(OptLen, 4)) / 4);
    Head->Identification = mIp4Identification++;
    Head->Version = 4;
  }
  // Only a child's transmit has a wrap as its context.
  auto *Wrap = IpInstance != nullptr ? static_cast<IP4_TXTOKEN_WRAP *>(Context) : nullptr;
  NET_BUF *Given = Packet;
  EFI_STATUS Status = Ip4IpSecProcessPacket(IpSb, &Head, &Packet, &Option, &OptLen, EfiIPsecOutBound, Wrap);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Ip4SendToNextHop(IpSb, IpInstance, IpIf, Packet, Head, Option, OptLen, GateWay, Callback, Context);
  if (EFI_ERROR(Status) && Wrap == nullptr && Packet != Given) {
    // The driver frees the packet it gave, which the one over IPsec's data
    // holds: that one goes, the given one stays.
    Given->RefCnt++;
    NetbufFree(Packet);
  }
  return Status;
}
