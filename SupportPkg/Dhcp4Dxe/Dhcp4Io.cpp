// The client's UDP4 child: port 68 on no address yet, broadcasts taken,
// each message sent from a copy that its completion frees.
#include "Dhcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UdpIoLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Carries the client's messages over one UDP4 child and one receive token that is posted again and
// again. Dhcp4OpenUdp configures the child, reads the hardware address into the service and posts
// the first receive. From then on Dhcp4RxNotify copies a datagram out, reposts the token and
// passes the copy to Dhcp4HandleReply. Dhcp4CloseUdp ends the traffic but keeps the child for a
// later open, while Dhcp4DestroyUdp gives it back as well. UdpConfigured gates sending and
// reposting.
EFI_STATUS PostReceive(DHCP4_SERVICE *Service) {
  Service->RxToken.Status = EFI_NOT_READY;
  Service->RxToken.Packet.RxData = nullptr;
  return Service->Udp->Receive(Service->Udp, &Service->RxToken);
}

}  // namespace

EFI_STATUS Dhcp4OpenUdp(DHCP4_SERVICE *Service) {
  if (Service->UdpConfigured) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Service->UdpChild == nullptr) {
    Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle, &gEfiUdp4ServiceBindingProtocolGuid,
                                      &Service->UdpChild);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = gBS->OpenProtocol(Service->UdpChild, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Service->Udp),
                               Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(Status)) {
      Service->Udp = nullptr;
      Dhcp4CloseUdp(Service);
      return Status;
    }
  }
  EFI_UDP4_CONFIG_DATA Config{};
  // A client without an address may be answered by broadcast, which UDP4 drops unless asked to
  // accept it.
  Config.AcceptBroadcast = TRUE;
  // Keeps Configure from refusing port 68 merely because another UDP child uses it.
  Config.AllowDuplicatePort = TRUE;
  Config.TimeToLive = 64;
  Config.StationPort = DHCP4_CLIENT_PORT;
  Status = Service->Udp->Configure(Service->Udp, &Config);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Service->UdpConfigured = TRUE;
  EFI_SIMPLE_NETWORK_MODE Snp{};
  Service->Udp->GetModeData(Service->Udp, nullptr, nullptr, nullptr, &Snp);
  Service->Mac = Snp.CurrentAddress;
  Service->HwType = static_cast<UINT8>(Snp.IfType);
  // The hardware address field of a DHCP header holds 16 bytes, so a longer size is cut: 6 for
  // Ethernet stays 6, 32 becomes 16.
  Service->HwLength = static_cast<UINT8>(Snp.HwAddressSize > 16 ? 16 : Snp.HwAddressSize);
  return PostReceive(Service);
}

VOID Dhcp4CloseUdp(DHCP4_SERVICE *Service) {
  if (Service->Udp != nullptr) {
    // A null configuration resets the child and cancels its tokens, so the pending receive ends
    // with EFI_ABORTED.
    Service->Udp->Configure(Service->Udp, nullptr);
    Service->UdpConfigured = FALSE;
  }
}

EFI_STATUS Dhcp4Send(DHCP4_SERVICE *Service, CONST EFI_DHCP4_PACKET *Packet, IP4_ADDR Destination, IP4_ADDR Source) {
  if (!Service->UdpConfigured) {
    return EFI_NOT_STARTED;
  }
  EFI_UDP4_SESSION_DATA Session{};
  Session.SourceAddress = Dhcp4Ip(Source);
  Session.SourcePort = DHCP4_CLIENT_PORT;
  Session.DestinationAddress = Dhcp4Ip(Destination);
  Session.DestinationPort = DHCP4_SERVER_PORT;
  // Sends from the Dhcp4 member on, for Length bytes; the Size and Length fields before it are
  // bookkeeping and never reach the wire.
  return UdpIoSendCopy(Service->Udp, &Packet->Dhcp4, Packet->Length, &Session);
}

VOID EFIAPI Dhcp4RxNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = static_cast<DHCP4_SERVICE *>(Context);
  EFI_UDP4_COMPLETION_TOKEN &Token = Service->RxToken;
  // EFI_NOT_READY marks a token with nothing new in it, so a signal without a completion is
  // ignored.
  if (Token.Status == EFI_NOT_READY) {
    return;
  }
  // Status and RxData are saved first because PostReceive overwrites both in the shared token.
  const EFI_STATUS Status = Token.Status;
  EFI_UDP4_RECEIVE_DATA *RxData = Token.Packet.RxData;
  EFI_DHCP4_PACKET *Packet = nullptr;
  if (Status == EFI_SUCCESS && RxData != nullptr) {
    // A datagram shorter than the fixed part gets no copy, so it is dropped, but its buffer is
    // still recycled below.
    if (RxData->DataLength >= DHCP4_FIXED_LENGTH) {
      Packet = static_cast<EFI_DHCP4_PACKET *>(AllocateZeroPool(DHCP4_PACKET_PREFIX + RxData->DataLength));
    }
    if (Packet != nullptr) {
      Packet->Size = DHCP4_PACKET_PREFIX + RxData->DataLength;
      Packet->Length = RxData->DataLength;
      const UINT32 Copied = UdpIoGather(RxData, &Packet->Dhcp4, RxData->DataLength);
      // Length ends up as the number of bytes really gathered, which may be below DataLength.
      Packet->Length = Copied;
    }
    // Gives the buffer back to the UDP driver; RxData must not be read after this.
    gBS->SignalEvent(RxData->RecycleSignal);
  }
  Token.Status = EFI_NOT_READY;
  // The abort is tested separately because Dhcp4CloseUdp clears UdpConfigured only after Configure
  // has returned. Other errors do not stop reception.
  if (Service->UdpConfigured && Status != EFI_ABORTED) {
    PostReceive(Service);
  }
  if (Packet != nullptr) {
    Dhcp4HandleReply(Service, Packet);
  }
}

VOID Dhcp4DestroyUdp(DHCP4_SERVICE *Service) {
  Dhcp4CloseUdp(Service);
  if (Service->Udp != nullptr) {
    // The BY_DRIVER open has to be closed before the child is destroyed. Nulling the pointers
    // makes a second call harmless.
    gBS->CloseProtocol(Service->UdpChild, &gEfiUdp4ProtocolGuid, Service->ImageHandle, Service->Controller);
    Service->Udp = nullptr;
  }
  if (Service->UdpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiUdp4ServiceBindingProtocolGuid,
                              Service->UdpChild);
    Service->UdpChild = nullptr;
  }
}
