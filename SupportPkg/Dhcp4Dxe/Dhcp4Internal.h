// The DHCP4 driver's records: one service per interface, running the one
// client state machine (RFC 2131) that its configured child steers, over
// a UDP4 child on port 68; children share it for Build and Parse.
#pragma once

#include "Dhcp4Packet.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Udp4.h>

inline constexpr UINT32 DHCP4_SERVICE_SIGNATURE = SIGNATURE_32('D', 'h', 'c', 'S');
inline constexpr UINT32 DHCP4_INSTANCE_SIGNATURE = SIGNATURE_32('D', 'h', 'c', 'I');
inline constexpr UINT16 DHCP4_CLIENT_PORT = 68;
inline constexpr UINT16 DHCP4_SERVER_PORT = 67;
// The state machine's clock: ticks of 100 ms, in 100 ns units.
inline constexpr UINT64 DHCP4_TICK = 1000 * 1000;
inline constexpr UINT32 DHCP4_TICKS_PER_SECOND = 10;
// Retransmission when the caller gives no timeouts: four tries, each
// waiting twice as long (RFC 2131, section 4.1).
inline constexpr UINT32 DHCP4_DEFAULT_TRIES = 4;
inline constexpr UINT32 DHCP4_DEFAULT_TIMEOUTS[DHCP4_DEFAULT_TRIES] = {4, 8, 16, 32};
// While renewing or rebinding on its own, the client asks again at most
// once a minute (RFC 2131, section 4.4.5).
inline constexpr UINT32 DHCP4_LEASE_RETRY_SECONDS = 60;
// A server that answers every request with a NAK ends the run after this many.
inline constexpr UINT32 DHCP4_MAX_NAKS = 3;
inline constexpr UINT32 DHCP4_INFINITE_LEASE = 0xFFFFFFFF;
// A caller that waits polls the network this often, in microseconds.
inline constexpr UINTN DHCP4_POLL_STALL = 10 * 1000;

struct DHCP4_SERVICE;

struct DHCP4_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;
  DHCP4_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_DHCP4_PROTOCOL Protocol;
  BOOLEAN Destroying;
};

// What a run of requests waits for: which message, how many tries are
// left, and how long until the next.
struct DHCP4_RETRY {
  EFI_DHCP4_PACKET *Sent;  // sent again on each timeout
  UINT32 Tries;
  UINT32 TryIndex;
  CONST UINT32 *Timeouts;  // seconds per try; NULL: DHCP4_LEASE_RETRY_SECONDS
  UINT32 TicksLeft;
  IP4_ADDR Destination;
};

struct DHCP4_LEASE {
  IP4_ADDR Client;
  IP4_ADDR Server;
  IP4_ADDR Router;  // 0 when the server named none on the subnet
  IP4_ADDR Mask;
  UINT32 LeaseTime;  // seconds; DHCP4_INFINITE_LEASE
  UINT32 T1;
  UINT32 T2;
};

struct DHCP4_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  LIST_ENTRY Children;
  UINTN ChildCount;

  DHCP4_INSTANCE *Active;        // the child whose configuration runs the client
  EFI_DHCP4_CONFIG_DATA Config;  // deep copy: timeouts and options are ours
  EFI_DHCP4_STATE State;
  UINT32 Xid;
  UINT32 Naks;
  EFI_MAC_ADDRESS Mac;
  UINT8 HwType;
  UINT8 HwLength;

  EFI_HANDLE UdpChild;
  EFI_UDP4_PROTOCOL *Udp;
  BOOLEAN UdpConfigured;
  EFI_UDP4_COMPLETION_TOKEN RxToken;
  EFI_EVENT Timer;

  DHCP4_RETRY Retry;
  DHCP4_LEASE Lease;
  UINT64 BoundTicks;  // since the lease began
  EFI_DHCP4_PACKET *Offer;
  EFI_DHCP4_PACKET *Reply;  // the last ACK
  EFI_STATUS Result;        // of the last Start or RenewRebind
  EFI_EVENT Completion;     // signalled when that run ends
  BOOLEAN Running;          // a Start or RenewRebind not ended yet
  LIST_ENTRY Exchanges;     // TransmitReceive tokens under way
};

#define DHCP4_SERVICE_FROM_BINDING(This) CR(This, DHCP4_SERVICE, ServiceBinding, DHCP4_SERVICE_SIGNATURE)
#define DHCP4_INSTANCE_FROM_PROTOCOL(This) CR(This, DHCP4_INSTANCE, Protocol, DHCP4_INSTANCE_SIGNATURE)

// An address as a host-order number, and back.
inline IP4_ADDR Dhcp4Address(CONST EFI_IPv4_ADDRESS &Address) {
  return (static_cast<IP4_ADDR>(Address.Addr[0]) << 24) | (static_cast<IP4_ADDR>(Address.Addr[1]) << 16) |
         (static_cast<IP4_ADDR>(Address.Addr[2]) << 8) | Address.Addr[3];
}
inline EFI_IPv4_ADDRESS Dhcp4Ip(IP4_ADDR Address) {
  return {{static_cast<UINT8>(Address >> 24), static_cast<UINT8>(Address >> 16), static_cast<UINT8>(Address >> 8),
           static_cast<UINT8>(Address)}};
}

// Service binding (Dhcp4Service.cpp).
EFI_STATUS EFIAPI Dhcp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Dhcp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

// Protocol members (Dhcp4Members.cpp).
extern CONST EFI_DHCP4_PROTOCOL gDhcp4ProtocolTemplate;
// Frees the deep copy of a configuration.
VOID Dhcp4FreeConfig(EFI_DHCP4_CONFIG_DATA *Config);

// The client (Dhcp4Client.cpp).
// Starts discovery (Init) or a renewal or rebinding (Bound).
EFI_STATUS Dhcp4BeginDiscover(DHCP4_SERVICE *Service);
EFI_STATUS Dhcp4BeginRenew(DHCP4_SERVICE *Service, BOOLEAN Rebind, BOOLEAN Asked);
EFI_STATUS Dhcp4SendRelease(DHCP4_SERVICE *Service);
// Handles one reply of a checked size.
VOID Dhcp4HandleReply(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Packet);
VOID EFIAPI Dhcp4OnTick(IN EFI_EVENT Event, IN VOID *Context);
// Ends the current Start or RenewRebind with Result.
VOID Dhcp4EndRun(DHCP4_SERVICE *Service, EFI_STATUS Result);
// Forgets the lease, the offer and the retry; the state is the caller's.
VOID Dhcp4ClearLease(DHCP4_SERVICE *Service);
// Checks an ACK's lease: a unicast address under a contiguous mask, a
// router only on that subnet. EFI_SUCCESS with Lease filled.
EFI_STATUS Dhcp4ReadLease(CONST EFI_DHCP4_PACKET *Ack, IP4_ADDR OfferedServer, DHCP4_LEASE *Lease);

// TransmitReceive (Dhcp4TransmitReceive.cpp).
EFI_STATUS Dhcp4StartExchange(DHCP4_SERVICE *Service, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
// Ends every exchange under way with EFI_ABORTED.
VOID Dhcp4AbortExchanges(DHCP4_SERVICE *Service);

// The UDP side (Dhcp4Io.cpp).
EFI_STATUS Dhcp4OpenUdp(DHCP4_SERVICE *Service);
// Unconfigures the UDP child (its tokens end); Destroy gives it back too.
VOID Dhcp4CloseUdp(DHCP4_SERVICE *Service);
VOID Dhcp4DestroyUdp(DHCP4_SERVICE *Service);
// Sends a message to Destination's server port, from Source (0: none yet).
EFI_STATUS Dhcp4Send(DHCP4_SERVICE *Service, CONST EFI_DHCP4_PACKET *Packet, IP4_ADDR Destination, IP4_ADDR Source);
VOID EFIAPI Dhcp4RxNotify(IN EFI_EVENT Event, IN VOID *Context);
