// Transmit: the caller's fragments go to IPv4 behind a UDP header of our
// own, with the checksum over the pseudo-header, header and data.
#include "Udp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Sends one datagram per token without copying the caller's data. Udp4Transmit checks the request,
// resolves addresses and ports, and builds a wrap holding the UDP header, the IPv4 token and a
// fragment table that points at the caller's buffers. The wrap sits on Instance->Sending until
// IPv4 signals its event, when TxNotify passes the status on to the caller's token and frees it.
// Until IPv4 accepts the token the wrap belongs to Udp4Transmit, afterwards to TxNotify.
BOOLEAN IsZero(CONST EFI_IPv4_ADDRESS &Address) {
  return Udp4Address(Address) == 0;
}

// Checks the fragment table against DataLength; EFI_SUCCESS or the status
// Transmit reports.
EFI_STATUS CheckFragments(CONST EFI_UDP4_TRANSMIT_DATA *TxData) {
  if (TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The 64-bit total keeps 32-bit lengths from wrapping into a match: 0xFFFFFFFF + 9 is
  // 0x100000008 here, not 8.
  UINT64 Total = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    const EFI_UDP4_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
    if (Fragment.FragmentLength == 0 || Fragment.FragmentBuffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Total += Fragment.FragmentLength;
  }
  if (Total != TxData->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  // The size is judged last, so a table that does not add up is an invalid parameter even when it
  // is also too long. The later casts of the length to UINT16 rely on this limit.
  return TxData->DataLength > UDP4_MAX_DATA ? EFI_BAD_BUFFER_SIZE : EFI_SUCCESS;
}

// The address the datagram leaves from: the one asked for, the fixed
// station address, or the default address IPv4 has now.
EFI_STATUS SourceAddress(UDP4_INSTANCE *Instance, CONST EFI_UDP4_SESSION_DATA *Session, EFI_IPv4_ADDRESS *Source) {
  if (Session != nullptr && !IsZero(Session->SourceAddress)) {
    *Source = Session->SourceAddress;
    return EFI_SUCCESS;
  }
  if (!Instance->Config.UseDefaultAddress) {
    *Source = Instance->Config.StationAddress;
    return EFI_SUCCESS;
  }
  // With the default address in use, IPv4 is asked at each send. The address is needed before IPv4
  // gets the datagram because the checksum covers it.
  EFI_IP4_MODE_DATA Mode{};
  const EFI_STATUS Status = Instance->Ip4->GetModeData(Instance->Ip4, &Mode, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Mode.IsConfigured) {
    return EFI_NO_MAPPING;
  }
  *Source = Mode.ConfigData.StationAddress;
  return EFI_SUCCESS;
}

// Adds up the pseudo-header, the header and each fragment on its own, then complements the total.
// Header.Checksum must still be zero and the other header fields already in network order.
UINT16 DatagramChecksum(CONST UDP4_TX_WRAP *Wrap, CONST EFI_UDP4_TRANSMIT_DATA *TxData, CONST EFI_IPv4_ADDRESS *Source,
                        CONST EFI_IPv4_ADDRESS *Destination) {
  const UINT16 Length = static_cast<UINT16>(UDP4_HEADER_SIZE + TxData->DataLength);
  UINT16 Sum = NetAddChecksum(
      Udp4PseudoSum(Source, Destination, Length),
      NetblockChecksum(reinterpret_cast<UINT8 *>(const_cast<UDP4_HEADER *>(&Wrap->Header)), UDP4_HEADER_SIZE));
  // Only the parity of Offset matters. After the 8-byte header, fragments of 3 and 5 bytes start
  // at 8 and 11: the first sum is added as it is, the second with its bytes swapped, so 0x1234
  // goes in as 0x3412.
  UINT32 Offset = UDP4_HEADER_SIZE;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    const EFI_UDP4_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
    UINT16 Part = NetblockChecksum(static_cast<UINT8 *>(Fragment.FragmentBuffer), Fragment.FragmentLength);
    // A fragment that starts at an odd offset has its words shifted by one
    // byte against the datagram's.
    if ((Offset & 1) != 0) {
      Part = static_cast<UINT16>((Part << 8) | (Part >> 8));
    }
    Sum = NetAddChecksum(Sum, Part);
    Offset += Fragment.FragmentLength;
  }
  // The complement is made in int, and the cast cuts it back to 16 bits: a Sum of 0xFFFF gives 0
  // here.
  const UINT16 Checksum = static_cast<UINT16>(~Sum);
  // A computed 0 is sent as all ones: 0 on the wire means "no checksum".
  return Checksum == 0 ? 0xFFFF : Checksum;
}

// Runs when IPv4 is done with the datagram. The wrap leaves the list and the status is stored
// before the caller's event is signalled, so whoever reacts to it sees a finished token. The wrap
// goes last, as the steps before still read it.
VOID EFIAPI TxNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Wrap = static_cast<UDP4_TX_WRAP *>(Context);
  RemoveListNode(&Wrap->Link);
  Wrap->Token->Status = Wrap->IpToken.Status;
  gBS->SignalEvent(Wrap->Token->Event);
  gBS->CloseEvent(Event);
  FreePool(Wrap);
}

}  // namespace

EFI_STATUS EFIAPI Udp4Transmit(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  // TxNotify runs at this same level, so it cannot break in while the lists change or before the
  // wrap is handed over at the end.
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_UDP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  EFI_STATUS Status = CheckFragments(TxData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_UDP4_CONFIG_DATA &Config = Instance->Config;
  const EFI_UDP4_SESSION_DATA *Session = TxData->UdpSessionData;
  // A zero address or port in the session data means "not given" and falls back to the configured
  // one. The destination can still be zero after that, which is refused below.
  const EFI_IPv4_ADDRESS Destination =
      Session != nullptr && !IsZero(Session->DestinationAddress) ? Session->DestinationAddress : Config.RemoteAddress;
  const UINT16 DestinationPort =
      Session != nullptr && Session->DestinationPort != 0 ? Session->DestinationPort : Config.RemotePort;
  const UINT16 SourcePort = Session != nullptr && Session->SourcePort != 0 ? Session->SourcePort : Config.StationPort;
  if (IsZero(Destination) || DestinationPort == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Another source address is only for an instance bound to no address.
  if (Session != nullptr && !IsZero(Session->SourceAddress) && !Config.UseDefaultAddress &&
      !IsZero(Config.StationAddress) &&
      CompareMem(&Session->SourceAddress, &Config.StationAddress, sizeof(EFI_IPv4_ADDRESS)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Udp4TokenIsQueued(Instance, Token)) {
    return EFI_ACCESS_DENIED;
  }
  EFI_IPv4_ADDRESS Source{};
  Status = SourceAddress(Instance, Session, &Source);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // EFI_IP4_TRANSMIT_DATA already has room for one fragment, which the UDP header takes; the
  // caller's come on top. Three data fragments thus make four entries. The table runs past the end
  // of the struct, so IpTxData has to be the last member of the wrap.
  const UINTN Size = sizeof(UDP4_TX_WRAP) + TxData->FragmentCount * sizeof(EFI_IP4_FRAGMENT_DATA);
  Zel::PoolPtr<UDP4_TX_WRAP> Wrap(static_cast<UDP4_TX_WRAP *>(AllocateZeroPool(Size)));
  if (!Wrap) {
    return EFI_OUT_OF_RESOURCES;
  }
  Wrap->Instance = Instance;
  Wrap->Token = Token;
  Wrap->Header.SourcePort = SwapBytes16(SourcePort);
  Wrap->Header.DestinationPort = SwapBytes16(DestinationPort);
  Wrap->Header.Length = SwapBytes16(static_cast<UINT16>(UDP4_HEADER_SIZE + TxData->DataLength));
  const UINT16 Checksum = DatagramChecksum(Wrap.Get(), TxData, &Source, &Destination);
  // The sum is in memory order already: stored as it is, it reads as the
  // network-order checksum.
  Wrap->Header.Checksum = Checksum;

  EFI_IP4_TRANSMIT_DATA &IpTx = Wrap->IpTxData;
  IpTx.DestinationAddress = Destination;
  IpTx.TotalDataLength = UDP4_HEADER_SIZE + TxData->DataLength;
  IpTx.FragmentCount = TxData->FragmentCount + 1;
  IpTx.FragmentTable[0] = {UDP4_HEADER_SIZE, &Wrap->Header};
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    IpTx.FragmentTable[Index + 1] = {TxData->FragmentTable[Index].FragmentLength,
                                     TxData->FragmentTable[Index].FragmentBuffer};
  }
  // Without a gateway or a source of the caller's own, OverrideData stays null and IPv4 sends with
  // its configured settings.
  if (TxData->GatewayAddress != nullptr || (Session != nullptr && !IsZero(Session->SourceAddress))) {
    // This is the address the checksum was computed with, so the pseudo-header and the packet
    // agree.
    Wrap->Override.SourceAddress = Source;
    if (TxData->GatewayAddress != nullptr) {
      Wrap->Override.GatewayAddress = *TxData->GatewayAddress;
    }
    // The override stands in for IPv4's settings as a whole, so the values that do not change must
    // be filled in too.
    Wrap->Override.Protocol = UDP4_PROTOCOL;
    Wrap->Override.TypeOfService = Config.TypeOfService;
    Wrap->Override.TimeToLive = Config.TimeToLive;
    Wrap->Override.DoNotFragment = Config.DoNotFragment;
    IpTx.OverrideData = &Wrap->Override;
  }
  Wrap->IpToken.Packet.TxData = &IpTx;
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TxNotify, Wrap.Get(), &Wrap->IpToken.Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // TxNotify unlinks the wrap without a check, so it must be on the list before IPv4 can complete
  // it.
  InsertNodeAtTail(&Instance->Sending, &Wrap->Link);
  Status = Instance->Ip4->Transmit(Instance->Ip4, &Wrap->IpToken);
  // A refused token brings no completion, so the link and the event are undone here, and the
  // pointer's owner frees the wrap on return.
  if (EFI_ERROR(Status)) {
    RemoveListNode(&Wrap->Link);
    gBS->CloseEvent(Wrap->IpToken.Event);
    return Status;
  }
  // IPv4 still reads the header and the fragment table, so the wrap must outlive this call;
  // TxNotify frees it.
  Wrap.Take();
  return EFI_SUCCESS;
}
