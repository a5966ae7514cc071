// Network library: address text, IPv6 address tests, service-binding
// children, the simple network behind a handle, media detection, packet
// buffers and queues, and ones'-complement sums.
#pragma once

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>

// TRUE when all 16 bytes are 0 (::).
BOOLEAN EFIAPI NetIp6IsUnspecifiedAddr(IN EFI_IPv6_ADDRESS *Ip6);

// TRUE for the link-local prefix FE80::/64.
BOOLEAN EFIAPI NetIp6IsLinkLocalAddr(IN EFI_IPv6_ADDRESS *Ip6);

// Opens the service binding named by ServiceBindingGuid on Controller and
// asks it for a child (*ChildHandle NULL: a new handle).
EFI_STATUS EFIAPI NetLibCreateServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                           IN EFI_GUID *ServiceBindingGuid, IN OUT EFI_HANDLE *ChildHandle);

// The same binding's DestroyChild.
EFI_STATUS EFIAPI NetLibDestroyServiceChild(IN EFI_HANDLE Controller, IN EFI_HANDLE Image,
                                            IN EFI_GUID *ServiceBindingGuid, IN EFI_HANDLE ChildHandle);

// The handle that carries the simple network protocol: ServiceHandle itself,
// or the nearest one along its device path; NULL when there is none.
EFI_HANDLE EFIAPI NetLibGetSnpHandle(IN EFI_HANDLE ServiceHandle, OUT EFI_SIMPLE_NETWORK_PROTOCOL **Snp OPTIONAL);

// Reads the interface's link state afresh into *MediaPresent. When the
// interface cannot tell (EFI_UNSUPPORTED) *MediaPresent keeps its value.
EFI_STATUS EFIAPI NetLibDetectMedia(IN EFI_HANDLE ServiceHandle, OUT BOOLEAN *MediaPresent);

// Dotted IPv4 and colon-separated IPv6 text; EFI_INVALID_PARAMETER for any
// malformed text (bytes already stored stay).
EFI_STATUS EFIAPI NetLibAsciiStrToIp4(IN CONST CHAR8 *String, OUT EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS EFIAPI NetLibAsciiStrToIp6(IN CONST CHAR8 *String, OUT EFI_IPv6_ADDRESS *Ip6Address);
EFI_STATUS EFIAPI NetLibStrToIp4(IN CONST CHAR16 *String, OUT EFI_IPv4_ADDRESS *Ip4Address);
EFI_STATUS EFIAPI NetLibStrToIp6(IN CONST CHAR16 *String, OUT EFI_IPv6_ADDRESS *Ip6Address);

// Ones'-complement sum of two 16-bit checksums.
UINT16 EFIAPI NetAddChecksum(IN UINT16 Checksum1, IN UINT16 Checksum2);

// ---------------------------------------------------------------------------
// Packet buffers. A NET_BUF describes a packet as an ordered list of windows
// (NET_BLOCK_OP) onto data blocks that belong to a NET_VECTOR; clones and
// fragments share the vector, so packet data is not copied on its way
// through the layers. A window of Size 0 is skipped by every walk.

#define NET_BUF_SIGNATURE SIGNATURE_32('n', 'b', 'u', 'f')
#define NET_VECTOR_SIGNATURE SIGNATURE_32('n', 'v', 'e', 'c')
#define NET_QUE_SIGNATURE SIGNATURE_32('n', 'b', 'q', 'u')

// Bit 0 of NET_VECTOR.Flag: the vector allocated its first block (head room
// or a consolidated header) and frees it even when a lender's Free is set.
#define NET_VECTOR_OWN_FIRST 0x01

#define NET_PROTO_DATA 64

typedef VOID(EFIAPI *NET_VECTOR_EXT_FREE)(VOID *Arg);

struct NET_BLOCK {
  UINT32 Len;
  UINT8 *Bulk;
};

struct NET_VECTOR {
  UINT32 Signature;
  INTN RefCnt;
  NET_VECTOR_EXT_FREE Free;
  VOID *Arg;
  UINT32 Flag;
  UINT32 Len;
  UINT32 BlockNum;
  NET_BLOCK Block[1];
};

// Invariant: BlockHead <= Head <= Tail <= BlockTail, Size == Tail - Head.
struct NET_BLOCK_OP {
  UINT8 *BlockHead;
  UINT8 *BlockTail;
  UINT8 *Head;
  UINT8 *Tail;
  UINT32 Size;
};

struct EFI_IP4_HEADER;
struct TCP_HEAD;
struct EFI_UDP_HEADER;

union NET_IP_HEAD {
  UINT8 *RawData;
  EFI_IP4_HEADER *Ip4;
};

struct NET_BUF {
  UINT32 Signature;
  INTN RefCnt;
  LIST_ENTRY List;
  NET_IP_HEAD Ip;
  TCP_HEAD *Tcp;
  EFI_UDP_HEADER *Udp;
  UINT8 ProtoData[NET_PROTO_DATA];
  NET_VECTOR *Vector;
  UINT32 BlockOpNum;
  UINT32 TotalSize;
  NET_BLOCK_OP BlockOp[1];
};

// One external piece of data; the layout of the fragment tables of the IPv4
// and TCP protocols, so that those tables can be passed in directly.
struct NET_FRAGMENT {
  UINT32 Len;
  UINT8 *Bulk;
};

// A FIFO of packets read as one byte stream; holds one reference of each.
struct NET_BUF_QUEUE {
  UINT32 Signature;
  INTN RefCnt;
  LIST_ENTRY List;
  LIST_ENTRY BufList;
  UINT32 BufSize;
  UINT32 BufNum;
};

// A header with BlockOpNum windows and, when BlockNum > 0, a vector of
// BlockNum blocks; both zero-filled. NULL when out of memory.
NET_BUF *EFIAPI NetbufAllocStruct(IN UINT32 BlockNum, IN UINT32 BlockOpNum);

// One block of Len bytes, all of it tail room.
NET_BUF *EFIAPI NetbufAlloc(IN UINT32 Len);

// Drops one reference; the last one releases the vector and the header.
VOID EFIAPI NetbufFree(IN NET_BUF *Nbuf);
VOID EFIAPI NetbufFreeVector(IN NET_VECTOR *Vector);

// A second header over the same data.
NET_BUF *EFIAPI NetbufClone(IN NET_BUF *Nbuf);

// A deep copy with HeadSpace bytes of head room, into Duplicate when given
// (a fresh single-block buffer with room enough), else into a new buffer.
NET_BUF *EFIAPI NetbufDuplicate(IN NET_BUF *Nbuf, IN OUT NET_BUF *Duplicate OPTIONAL, IN UINT32 HeadSpace);

// The data byte at Offset and the index of its window; NULL past the end.
UINT8 *EFIAPI NetbufGetByte(IN NET_BUF *Nbuf, IN UINT32 Offset, OUT UINT32 *Index OPTIONAL);

// Sets block and window Index (NetbufSetBlock) or the window alone
// (NetbufSetBlockOp) to cover Len bytes at Bulk.
VOID EFIAPI NetbufSetBlock(IN OUT NET_BUF *Nbuf, IN UINT8 *Bulk, IN UINT32 Len, IN UINT32 Index);
VOID EFIAPI NetbufSetBlockOp(IN OUT NET_BUF *Nbuf, IN UINT8 *Bulk, IN UINT32 Len, IN UINT32 Index);

// A new packet for the Len bytes at Offset sharing the data, with HeadSpace
// bytes of head room of its own; NULL for Len 0 or a range past the end.
NET_BUF *EFIAPI NetbufGetFragment(IN NET_BUF *Nbuf, IN UINT32 Offset, IN UINT32 Len, IN UINT32 HeadSpace);

// Free callback of a fragment with head room: Arg is the parent's vector.
VOID EFIAPI NetbufFreeFragment(IN VOID *Arg);

// A packet over a caller's fragments without copying them; the first HeadLen
// bytes are made contiguous when the first fragment is shorter. ExtFree(Arg)
// runs when the data is released. NULL when out of memory or when the
// lengths add up to more than a packet can hold.
NET_BUF *EFIAPI NetbufFromExt(IN NET_FRAGMENT *ExtFragment, IN UINT32 ExtNum, IN UINT32 HeadSpace, IN UINT32 HeadLen,
                              IN NET_VECTOR_EXT_FREE ExtFree, IN VOID *Arg OPTIONAL);

// One {Size, Head} entry per non-empty window; EFI_BUFFER_TOO_SMALL when
// *ExtNum entries do not hold them all.
EFI_STATUS EFIAPI NetbufBuildExt(IN NET_BUF *Nbuf, IN OUT NET_FRAGMENT *ExtFragment, IN OUT UINT32 *ExtNum);

// One packet over the data of every buffer of BufList, in order.
NET_BUF *EFIAPI NetbufFromBufList(IN LIST_ENTRY *BufList, IN UINT32 HeadSpace, IN UINT32 HeaderLen,
                                  IN NET_VECTOR_EXT_FREE ExtFree, IN VOID *Arg OPTIONAL);

// Head room on a fresh buffer.
VOID EFIAPI NetbufReserve(IN OUT NET_BUF *Nbuf, IN UINT32 Len);

// Claims Len bytes of room at the front or the end of the data; NULL when
// the window there has too little.
UINT8 *EFIAPI NetbufAllocSpace(IN OUT NET_BUF *Nbuf, IN UINT32 Len, IN BOOLEAN FromHead);

// Removes Len bytes from one window (NetblockTrim; more than the window
// holds changes nothing) or up to Len bytes from the packet (NetbufTrim,
// returns the count removed).
VOID EFIAPI NetblockTrim(IN OUT NET_BLOCK_OP *BlockOp, IN UINT32 Len, IN BOOLEAN FromHead);
UINT32 EFIAPI NetbufTrim(IN OUT NET_BUF *Nbuf, IN UINT32 Len, IN BOOLEAN FromHead);

// Copies up to Len bytes from Offset into Dest; returns the count copied.
UINT32 EFIAPI NetbufCopy(IN NET_BUF *Nbuf, IN UINT32 Offset, IN UINT32 Len, IN UINT8 *Dest);

// Ones'-complement sums (not complemented) of a block and of a packet.
UINT16 EFIAPI NetblockChecksum(IN UINT8 *Bulk, IN UINT32 Len);
UINT16 EFIAPI NetbufChecksum(IN NET_BUF *Nbuf);

// Release after IPsec handed the vector's free duty to another buffer: the
// lender's callback is never called.
VOID EFIAPI NetIpSecNetbufFree(IN NET_BUF *Nbuf);

VOID EFIAPI NetbufQueInit(IN OUT NET_BUF_QUEUE *NbufQue);
// The queue takes over the caller's reference.
VOID EFIAPI NetbufQueAppend(IN OUT NET_BUF_QUEUE *NbufQue, IN OUT NET_BUF *Nbuf);
// Copies up to Len bytes of the queued stream from Offset; returns the count.
UINT32 EFIAPI NetbufQueCopy(IN NET_BUF_QUEUE *NbufQue, IN UINT32 Offset, IN UINT32 Len, OUT UINT8 *Dest);
VOID EFIAPI NetbufQueFlush(IN OUT NET_BUF_QUEUE *NbufQue);
// Unlinks every buffer of the list and drops one reference of each.
VOID EFIAPI NetbufFreeList(IN OUT LIST_ENTRY *Head);

// ---------------------------------------------------------------------------
// IPv4 addresses in host byte order, the random seed, lists, maps and the
// routines that find an interface's VLAN id, MAC address and controller.

typedef UINT32 IP4_ADDR;

#define IP4_ADDR_CLASSA 1
#define IP4_ADDR_CLASSB 2
#define IP4_ADDR_CLASSC 3
#define IP4_ADDR_CLASSD 4
#define IP4_ADDR_CLASSE 5

#define IP4_MASK_MAX 32
#define IP4_MASK_NUM 33

// Entry i is the mask of i leading one bits.
extern const IP4_ADDR mNetMaskTable[IP4_MASK_NUM];

// The index of the mask in mNetMaskTable; IP4_MASK_NUM for a mask that is
// not contiguous.
INTN EFIAPI NetGetMaskLength(IN IP4_ADDR NetMask);

// The class (IP4_ADDR_CLASSA..E) by the address's leading bits.
INTN EFIAPI NetGetIpClass(IN IP4_ADDR Addr);

// FALSE for 0, the broadcast address and a host part of all ones or zeros.
BOOLEAN EFIAPI NetIp4IsUnicast(IN IP4_ADDR Ip, IN IP4_ADDR NetMask);

// A seed from the time of day and the monotonic count.
UINT32 EFIAPI NetRandomSeed(VOID);

// The first entry, unlinked (its links set to NULL); NULL for an empty list.
LIST_ENTRY *EFIAPI NetListRemoveHead(IN OUT LIST_ENTRY *Head);

// Links NewEntry immediately in front of PrevEntry.
VOID EFIAPI NetListInsertBefore(IN OUT LIST_ENTRY *PrevEntry, IN OUT LIST_ENTRY *NewEntry);

typedef EFI_STATUS(EFIAPI *NET_DESTROY_LINK_LIST_CALLBACK)(IN LIST_ENTRY *Entry, IN VOID *Context OPTIONAL);

// Calls CallBack on the entries until a pass no longer shrinks the list; a
// callback's failure is returned at once. *ListLength: the entries left.
EFI_STATUS EFIAPI NetDestroyLinkList(IN LIST_ENTRY *List, IN NET_DESTROY_LINK_LIST_CALLBACK CallBack,
                                     IN VOID *Context OPTIONAL, OUT UINTN *ListLength OPTIONAL);

// TRUE when Handle is one of the first NumberOfChildren handles.
BOOLEAN EFIAPI NetIsInHandleBuffer(IN EFI_HANDLE Handle, IN UINTN NumberOfChildren,
                                   IN EFI_HANDLE *ChildHandleBuffer OPTIONAL);

// An ordered key/value collection of caller-owned pointers. Removed items are
// kept for reuse; NetMapClean frees them all.
struct NET_MAP {
  LIST_ENTRY Used;
  LIST_ENTRY Recycled;
  UINTN Count;
};

struct NET_MAP_ITEM {
  LIST_ENTRY Link;
  VOID *Key;
  VOID *Value;
};

typedef EFI_STATUS(EFIAPI *NET_MAP_CALLBACK)(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Arg);

VOID EFIAPI NetMapInit(IN OUT NET_MAP *Map);
VOID EFIAPI NetMapClean(IN OUT NET_MAP *Map);
BOOLEAN EFIAPI NetMapIsEmpty(IN NET_MAP *Map);
EFI_STATUS EFIAPI NetMapInsertTail(IN OUT NET_MAP *Map, IN VOID *Key, IN VOID *Value OPTIONAL);
NET_MAP_ITEM *EFIAPI NetMapAllocItem(IN OUT NET_MAP *Map);
BOOLEAN EFIAPI NetItemInMap(IN NET_MAP *Map, IN NET_MAP_ITEM *Item);
// The first item in insertion order under Key; NULL when there is none.
NET_MAP_ITEM *EFIAPI NetMapFindKey(IN NET_MAP *Map, IN VOID *Key);
// Unlink an item for reuse and return its key (its value in *Value).
VOID *EFIAPI NetMapRemoveItem(IN OUT NET_MAP *Map, IN OUT NET_MAP_ITEM *Item, OUT VOID **Value OPTIONAL);
VOID *EFIAPI NetMapRemoveHead(IN OUT NET_MAP *Map, OUT VOID **Value OPTIONAL);
// CallBack on every item in order (it may remove the item it is given);
// stops at and returns the first failure.
EFI_STATUS EFIAPI NetMapIterate(IN NET_MAP *Map, IN NET_MAP_CALLBACK CallBack, IN VOID *Arg OPTIONAL);

// The unload routine of the network drivers: disconnects and uninstalls
// every driver binding of the image with its component names.
EFI_STATUS EFIAPI NetLibDefaultUnload(IN EFI_HANDLE ImageHandle);

// The id of the first VLAN node of the handle's device path; 0 without one.
UINT16 EFIAPI NetLibGetVlanId(IN EFI_HANDLE ServiceHandle);

// The interface's current hardware address and its size in bytes.
EFI_STATUS EFIAPI NetLibGetMacAddress(IN EFI_HANDLE ServiceHandle, OUT EFI_MAC_ADDRESS *MacAddress,
                                      OUT UINTN *AddressSize);

// The MAC text of the interface: upper-case hex byte pairs, then "\" and
// four hex digits of a non-zero VLAN id. Pool memory of the caller's.
EFI_STATUS EFIAPI NetLibGetMacString(IN EFI_HANDLE ServiceHandle, IN EFI_HANDLE ImageHandle OPTIONAL,
                                     OUT CHAR16 **MacString);

// The controller of a child: the one that opened ProtocolGuid on Controller
// BY_DRIVER; NULL when there is none.
EFI_HANDLE EFIAPI NetLibGetNicHandle(IN EFI_HANDLE Controller, IN EFI_GUID *ProtocolGuid);
