// DHCP4 protocol and its service binding (UEFI specification, section
// 29.2): the DHCP client of RFC 2131 on one interface, and the packet
// helpers (Build, Parse) for DHCP messages with RFC 2132 options.
#pragma once

#include <Uefi.h>

// Declares the binary interface through which callers drive a DHCP client and handle its messages.
// The service binding GUID yields a child, which carries the second GUID. A caller passes
// EFI_DHCP4_CONFIG_DATA to Configure, Start then runs the exchange and reports its events through
// the callback, and GetModeData reads back the state and the lease. Build, Parse, TransmitReceive
// and the callback share EFI_DHCP4_PACKET. The packed structures must match the wire byte for
// byte, and the function table must keep its member order.
inline EFI_GUID gEfiDhcp4ServiceBindingProtocolGuid = {
    0x9d9a39d8, 0xbd42, 0x4a73, {0xa4, 0xd5, 0x8e, 0xe9, 0x4b, 0xe1, 0x13, 0x80}};
inline EFI_GUID gEfiDhcp4ProtocolGuid = {0x8a219718, 0x4ef5, 0x4761, {0x91, 0xc8, 0xc0, 0xf0, 0x4b, 0xda, 0x9e, 0x56}};

struct EFI_DHCP4_PROTOCOL;

#pragma pack(push, 1)
// Data is declared with one byte but runs for Length bytes, so the next option starts 2 + Length
// bytes on, and sizeof does not give an option's size. A subnet mask has Length 4 and takes 6
// bytes. Pad (0) and end (255) are a lone OpCode byte, so a walk must test OpCode before it reads
// Length.
struct EFI_DHCP4_PACKET_OPTION {
  UINT8 OpCode;
  UINT8 Length;
  UINT8 Data[1];
};

// The fixed BOOTP part of a DHCP message (RFC 2131, section 2); multi-byte
// fields in network order.
struct EFI_DHCP4_HEADER {
  UINT8 OpCode;
  UINT8 HwType;
  // Tells how many of the 16 bytes of ClientHwAddr are used, 6 for Ethernet.
  UINT8 HwAddrLen;
  UINT8 Hops;
  UINT32 Xid;
  UINT16 Seconds;
  UINT16 Reserved;
  EFI_IPv4_ADDRESS ClientAddr;
  EFI_IPv4_ADDRESS YourAddr;
  EFI_IPv4_ADDRESS ServerAddr;
  EFI_IPv4_ADDRESS GatewayAddr;
  UINT8 ClientHwAddr[16];
  CHAR8 ServerName[64];
  CHAR8 BootFileName[128];
};

// Size is the buffer's size from this field on, Length the bytes of Dhcp4
// in use (header, magic cookie and options).
struct EFI_DHCP4_PACKET {
  // These two counts are not sent. Length leaves them out while Size includes them, so Length can
  // be at most Size - 8: with 10 option bytes, Length is 250 and Size at least 258.
  UINT32 Size;
  UINT32 Length;
  struct {
    EFI_DHCP4_HEADER Header;
    UINT32 Magik;  // the magic cookie 99.130.83.99, in network order
    UINT8 Option[1];
  } Dhcp4;
};
#pragma pack(pop)
// The sum is 12 bytes of leading fields, 16 of addresses (28), 16 of hardware address (44), 64 of
// server name (108) and 128 of file name (236).
static_assert(sizeof(EFI_DHCP4_HEADER) == 236, "EFI_DHCP4_HEADER layout");
static_assert(OFFSET_OF(EFI_DHCP4_HEADER, ClientHwAddr) == 28, "EFI_DHCP4_HEADER layout");
static_assert(OFFSET_OF(EFI_DHCP4_HEADER, ServerName) == 44, "EFI_DHCP4_HEADER layout");
static_assert(OFFSET_OF(EFI_DHCP4_HEADER, BootFileName) == 108, "EFI_DHCP4_HEADER layout");
static_assert(OFFSET_OF(EFI_DHCP4_PACKET, Dhcp4) == 8, "EFI_DHCP4_PACKET layout");
static_assert(OFFSET_OF(EFI_DHCP4_PACKET, Dhcp4.Option) == 8 + 240, "EFI_DHCP4_PACKET layout");

// A new lease goes from Init through Selecting and Requesting to Bound, while InitReboot and
// Rebooting serve a client that asks for an earlier address.
enum EFI_DHCP4_STATE {
  Dhcp4Stopped = 0x0,
  Dhcp4Init = 0x1,
  Dhcp4Selecting = 0x2,
  Dhcp4Requesting = 0x3,
  Dhcp4Bound = 0x4,
  Dhcp4Renewing = 0x5,
  Dhcp4Rebinding = 0x6,
  Dhcp4InitReboot = 0x7,
  Dhcp4Rebooting = 0x8
};

enum EFI_DHCP4_EVENT {
  Dhcp4SendDiscover = 0x01,
  Dhcp4RcvdOffer = 0x02,
  Dhcp4SelectOffer = 0x03,
  Dhcp4SendRequest = 0x04,
  Dhcp4RcvdAck = 0x05,
  Dhcp4RcvdNak = 0x06,
  Dhcp4SendDecline = 0x07,
  Dhcp4BoundCompleted = 0x08,
  Dhcp4EnterRenewing = 0x09,
  Dhcp4EnterRebinding = 0x0a,
  Dhcp4AddressLost = 0x0b,
  Dhcp4Fail = 0x0c
};

// The return value steers the exchange: EFI_SUCCESS goes on, EFI_NOT_READY while selecting waits
// for more offers, and EFI_ABORTED ends it.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CALLBACK)(IN EFI_DHCP4_PROTOCOL *This, IN VOID *Context,
                                               IN EFI_DHCP4_STATE CurrentState, IN EFI_DHCP4_EVENT Dhcp4Event,
                                               IN EFI_DHCP4_PACKET *Packet OPTIONAL,
                                               OUT EFI_DHCP4_PACKET **NewPacket OPTIONAL);

struct EFI_DHCP4_CONFIG_DATA {
  UINT32 DiscoverTryCount;
  // Points to an array with one entry per try, so it needs DiscoverTryCount entries.
  UINT32 *DiscoverTimeout;  // seconds per try
  UINT32 RequestTryCount;
  UINT32 *RequestTimeout;
  EFI_IPv4_ADDRESS ClientAddress;  // an address to ask for again (INIT-REBOOT)
  EFI_DHCP4_CALLBACK Dhcp4Callback;
  VOID *CallbackContext;
  UINT32 OptionCount;
  // An array of OptionCount pointers, because options differ in length and cannot be indexed as an
  // array of structures.
  EFI_DHCP4_PACKET_OPTION **OptionList;
};

struct EFI_DHCP4_MODE_DATA {
  EFI_DHCP4_STATE State;
  EFI_DHCP4_CONFIG_DATA ConfigData;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_MAC_ADDRESS ClientMacAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS RouterAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 LeaseTime;
  EFI_DHCP4_PACKET *ReplyPacket;
};

struct EFI_DHCP4_LISTEN_POINT {
  EFI_IPv4_ADDRESS ListenAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 ListenPort;
};

struct EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN {
  EFI_STATUS Status;
  EFI_EVENT CompletionEvent;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT32 ListenPointCount;
  EFI_DHCP4_LISTEN_POINT *ListenPoints;
  UINT32 TimeoutValue;  // seconds
  EFI_DHCP4_PACKET *Packet;
  UINT32 ResponseCount;
  EFI_DHCP4_PACKET *ResponseList;
};

typedef EFI_STATUS(EFIAPI *EFI_DHCP4_GET_MODE_DATA)(IN EFI_DHCP4_PROTOCOL *This,
                                                    OUT EFI_DHCP4_MODE_DATA *Dhcp4ModeData);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CONFIGURE)(IN EFI_DHCP4_PROTOCOL *This,
                                                IN EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData OPTIONAL);
// With a NULL event the call blocks until the exchange ends; otherwise it returns early and the
// event is signalled.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_START)(IN EFI_DHCP4_PROTOCOL *This, IN EFI_EVENT CompletionEvent OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RENEW_REBIND)(IN EFI_DHCP4_PROTOCOL *This, IN BOOLEAN RebindRequest,
                                                   IN EFI_EVENT CompletionEvent OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RELEASE)(IN EFI_DHCP4_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_STOP)(IN EFI_DHCP4_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_BUILD)(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *SeedPacket,
                                            IN UINT32 DeleteCount, IN UINT8 *DeleteList OPTIONAL, IN UINT32 AppendCount,
                                            IN EFI_DHCP4_PACKET_OPTION *AppendList[] OPTIONAL,
                                            OUT EFI_DHCP4_PACKET **NewPacket);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_TRANSMIT_RECEIVE)(IN EFI_DHCP4_PROTOCOL *This,
                                                       IN EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
// OptionCount goes in as the capacity of the list and comes out as the number of options, so a
// first call can learn the size. The pointers returned lead into Packet and are valid only as long
// as it is.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_PARSE)(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *Packet,
                                            IN OUT UINT32 *OptionCount,
                                            OUT EFI_DHCP4_PACKET_OPTION *PacketOptionList[] OPTIONAL);

struct EFI_DHCP4_PROTOCOL {
  EFI_DHCP4_GET_MODE_DATA GetModeData;
  EFI_DHCP4_CONFIGURE Configure;
  EFI_DHCP4_START Start;
  EFI_DHCP4_RENEW_REBIND RenewRebind;
  EFI_DHCP4_RELEASE Release;
  EFI_DHCP4_STOP Stop;
  EFI_DHCP4_BUILD Build;
  EFI_DHCP4_TRANSMIT_RECEIVE TransmitReceive;
  EFI_DHCP4_PARSE Parse;
};
