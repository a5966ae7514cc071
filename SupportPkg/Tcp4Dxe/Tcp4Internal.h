// The TCP driver's records: one service per IPv4 service it binds to, one
// IPv4 child per station address its children use (an endpoint), and one
// instance per TCP child with its connection end and its users' tokens.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Ip4.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Tcp4.h>

#include "TcpConnection.h"

inline constexpr UINT32 TCP4_SERVICE_SIGNATURE = SIGNATURE_32('T', 'c', 'p', 'S');
inline constexpr UINT32 TCP4_INSTANCE_SIGNATURE = SIGNATURE_32('T', 'c', 'p', 'I');
// The clock of every connection advances in ticks of this many ms.
inline constexpr UINT32 TCP4_TICK_MS = 10;
// Ports the driver picks for a child that names none (RFC 6335).
inline constexpr UINT16 TCP4_FIRST_EPHEMERAL_PORT = 49152;

struct TCP4_SERVICE;

// An IPv4 child configured for TCP at one station address, shared by every
// TCP child that uses that address.
struct TCP4_ENDPOINT {
  LIST_ENTRY Link;
  TCP4_SERVICE *Service;
  UINTN References;
  EFI_HANDLE IpChild;
  EFI_IP4_PROTOCOL *Ip;
  BOOLEAN UseDefaultAddress;
  IP4_ADDR Station;  // host order; for the default address, as the IPv4 child reports it
  IP4_ADDR Mask;
  UINT16 Mss;  // the largest segment data the interface carries unfragmented
  EFI_IP4_COMPLETION_TOKEN RxToken;
};

// A user's token waiting in one of an instance's queues.
struct TCP4_TOKEN {
  LIST_ENTRY Link;
  EFI_TCP4_COMPLETION_TOKEN *Token;
};

struct TCP4_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;  // in the service's instances
  TCP4_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_TCP4_PROTOCOL Protocol;
  BOOLEAN Configured;
  BOOLEAN Destroying;
  EFI_TCP4_CONFIG_DATA Config;
  EFI_TCP4_OPTION Option;
  TCP4_ENDPOINT *Endpoint;
  TCP_CB Cb;

  EFI_TCP4_CONNECTION_TOKEN *ConnectToken;
  EFI_TCP4_CLOSE_TOKEN *CloseToken;
  LIST_ENTRY TxTokens;
  UINT32 TxTaken;  // bytes of the first transmit token already buffered
  LIST_ENTRY RxTokens;
  LIST_ENTRY ListenTokens;

  // A listener's connections in the handshake or waiting for Accept; a
  // connection made by a listener remembers it until it is handed out.
  LIST_ENTRY Backlog;
  UINTN BacklogCount;
  LIST_ENTRY BacklogLink;
  struct TCP4_INSTANCE *Listener;
};

struct TCP4_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  LIST_ENTRY Instances;
  UINTN ChildCount;
  LIST_ENTRY Endpoints;
  EFI_EVENT Timer;
  UINT64 Now;  // ms since the service started
  UINT16 NextPort;
};

#define TCP4_SERVICE_FROM_BINDING(This) CR(This, TCP4_SERVICE, ServiceBinding, TCP4_SERVICE_SIGNATURE)
#define TCP4_INSTANCE_FROM_PROTOCOL(This) CR(This, TCP4_INSTANCE, Protocol, TCP4_INSTANCE_SIGNATURE)

// Service binding (Tcp4Service.cpp).
EFI_STATUS EFIAPI Tcp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Tcp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);
VOID EFIAPI Tcp4TimerNotify(IN EFI_EVENT Event, IN VOID *Context);

// Endpoints and the wire (Tcp4Endpoint.cpp).
EFI_STATUS Tcp4AcquireEndpoint(TCP4_INSTANCE *Instance);
VOID Tcp4ReleaseEndpoint(TCP4_INSTANCE *Instance);
extern const TCP_CB_OPS gTcp4CbOps;

// Moving between connection ends and users' tokens (Tcp4Tokens.cpp).
EFI_STATUS Tcp4QueueToken(LIST_ENTRY *Queue, EFI_TCP4_COMPLETION_TOKEN *Token);
VOID Tcp4CompleteToken(EFI_TCP4_COMPLETION_TOKEN *Token, EFI_STATUS Status);
// Fails every token of the instance with Status.
VOID Tcp4FlushTokens(TCP4_INSTANCE *Instance, EFI_STATUS Status);
// Serves the instance's tokens from its connection's state.
VOID Tcp4ServeTokens(TCP4_INSTANCE *Instance);
// Cancels Token (every token when NULL); EFI_NOT_FOUND when none matched.
EFI_STATUS Tcp4CancelTokens(TCP4_INSTANCE *Instance, EFI_TCP4_COMPLETION_TOKEN *Token);

// Demultiplexing (Tcp4Dispatch.cpp): a segment from Source for Destination.
VOID Tcp4Dispatch(TCP4_ENDPOINT *Endpoint, CONST UINT8 *Bytes, UINT32 Length, IP4_ADDR Source, IP4_ADDR Destination);
// Creates a child for a listener's new connection.
TCP4_INSTANCE *Tcp4SpawnFromListener(TCP4_INSTANCE *Listener);

// Protocol members (Tcp4Protocol.cpp) and configuration (Tcp4Configure.cpp).
extern const EFI_TCP4_PROTOCOL gTcp4Protocol;
EFI_STATUS EFIAPI Tcp4Configure(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONFIG_DATA *TcpConfigData OPTIONAL);
// Takes settings of a connection end from the user's options (seconds to ms,
// 0 fields to defaults).
TCP_CB_SETTINGS Tcp4SettingsFrom(const EFI_TCP4_OPTION *Option);
// Drops the connection and the endpoint: the instance is unconfigured.
VOID Tcp4Unconfigure(TCP4_INSTANCE *Instance, EFI_STATUS TokenStatus);
