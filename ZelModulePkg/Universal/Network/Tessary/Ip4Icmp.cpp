// ICMP (RFC 792): echo requests are answered here, redirects rewrite the
// children's cached next hops, and the other valid messages go to the
// children, errors with the status EFI_ICMP_ERROR.
#include "Ip4Impl.h"

namespace {

// The ICMP type is the index, so order matters: inserting or removing an entry shifts the class of
// each type after it. A type marked invalid is dropped by Ip4IcmpHandle even when its checksum is
// right.
constexpr UINT8 mIcmpClass[ICMP_TYPE_INFOREPLY + 1] = {
    IP4_ICMP_CLASS_QUERY,    // 0 echo reply
    IP4_ICMP_CLASS_INVALID,  // 1
    IP4_ICMP_CLASS_INVALID,  // 2
    IP4_ICMP_CLASS_ERROR,    // 3 destination unreachable
    IP4_ICMP_CLASS_ERROR,    // 4 source quench
    IP4_ICMP_CLASS_ERROR,    // 5 redirect
    IP4_ICMP_CLASS_INVALID,  // 6
    IP4_ICMP_CLASS_INVALID,  // 7
    IP4_ICMP_CLASS_QUERY,    // 8 echo request
    IP4_ICMP_CLASS_INVALID,  // 9
    IP4_ICMP_CLASS_INVALID,  // 10
    IP4_ICMP_CLASS_ERROR,    // 11 time exceeded
    IP4_ICMP_CLASS_ERROR,    // 12 parameter problem
    IP4_ICMP_CLASS_QUERY,    // 13 timestamp
    IP4_ICMP_CLASS_INVALID,  // 14 timestamp reply
    IP4_ICMP_CLASS_QUERY,    // 15 information request
    IP4_ICMP_CLASS_QUERY,    // 16 information reply
};

// Frees the packet and supplies the error status, so that a rejecting path is a single return. The
// packet must not be touched afterwards.
EFI_STATUS Ip4IcmpDrop(NET_BUF *Packet) {
  NetbufFree(Packet);
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS Ip4ProcessIcmpRedirect(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet, IP4_ICMP_ERROR_HEAD *Icmp) {
  // The quoted header is still in network byte order and needs converting, whereas Head is used
  // below as it stands.
  const IP4_ADDR QuotedSrc = Ip4Ntohl(Icmp->IpHead.Source);
  const IP4_ADDR QuotedDst = Ip4Ntohl(Icmp->IpHead.Destination);
  IP4_INTERFACE *IpIf = Ip4FindInterface(IpSb, QuotedSrc);
  const IP4_ADDR Gateway = Ip4Ntohl(Icmp->Fourth);
  if (IpIf == nullptr || !IP4_NET_EQUAL(Gateway, IpIf->Ip, IpIf->SubnetMask)) {
    return Ip4IcmpDrop(Packet);
  }
  for (LIST_ENTRY *Entry = IpIf->IpInstances.ForwardLink; Entry != &IpIf->IpInstances; Entry = Entry->ForwardLink) {
    IP4_INSTANCE *IpInstance = BASE_CR(Entry, IP4_INSTANCE, AddrLink);
    if (IpInstance->RouteTable == nullptr) {
      continue;
    }
    IP4_ROUTE_CACHE_ENTRY *CacheEntry = Ip4FindRouteCache(IpInstance->RouteTable, QuotedDst, QuotedSrc);
    if (CacheEntry == nullptr) {
      continue;
    }
    // Only the router we use may send us elsewhere.
    if (CacheEntry->NextHop == Head->Source) {
      CacheEntry->NextHop = Gateway;
    }
    // Pairs with the successful lookup above, whether or not the next hop changed. A new early
    // exit between the two has to make this call as well.
    Ip4FreeRouteCacheEntry(CacheEntry);
  }
  NetbufFree(Packet);
  return EFI_SUCCESS;
}

EFI_STATUS Ip4ProcessIcmpError(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet) {
  IP4_ICMP_ERROR_HEAD Icmp;
  if (Packet->TotalSize < sizeof(Icmp)) {
    return Ip4IcmpDrop(Packet);
  }
  // A copy is used because the message may be spread over several blocks of the packet.
  NetbufCopy(Packet, 0, sizeof(Icmp), reinterpret_cast<UINT8 *>(&Icmp));
  if (Icmp.Head.Type == ICMP_TYPE_REDIRECT) {
    return Ip4ProcessIcmpRedirect(IpSb, Head, Packet, &Icmp);
  }
  // The status has to be set before demultiplexing, since the packet is handed over by that call.
  IP4_GET_CLIP_INFO(Packet)->Status = EFI_ICMP_ERROR;
  return Ip4Demultiplex(IpSb, Head, Packet, nullptr, 0);
}

EFI_STATUS Ip4IcmpReplyEcho(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet) {
  // The request's header lives in its packet: take what the reply needs first.
  const IP4_ADDR Requester = Head->Source;
  // The identifier, sequence number and data are carried over unchanged, as an echo reply must
  // return them. The reserved space in front leaves room for the IP header.
  NET_BUF *Data = NetbufDuplicate(Packet, nullptr, IP4_MAX_HEADLEN);
  NetbufFree(Packet);
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The copy is one block: the message is contiguous.
  auto *Icmp = reinterpret_cast<IP4_ICMP_QUERY_HEAD *>(NetbufGetByte(Data, 0, nullptr));
  ASSERT_NOT_NULL(Icmp);
  Icmp->Head.Type = ICMP_TYPE_ECHO_REPLY;
  // The field counts as zero while the sum is formed. If the words of a request add up to 0x0802
  // without the checksum, changing type 8 to 0 makes that 0x0002, and the new checksum is 0xFFFD.
  Icmp->Head.Checksum = 0;
  Icmp->Head.Checksum = static_cast<UINT16>(~NetblockChecksum(reinterpret_cast<UINT8 *>(Icmp), Data->TotalSize));
  IPV4_HEADER Reply{};
  Reply.TimeToLive = 64;
  Reply.Protocol = IP4_PROTO_ICMP;
  Reply.Destination = Requester;
  const EFI_STATUS Status = Ip4Output(IpSb, nullptr, Data, &Reply, nullptr, 0, 0, Ip4SysPacketSent, nullptr);
  // A refused send leaves the copy with us.
  if (EFI_ERROR(Status)) {
    NetbufFree(Data);
  }
  return Status;
}

EFI_STATUS Ip4ProcessIcmpQuery(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet) {
  if (Packet->TotalSize < sizeof(IP4_ICMP_QUERY_HEAD)) {
    return Ip4IcmpDrop(Packet);
  }
  UINT8 Type = 0;
  NetbufCopy(Packet, 0, 1, &Type);
  if (Type == ICMP_TYPE_ECHO_REQUEST) {
    return Ip4IcmpReplyEcho(IpSb, Head, Packet);
  }
  return Ip4Demultiplex(IpSb, Head, Packet, nullptr, 0);
}

}  // namespace

// Pairs of type and code. The size is fixed at 23, so a removed entry would not fail to build: the
// tail would be filled with zeros, which reads as another echo reply.
const EFI_IP4_ICMP_TYPE mIp4SupportedIcmp[23] = {
    {ICMP_TYPE_ECHO_REPLY, 0}, {ICMP_TYPE_UNREACH, 0},  {ICMP_TYPE_UNREACH, 1},      {ICMP_TYPE_UNREACH, 2},
    {ICMP_TYPE_UNREACH, 3},    {ICMP_TYPE_UNREACH, 4},  {ICMP_TYPE_UNREACH, 5},      {ICMP_TYPE_UNREACH, 6},
    {ICMP_TYPE_UNREACH, 7},    {ICMP_TYPE_UNREACH, 8},  {ICMP_TYPE_UNREACH, 9},      {ICMP_TYPE_UNREACH, 10},
    {ICMP_TYPE_UNREACH, 11},   {ICMP_TYPE_UNREACH, 12}, {ICMP_TYPE_SOURCEQUENCH, 0}, {ICMP_TYPE_REDIRECT, 0},
    {ICMP_TYPE_REDIRECT, 1},   {ICMP_TYPE_REDIRECT, 2}, {ICMP_TYPE_REDIRECT, 3},     {ICMP_TYPE_ECHO_REQUEST, 0},
    {ICMP_TYPE_TIMXCEED, 0},   {ICMP_TYPE_TIMXCEED, 1}, {ICMP_TYPE_PARAMPROB, 0},
};

// The range check keeps the lookup inside the 17 entries: type 16 is the last one read from the
// table, and 17 to 255 are invalid without a read.
UINT32 Ip4IcmpClass(UINT8 Type) {
  return Type <= ICMP_TYPE_INFOREPLY ? mIcmpClass[Type] : IP4_ICMP_CLASS_INVALID;
}

// Takes over the packet: each path frees it or passes it on, so the caller must not use it after
// any return status. Length is checked before the header is copied, and the checksum over the
// whole message before any handler acts on it.
EFI_STATUS Ip4IcmpHandle(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet) {
  IP4_ICMP_HEAD Icmp;
  if (Packet->TotalSize < sizeof(Icmp)) {
    return Ip4IcmpDrop(Packet);
  }
  NetbufCopy(Packet, 0, sizeof(Icmp), reinterpret_cast<UINT8 *>(&Icmp));
  if (Icmp.Type > ICMP_TYPE_INFOREPLY) {
    return Ip4IcmpDrop(Packet);
  }
  // The sum over a correct message is all ones, whatever its checksum field.
  if (NetbufChecksum(Packet) != 0xFFFF) {
    return Ip4IcmpDrop(Packet);
  }
  switch (Ip4IcmpClass(Icmp.Type)) {
    case IP4_ICMP_CLASS_ERROR:
      return Ip4ProcessIcmpError(IpSb, Head, Packet);
    case IP4_ICMP_CLASS_QUERY:
      return Ip4ProcessIcmpQuery(IpSb, Head, Packet);
    default:
      return Ip4IcmpDrop(Packet);
  }
}
