// The IPv4 check zelhost boots after the managed network, ARP and Tessary
// drivers: it gives the first card with an IPv4 service the static address
// 10.0.2.15/24 with the gateway 10.0.2.2 of a user-mode network, shows the
// address as the configuration protocol reports it, and sends three echo
// requests of 56 bytes to the gateway through an IPv4 child, each waited
// for at most five seconds.
#include <Uefi.h>

#include <Library/BaseMemoryLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

namespace {

// 500 polls with a stall of 10000 microseconds after each give the limit of five seconds per wait;
// time spent inside Poll comes on top.
constexpr UINTN kPolls = 500;
constexpr UINTN kPollMicroseconds = 10000;
constexpr UINT16 kIdentifier = 0x5A45;
constexpr UINT32 kDataLength = 56;
constexpr EFI_IPv4_ADDRESS kStation = {{10, 0, 2, 15}};
constexpr EFI_IPv4_ADDRESS kMask = {{255, 255, 255, 0}};
constexpr EFI_IPv4_ADDRESS kGateway = {{10, 0, 2, 2}};

// Any error counts as absent; the interface pointer itself is not used.
BOOLEAN Has(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, &Interface));
}

EFI_STATUS SetStaticAddress(EFI_HANDLE Card) {
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Card, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = {kStation, kMask};
  Status = Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // SetData takes a non-const pointer, so the constant is copied into a local.
  EFI_IPv4_ADDRESS Router = kGateway;
  Status = Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(Router), &Router);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IP4_CONFIG2_INTERFACE_INFO Info;
  UINTN Size = sizeof(Info);
  // The route rows do not fit: the record itself is what is shown.
  Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, &Info);
  // The first call has stored the size it needs in Size, which the allocation and second call use.
  // If the record alone had fitted, the function would return success without printing the
  // address.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Whole(
        static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocatePool(Size)));
    if (!Whole) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Whole.Get());
    if (!EFI_ERROR(Status)) {
      const UINT8 *Ip = Whole->StationAddress.Addr;
      const UINT8 *Mask = Whole->SubnetMask.Addr;
      Print(u"Zel IPv4 probe: %s has %d.%d.%d.%d mask %d.%d.%d.%d, %d routes\r\n", Whole->Name, Ip[0], Ip[1], Ip[2],
            Ip[3], Mask[0], Mask[1], Mask[2], Mask[3], Whole->RouteTableSize);
    }
  }
  return Status;
}

// The Internet checksum: big-endian 16-bit words are added, an odd last byte counts as the high
// half of a word, the carries are folded back in and the result is inverted.
UINT16 Checksum(const UINT8 *Bytes, UINTN Length) {
  UINT32 Sum = 0;
  for (UINTN Index = 0; Index + 1 < Length; Index += 2) {
    Sum += (static_cast<UINT32>(Bytes[Index]) << 8) | Bytes[Index + 1];
  }
  if (Length % 2 != 0) {
    Sum += static_cast<UINT32>(Bytes[Length - 1]) << 8;
  }
  // For the request with sequence 1 the sum is 0x35956; folding gives 0x5956 + 3 = 0x5959, and the
  // inverse is 0xA6A6.
  while (Sum > 0xFFFF) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>(~Sum);
}

// Polling drives the IPv4 driver, so packets move while this waits. CheckEvent clears a signalled
// event, so a TRUE uses up the signal and a second wait on the same event would need a new one.
BOOLEAN WaitFor(EFI_IP4_PROTOCOL *Ip, EFI_EVENT Event) {
  for (UINTN Poll = 0; Poll < kPolls; Poll++) {
    Ip->Poll(Ip);
    if (gBS->CheckEvent(Event) == EFI_SUCCESS) {
      return TRUE;
    }
    gBS->Stall(kPollMicroseconds);
  }
  return FALSE;
}

// One echo request to the gateway; EFI_SUCCESS when its reply came back
// with the same identifier, sequence and data.
EFI_STATUS Echo(EFI_IP4_PROTOCOL *Ip, UINT16 Sequence) {
  UINT8 Request[8 + kDataLength];
  Request[0] = 8;  // echo request (RFC 792)
  Request[1] = 0;
  // The checksum field has to be zero while the sum is taken; the result is stored high byte first
  // afterwards.
  Request[2] = Request[3] = 0;
  Request[4] = static_cast<UINT8>(kIdentifier >> 8);
  Request[5] = static_cast<UINT8>(kIdentifier);
  Request[6] = static_cast<UINT8>(Sequence >> 8);
  Request[7] = static_cast<UINT8>(Sequence);
  for (UINT32 Index = 0; Index < kDataLength; Index++) {
    Request[8 + Index] = static_cast<UINT8>(Index);
  }
  const UINT16 Sum = Checksum(Request, sizeof(Request));
  Request[2] = static_cast<UINT8>(Sum >> 8);
  Request[3] = static_cast<UINT8>(Sum);

  EFI_IP4_TRANSMIT_DATA TxData = {};
  TxData.DestinationAddress = kGateway;
  TxData.TotalDataLength = sizeof(Request);
  TxData.FragmentCount = 1;
  // The single fragment fits the table's one built-in entry. It points at Request on the stack
  // rather than holding a copy.
  TxData.FragmentTable[0] = {sizeof(Request), Request};
  EFI_IP4_COMPLETION_TOKEN Tx = {};
  EFI_IP4_COMPLETION_TOKEN Rx = {};
  // Type 0 events have no notification function; WaitFor looks at their state instead.
  EFI_STATUS Status = gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Tx.Event);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Rx.Event);
  }
  if (!EFI_ERROR(Status)) {
    // The receive is queued before the request is sent, so a reply that arrives while WaitFor is
    // still polling for the transmit has a token to complete.
    Status = Ip->Receive(Ip, &Rx);
  }
  if (!EFI_ERROR(Status)) {
    Tx.Packet.TxData = &TxData;
    Status = Ip->Transmit(Ip, &Tx);
    if (!EFI_ERROR(Status) && (!WaitFor(Ip, Tx.Event) || EFI_ERROR(Tx.Status))) {
      // Tx.Status starts as zero, which is EFI_SUCCESS, so a wait that ran out without a status
      // from the driver is reported as EFI_TIMEOUT.
      Status = EFI_ERROR(Tx.Status) ? Tx.Status : EFI_TIMEOUT;
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = WaitFor(Ip, Rx.Event) ? Rx.Status : EFI_TIMEOUT;
  }
  if (!EFI_ERROR(Status)) {
    EFI_IP4_RECEIVE_DATA *RxData = Rx.Packet.RxData;
    UINT8 Reply[sizeof(Request)];
    UINT32 Length = 0;
    for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
      const UINT32 Piece = RxData->FragmentTable[Index].FragmentLength;
      // A piece that would overrun Reply is not copied but still counted: pieces of 60 and 20
      // bytes give 80, which fails the length test below.
      if (Length + Piece <= sizeof(Reply)) {
        CopyMem(Reply + Length, RxData->FragmentTable[Index].FragmentBuffer, Piece);
      }
      Length += Piece;
    }
    // The length is tested first, so Reply is read only when all 64 bytes were filled. Type 0 is
    // an echo reply; the comparison starts at byte 4 because type and checksum differ from the
    // request's.
    if (Length != sizeof(Request) || Reply[0] != 0 || CompareMem(Reply + 4, Request + 4, sizeof(Request) - 4) != 0) {
      Status = EFI_PROTOCOL_ERROR;
    }
    // Hands the packet's buffers back to the driver, so it must follow the last use of RxData; a
    // reply that failed the check is recycled too.
    gBS->SignalEvent(RxData->RecycleSignal);
  } else if (Rx.Event != nullptr) {
    // The token lives in this stack frame, so a receive still queued must be withdrawn before
    // returning, and before its event is closed.
    Ip->Cancel(Ip, &Rx);
  }
  if (Tx.Event != nullptr) {
    gBS->CloseEvent(Tx.Event);
  }
  if (Rx.Event != nullptr) {
    gBS->CloseEvent(Rx.Event);
  }
  return Status;
}

EFI_STATUS PingGateway(EFI_HANDLE Card) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(Card, &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A null handle asks CreateChild to make a new one; from there on each path reaches
  // DestroyChild.
  EFI_HANDLE Child = nullptr;
  Status = Binding->CreateChild(Binding, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IP4_PROTOCOL *Ip = nullptr;
  Status = gBS->HandleProtocol(Child, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Ip));
  EFI_IP4_CONFIG_DATA Config = {};
  Config.DefaultProtocol = 1;  // ICMP
  Config.UseDefaultAddress = TRUE;
  Config.TimeToLive = 64;
  if (!EFI_ERROR(Status)) {
    Status = Ip->Configure(Ip, &Config);
  }
  // slirp answers a guest it knows: the first request may go unanswered.
  UINTN Answered = 0;
  // Four tries for three answers leave room for one loss, and only the first may be lost: if 1
  // fails, then 2, 3 and 4 must all succeed. A later failure becomes Status and ends the loop, so
  // success means three answers.
  for (UINT16 Sequence = 1; !EFI_ERROR(Status) && Sequence <= 4 && Answered < 3; Sequence++) {
    const EFI_STATUS Echoed = Echo(Ip, Sequence);
    if (!EFI_ERROR(Echoed)) {
      Answered++;
      Print(u"Zel IPv4 probe: 10.0.2.2 answered echo %d with its %d bytes\r\n", Sequence, kDataLength);
    } else if (Sequence > 1) {
      Status = Echoed;
    }
  }
  if (Ip != nullptr) {
    // A null configuration resets the child before it is destroyed. Ip is null only if the
    // protocol could not be opened.
    Ip->Configure(Ip, nullptr);
  }
  Binding->DestroyChild(Binding, Child);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI Ip4ProbeMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Zel::HandleBuffer Cards;
  if (EFI_ERROR(Cards.Locate(ByProtocol, &gEfiSimpleNetworkProtocolGuid))) {
    Print(u"Zel IPv4 probe: no simple network interface\r\n");
    return EFI_NOT_FOUND;
  }
  // Stays the result when every card is skipped for lack of an IPv4 service.
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (EFI_HANDLE Card : Cards) {
    // One connect per layer for firmware whose connect makes one pass.
    for (UINTN Pass = 0; Pass < 4 && !Has(Card, &gEfiIp4ServiceBindingProtocolGuid); Pass++) {
      // The return value is ignored because the loop condition tests what matters, whether the
      // service has appeared.
      gBS->ConnectController(Card, nullptr, nullptr, TRUE);
    }
    if (!Has(Card, &gEfiIp4ServiceBindingProtocolGuid)) {
      Print(u"Zel IPv4 probe: no IPv4 service on a card\r\n");
      continue;
    }
    Result = SetStaticAddress(Card);
    if (!EFI_ERROR(Result)) {
      Result = PingGateway(Card);
    }
    Print(u"Zel IPv4 probe: %r\r\n", Result);
    // The first card with the service decides the result, even when its configuration or ping
    // failed.
    break;
  }
  Print(u"Zel IPv4 probe done\r\n");
  return Result;
}
