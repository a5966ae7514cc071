// IPv4 protocol and its service binding (UEFI specification, section 28.3):
// one configured endpoint on an interface for sending and receiving IPv4
// datagrams, with the interface's route table and ICMP/IGMP controls.
#pragma once

#include <Uefi.h>
#include <Protocol/ManagedNetwork.h>

// Models one IPv4 endpoint per child handle: the service binding protocol creates the child, and
// the IP4 protocol on it does the work. Configure has to succeed before packets can move; Transmit
// and Receive then queue a completion token, whose event tells that it is finished, and Poll helps
// the driver along meanwhile. GetModeData reads back the configuration with the routes and groups.
// Configure with NULL resets the endpoint.
inline EFI_GUID gEfiIp4ServiceBindingProtocolGuid = {
    0xc51711e7, 0xb4bf, 0x404a, {0xbf, 0xb8, 0x0a, 0x04, 0x8e, 0xf1, 0xff, 0xe4}};
inline EFI_GUID gEfiIp4ProtocolGuid = {0x41d94cd2, 0x35b6, 0x455a, {0x82, 0x58, 0xd4, 0xe5, 0x13, 0x34, 0xaa, 0xdd}};

struct EFI_IP4_PROTOCOL;

// Published by the driver on each card handle so consumers can find the
// addresses every child on it uses.
struct EFI_IP4_ADDRESS_PAIR {
  EFI_HANDLE InstanceHandle;
  EFI_IPv4_ADDRESS Ip4Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

// AddressPairs is declared with one entry but holds AddressCount of them. With 8-byte handles the
// array starts at 16 and an entry takes 16 bytes, so three addresses need 16 + 3 * 16 = 64 bytes.
struct EFI_IP4_VARIABLE_DATA {
  EFI_HANDLE DriverHandle;
  UINT32 AddressCount;
  EFI_IP4_ADDRESS_PAIR AddressPairs[1];
};

struct EFI_IP4_CONFIG_DATA {
  UINT8 DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  // When TRUE, StationAddress and SubnetMask are ignored and the interface's default address is
  // used.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  BOOLEAN RawData;
  // Both timeouts are in microseconds, and 0 means that packets are not dropped for age.
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
};

// A route; a zero SubnetAddress and SubnetMask is the default route, a
// zero GatewayAddress a directly attached subnet.
struct EFI_IP4_ROUTE_TABLE {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};

struct EFI_IP4_ICMP_TYPE {
  UINT8 Type;
  UINT8 Code;
};

struct EFI_IP4_MODE_DATA {
  BOOLEAN IsStarted;
  UINT32 MaxPacketSize;
  EFI_IP4_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  UINT32 GroupCount;
  EFI_IPv4_ADDRESS *GroupTable;
  UINT32 RouteCount;
  EFI_IP4_ROUTE_TABLE *RouteTable;
  UINT32 IcmpTypeCount;
  EFI_IP4_ICMP_TYPE *IcmpTypeList;
};

// The fixed IPv4 header as it travels: multi-byte fields in network order.
#pragma pack(push, 1)
struct EFI_IP4_HEADER {
  // Declared before Version since the first bit field takes the low half of the byte: version 4
  // with 5 words gives 0x45.
  UINT8 HeaderLength : 4;  // in 32-bit words
  UINT8 Version : 4;
  UINT8 TypeOfService;
  UINT16 TotalLength;
  UINT16 Identification;
  // After swapping to host order the top three bits are flags and the low 13 the offset in units
  // of 8 bytes: 0x20B9 means more fragments follow and offset 185 * 8 = 1480.
  UINT16 Fragmentation;
  UINT8 TimeToLive;
  UINT8 Protocol;
  UINT16 Checksum;
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS DestinationAddress;
};
#pragma pack(pop)
static_assert(sizeof(EFI_IP4_HEADER) == 20, "EFI_IP4_HEADER layout");

struct EFI_IP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

struct EFI_IP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  // Signal this once done with the data; until then the driver keeps the buffers behind Header,
  // Options and FragmentTable reserved for the caller.
  EFI_EVENT RecycleSignal;
  UINT32 HeaderLength;
  EFI_IP4_HEADER *Header;
  UINT32 OptionsLength;
  VOID *Options;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};

struct EFI_IP4_OVERRIDE_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT8 Protocol;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
};

struct EFI_IP4_TRANSMIT_DATA {
  EFI_IPv4_ADDRESS DestinationAddress;
  // NULL sends with the configured values; otherwise the structure replaces them for this packet
  // alone.
  EFI_IP4_OVERRIDE_DATA *OverrideData;
  UINT32 OptionsLength;
  VOID *OptionsBuffer;
  UINT32 TotalDataLength;
  UINT32 FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};

// The token and its packet must stay in place until Event is signalled; only then does Status hold
// the result. RxData is filled in by the driver, TxData by the caller before Transmit.
struct EFI_IP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_IP4_RECEIVE_DATA *RxData;
    EFI_IP4_TRANSMIT_DATA *TxData;
  } Packet;
};

typedef EFI_STATUS(EFIAPI *EFI_IP4_GET_MODE_DATA)(IN CONST EFI_IP4_PROTOCOL *This,
                                                  OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                                  OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                                  OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIGURE)(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_CONFIG_DATA *IpConfigData OPTIONAL);
// With JoinFlag FALSE, a NULL GroupAddress leaves all joined groups.
typedef EFI_STATUS(EFIAPI *EFI_IP4_GROUPS)(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN JoinFlag,
                                           IN EFI_IPv4_ADDRESS *GroupAddress OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_IP4_ROUTES)(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN DeleteRoute,
                                           IN EFI_IPv4_ADDRESS *SubnetAddress, IN EFI_IPv4_ADDRESS *SubnetMask,
                                           IN EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_IP4_TRANSMIT)(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP4_RECEIVE)(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token);
// A NULL Token cancels all pending ones.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CANCEL)(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_IP4_POLL)(IN EFI_IP4_PROTOCOL *This);

struct EFI_IP4_PROTOCOL {
  EFI_IP4_GET_MODE_DATA GetModeData;
  EFI_IP4_CONFIGURE Configure;
  EFI_IP4_GROUPS Groups;
  EFI_IP4_ROUTES Routes;
  EFI_IP4_TRANSMIT Transmit;
  EFI_IP4_RECEIVE Receive;
  EFI_IP4_CANCEL Cancel;
  EFI_IP4_POLL Poll;
};

// ICMP message types (RFC 792 and RFC 1256) the driver and its callers use.
inline constexpr UINT8 ICMP_TYPE_ECHO_REPLY = 0;
inline constexpr UINT8 ICMP_TYPE_UNREACH = 3;
inline constexpr UINT8 ICMP_TYPE_SOURCEQUENCH = 4;
inline constexpr UINT8 ICMP_TYPE_REDIRECT = 5;
inline constexpr UINT8 ICMP_TYPE_ECHO_REQUEST = 8;
inline constexpr UINT8 ICMP_TYPE_TIMXCEED = 11;
inline constexpr UINT8 ICMP_TYPE_PARAMPROB = 12;
inline constexpr UINT8 ICMP_TYPE_TIMESTAMP = 13;
inline constexpr UINT8 ICMP_TYPE_INFOREQ = 15;
inline constexpr UINT8 ICMP_TYPE_INFOREPLY = 16;

// These codes have a meaning only with ICMP_TYPE_UNREACH; NEEDFRAG answers a packet that was too
// large for a link and was marked not to be fragmented.
inline constexpr UINT8 ICMP_CODE_UNREACH_NET = 0;
inline constexpr UINT8 ICMP_CODE_UNREACH_HOST = 1;
inline constexpr UINT8 ICMP_CODE_UNREACH_PROTOCOL = 2;
inline constexpr UINT8 ICMP_CODE_UNREACH_PORT = 3;
inline constexpr UINT8 ICMP_CODE_UNREACH_NEEDFRAG = 4;
inline constexpr UINT8 ICMP_CODE_UNREACH_SRCFAIL = 5;
