// Endpoints: the IPv4 children that carry TCP, one per station address in
// use, and the two directions of the wire through them.
#include "Tcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Carries segments between the TCP connection ends and the IPv4 children. Outbound, Output copies
// a segment into a TCP4_TX that lives until TxDone runs; inbound, RxDone joins the fragments,
// passes them to Tcp4Dispatch and posts the endpoint's single receive token again. Instances share
// endpoints by reference count: Tcp4AcquireEndpoint finds or opens one, and Tcp4ReleaseEndpoint
// frees it with its last user. OpenEndpoint leaves half-finished work in place when it fails, and
// FreeEndpoint copes with an endpoint at any of those stages.
IP4_ADDR HostOrder(const EFI_IPv4_ADDRESS &Address) {
  return static_cast<IP4_ADDR>(Address.Addr[0]) << 24 | static_cast<IP4_ADDR>(Address.Addr[1]) << 16 |
         static_cast<IP4_ADDR>(Address.Addr[2]) << 8 | Address.Addr[3];
}

// The inverse of HostOrder: 0xC0A80001 becomes 192.168.0.1.
EFI_IPv4_ADDRESS NetworkOrder(IP4_ADDR Address) {
  return {{static_cast<UINT8>(Address >> 24), static_cast<UINT8>(Address >> 16), static_cast<UINT8>(Address >> 8),
           static_cast<UINT8>(Address)}};
}

// A segment on its way out with everything the IPv4 child needs, freed
// when the child is done with it.
struct TCP4_TX {
  EFI_IP4_COMPLETION_TOKEN Token;
  EFI_IP4_TRANSMIT_DATA TxData;
  // The segment runs on past this one element; Output allocates the offset of Bytes plus the
  // segment's length.
  UINT8 Bytes[1];
};

// Runs when the IPv4 child signals the token, whatever its status. Context is the whole TCP4_TX,
// token included, so nothing may use it afterwards.
VOID EFIAPI TxDone(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
  FreePool(Context);
}

EFI_STATUS Output(TCP_CB *Cb, CONST UINT8 *Segment, UINT32 Length) {
  auto *Instance = static_cast<TCP4_INSTANCE *>(Cb->Context);
  TCP4_ENDPOINT *Endpoint = Instance->Endpoint;
  if (Endpoint == nullptr) {
    return EFI_NOT_STARTED;
  }
  auto *Tx = static_cast<TCP4_TX *>(AllocateZeroPool(OFFSET_OF(TCP4_TX, Bytes) + Length));
  if (Tx == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The copy is needed because the send may finish after Output returns, while the caller's buffer
  // may be on its stack.
  CopyMem(Tx->Bytes, Segment, Length);
  // OverrideData stays null from the zeroed pool, so the child's own station address and
  // configured time to live apply.
  Tx->TxData.DestinationAddress = NetworkOrder(Cb->RemoteAddress);
  Tx->TxData.TotalDataLength = Length;
  Tx->TxData.FragmentCount = 1;
  Tx->TxData.FragmentTable[0] = {Length, Tx->Bytes};
  Tx->Token.Packet.TxData = &Tx->TxData;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TxDone, Tx, &Tx->Token.Event);
  if (EFI_ERROR(Status)) {
    FreePool(Tx);
    return Status;
  }
  Status = Endpoint->Ip->Transmit(Endpoint->Ip, &Tx->Token);
  // A refused token is not signalled, so it is freed here. Once accepted it belongs to TxDone,
  // which may already have freed it, so Tx must not be touched on that path.
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Tx->Token.Event);
    FreePool(Tx);
  }
  return Status;
}

VOID Notify(TCP_CB *Cb, TCP_EVENT Event) {
  // Tokens are served after each input and tick as a whole, not per event.
}

VOID EFIAPI RxDone(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Endpoint = static_cast<TCP4_ENDPOINT *>(Context);
  EFI_IP4_RECEIVE_DATA *RxData = Endpoint->RxToken.Packet.RxData;
  if (Endpoint->RxToken.Status == EFI_SUCCESS && RxData != nullptr) {
    // Segments are read whole: the fragments are joined into one buffer.
    UINT32 Length = 0;
    BOOLEAN Sane = RxData->Header != nullptr && RxData->DataLength <= MAX_UINT16;
    for (UINT32 Index = 0; Sane && Index < RxData->FragmentCount; Index++) {
      Length += RxData->FragmentTable[Index].FragmentLength;
      Sane = Length <= RxData->DataLength;
    }
    // Bytes stays null if the checks fail, the packet is empty or memory runs out; in each case
    // the packet is recycled without being dispatched.
    Zel::PoolPtr<UINT8> Bytes(Sane && Length != 0 ? static_cast<UINT8 *>(AllocatePool(Length)) : nullptr);
    if (Bytes) {
      UINT32 Offset = 0;
      for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
        CopyMem(Bytes.Get() + Offset, RxData->FragmentTable[Index].FragmentBuffer,
                RxData->FragmentTable[Index].FragmentLength);
        Offset += RxData->FragmentTable[Index].FragmentLength;
      }
      // The addresses must be read before the recycle signal, which gives the header and the
      // fragments back to the IPv4 child.
      const IP4_ADDR Source = HostOrder(RxData->Header->SourceAddress);
      const IP4_ADDR Destination = HostOrder(RxData->Header->DestinationAddress);
      gBS->SignalEvent(RxData->RecycleSignal);
      // Dispatch works on the joined copy, so the IPv4 child has its buffers back while the
      // segment is handled.
      Tcp4Dispatch(Endpoint, Bytes.Get(), Length, Source, Destination);
    } else {
      gBS->SignalEvent(RxData->RecycleSignal);
    }
  } else if (RxData != nullptr) {
    gBS->SignalEvent(RxData->RecycleSignal);
  }
  // Cleared so that a later completion without a packet isn't taken for one that was already
  // recycled.
  Endpoint->RxToken.Packet.RxData = nullptr;
  // Other errors, such as a reported ICMP error, still post the token again; otherwise one of them
  // would end reception on this endpoint.
  if (Endpoint->RxToken.Status != EFI_ABORTED) {
    Endpoint->Ip->Receive(Endpoint->Ip, &Endpoint->RxToken);
  }
}

// Each null check answers one step of OpenEndpoint, which works because the endpoint starts out
// zeroed. The protocol is closed before its child is destroyed. The caller must have taken the
// endpoint off the service's list.
VOID FreeEndpoint(TCP4_ENDPOINT *Endpoint) {
  TCP4_SERVICE *Service = Endpoint->Service;
  if (Endpoint->Ip != nullptr) {
    // Configure(NULL) cancels the receive token, which must not post again.
    Endpoint->Ip->Configure(Endpoint->Ip, nullptr);
    gBS->CloseProtocol(Endpoint->IpChild, &gEfiIp4ProtocolGuid, Service->ImageHandle, Service->Controller);
  }
  if (Endpoint->RxToken.Event != nullptr) {
    gBS->CloseEvent(Endpoint->RxToken.Event);
  }
  if (Endpoint->IpChild != nullptr) {
    NetLibDestroyServiceChild(Service->Controller, Service->ImageHandle, &gEfiIp4ServiceBindingProtocolGuid,
                              Endpoint->IpChild);
  }
  FreePool(Endpoint);
}

EFI_STATUS OpenEndpoint(TCP4_ENDPOINT *Endpoint, const EFI_TCP4_CONFIG_DATA &Config) {
  TCP4_SERVICE *Service = Endpoint->Service;
  EFI_STATUS Status = NetLibCreateServiceChild(Service->Controller, Service->ImageHandle,
                                               &gEfiIp4ServiceBindingProtocolGuid, &Endpoint->IpChild);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(Endpoint->IpChild, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Endpoint->Ip),
                             Service->ImageHandle, Service->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    // Null tells FreeEndpoint that there is no open protocol to unconfigure or close.
    Endpoint->Ip = nullptr;
    return Status;
  }
  EFI_IP4_CONFIG_DATA IpConfig{};
  IpConfig.DefaultProtocol = TCP_PROTOCOL;
  IpConfig.AcceptIcmpErrors = TRUE;
  IpConfig.UseDefaultAddress = Config.AccessPoint.UseDefaultAddress;
  IpConfig.StationAddress = Config.AccessPoint.StationAddress;
  IpConfig.SubnetMask = Config.AccessPoint.SubnetMask;
  IpConfig.TypeOfService = Config.TypeOfService;
  IpConfig.TimeToLive = Config.TimeToLive;
  Status = Endpoint->Ip->Configure(Endpoint->Ip, &IpConfig);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Read back after Configure because with the default address only the IPv4 child knows the
  // station and mask.
  EFI_IP4_MODE_DATA Mode{};
  Status = Endpoint->Ip->GetModeData(Endpoint->Ip, &Mode, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Mode.IsConfigured) {
    return EFI_NO_MAPPING;
  }
  Endpoint->Station = HostOrder(Mode.ConfigData.StationAddress);
  Endpoint->Mask = HostOrder(Mode.ConfigData.SubnetMask);
  // MaxPacketSize is what fits after the IPv4 header.
  const UINT32 Room = Mode.MaxPacketSize > TCP_HEADER_LENGTH ? Mode.MaxPacketSize - TCP_HEADER_LENGTH : 0;
  // A MaxPacketSize of 1480 less a 20-byte header gives 1460. Smaller results are raised to
  // TCP_DEFAULT_MSS, larger ones capped at 65535 to fit the field.
  Endpoint->Mss = static_cast<UINT16>(Room < TCP_DEFAULT_MSS ? TCP_DEFAULT_MSS : Room > MAX_UINT16 ? MAX_UINT16 : Room);
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RxDone, Endpoint, &Endpoint->RxToken.Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The first post of the receive token; from here on RxDone keeps it going.
  return Endpoint->Ip->Receive(Endpoint->Ip, &Endpoint->RxToken);
}

}  // namespace

const TCP_CB_OPS gTcp4CbOps = {Output, Notify};

EFI_STATUS Tcp4AcquireEndpoint(TCP4_INSTANCE *Instance) {
  TCP4_SERVICE *Service = Instance->Service;
  const EFI_TCP4_ACCESS_POINT &Point = Instance->Config.AccessPoint;
  for (LIST_ENTRY *Entry = Service->Endpoints.ForwardLink; Entry != &Service->Endpoints; Entry = Entry->ForwardLink) {
    TCP4_ENDPOINT *Endpoint = BASE_CR(Entry, TCP4_ENDPOINT, Link);
    // Default-address users match by the flag alone, whatever the address is. A child that names
    // the same address explicitly gets an endpoint of its own.
    const BOOLEAN Same = Point.UseDefaultAddress
                             ? Endpoint->UseDefaultAddress
                             : !Endpoint->UseDefaultAddress && Endpoint->Station == HostOrder(Point.StationAddress) &&
                                   Endpoint->Mask == HostOrder(Point.SubnetMask);
    if (Same) {
      // Each successful acquire must be matched by one release.
      Endpoint->References++;
      Instance->Endpoint = Endpoint;
      return EFI_SUCCESS;
    }
  }
  auto *Endpoint = static_cast<TCP4_ENDPOINT *>(AllocateZeroPool(sizeof(TCP4_ENDPOINT)));
  if (Endpoint == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Endpoint->Service = Service;
  Endpoint->UseDefaultAddress = Point.UseDefaultAddress;
  const EFI_STATUS Status = OpenEndpoint(Endpoint, Instance->Config);
  if (EFI_ERROR(Status)) {
    // The endpoint is not in the list yet, so there is nothing to unlink.
    FreeEndpoint(Endpoint);
    return Status;
  }
  Endpoint->References = 1;
  // Linked only once it is open, so a search never finds a half-built endpoint.
  InsertNodeAtTail(&Service->Endpoints, &Endpoint->Link);
  Instance->Endpoint = Endpoint;
  return EFI_SUCCESS;
}

VOID Tcp4ReleaseEndpoint(TCP4_INSTANCE *Instance) {
  TCP4_ENDPOINT *Endpoint = Instance->Endpoint;
  if (Endpoint == nullptr) {
    return;
  }
  // Cleared first, which makes a second release of the same instance do nothing.
  Instance->Endpoint = nullptr;
  if (--Endpoint->References == 0) {
    RemoveListNode(&Endpoint->Link);
    FreeEndpoint(Endpoint);
  }
}
