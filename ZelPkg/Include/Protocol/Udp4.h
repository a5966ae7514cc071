// UDP4 protocol and its service binding (UEFI specification, section 30.1):
// one endpoint sending and receiving UDP datagrams (RFC 768) over an IPv4
// child of the interface.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>

// Describes a UDP endpoint as a table of calls and the data they exchange. A child made through
// the service binding is configured with its addresses and ports, then queues tokens to Transmit
// or Receive, each completed through its event. Datagrams travel as lists of fragments, and
// received ones stay in driver buffers until the caller gives them back.
inline EFI_GUID gEfiUdp4ServiceBindingProtocolGuid = {
    0x83f01464, 0x99bd, 0x45e5, {0xb3, 0x83, 0xaf, 0x63, 0x05, 0xd8, 0xe9, 0xe6}};
inline EFI_GUID gEfiUdp4ProtocolGuid = {0x3ad9df29, 0x4501, 0x478d, {0xb1, 0xf8, 0x7f, 0x7f, 0xe7, 0x0e, 0x50, 0xf3}};

struct EFI_UDP4_PROTOCOL;

struct EFI_UDP4_SERVICE_POINT {
  EFI_HANDLE InstanceHandle;
  EFI_IPv4_ADDRESS LocalAddress;
  UINT16 LocalPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
};

// Services runs past the structure to ServiceCount entries; sizeof covers just the first.
struct EFI_UDP4_VARIABLE_DATA {
  EFI_HANDLE DriverHandle;
  UINT32 ServiceCount;
  EFI_UDP4_SERVICE_POINT Services[1];
};

struct EFI_UDP4_CONFIG_DATA {
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  // Both timeouts are in microseconds, and 0 means no timeout: 2000000 waits two seconds.
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;  // 0: the driver picks a free port
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
};

struct EFI_UDP4_SESSION_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  UINT16 SourcePort;
  EFI_IPv4_ADDRESS DestinationAddress;
  UINT16 DestinationPort;
};

struct EFI_UDP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

struct EFI_UDP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  // The caller signals this event once it has finished with the data. The driver then takes back
  // the structure and its fragments, so neither may be touched afterwards, and leaving it
  // unsignalled keeps the buffers tied up.
  EFI_EVENT RecycleSignal;
  EFI_UDP4_SESSION_DATA UdpSession;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};

struct EFI_UDP4_TRANSMIT_DATA {
  // When given, overrides the configured addresses and ports for this one datagram; NULL uses the
  // configured ones.
  EFI_UDP4_SESSION_DATA *UdpSessionData;  // OPTIONAL
  EFI_IPv4_ADDRESS *GatewayAddress;       // OPTIONAL
  // Must equal the sum of the fragment lengths: an 8-byte header fragment and a 100-byte body give
  // 108.
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};

// One token type serves both directions, and the call chooses the union member. On receive the
// driver sets RxData; on transmit the caller sets TxData before the call and keeps it intact until
// Event is signalled.
struct EFI_UDP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_UDP4_RECEIVE_DATA *RxData;
    EFI_UDP4_TRANSMIT_DATA *TxData;
  } Packet;
};

typedef EFI_STATUS(EFIAPI *EFI_UDP4_GET_MODE_DATA)(IN EFI_UDP4_PROTOCOL *This,
                                                   OUT EFI_UDP4_CONFIG_DATA *Udp4ConfigData OPTIONAL,
                                                   OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                                   OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                                   OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
// NULL resets the instance, so it must be configured again before use.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_CONFIGURE)(IN EFI_UDP4_PROTOCOL *This,
                                               IN EFI_UDP4_CONFIG_DATA *UdpConfigData OPTIONAL);
// With JoinFlag FALSE, a NULL address leaves every joined group.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_GROUPS)(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN JoinFlag,
                                            IN EFI_IPv4_ADDRESS *MulticastAddress OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_ROUTES)(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN DeleteRoute,
                                            IN EFI_IPv4_ADDRESS *SubnetAddress, IN EFI_IPv4_ADDRESS *SubnetMask,
                                            IN EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_TRANSMIT)(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_RECEIVE)(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
// NULL cancels all pending transmit and receive tokens.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_CANCEL)(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_POLL)(IN EFI_UDP4_PROTOCOL *This);

// Callers reach these functions by offset, so the order of members is part of the binary
// interface.
struct EFI_UDP4_PROTOCOL {
  EFI_UDP4_GET_MODE_DATA GetModeData;
  EFI_UDP4_CONFIGURE Configure;
  EFI_UDP4_GROUPS Groups;
  EFI_UDP4_ROUTES Routes;
  EFI_UDP4_TRANSMIT Transmit;
  EFI_UDP4_RECEIVE Receive;
  EFI_UDP4_CANCEL Cancel;
  EFI_UDP4_POLL Poll;
};
