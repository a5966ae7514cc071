// Tessary's records (RFC 791, 792, 1112, 2236 over the managed network and
// ARP): one service per network controller with its interfaces (one per
// local address), route tables, reassembly table and IGMP groups, and one
// instance per IPv4 child.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Arp.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/IpSec.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

inline constexpr UINT32 IP4_SERVICE_SIGNATURE = SIGNATURE_32('I', 'P', '4', 'S');
inline constexpr UINT32 IP4_PROTOCOL_SIGNATURE = SIGNATURE_32('I', 'P', '4', 'P');
inline constexpr UINT32 IP4_INTERFACE_SIGNATURE = SIGNATURE_32('I', 'P', 'I', 'F');
inline constexpr UINT32 IP4_FRAME_TX_SIGNATURE = SIGNATURE_32('I', 'P', 'F', 'T');
inline constexpr UINT32 IP4_FRAME_RX_SIGNATURE = SIGNATURE_32('I', 'P', 'F', 'R');
inline constexpr UINT32 IP4_FRAME_ARP_SIGNATURE = SIGNATURE_32('I', 'P', 'F', 'A');
inline constexpr UINT32 IP4_CONFIG2_INSTANCE_SIGNATURE = SIGNATURE_32('I', 'P', 'C', '2');

inline constexpr UINT16 IP4_ETHER_PROTO = 0x0800;
inline constexpr UINT32 IP4_MIN_HEADLEN = 20;
inline constexpr UINT32 IP4_MAX_HEADLEN = 60;
inline constexpr UINT32 IP4_MAX_OPTION_LEN = 40;
inline constexpr UINT32 IP4_MAX_PACKET_SIZE = 0xFFFF;
inline constexpr UINT32 IP4_MIN_FRAGMENT_DATA = 8;
inline constexpr UINT16 IP4_HEAD_DF_MASK = 0x4000;
inline constexpr UINT16 IP4_HEAD_MF_MASK = 0x2000;
inline constexpr UINT16 IP4_HEAD_OFFSET_MASK = 0x1FFF;
inline constexpr UINT8 IP4_PROTO_ICMP = 1;
inline constexpr UINT8 IP4_PROTO_IGMP = 2;
inline constexpr IP4_ADDR IP4_ALLONE_ADDRESS = 0xFFFFFFFF;
inline constexpr IP4_ADDR IP4_ALLSYSTEM_ADDRESS = 0xE0000001;   // 224.0.0.1
inline constexpr IP4_ADDR IP4_ALLROUTER_ADDRESS = 0xE0000002;   // 224.0.0.2
inline constexpr UINT32 IP4_TIMER_INTERVAL = 10 * 1000 * 1000;  // one second in 100 ns units
inline constexpr UINT32 IP4_US_TO_SEC = 1000 * 1000;

// Reassembly: 31 buckets, 120 seconds of life per datagram, and the bounds
// that keep forged fragment streams from taking memory without end.
inline constexpr UINT32 IP4_ASSEMBLE_HASH_SIZE = 31;
inline constexpr INTN IP4_FRAGMENT_LIFE = 120;
inline constexpr UINTN IP4_MAX_ASSEMBLE_ENTRIES = 64;
inline constexpr UINTN IP4_MAX_ASSEMBLE_FRAGMENTS = 128;

inline constexpr UINT32 IP4_ROUTE_CACHE_HASH_VALUE = 31;
inline constexpr UINT32 IP4_ROUTE_CACHE_MAX = 64;
inline constexpr UINT32 IP4_ROUTE_DIRECT = 0x01;

inline constexpr UINT32 IP4_LINK_BROADCAST = 0x01;
inline constexpr UINT32 IP4_LINK_MULTICAST = 0x02;
inline constexpr UINT32 IP4_LINK_PROMISC = 0x04;

enum : INTN {
  IP4_SERVICE_UNSTARTED = 0,
  IP4_SERVICE_STARTED = 1,
  IP4_SERVICE_CONFIGED = 2,
  IP4_SERVICE_DESTROY = 3,
};

enum : INTN {
  IP4_STATE_UNCONFIGED = 0,
  IP4_STATE_CONFIGED = 1,
};

// How a destination relates to this host; a larger value is a closer match.
enum : INTN {
  IP4_CAST_NONE = 0,
  IP4_CAST_PROMISCUOUS = 1,
  IP4_CAST_LOCAL_HOST = 2,
  IP4_CAST_MULTICAST = 3,
  IP4_CAST_LOCAL_BROADCAST = 4,
  IP4_CAST_SUBNET_BROADCAST = 5,
};

inline constexpr UINT32 IP4_ICMP_CLASS_INVALID = 0;
inline constexpr UINT32 IP4_ICMP_CLASS_ERROR = 1;
inline constexpr UINT32 IP4_ICMP_CLASS_QUERY = 2;

// The IPv4 header as the driver keeps it: the wire record, with TotalLength,
// Identification, FragmentField, Source and Destination in host order while
// a packet is inside the driver.
#pragma pack(push, 1)
struct IPV4_HEADER {
  UINT8 HeaderLength : 4;
  UINT8 Version : 4;
  UINT8 TypeOfService;
  UINT16 TotalLength;
  UINT16 Identification;
  UINT16 FragmentField;
  UINT8 TimeToLive;
  UINT8 Protocol;
  UINT16 Checksum;
  IP4_ADDR Source;
  IP4_ADDR Destination;
};

// ICMP heads (RFC 792).
struct IP4_ICMP_HEAD {
  UINT8 Type;
  UINT8 Code;
  UINT16 Checksum;
};

struct IP4_ICMP_ERROR_HEAD {
  IP4_ICMP_HEAD Head;
  UINT32 Fourth;  // the new gateway of a redirect
  IPV4_HEADER IpHead;
};

struct IP4_ICMP_QUERY_HEAD {
  IP4_ICMP_HEAD Head;
  UINT16 Id;
  UINT16 Seq;
};

// An IGMP message (RFC 2236).
struct IGMP_HEAD {
  UINT8 Type;
  UINT8 MaxRespTime;  // tenths of a second
  UINT16 Checksum;
  IP4_ADDR Group;
};
#pragma pack(pop)
static_assert(sizeof(IPV4_HEADER) == 20, "IPV4_HEADER layout");
static_assert(OFFSET_OF(IPV4_HEADER, Source) == 12 && OFFSET_OF(IPV4_HEADER, Destination) == 16, "IPV4_HEADER layout");
static_assert(sizeof(IP4_ICMP_HEAD) == 4, "IP4_ICMP_HEAD layout");
static_assert(sizeof(IP4_ICMP_ERROR_HEAD) == 28, "IP4_ICMP_ERROR_HEAD layout");
static_assert(sizeof(IP4_ICMP_QUERY_HEAD) == 8, "IP4_ICMP_QUERY_HEAD layout");
static_assert(sizeof(IGMP_HEAD) == 8, "IGMP_HEAD layout");

inline constexpr UINT8 IGMP_MEMBERSHIP_QUERY = 0x11;
inline constexpr UINT8 IGMP_V1_MEMBERSHIP_REPORT = 0x12;
inline constexpr UINT8 IGMP_V2_MEMBERSHIP_REPORT = 0x16;
inline constexpr UINT8 IGMP_LEAVE_GROUP = 0x17;
inline constexpr INTN IGMP_V1ROUTER_PRESENT = 400;
inline constexpr INTN IGMP_UNSOLICIATED_REPORT = 10;

// Both targets are little-endian: network order is the swapped form.
inline UINT32 Ip4Ntohl(UINT32 Value) {
  return SwapBytes32(Value);
}
inline UINT16 Ip4Ntohs(UINT16 Value) {
  return SwapBytes16(Value);
}
inline IP4_ADDR Ip4FromEfi(const EFI_IPv4_ADDRESS &Address) {
  IP4_ADDR Value;
  CopyMem(&Value, Address.Addr, sizeof(Value));
  return Ip4Ntohl(Value);
}
inline EFI_IPv4_ADDRESS Ip4ToEfi(IP4_ADDR Host) {
  EFI_IPv4_ADDRESS Address;
  const IP4_ADDR Net = Ip4Ntohl(Host);
  CopyMem(Address.Addr, &Net, sizeof(Net));
  return Address;
}
inline BOOLEAN IP4_IS_MULTICAST(IP4_ADDR Ip) {
  return (Ip & 0xF0000000) == 0xE0000000;
}
inline BOOLEAN IP4_IS_BROADCAST(INTN CastType) {
  return CastType >= IP4_CAST_LOCAL_BROADCAST;
}
inline BOOLEAN IP4_NET_EQUAL(IP4_ADDR Ip1, IP4_ADDR Ip2, IP4_ADDR Netmask) {
  return ((Ip1 ^ Ip2) & Netmask) == 0;
}
inline BOOLEAN IP4_DO_NOT_FRAGMENT(UINT16 FragmentField) {
  return (FragmentField & IP4_HEAD_DF_MASK) != 0;
}
inline BOOLEAN IP4_MORE_FRAGMENT(UINT16 FragmentField) {
  return (FragmentField & IP4_HEAD_MF_MASK) != 0;
}
inline BOOLEAN IP4_FIRST_FRAGMENT(UINT16 FragmentField) {
  return (FragmentField & IP4_HEAD_OFFSET_MASK) == 0;
}
inline BOOLEAN IP4_IS_FRAGMENT(UINT16 FragmentField) {
  return (FragmentField & (IP4_HEAD_MF_MASK | IP4_HEAD_OFFSET_MASK)) != 0;
}

// Receive information of a packet, kept in its NET_BUF's ProtoData.
struct IP4_CLIP_INFO {
  UINTN LinkFlag;
  INTN CastType;
  INTN Start;
  INTN End;
  INTN Length;
  UINT32 Life;
  EFI_STATUS Status;
};
static_assert(sizeof(IP4_CLIP_INFO) <= NET_PROTO_DATA, "clip information fits the packet's protocol data");

// Another holder shares the packet's header or its data.
inline BOOLEAN NET_BUF_SHARED(const NET_BUF *Buf) {
  return Buf->RefCnt > 1 || Buf->Vector->RefCnt > 1;
}

inline IP4_CLIP_INFO *IP4_GET_CLIP_INFO(NET_BUF *Packet) {
  return reinterpret_cast<IP4_CLIP_INFO *>(Packet->ProtoData);
}
inline IPV4_HEADER *IP4_PACKET_HEAD(NET_BUF *Packet) {
  return reinterpret_cast<IPV4_HEADER *>(Packet->Ip.Ip4);
}

struct IP4_SERVICE;
struct IP4_INSTANCE;
struct IP4_INTERFACE;
struct IP4_TXTOKEN_WRAP;

// ---------------------------------------------------------------------------
// Interface layer (Ip4If.cpp).

typedef VOID (*IP4_LINK_CALLBACK)(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag,
                                  VOID *Context);

struct IP4_LINK_TX_TOKEN {
  UINT32 Signature;
  LIST_ENTRY Link;
  IP4_INTERFACE *Interface;
  IP4_INSTANCE *IpInstance;
  IP4_LINK_CALLBACK CallBack;
  NET_BUF *Packet;
  VOID *Context;
  EFI_MAC_ADDRESS DstMac;
  EFI_MAC_ADDRESS SrcMac;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN CompletionToken;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TransmitData;  // its fragment table grows past the record
};

struct IP4_LINK_RX_TOKEN {
  UINT32 Signature;
  IP4_INTERFACE *Interface;
  IP4_INSTANCE *IpInstance;
  IP4_LINK_CALLBACK CallBack;
  VOID *Context;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN CompletionToken;
};

struct IP4_ARP_QUE {
  UINT32 Signature;
  LIST_ENTRY Link;
  LIST_ENTRY Frames;
  IP4_INTERFACE *Interface;
  EFI_EVENT OnResolved;
  IP4_ADDR Ip;  // network order
  EFI_MAC_ADDRESS Mac;
};

typedef BOOLEAN (*IP4_FRAME_TO_CANCEL)(IP4_LINK_TX_TOKEN *Frame, VOID *Context);

struct IP4_INTERFACE {
  UINT32 Signature;
  LIST_ENTRY Link;
  INTN RefCnt;
  IP4_ADDR Ip;
  IP4_ADDR SubnetMask;
  IP4_ADDR SubnetBrdcast;
  IP4_ADDR NetBrdcast;
  BOOLEAN Configured;
  EFI_HANDLE Controller;
  EFI_HANDLE Image;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_ARP_PROTOCOL *Arp;
  EFI_HANDLE ArpHandle;
  LIST_ENTRY ArpQues;
  LIST_ENTRY SentFrames;
  IP4_LINK_RX_TOKEN *RecvRequest;
  EFI_MAC_ADDRESS Mac;
  EFI_MAC_ADDRESS BroadcastMac;
  UINT32 HwaddrLen;
  LIST_ENTRY IpInstances;
  BOOLEAN PromiscRecv;
};

IP4_INTERFACE *Ip4CreateInterface(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, EFI_HANDLE Controller, EFI_HANDLE ImageHandle);
EFI_STATUS Ip4SetAddress(IP4_INTERFACE *Interface, IP4_ADDR IpAddr, IP4_ADDR SubnetMask);
EFI_STATUS Ip4FreeInterface(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance);
EFI_STATUS Ip4SendFrame(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, NET_BUF *Packet, IP4_ADDR NextHop,
                        IP4_LINK_CALLBACK CallBack, VOID *Context);
EFI_STATUS Ip4ReceiveFrame(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, IP4_LINK_CALLBACK CallBack,
                           VOID *Context);
VOID Ip4CancelReceive(IP4_INTERFACE *Interface);
VOID Ip4CancelFrames(IP4_INTERFACE *Interface, EFI_STATUS IoStatus, IP4_FRAME_TO_CANCEL FrameToCancel, VOID *Context);

// ---------------------------------------------------------------------------
// Route table and cache (Ip4Route.cpp).

struct IP4_ROUTE_ENTRY {
  LIST_ENTRY Link;
  INTN RefCnt;
  IP4_ADDR Dest;
  IP4_ADDR Netmask;
  IP4_ADDR NextHop;
  UINT32 Flag;
};

struct IP4_ROUTE_CACHE_ENTRY {
  LIST_ENTRY Link;
  INTN RefCnt;
  IP4_ADDR Dest;
  IP4_ADDR Src;
  IP4_ADDR NextHop;
  UINTN Tag;
};

struct IP4_ROUTE_CACHE {
  LIST_ENTRY CacheBucket[IP4_ROUTE_CACHE_HASH_VALUE];
};

struct IP4_ROUTE_TABLE {
  INTN RefCnt;
  UINT32 TotalNum;
  LIST_ENTRY RouteArea[IP4_MASK_NUM];
  IP4_ROUTE_TABLE *Next;
  IP4_ROUTE_CACHE Cache;
};

IP4_ROUTE_TABLE *Ip4CreateRouteTable();
VOID Ip4FreeRouteTable(IP4_ROUTE_TABLE *RtTable);
EFI_STATUS Ip4AddRoute(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Netmask, IP4_ADDR Gateway);
EFI_STATUS Ip4DeleteRoute(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Netmask, IP4_ADDR Gateway);
IP4_ROUTE_CACHE_ENTRY *Ip4FindRouteCache(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Src);
VOID Ip4FreeRouteCacheEntry(IP4_ROUTE_CACHE_ENTRY *RtCacheEntry);
IP4_ROUTE_CACHE_ENTRY *Ip4Route(IP4_ROUTE_TABLE *RtTable, IP4_ADDR Dest, IP4_ADDR Src);
EFI_STATUS Ip4BuildEfiRouteTable(IP4_INSTANCE *IpInstance);
// The rows {Dest AND Netmask, Netmask, NextHop} in network order of the
// table and its Next chain (levels), most specific first; returns the count
// written (at most Capacity).
UINT32 Ip4FillEfiRoutes(IP4_ROUTE_TABLE *RtTable, UINTN Levels, EFI_IP4_ROUTE_TABLE *Rows, UINT32 Capacity);

// ---------------------------------------------------------------------------
// Reassembly (Ip4Input.cpp).

struct IP4_ASSEMBLE_ENTRY {
  LIST_ENTRY Link;
  IP4_ADDR Dst;
  IP4_ADDR Src;
  UINT16 Id;
  UINT8 Protocol;
  INTN TotalLen;
  INTN CurLen;
  UINTN FragmentCount;
  LIST_ENTRY Fragments;
  IPV4_HEADER *Head;
  IP4_CLIP_INFO *Info;
  INTN Life;
};

struct IP4_ASSEMBLE_TABLE {
  LIST_ENTRY Buckets[IP4_ASSEMBLE_HASH_SIZE];
  UINTN EntryCount;
};

VOID Ip4InitAssembleTable(IP4_ASSEMBLE_TABLE *Table);
VOID Ip4CleanAssembleTable(IP4_ASSEMBLE_TABLE *Table);
// One second of life off every entry; entries at 0 go with their fragments.
VOID Ip4AgeAssembleTable(IP4_ASSEMBLE_TABLE *Table);
NET_BUF *Ip4Reassemble(IP4_ASSEMBLE_TABLE *Table, NET_BUF *Packet);
VOID Ip4AcceptFrame(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag, VOID *Context);
// Checks a received packet's header, strips it and reassembles fragments;
// on success *Packet is a whole datagram whose header (host order) and
// options are returned. On failure the packet may be gone (held by or
// dropped from the reassembly table): *Packet is then NULL.
EFI_STATUS Ip4PreProcessPacket(IP4_SERVICE *IpSb, NET_BUF **Packet, IPV4_HEADER **Head, UINT8 **Option,
                               UINT32 *OptionLen, UINT32 Flag);

// ---------------------------------------------------------------------------
// The IPsec hook of both paths (Ip4IpSec.cpp).

// Set once the driver's watch for the IPsec protocol has fired; the
// protocol is looked up on first use and kept.
extern BOOLEAN mIpSec2Present;
extern EFI_IPSEC2_PROTOCOL *mIpSec2Protocol;

// Whether IPsec cleared the header: it then returned a whole plain packet.
BOOLEAN Ip4IpSecClearedHead(const IPV4_HEADER *Head);
// Watches for the IPsec protocol's installation (from the driver's entry).
VOID Ip4WatchIpSec();
// Hands a packet to IPsec, which lets it pass, refuses it (its status is
// returned) or returns new data: *Packet is then a new packet over that
// data, with *Head, *Option and *OptionLen as IPsec left them. Context is
// the transmit's wrap of an outbound child packet, else NULL. Headers are
// in host order on both sides of the call.
EFI_STATUS Ip4IpSecProcessPacket(IP4_SERVICE *IpSb, IPV4_HEADER **Head, NET_BUF **Packet, UINT8 **Option,
                                 UINT32 *OptionLen, EFI_IPSEC_TRAFFIC_DIR Direction, IP4_TXTOKEN_WRAP *Context);

// ---------------------------------------------------------------------------
// IGMP (Ip4Igmp.cpp).

struct IGMP_GROUP {
  LIST_ENTRY Link;
  INTN RefCnt;
  IP4_ADDR Address;
  INTN DelayTime;
  BOOLEAN ReportByUs;
  EFI_MAC_ADDRESS Mac;
};

struct IGMP_SERVICE_DATA {
  INTN Igmpv1QuerySeen;
  LIST_ENTRY Groups;
};

EFI_STATUS Ip4InitIgmp(IP4_SERVICE *IpSb);
IGMP_GROUP *Ip4FindGroup(IGMP_SERVICE_DATA *Igmp, IP4_ADDR Address);
EFI_STATUS Ip4JoinGroup(IP4_INSTANCE *IpInstance, IP4_ADDR Address);
EFI_STATUS Ip4LeaveGroup(IP4_INSTANCE *IpInstance, IP4_ADDR Address);
EFI_STATUS Ip4IgmpHandle(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet);
VOID Ip4IgmpTicking(IP4_SERVICE *IpSb);
IP4_ADDR *Ip4AppendGroupAddress(IP4_ADDR *Source, UINT32 Count, IP4_ADDR Addr);
INTN Ip4RemoveGroupAddress(IP4_ADDR *Groups, UINT32 Count, IP4_ADDR Addr);
VOID Ip4FreeIgmpGroups(IGMP_SERVICE_DATA *Igmp);

// ---------------------------------------------------------------------------
// ICMP (Ip4Icmp.cpp).

extern const EFI_IP4_ICMP_TYPE mIp4SupportedIcmp[23];
UINT32 Ip4IcmpClass(UINT8 Type);
EFI_STATUS Ip4IcmpHandle(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet);

// ---------------------------------------------------------------------------
// Output (Ip4Output.cpp).

EFI_STATUS Ip4Output(IP4_SERVICE *IpSb, IP4_INSTANCE *IpInstance, NET_BUF *Packet, IPV4_HEADER *Head, UINT8 *Option,
                     UINT32 OptLen, IP4_ADDR GateWay, IP4_LINK_CALLBACK Callback, VOID *Context);
EFI_STATUS Ip4PrependHead(NET_BUF *Packet, IPV4_HEADER *Head, UINT8 *Option, UINT32 OptLen);
IP4_INTERFACE *Ip4SelectInterface(IP4_SERVICE *IpSb, IP4_ADDR Dst, IP4_ADDR Src);
VOID Ip4SysPacketSent(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag, VOID *Context);
VOID Ip4CancelPacket(IP4_INTERFACE *IpIf, NET_BUF *Packet, EFI_STATUS IoStatus);

// ---------------------------------------------------------------------------
// Header, address and option helpers (Ip4Common.cpp, Ip4Option.cpp).

IPV4_HEADER *Ip4NtohHead(IPV4_HEADER *Head);
INTN Ip4GetNetCast(IP4_ADDR IpAddr, IP4_INTERFACE *IpIf);
INTN Ip4GetHostCast(IP4_SERVICE *IpSb, IP4_ADDR Dst, IP4_ADDR Src);
IP4_INTERFACE *Ip4FindInterface(IP4_SERVICE *IpSb, IP4_ADDR Ip);
IP4_INTERFACE *Ip4FindNet(IP4_SERVICE *IpSb, IP4_ADDR Ip);
IP4_INTERFACE *Ip4FindStationAddress(IP4_SERVICE *IpSb, IP4_ADDR Ip, IP4_ADDR Netmask);
EFI_STATUS Ip4GetMulticastMac(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, IP4_ADDR Multicast, EFI_MAC_ADDRESS *Mac);
BOOLEAN Ip4OptionIsValid(const UINT8 *Option, UINT32 OptionLen, BOOLEAN Rcvd);
EFI_STATUS Ip4CopyOption(const UINT8 *Option, UINT32 OptionLen, BOOLEAN FirstFragment, UINT8 *Buf, UINT32 *BufLen);
BOOLEAN Ip4StationAddressValid(IP4_ADDR Ip, IP4_ADDR Netmask);

// ---------------------------------------------------------------------------
// Delivery (Ip4Deliver.cpp).

struct IP4_RXDATA_WRAP {
  LIST_ENTRY Link;
  IP4_INSTANCE *IpInstance;  // NULL once the instance is gone: the wrap then frees only itself
  NET_BUF *Packet;
  EFI_IP4_RECEIVE_DATA RxData;  // its fragment table grows past the record
};

EFI_STATUS Ip4Demultiplex(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet, UINT8 *Option, UINT32 OptionLen);
EFI_STATUS Ip4InstanceDeliverPacket(IP4_INSTANCE *IpInstance);
VOID Ip4PacketTimerTicking(IP4_SERVICE *IpSb);
// Frees the instance's undelivered packets and lets go of its delivered
// ones, whose recycling then touches only the wrap.
VOID Ip4ReleaseInstancePackets(IP4_INSTANCE *IpInstance);

// ---------------------------------------------------------------------------
// The protocol instance (Ip4Impl.cpp).

struct IP4_TXTOKEN_WRAP {
  IP4_INSTANCE *IpInstance;
  EFI_IP4_COMPLETION_TOKEN *Token;
  EFI_EVENT IpSecRecycleEvent;  // IPsec's, when the packet is over data it returned
  NET_BUF *Packet;
  BOOLEAN Sent;
  INTN Life;
};

struct IP4_INSTANCE {
  UINT32 Signature;
  EFI_IP4_PROTOCOL Ip4Protocol;
  EFI_HANDLE Handle;
  INTN State;
  // Set while DestroyChild uninstalls the protocol; the state stays, so
  // the driver above can still end its work on the wire when it lets go.
  BOOLEAN Destroying;
  IP4_SERVICE *Service;
  LIST_ENTRY Link;
  NET_MAP RxTokens;
  NET_MAP TxTokens;
  LIST_ENTRY Received;
  LIST_ENTRY Delivered;
  EFI_LOCK DeliveredLock;
  IP4_INTERFACE *Interface;
  LIST_ENTRY AddrLink;
  IP4_ROUTE_TABLE *RouteTable;
  EFI_IP4_ROUTE_TABLE *RouteRows;
  UINT32 RouteRowCount;
  IP4_ADDR *Groups;  // network order
  UINT32 GroupCount;
  EFI_IP4_CONFIG_DATA ConfigData;
};

#define IP4_INSTANCE_FROM_PROTOCOL(This) CR(This, IP4_INSTANCE, Ip4Protocol, IP4_PROTOCOL_SIGNATURE)

VOID Ip4InitInstance(IP4_SERVICE *IpSb, IP4_INSTANCE *IpInstance);
EFI_STATUS Ip4CleanInstance(IP4_INSTANCE *IpInstance);
EFI_STATUS Ip4InstanceCancelToken(IP4_INSTANCE *IpInstance, EFI_IP4_COMPLETION_TOKEN *Token);
// Free callback of a transmit's packet: completes the token.
VOID EFIAPI Ip4FreeTxToken(IN VOID *Context);
EFI_STATUS EFIAPI Ip4SentPacketTicking(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Context);
// ceiling(Timeout / 1,000,000) seconds, Timeout in microseconds; 0 never ages.
UINT32 Ip4LifeOfTimeout(UINT32 TimeoutUs);
EFI_STATUS Ip4TxTokenValid(EFI_IP4_COMPLETION_TOKEN *Token, IP4_INTERFACE *IpIf, BOOLEAN RawData);

// ---------------------------------------------------------------------------
// The configuration protocol (Ip4Config2.cpp): the static or DHCP policy
// and the manual address, gateways and DNS servers; their stored copy
// (Ip4Config2Nv.cpp) and the DHCP4 run (Ip4Config2Dhcp.cpp).

struct IP4_CONFIG2_INSTANCE;
typedef EFI_STATUS (*IP4_CONFIG2_SET_DATA)(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data);

struct IP4_CONFIG2_DATA_ITEM {
  IP4_CONFIG2_SET_DATA SetData;
  EFI_STATUS Status;
  BOOLEAN SizeFixed;
  BOOLEAN Volatile;  // never stored
  NET_MAP EventMap;
  VOID *Data;
  UINTN DataSize;
};

// What the page last applied.
struct IP4_CONFIG2_NVDATA {
  UINT32 Policy;
  EFI_IP4_CONFIG2_MANUAL_ADDRESS *ManualAddress;
  UINT32 ManualAddressCount;
  EFI_IPv4_ADDRESS *GatewayAddress;
  UINT32 GatewayAddressCount;
  EFI_IPv4_ADDRESS *DnsAddress;
  UINT32 DnsAddressCount;
};

inline constexpr UINT32 IP4_FORM_CALLBACK_INFO_SIGNATURE = SIGNATURE_32('I', 'F', 'C', 'I');

// The page's child handle, its config access and its packages.
struct IP4_FORM_CALLBACK_INFO {
  UINT32 Signature;
  EFI_HANDLE ChildHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_DEVICE_PATH_PROTOCOL *HiiVendorDevicePath;
  EFI_HII_HANDLE RegisteredHandle;
};

struct IP4_CONFIG2_INSTANCE {
  UINT32 Signature;
  BOOLEAN Configured;
  LIST_ENTRY Link;
  UINT16 IfIndex;
  EFI_IP4_CONFIG2_PROTOCOL Ip4Config2;
  EFI_IP4_CONFIG2_INTERFACE_INFO InterfaceInfo;
  UINT32 Policy;
  IP4_CONFIG2_DATA_ITEM DataItem[Ip4Config2DataTypeMaximum];
  EFI_EVENT Dhcp4SbNotifyEvent;
  VOID *Registration;
  EFI_HANDLE Dhcp4Handle;
  EFI_DHCP4_PROTOCOL *Dhcp4;
  BOOLEAN DhcpSuccess;
  EFI_EVENT Dhcp4Event;
  IP4_FORM_CALLBACK_INFO CallbackInfo;
  IP4_CONFIG2_NVDATA Ip4NvData;
};

#define IP4_CONFIG2_INSTANCE_FROM_PROTOCOL(This) \
  CR(This, IP4_CONFIG2_INSTANCE, Ip4Config2, IP4_CONFIG2_INSTANCE_SIGNATURE)

EFI_STATUS Ip4Config2InitInstance(IP4_CONFIG2_INSTANCE *Instance);
VOID Ip4Config2CleanInstance(IP4_CONFIG2_INSTANCE *Instance);
// The interface's configuration page: made by the service right after the
// instance's initialisation, removed by its clean-up (Ip4Config2Form.cpp).
EFI_STATUS Ip4Config2FormInit(IP4_CONFIG2_INSTANCE *Instance);
VOID Ip4Config2FormUnload(IP4_CONFIG2_INSTANCE *Instance);
// The items, their setters and statuses as a new instance has them.
VOID Ip4Config2InitDataItems(IP4_CONFIG2_INSTANCE *Instance);
EFI_STATUS Ip4StartAutoConfig(IP4_CONFIG2_INSTANCE *Instance);
EFI_STATUS Ip4Config2DestroyDhcp4(IP4_CONFIG2_INSTANCE *Instance);
VOID Ip4Config2CleanDhcp4(IP4_CONFIG2_INSTANCE *Instance);
// Notify of the service's reconfiguration event (context the service): a
// new DHCP run, queued as a deferred procedure at TPL_CALLBACK.
VOID EFIAPI Ip4AutoReconfigCallBack(IN EFI_EVENT Event, IN VOID *Context);
// Gives the default interface its address and, for a gateway other than 0,
// the default route through it; host order.
EFI_STATUS Ip4Config2SetDefaultAddr(IP4_CONFIG2_INSTANCE *Instance, IP4_ADDR StationAddress, IP4_ADDR SubnetMask,
                                    IP4_ADDR GatewayAddress);
EFI_STATUS Ip4Config2SetDnsServerWorker(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data);
// Whether a server may be a DNS server: neither 0.0.0.0 nor a broadcast,
// multicast or reserved address; host order.
BOOLEAN Ip4Config2DnsServerValid(IP4_ADDR Server);

// The stored settings: one variable per interface, named by its MAC text.
EFI_STATUS Ip4Config2ReadConfigData(CHAR16 *VarName, IP4_CONFIG2_INSTANCE *Instance);
EFI_STATUS Ip4Config2WriteConfigData(CHAR16 *VarName, IP4_CONFIG2_INSTANCE *Instance);
// Applies the records of a variable's bytes to the items, without setters
// or events: EFI_NOT_FOUND when the size or checksum shows it damaged.
EFI_STATUS Ip4Config2LoadVariable(IP4_CONFIG2_INSTANCE *Instance, const UINT8 *Variable, UINTN Size);
// Reads the variable again and sets its items through the protocol, as the
// driver's Start does: the policy, and under the static policy the manual
// address, gateways and DNS servers.
VOID Ip4Config2ReplayStoredSettings(IP4_SERVICE *IpSb);
// Gives the default interface its address and the default table the routes
// to it and its subnet; host order.
EFI_STATUS Ip4Config2SetDefaultIf(IP4_SERVICE *IpSb, IP4_ADDR StationAddress, IP4_ADDR SubnetMask);

// ---------------------------------------------------------------------------
// The service (Ip4Driver.cpp).

struct IP4_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  INTN State;
  UINTN ChildCount;
  LIST_ENTRY Children;
  LIST_ENTRY Interfaces;
  IP4_INTERFACE *DefaultInterface;
  IP4_ROUTE_TABLE *DefaultRouteTable;
  IP4_ASSEMBLE_TABLE Reassembly;
  IGMP_SERVICE_DATA Igmp;
  EFI_HANDLE Image;
  EFI_HANDLE Controller;
  EFI_HANDLE MnpChildHandle;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_MANAGED_NETWORK_CONFIG_DATA MnpConfigData;
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  EFI_EVENT Timer;
  EFI_EVENT ReconfigEvent;  // asks DHCP for the address again
  BOOLEAN Reconfig;
  BOOLEAN MediaPresent;
  IP4_CONFIG2_INSTANCE Ip4Config2Instance;
  CHAR16 *MacString;
  UINT32 MaxPacketSize;
  UINT32 OldMaxPacketSize;
};

#define IP4_SERVICE_FROM_PROTOCOL(Sb) CR(Sb, IP4_SERVICE, ServiceBinding, IP4_SERVICE_SIGNATURE)
#define IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(This) CR(This, IP4_SERVICE, Ip4Config2Instance, IP4_SERVICE_SIGNATURE)

extern EFI_DRIVER_BINDING_PROTOCOL gIp4DriverBinding;
extern UINT16 mIp4Identification;

EFI_STATUS Ip4CreateService(EFI_HANDLE Controller, EFI_HANDLE ImageHandle, IP4_SERVICE **Service);
EFI_STATUS Ip4CleanService(IP4_SERVICE *IpSb);
EFI_STATUS Ip4ServiceConfigMnp(IP4_SERVICE *IpSb, BOOLEAN Force);
// The identification seed the service's Start takes from a random seed.
UINT16 Ip4IdentificationSeed(UINT32 RandomSeed);
// Replaces the default interface and route table by new empty ones and
// restarts the frame receive on the new interface; on an allocation failure
// the service is left with neither and EFI_OUT_OF_RESOURCES.
EFI_STATUS Ip4RenewDefaultInterface(IP4_SERVICE *IpSb);

EFI_STATUS EFIAPI Ip4DriverEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
