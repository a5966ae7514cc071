// The MTFTP4 driver's records: one service per UDP4 service, one instance
// per child, each with a UDP4 child of its own for its transfers.
#pragma once

#include "Mtftp4Option.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Udp4.h>

inline constexpr UINT32 MTFTP4_SERVICE_SIGNATURE = SIGNATURE_32('T', 'f', 't', 'S');
inline constexpr UINT32 MTFTP4_INSTANCE_SIGNATURE = SIGNATURE_32('T', 'f', 't', 'I');
inline constexpr UINT16 MTFTP4_DEFAULT_SERVER_PORT = 69;
inline constexpr UINT16 MTFTP4_DEFAULT_TRY_COUNT = 3;
inline constexpr UINT16 MTFTP4_DEFAULT_TIMEOUT = 3;  // seconds
// The transfer's clock: ticks of 100 ms, in 100 ns units.
inline constexpr UINT64 MTFTP4_TICK = 1000 * 1000;
inline constexpr UINT32 MTFTP4_TICKS_PER_SECOND = 10;
// A request (opcode, name, mode and options) fits in one default block.
inline constexpr UINT32 MTFTP4_MAX_REQUEST = 512;
// A caller that waits polls the network, in microseconds, this soon after
// a packet (the next one follows the ACK closely), and at most this long
// apart while none comes.
inline constexpr UINTN MTFTP4_POLL_STALL_MIN = 10;
inline constexpr UINTN MTFTP4_POLL_STALL = 1000;

struct MTFTP4_SERVICE {
  UINT32 Signature;
  EFI_SERVICE_BINDING_PROTOCOL ServiceBinding;
  EFI_HANDLE Controller;
  EFI_HANDLE ImageHandle;
  LIST_ENTRY Children;
  UINTN ChildCount;
};

struct MTFTP4_INSTANCE {
  UINT32 Signature;
  LIST_ENTRY Link;
  MTFTP4_SERVICE *Service;
  EFI_HANDLE Handle;
  EFI_MTFTP4_PROTOCOL Protocol;
  BOOLEAN Destroying;
  BOOLEAN Configured;
  EFI_MTFTP4_CONFIG_DATA Config;

  EFI_HANDLE UdpChild;
  EFI_UDP4_PROTOCOL *Udp;
  BOOLEAN UdpConfigured;
  EFI_UDP4_COMPLETION_TOKEN RxToken;
  UINT64 PacketsHeard;  // datagrams received, for the waiting caller's pace
  EFI_EVENT Timer;

  // The transfer under way.
  EFI_MTFTP4_TOKEN *Token;  // NULL when idle
  IP4_ADDR Server;
  UINT16 ServerPort;  // where the request goes
  UINT16 ServerTid;   // the port the server answers from; 0 until it does
  MTFTP4_OPTION Asked;
  UINT32 BlkSize;
  UINT32 Timeout;  // seconds
  UINT16 TryCount;
  UINT16 TriesLeft;
  UINT32 TicksLeft;
  BOOLEAN Answered;    // a first OACK or DATA came
  UINT64 Blocks;       // blocks taken, rollovers included
  UINT64 Received;     // bytes taken
  BOOLEAN Overflowed;  // data past the caller's buffer
  UINT8 *LastSent;     // what a timeout sends again
  UINT32 LastSentLength;
};

#define MTFTP4_SERVICE_FROM_BINDING(This) CR(This, MTFTP4_SERVICE, ServiceBinding, MTFTP4_SERVICE_SIGNATURE)
#define MTFTP4_INSTANCE_FROM_PROTOCOL(This) CR(This, MTFTP4_INSTANCE, Protocol, MTFTP4_INSTANCE_SIGNATURE)

inline IP4_ADDR Mtftp4Address(CONST EFI_IPv4_ADDRESS &Address) {
  return (static_cast<IP4_ADDR>(Address.Addr[0]) << 24) | (static_cast<IP4_ADDR>(Address.Addr[1]) << 16) |
         (static_cast<IP4_ADDR>(Address.Addr[2]) << 8) | Address.Addr[3];
}
inline EFI_IPv4_ADDRESS Mtftp4Ip(IP4_ADDR Address) {
  return {{static_cast<UINT8>(Address >> 24), static_cast<UINT8>(Address >> 16), static_cast<UINT8>(Address >> 8),
           static_cast<UINT8>(Address)}};
}

// Service binding (Mtftp4Service.cpp).
EFI_STATUS EFIAPI Mtftp4CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Mtftp4DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

// Protocol members (Mtftp4Members.cpp).
extern CONST EFI_MTFTP4_PROTOCOL gMtftp4ProtocolTemplate;

// The read (Mtftp4Read.cpp).
// Checks Token and sends the read request; the transfer then runs on its own.
EFI_STATUS Mtftp4StartRead(MTFTP4_INSTANCE *Instance, EFI_MTFTP4_TOKEN *Token);
// Ends the transfer with Result: the token completes, the UDP child stops.
VOID Mtftp4Finish(MTFTP4_INSTANCE *Instance, EFI_STATUS Result);
// Handles one datagram from Source:SourcePort of Length bytes.
VOID Mtftp4OnPacket(MTFTP4_INSTANCE *Instance, UINT8 *Packet, UINT32 Length, IP4_ADDR Source, UINT16 SourcePort);
VOID EFIAPI Mtftp4OnTick(IN EFI_EVENT Event, IN VOID *Context);

// The UDP side (Mtftp4Io.cpp).
EFI_STATUS Mtftp4ConfigureUdp(MTFTP4_INSTANCE *Instance, IP4_ADDR Gateway);
VOID Mtftp4StopUdp(MTFTP4_INSTANCE *Instance);
EFI_STATUS Mtftp4SendTo(MTFTP4_INSTANCE *Instance, CONST VOID *Packet, UINT32 Length, UINT16 Port);
// Sends an ERROR packet of Code with Message to Port.
VOID Mtftp4SendError(MTFTP4_INSTANCE *Instance, UINT16 Code, CONST CHAR8 *Message, UINT16 Port);
VOID EFIAPI Mtftp4RxNotify(IN EFI_EVENT Event, IN VOID *Context);
