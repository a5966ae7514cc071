// The instance's UDP4 child: bound to the configured station, taking
// datagrams from the server's address only, on any of its ports (the
// server answers from a port of its own choosing, RFC 1350).
#include "Mtftp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UdpIoLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Moves datagrams between an instance and its UDP4 child. Mtftp4ConfigureUdp ends by posting
// RxToken, the one receive token. Its event runs Mtftp4RxNotify, which copies the datagram, gives
// the child's buffer back, posts the token again and only then hands the copy to Mtftp4OnPacket.
// UdpConfigured ties these steps together: once Mtftp4StopUdp clears it, the notify posts no more.
// Configuring and sending both take the address from Instance->Server, so that must be set first.
EFI_STATUS PostReceive(MTFTP4_INSTANCE *Instance) {
  Instance->RxToken.Status = EFI_NOT_READY;
  Instance->RxToken.Packet.RxData = nullptr;
  return Instance->Udp->Receive(Instance->Udp, &Instance->RxToken);
}

}  // namespace

EFI_STATUS Mtftp4ConfigureUdp(MTFTP4_INSTANCE *Instance, IP4_ADDR Gateway) {
  const EFI_MTFTP4_CONFIG_DATA &Config = Instance->Config;
  EFI_UDP4_CONFIG_DATA Udp{};
  Udp.TimeToLive = 64;
  Udp.UseDefaultAddress = Config.UseDefaultSetting;
  Udp.StationAddress = Config.StationIp;
  Udp.SubnetMask = Config.SubnetMask;
  Udp.StationPort = Config.LocalPort;
  Udp.RemoteAddress = Mtftp4Ip(Instance->Server);
  EFI_STATUS Status = Instance->Udp->Configure(Instance->Udp, &Udp);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Instance->UdpConfigured = TRUE;
  if (Gateway != 0 && !Config.UseDefaultSetting) {
    EFI_IPv4_ADDRESS Any{};
    EFI_IPv4_ADDRESS Via = Mtftp4Ip(Gateway);
    Status = Instance->Udp->Routes(Instance->Udp, FALSE, &Any, &Any, &Via);
    if (EFI_ERROR(Status)) {
      Mtftp4StopUdp(Instance);
      return Status;
    }
  }
  Status = PostReceive(Instance);
  if (EFI_ERROR(Status)) {
    Mtftp4StopUdp(Instance);
  }
  return Status;
}

VOID Mtftp4StopUdp(MTFTP4_INSTANCE *Instance) {
  if (Instance->UdpConfigured) {
    // Cleared before the reset, because Configure with null aborts the posted receive and signals
    // its event; the notify must then see FALSE and not post again.
    Instance->UdpConfigured = FALSE;
    Instance->Udp->Configure(Instance->Udp, nullptr);
  }
}

EFI_STATUS Mtftp4SendTo(MTFTP4_INSTANCE *Instance, CONST VOID *Packet, UINT32 Length, UINT16 Port) {
  EFI_UDP4_SESSION_DATA Session{};
  Session.DestinationAddress = Mtftp4Ip(Instance->Server);
  Session.DestinationPort = Port;
  return UdpIoSendCopy(Instance->Udp, Packet, Length, &Session);
}

VOID Mtftp4SendError(MTFTP4_INSTANCE *Instance, UINT16 Code, CONST CHAR8 *Message, UINT16 Port) {
  UINT8 Packet[64] = {};
  Packet[1] = static_cast<UINT8>(EFI_MTFTP4_OPCODE_ERROR);
  Packet[2] = static_cast<UINT8>(Code >> 8);
  Packet[3] = static_cast<UINT8>(Code);
  UINT32 Length = 4;
  // Stops at 59 characters, leaving Packet[63] as the zero terminator. "block too large" has 15,
  // so Length ends at 19 and 20 bytes are sent.
  for (; Message[Length - 4] != 0 && Length < sizeof(Packet) - 1; Length++) {
    Packet[Length] = static_cast<UINT8>(Message[Length - 4]);
  }
  Mtftp4SendTo(Instance, Packet, Length + 1, Port);
}

VOID EFIAPI Mtftp4RxNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Instance = static_cast<MTFTP4_INSTANCE *>(Context);
  EFI_UDP4_COMPLETION_TOKEN &Token = Instance->RxToken;
  if (Token.Status == EFI_NOT_READY) {
    return;
  }
  const EFI_STATUS Status = Token.Status;
  EFI_UDP4_RECEIVE_DATA *RxData = Token.Packet.RxData;
  // Marks this completion as consumed, so another signal without a new one returns at the top.
  Token.Status = EFI_NOT_READY;
  UINT8 *Packet = nullptr;
  UINT32 Length = 0;
  IP4_ADDR Source = 0;
  UINT16 SourcePort = 0;
  if (Status == EFI_SUCCESS && RxData != nullptr) {
    Packet = static_cast<UINT8 *>(AllocatePool(RxData->DataLength + 1));
    if (Packet != nullptr) {
      Length = UdpIoGather(RxData, Packet, RxData->DataLength);
    }
    Source = Mtftp4Address(RxData->UdpSession.SourceAddress);
    SourcePort = RxData->UdpSession.SourcePort;
    Instance->PacketsHeard++;
    // After this signal the child may reuse RxData, so the copy, the address and the port are all
    // taken beforehand.
    gBS->SignalEvent(RxData->RecycleSignal);
  }
  if (Instance->UdpConfigured && Status != EFI_ABORTED) {
    PostReceive(Instance);
  }
  if (Packet != nullptr) {
    // The transfer may have ended while this datagram was queued; then it is dropped.
    if (Instance->Token != nullptr) {
      Mtftp4OnPacket(Instance, Packet, Length, Source, SourcePort);
    }
    FreePool(Packet);
  }
}
