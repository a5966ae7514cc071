// TransmitReceive: one message of the caller's, sent from a UDP4 child of
// its own on the listen point, and every reply with the message's
// transaction id collected until the token's time is up.
#include "Dhcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UdpIoLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr UINT64 kSecond = 10 * 1000 * 1000;  // in 100 ns units
// Replies kept for one exchange; more are dropped.
constexpr UINT32 kMaxResponses = 16;

// One running TransmitReceive, linked into the service's Exchanges until EndExchange frees it.
// Token remains the caller's, and it and its packet must stay valid that long, because Keep
// compares transaction ids with it. The structure starts zeroed, so a null handle, event or
// pointer means there is nothing to undo.
struct DHCP4_EXCHANGE {
  LIST_ENTRY Link;
  DHCP4_SERVICE *Service;
  EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token;
  EFI_HANDLE UdpChild;
  EFI_UDP4_PROTOCOL *Udp;
  EFI_UDP4_COMPLETION_TOKEN RxToken;
  EFI_EVENT Timer;
  UINT8 *Responses;  // EFI_DHCP4_PACKETs one after another
  UINT32 ResponseBytes;
  UINT32 ResponseCount;
};

// Status is reset before each post so that OnReceive can tell a completed token from one still
// pending.
EFI_STATUS PostReceive(DHCP4_EXCHANGE *Exchange) {
  Exchange->RxToken.Status = EFI_NOT_READY;
  Exchange->RxToken.Packet.RxData = nullptr;
  return Exchange->Udp->Receive(Exchange->Udp, &Exchange->RxToken);
}

// Gives everything back and completes the token with Result.
VOID EndExchange(DHCP4_EXCHANGE *Exchange, EFI_STATUS Result) {
  DHCP4_SERVICE *Service = Exchange->Service;
  RemoveListNode(&Exchange->Link);
  // Each resource is tested on its own, since a start that failed halfway also ends here.
  if (Exchange->Timer != nullptr) {
    gBS->CloseEvent(Exchange->Timer);
  }
  // Unconfiguring makes UDP abort the posted receive, and OnReceive does not post again after
  // EFI_ABORTED. The protocol is closed before the child that carries it is destroyed.
  if (Exchange->Udp != nullptr) {
    Exchange->Udp->Configure(Exchange->Udp, nullptr);
    gBS->CloseProtocol(Exchange->UdpChild, &gEfiUdp4ProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Exchange->UdpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiUdp4ServiceBindingProtocolGuid,
                              Exchange->UdpChild);
  }
  // Closed after the unconfigure, which may still signal it. Closing also drops a queued
  // notification that would otherwise hand OnReceive a freed exchange.
  if (Exchange->RxToken.Event != nullptr) {
    gBS->CloseEvent(Exchange->RxToken.Event);
  }
  EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token = Exchange->Token;
  Token->ResponseCount = Exchange->ResponseCount;
  Token->ResponseList = reinterpret_cast<EFI_DHCP4_PACKET *>(Exchange->Responses);
  // Running out of time is the normal end and arrives as EFI_SUCCESS; it becomes EFI_TIMEOUT when
  // no reply was kept.
  if (Result == EFI_SUCCESS && Exchange->ResponseCount == 0) {
    Result = EFI_TIMEOUT;
  }
  // On an error the caller gets no list to free. Responses can be set even with a count of 0, when
  // Keep turned down what it had copied.
  if (EFI_ERROR(Result) && Exchange->Responses != nullptr) {
    FreePool(Exchange->Responses);
    Token->ResponseList = nullptr;
    Token->ResponseCount = 0;
  }
  // The results are complete before the event is signalled, and the token is not touched here
  // afterwards.
  Token->Status = Result;
  if (Token->CompletionEvent != nullptr) {
    gBS->SignalEvent(Token->CompletionEvent);
  }
  FreePool(Exchange);
}

// The timer's notification ends the exchange with whatever replies have been collected by then.
VOID EFIAPI OnTimeUp(IN EFI_EVENT Event, IN VOID *Context) {
  EndExchange(static_cast<DHCP4_EXCHANGE *>(Context), EFI_SUCCESS);
}

// Appends a reply to the list, as an EFI_DHCP4_PACKET of its own size.
VOID Keep(DHCP4_EXCHANGE *Exchange, CONST EFI_UDP4_RECEIVE_DATA *RxData) {
  if (Exchange->ResponseCount >= kMaxResponses || RxData->DataLength < DHCP4_FIXED_LENGTH) {
    return;
  }
  // Replies lie back to back and the next one is found by adding Size, so Size has to match the
  // space taken: 300 bytes of data take 308.
  const UINT32 Size = DHCP4_PACKET_PREFIX + RxData->DataLength;
  auto *Grown = static_cast<UINT8 *>(AllocateZeroPool(Exchange->ResponseBytes + Size));
  if (Grown == nullptr) {
    return;
  }
  if (Exchange->Responses != nullptr) {
    CopyMem(Grown, Exchange->Responses, Exchange->ResponseBytes);
    FreePool(Exchange->Responses);
  }
  auto *Packet = reinterpret_cast<EFI_DHCP4_PACKET *>(Grown + Exchange->ResponseBytes);
  Packet->Size = Size;
  Packet->Length = UdpIoGather(RxData, &Packet->Dhcp4, RxData->DataLength);
  Exchange->Responses = Grown;
  Exchange->ResponseBytes += Size;
  // Only a reply to this message counts.
  if (EFI_ERROR(Dhcp4CheckPacket(Packet)) || Packet->Dhcp4.Header.OpCode != DHCP4_OP_REPLY ||
      Packet->Dhcp4.Header.Xid != Exchange->Token->Packet->Dhcp4.Header.Xid) {
    // The rejected reply stays in the buffer beyond ResponseBytes. The next growth copies only the
    // bytes before it, so its place is reused.
    Exchange->ResponseBytes -= Size;
    return;
  }
  Exchange->ResponseCount++;
}

VOID EFIAPI OnReceive(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Exchange = static_cast<DHCP4_EXCHANGE *>(Context);
  EFI_UDP4_COMPLETION_TOKEN &Token = Exchange->RxToken;
  if (Token.Status == EFI_NOT_READY) {
    return;
  }
  const EFI_STATUS Status = Token.Status;
  if (Status == EFI_SUCCESS && Token.Packet.RxData != nullptr) {
    Keep(Exchange, Token.Packet.RxData);
    // The signal gives the datagram back to the UDP driver, so Keep must have copied it before
    // this.
    gBS->SignalEvent(Token.Packet.RxData->RecycleSignal);
  }
  // A token serves one datagram, so it is posted again after each completion, errors included,
  // except when the receive was aborted.
  if (Status != EFI_ABORTED) {
    PostReceive(Exchange);
  }
}

// Runs before anything is allocated or written, so a rejected token keeps the contents the caller
// gave it.
EFI_STATUS CheckToken(CONST EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token) {
  if (Token->Packet == nullptr || EFI_ERROR(Dhcp4CheckPacket(Token->Packet)) ||
      Dhcp4Address(Token->RemoteAddress) == 0 || Token->TimeoutValue == 0 ||
      (Token->ListenPointCount != 0 && Token->ListenPoints == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // One UDP child listens per exchange.
  return Token->ListenPointCount > 1 ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// On failure it leaves what it has opened so far in Exchange, and the caller hands that to
// EndExchange to undo.
EFI_STATUS OpenUdp(DHCP4_EXCHANGE *Exchange) {
  DHCP4_SERVICE *Service = Exchange->Service;
  EFI_STATUS Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle,
                                               &gEfiUdp4ServiceBindingProtocolGuid, &Exchange->UdpChild);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(Exchange->UdpChild, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Exchange->Udp),
                             Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    // Cleared so that EndExchange neither calls nor closes a protocol that was not opened.
    Exchange->Udp = nullptr;
    return Status;
  }
  const EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token = Exchange->Token;
  EFI_UDP4_CONFIG_DATA Config{};
  Config.AcceptBroadcast = TRUE;
  // Another UDP instance may already hold the DHCP client port, and without this flag the
  // configuration would then be refused.
  Config.AllowDuplicatePort = TRUE;
  Config.TimeToLive = 64;
  Config.StationPort = DHCP4_CLIENT_PORT;
  if (Token->ListenPointCount == 1) {
    Config.StationAddress = Token->ListenPoints[0].ListenAddress;
    Config.SubnetMask = Token->ListenPoints[0].SubnetMask;
    Config.StationPort = Token->ListenPoints[0].ListenPort;
  }
  Status = Exchange->Udp->Configure(Exchange->Udp, &Config);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Dhcp4Address(Token->GatewayAddress) != 0) {
    EFI_IPv4_ADDRESS Any{};
    EFI_IPv4_ADDRESS Gateway = Token->GatewayAddress;
    // A zero address with a zero mask matches any destination, which makes the token's gateway the
    // default route.
    Status = Exchange->Udp->Routes(Exchange->Udp, FALSE, &Any, &Any, &Gateway);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The receive is posted here, before Dhcp4StartExchange sends, so a reply that arrives during
  // the send finds a token waiting.
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReceive, Exchange, &Exchange->RxToken.Event);
  return EFI_ERROR(Status) ? Status : PostReceive(Exchange);
}

}  // namespace

EFI_STATUS Dhcp4StartExchange(DHCP4_SERVICE *Service, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token) {
  EFI_STATUS Status = CheckToken(Token);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Exchange = static_cast<DHCP4_EXCHANGE *>(AllocateZeroPool(sizeof(DHCP4_EXCHANGE)));
  if (Exchange == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Exchange->Service = Service;
  Exchange->Token = Token;
  // Linked before the first step that can fail, because EndExchange unlinks the exchange without a
  // test.
  InsertNodeAtTail(&Service->Exchanges, &Exchange->Link);
  Token->Status = EFI_NOT_READY;
  Token->ResponseCount = 0;
  Token->ResponseList = nullptr;
  Status = OpenUdp(Exchange);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTimeUp, Exchange, &Exchange->Timer);
  }
  if (!EFI_ERROR(Status)) {
    // TimeoutValue counts seconds, so 2 becomes 20,000,000 units. kSecond is 64 bits wide, which
    // keeps the product from wrapping.
    Status = gBS->SetTimer(Exchange->Timer, TimerRelative, Token->TimeoutValue * kSecond);
  }
  if (!EFI_ERROR(Status)) {
    EFI_UDP4_SESSION_DATA Session{};
    Session.DestinationAddress = Token->RemoteAddress;
    Session.DestinationPort = Token->RemotePort != 0 ? Token->RemotePort : DHCP4_SERVER_PORT;
    Status = UdpIoSendCopy(Exchange->Udp, &Token->Packet->Dhcp4, Token->Packet->Length, &Session);
  }
  if (EFI_ERROR(Status)) {
    const EFI_EVENT Event = Token->CompletionEvent;
    Token->CompletionEvent = nullptr;  // a refused call signals nothing
    EndExchange(Exchange, Status);
    Token->CompletionEvent = Event;
  }
  return Status;
}

VOID Dhcp4AbortExchanges(DHCP4_SERVICE *Service) {
  // EndExchange unlinks and frees the exchange, so the loop takes the new head each time instead
  // of following a link.
  while (!IsListEmpty(&Service->Exchanges)) {
    EndExchange(BASE_CR(Service->Exchanges.ForwardLink, DHCP4_EXCHANGE, Link), EFI_ABORTED);
  }
}
