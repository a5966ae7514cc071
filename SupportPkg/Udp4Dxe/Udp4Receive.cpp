// Receive: datagrams IPv4 hands to the instance's child are checked,
// filtered by port and remote end, kept (bounded) and given to the
// caller's tokens in order, each with a recycle event that frees it.
#include "Udp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// BASE_CR checks no signature, and an empty list's ForwardLink is the list head itself, so callers
// test IsListEmpty first.
UDP4_RX_WRAP *WrapOf(LIST_ENTRY *Node) {
  return BASE_CR(Node, UDP4_RX_WRAP, Link);
}

// Works for a wrap in Received or in Delivered, since unlinking needs no list head. It leaves
// ReceivedCount alone, which is the caller's to correct. The event is closed before the memory
// goes, because its notify context is the wrap itself.
VOID FreeWrap(UDP4_RX_WRAP *Wrap) {
  RemoveListNode(&Wrap->Link);
  gBS->CloseEvent(Wrap->RxData.RecycleSignal);
  FreePool(Wrap);
}

VOID EFIAPI RecycleNotify(IN EFI_EVENT Event, IN VOID *Context) {
  FreeWrap(static_cast<UDP4_RX_WRAP *>(Context));
}

// The IPv4 datagram's data in one buffer of DataLength bytes after a
// UDP4_RX_WRAP; NULL when the fragment table does not hold DataLength bytes.
UDP4_RX_WRAP *CopyDatagram(CONST EFI_IP4_RECEIVE_DATA *RxData) {
  // Summed in 64 bits so that 32-bit fragment lengths cannot wrap around and pass the check below.
  UINT64 Held = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
    if (RxData->FragmentTable[Index].FragmentBuffer == nullptr && RxData->FragmentTable[Index].FragmentLength != 0) {
      return nullptr;
    }
    Held += RxData->FragmentTable[Index].FragmentLength;
  }
  if (Held < RxData->DataLength) {
    return nullptr;
  }
  // Record and data share one allocation, so the single FreePool in FreeWrap releases both.
  auto *Wrap = static_cast<UDP4_RX_WRAP *>(AllocateZeroPool(sizeof(UDP4_RX_WRAP) + RxData->DataLength));
  if (Wrap == nullptr) {
    return nullptr;
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Wrap + 1);
  UINT32 Copied = 0;
  for (UINT32 Index = 0; Index < RxData->FragmentCount && Copied < RxData->DataLength; Index++) {
    // The last fragment may be longer than what is still wanted: with DataLength 100 and two
    // fragments of 60, the parts copied are 60 and 40.
    const UINT32 Left = RxData->DataLength - Copied;
    const UINT32 Part =
        RxData->FragmentTable[Index].FragmentLength < Left ? RxData->FragmentTable[Index].FragmentLength : Left;
    CopyMem(Bytes + Copied, RxData->FragmentTable[Index].FragmentBuffer, Part);
    Copied += Part;
  }
  InitializeListHead(&Wrap->Link);
  return Wrap;
}

// Checks the UDP header and checksum of Length bytes; the UDP length, or 0
// for a datagram to drop.
UINT16 CheckDatagram(UINT8 *Bytes, UINT32 Length, CONST EFI_IP4_HEADER *Ip) {
  if (Length < UDP4_HEADER_SIZE) {
    return 0;
  }
  UDP4_HEADER Header;
  CopyMem(&Header, Bytes, sizeof(Header));
  const UINT16 UdpLength = SwapBytes16(Header.Length);
  // Bytes beyond the UDP length are tolerated and ignored: with 30 bytes delivered and a UDP
  // length of 20, only 20 are summed and passed on.
  if (UdpLength < UDP4_HEADER_SIZE || UdpLength > Length) {
    return 0;
  }
  // A zero checksum field means the sender computed none.
  if (Header.Checksum != 0) {
    // The sum includes the checksum field, so an intact datagram gives all ones: if the rest sums
    // to 0x1234, the field holds 0xEDCB and the total is 0xFFFF.
    const UINT16 Sum = NetAddChecksum(Udp4PseudoSum(&Ip->SourceAddress, &Ip->DestinationAddress, UdpLength),
                                      NetblockChecksum(Bytes, UdpLength));
    if (Sum != 0xFFFF) {
      return 0;
    }
  }
  return UdpLength;
}

// Takes one datagram of the IPv4 child's delivery into the instance's queue.
VOID OnDatagram(UDP4_INSTANCE *Instance, CONST EFI_IP4_RECEIVE_DATA *RxData, BOOLEAN IcmpError) {
  const EFI_IP4_HEADER *Ip = RxData->Header;
  if (Ip == nullptr || RxData->HeaderLength < sizeof(EFI_IP4_HEADER)) {
    return;
  }
  // A private copy is needed because Udp4IpRxNotify recycles IPv4's buffer as soon as this
  // returns. Wrap owns the copy until Take, so the early returns need no cleanup.
  Zel::PoolPtr<UDP4_RX_WRAP> Wrap(CopyDatagram(RxData));
  if (!Wrap) {
    return;
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Wrap.Get() + 1);
  // Here the copied bytes are an ICMP message, not a UDP datagram, so they must branch off before
  // the UDP checks.
  if (IcmpError || Ip->Protocol == UDP4_ICMP_PROTOCOL) {
    Udp4OnIcmpError(Instance, Bytes, RxData->DataLength);
    return;
  }
  const UINT16 UdpLength = CheckDatagram(Bytes, RxData->DataLength, Ip);
  // With 32 datagrams already waiting, the new one is dropped and the older ones keep their place.
  if (UdpLength == 0 || Instance->ReceivedCount >= UDP4_RECEIVED_LIMIT) {
    return;
  }
  EFI_UDP4_RECEIVE_DATA &Data = Wrap->RxData;
  Data.UdpSession.SourceAddress = Ip->SourceAddress;
  Data.UdpSession.DestinationAddress = Ip->DestinationAddress;
  Data.UdpSession.SourcePort = static_cast<UINT16>((Bytes[0] << 8) | Bytes[1]);
  Data.UdpSession.DestinationPort = static_cast<UINT16>((Bytes[2] << 8) | Bytes[3]);
  if (!Udp4Accepts(Instance, &Data.UdpSession)) {
    return;
  }
  Data.TimeStamp = RxData->TimeStamp;
  // A UDP length of 20 gives 12 data bytes. A length of 8 is an empty datagram, which is still
  // delivered.
  Data.DataLength = UdpLength - UDP4_HEADER_SIZE;
  Data.FragmentCount = 1;
  Data.FragmentTable[0] = {Data.DataLength, Bytes + UDP4_HEADER_SIZE};
  // Created after every check has passed, so no rejected datagram leaves an event to close.
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecycleNotify, Wrap.Get(), &Data.RecycleSignal))) {
    return;
  }
  InsertNodeAtTail(&Instance->Received, &Wrap.Take()->Link);
  Instance->ReceivedCount++;
  Udp4DeliverQueued(Instance);
}

}  // namespace

BOOLEAN Udp4Accepts(CONST UDP4_INSTANCE *Instance, CONST EFI_UDP4_SESSION_DATA *Session) {
  const EFI_UDP4_CONFIG_DATA &Config = Instance->Config;
  // A remote port or address of 0 in the configuration matches any sender. The station address is
  // not compared here; ConfigureIp gives it to the IPv4 child.
  if (!Config.AcceptAnyPort && Session->DestinationPort != Config.StationPort) {
    return FALSE;
  }
  if (Config.RemotePort != 0 && Session->SourcePort != Config.RemotePort) {
    return FALSE;
  }
  if (Udp4Address(Config.RemoteAddress) != 0 &&
      Udp4Address(Config.RemoteAddress) != Udp4Address(Session->SourceAddress)) {
    return FALSE;
  }
  return Config.AcceptBroadcast || Config.AcceptPromiscuous || Udp4Address(Session->DestinationAddress) != 0xFFFFFFFF;
}

VOID Udp4DeliverQueued(UDP4_INSTANCE *Instance) {
  // Each pass uses up one token for either the pending error or one datagram, the error first.
  // With an error, two datagrams and two tokens, the second token gets the first datagram and the
  // other datagram stays queued.
  while (!NetMapIsEmpty(&Instance->RxTokens)) {
    if (Instance->IcmpError == EFI_SUCCESS && IsListEmpty(&Instance->Received)) {
      return;
    }
    auto *Token = static_cast<EFI_UDP4_COMPLETION_TOKEN *>(NetMapRemoveHead(&Instance->RxTokens, nullptr));
    if (Instance->IcmpError != EFI_SUCCESS) {
      Token->Status = Instance->IcmpError;
      Token->Packet.RxData = nullptr;
      // Cleared so that one ICMP error ends one token only.
      Instance->IcmpError = EFI_SUCCESS;
    } else {
      UDP4_RX_WRAP *Wrap = WrapOf(Instance->Received.ForwardLink);
      // The wrap moves to Delivered before the signal, so a later recycle finds it linked. Its
      // place under the limit is free from here on, even while the caller holds the data.
      RemoveListNode(&Wrap->Link);
      Instance->ReceivedCount--;
      InsertNodeAtTail(&Instance->Delivered, &Wrap->Link);
      Token->Status = EFI_SUCCESS;
      Token->Packet.RxData = &Wrap->RxData;
    }
    gBS->SignalEvent(Token->Event);
  }
}

VOID Udp4FlushReceived(UDP4_INSTANCE *Instance, BOOLEAN AlsoDelivered) {
  while (!IsListEmpty(&Instance->Received)) {
    FreeWrap(WrapOf(Instance->Received.ForwardLink));
  }
  Instance->ReceivedCount = 0;
  // Udp4Reset passes FALSE: datagrams already handed out stay valid until their holder signals the
  // recycle event.
  while (AlsoDelivered && !IsListEmpty(&Instance->Delivered)) {
    FreeWrap(WrapOf(Instance->Delivered.ForwardLink));
  }
}

EFI_STATUS Udp4PostIpReceive(UDP4_INSTANCE *Instance) {
  if (Instance->IpRxPosted) {
    return EFI_SUCCESS;
  }
  // EFI_NOT_READY marks a token with no result to collect; Udp4IpRxNotify returns at once when it
  // sees it.
  Instance->IpRxToken.Status = EFI_NOT_READY;
  Instance->IpRxToken.Packet.RxData = nullptr;
  const EFI_STATUS Status = Instance->Ip4->Receive(Instance->Ip4, &Instance->IpRxToken);
  Instance->IpRxPosted = !EFI_ERROR(Status);
  return Status;
}

VOID EFIAPI Udp4IpRxNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Instance = static_cast<UDP4_INSTANCE *>(Context);
  EFI_IP4_COMPLETION_TOKEN &Token = Instance->IpRxToken;
  // A token the instance already settled (reset) or posted again.
  if (Token.Status == EFI_NOT_READY) {
    return;
  }
  const EFI_STATUS Status = Token.Status;
  EFI_IP4_RECEIVE_DATA *RxData = Token.Packet.RxData;
  // The result is taken out of the token before it is handled, so a repeated notification finds
  // nothing and the token can be posted again.
  Token.Status = EFI_NOT_READY;
  Token.Packet.RxData = nullptr;
  Instance->IpRxPosted = FALSE;
  if ((Status == EFI_SUCCESS || Status == EFI_ICMP_ERROR) && RxData != nullptr) {
    if (Instance->Configured) {
      OnDatagram(Instance, RxData, Status == EFI_ICMP_ERROR);
    }
    // Signalled even when the instance is unconfigured and the datagram ignored, since IPv4's
    // buffer must go back either way.
    gBS->SignalEvent(RxData->RecycleSignal);
  }
  // An aborted token was cancelled, as ResetIp does, so it is not reposted here; Udp4Configure
  // posts a new receive itself.
  if (Instance->Configured && Status != EFI_ABORTED) {
    Udp4PostIpReceive(Instance);
  }
}

EFI_STATUS EFIAPI Udp4Receive(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // A token queued twice would be completed twice, so a second submission is refused while the
  // first is pending.
  if (Udp4TokenIsQueued(Instance, Token)) {
    return EFI_ACCESS_DENIED;
  }
  Token->Packet.RxData = nullptr;
  const EFI_STATUS Status = NetMapInsertTail(&Instance->RxTokens, Token, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A datagram or ICMP error that came earlier may complete this token before the call returns.
  Udp4DeliverQueued(Instance);
  return EFI_SUCCESS;
}
