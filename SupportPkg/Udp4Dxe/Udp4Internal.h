// The UDP4 driver's records (RFC 768 over IPv4): one service per IPv4
// service it binds to, holding the port table its children share, and one
// instance per child, each with its own IPv4 child for its datagrams.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Ip4.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Udp4.h>

inline constexpr UINT32 UDP4_SERVICE_SIGNATURE = SIGNATURE_32('U', 'd', 'p', 'S');
inline constexpr UINT32 UDP4_INSTANCE_SIGNATURE = SIGNATURE_32('U', 'd', 'p', 'I');
inline constexpr UINT8 UDP4_PROTOCOL = 17;
inline constexpr UINT8 UDP4_ICMP_PROTOCOL = 1;
inline constexpr UINT32 UDP4_HEADER_SIZE = 8;
// The most data one datagram carries: an IPv4 total length of 65,535 less
// the smallest IPv4 header and the UDP header.
inline constexpr UINT32 UDP4_MAX_DATA = 65535 - 20 - UDP4_HEADER_SIZE;
// Ports the driver hands out itself (RFC 6335's dynamic range).
inline constexpr UINT16 UDP4_EPHEMERAL_FIRST = 49152;
// Datagrams kept for an instance that has no receive token waiting.
inline constexpr UINT32 UDP4_RECEIVED_LIMIT = 32;

// The UDP header as it travels, fields in network order (RFC 768).
#pragma pack(push, 1)
struct UDP4_HEADER {
  UINT16 SourcePort;
  UINT16 DestinationPort;
  UINT16 Length;
  UINT16 Checksum;
};
#pragma pack(pop)
static_assert(sizeof(UDP4_HEADER) == UDP4_HEADER_SIZE, "UDP4_HEADER layout");
static_assert(OFFSET_OF(UDP4_HEADER, Checksum) == 6, "UDP4_HEADER layout");

struct UDP4_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  LIST_ENTRY Children;
  UINTN ChildCount;
  UINT16 NextEphemeral;
};

struct UDP4_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the service's children
  UDP4_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_UDP4_PROTOCOL Protocol;
  EFI_HANDLE IpChild;
  EFI_IP4_PROTOCOL *Ip4;
  BOOLEAN Configured;
  BOOLEAN Destroying;
  EFI_UDP4_CONFIG_DATA Config;  // StationPort is the port in use
  EFI_IP4_COMPLETION_TOKEN IpRxToken;
  BOOLEAN IpRxPosted;
  NET_MAP RxTokens;     // the caller's receive tokens, in order
  LIST_ENTRY Received;  // UDP4_RX_WRAP not yet handed out
  UINT32 ReceivedCount;
  LIST_ENTRY Delivered;  // UDP4_RX_WRAP handed out, until recycled
  LIST_ENTRY Sending;    // UDP4_TX_WRAP in IPv4's hands
  EFI_STATUS IcmpError;  // an ICMP error not yet reported
};

// One received datagram's data, as the caller gets it: one fragment that
// follows the record in memory.
struct UDP4_RX_WRAP {
  LIST_ENTRY Link;
  EFI_UDP4_RECEIVE_DATA RxData;
};

// One datagram on its way: the UDP header travels as the first fragment
// before the caller's fragments, which IpTxData's table continues past the
// record's end.
struct UDP4_TX_WRAP {
  LIST_ENTRY Link;
  UDP4_INSTANCE *Instance;
  EFI_UDP4_COMPLETION_TOKEN *Token;
  EFI_IP4_COMPLETION_TOKEN IpToken;
  EFI_IP4_OVERRIDE_DATA Override;
  UDP4_HEADER Header;
  EFI_IP4_TRANSMIT_DATA IpTxData;
};

#define UDP4_SERVICE_FROM_BINDING(This) CR(This, UDP4_SERVICE, ServiceBinding, UDP4_SERVICE_SIGNATURE)
#define UDP4_INSTANCE_FROM_PROTOCOL(This) CR(This, UDP4_INSTANCE, Protocol, UDP4_INSTANCE_SIGNATURE)

// Service binding (Udp4Service.cpp).
EFI_STATUS EFIAPI Udp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Udp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

// Configuration members (Udp4Config.cpp).
EFI_STATUS EFIAPI Udp4GetModeData(IN EFI_UDP4_PROTOCOL *This, OUT EFI_UDP4_CONFIG_DATA *Udp4ConfigData OPTIONAL,
                                  OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                  OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                  OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL);
EFI_STATUS EFIAPI Udp4Configure(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_CONFIG_DATA *UdpConfigData OPTIONAL);
EFI_STATUS EFIAPI Udp4Groups(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN JoinFlag,
                             IN EFI_IPv4_ADDRESS *MulticastAddress OPTIONAL);
EFI_STATUS EFIAPI Udp4Routes(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
                             IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress);
// Takes an instance back to unconfigured: its tokens end with EFI_ABORTED.
VOID Udp4Reset(UDP4_INSTANCE *Instance);

// Ports (Udp4Ports.cpp).
// Whether Config's port may be taken by Instance beside the other
// configured children of its service.
BOOLEAN Udp4PortIsFree(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config);
// A free port of the dynamic range for Config's addresses; 0 when all are taken.
UINT16 Udp4PickPort(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config);

// The checksum (Udp4Checksum.cpp): the ones'-complement sum over the
// pseudo-header (RFC 768) and the datagram's header and data, not inverted.
UINT16 Udp4PseudoSum(CONST EFI_IPv4_ADDRESS *Source, CONST EFI_IPv4_ADDRESS *Destination, UINT16 UdpLength);

// Traffic (Udp4Transmit.cpp, Udp4Receive.cpp, Udp4Icmp.cpp).
EFI_STATUS EFIAPI Udp4Transmit(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
EFI_STATUS EFIAPI Udp4Receive(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token);
EFI_STATUS EFIAPI Udp4Cancel(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token OPTIONAL);
EFI_STATUS EFIAPI Udp4Poll(IN EFI_UDP4_PROTOCOL *This);
// Whether Token waits in the receive queue or is being sent.
BOOLEAN Udp4TokenIsQueued(UDP4_INSTANCE *Instance, EFI_UDP4_COMPLETION_TOKEN *Token);
// Posts the IPv4 receive token if it is not out already.
EFI_STATUS Udp4PostIpReceive(UDP4_INSTANCE *Instance);
VOID EFIAPI Udp4IpRxNotify(IN EFI_EVENT Event, IN VOID *Context);
// Hands queued datagrams and a pending ICMP error to waiting tokens.
VOID Udp4DeliverQueued(UDP4_INSTANCE *Instance);
// Frees every datagram the instance holds, handed out or not.
VOID Udp4FlushReceived(UDP4_INSTANCE *Instance, BOOLEAN AlsoDelivered);
// Handles an ICMP error IPv4 delivered (its message of Length bytes, after
// the IPv4 header); the message is checked before anything is read.
VOID Udp4OnIcmpError(UDP4_INSTANCE *Instance, CONST UINT8 *Message, UINT32 Length);
// The status an ICMP error of Type and Code reports; EFI_SUCCESS for
// messages that report nothing to the sender.
EFI_STATUS Udp4IcmpStatus(UINT8 Type, UINT8 Code);

// Whether Instance takes a datagram from Source:SourcePort to
// Destination:DestinationPort.
BOOLEAN Udp4Accepts(CONST UDP4_INSTANCE *Instance, CONST EFI_UDP4_SESSION_DATA *Session);

// An address as a host-order number.
inline IP4_ADDR Udp4Address(CONST EFI_IPv4_ADDRESS &Address) {
  return (static_cast<IP4_ADDR>(Address.Addr[0]) << 24) | (static_cast<IP4_ADDR>(Address.Addr[1]) << 16) |
         (static_cast<IP4_ADDR>(Address.Addr[2]) << 8) | Address.Addr[3];
}
