// The IPv4 test double's children: each member works on the child record
// its protocol sits in.
#include "Ip4Double.h"

#include <algorithm>
#include <cstring>

namespace Ip4Double {
namespace {

// Simulates an IPv4 driver in memory, so that a protocol above it can send and receive without a
// network. CreateChild installs a protocol instance, which its user configures before queueing
// tokens. Transmit flattens the fragments into a Datagram, records it in the service's Sent list,
// and can loop it back through Deliver. Deliver asks Accepts about each child, then either
// completes a queued receive token through HandTo or parks the datagram in Waiting for a later
// Receive. Tokens finish through Service::Completed, whose signal may run the caller's code at
// once, so queues and counters are updated before it.
Address ToAddress(const EFI_IPv4_ADDRESS &Ip) {
  return {Ip.Addr[0], Ip.Addr[1], Ip.Addr[2], Ip.Addr[3]};
}

bool IsZero(const Address &Ip) {
  return Ip == Address{};
}

// The cast works only while Protocol is the first member of Child and This is the pointer
// CreateChild installed. Const is dropped because GetModeData receives a const pointer but shares
// this helper.
Child &ChildOf(const EFI_IP4_PROTOCOL *This) {
  return *reinterpret_cast<Child *>(const_cast<EFI_IP4_PROTOCOL *>(This));
}

// One delivered datagram, freed when its recycle event is signalled.
struct RxRecord {
  EFI_IP4_RECEIVE_DATA Data{};
  EFI_IP4_HEADER Header{};
  // Owns the payload that the fragment table points into, so it must not be resized once HandTo
  // has filled the table.
  std::vector<UINT8> Bytes;
  Service *Owner = nullptr;
};

// Runs when the receiver signals RecycleSignal; the receive data is gone afterwards. Owner is used
// here, so the service must outlive the buffers it has handed out.
VOID EFIAPI Recycle(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Record = static_cast<RxRecord *>(Context);
  Record->Owner->Outstanding--;
  Record->Owner->Bs()->CloseEvent(Event);
  delete Record;
}

// Each token leaves the queue before it is signalled, so a notify function that calls back into
// the child finds the queue consistent.
void AbortAll(Service &Owner, std::deque<EFI_IP4_COMPLETION_TOKEN *> &Tokens) {
  while (!Tokens.empty()) {
    EFI_IP4_COMPLETION_TOKEN *Token = Tokens.front();
    Tokens.pop_front();
    Owner.Completed(Token, EFI_ABORTED);
  }
}

bool RemoveToken(std::deque<EFI_IP4_COMPLETION_TOKEN *> &Tokens, EFI_IP4_COMPLETION_TOKEN *Token) {
  auto Found = std::find(Tokens.begin(), Tokens.end(), Token);
  if (Found == Tokens.end()) {
    return false;
  }
  Tokens.erase(Found);
  return true;
}

EFI_STATUS EFIAPI GetModeData(IN CONST EFI_IP4_PROTOCOL *This, OUT EFI_IP4_MODE_DATA *Mode OPTIONAL,
                              OUT EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp OPTIONAL,
                              OUT EFI_SIMPLE_NETWORK_MODE *Snp OPTIONAL) {
  Child &Self = ChildOf(This);
  if (Mode != nullptr) {
    *Mode = {};
    Mode->IsStarted = Self.Configured;
    Mode->MaxPacketSize = 1480;
    Mode->ConfigData = Self.Config;
    Address Station{}, Mask{};
    // A child waiting for the default address reports started but not configured.
    Mode->IsConfigured = Self.Configured && Self.Station(Station);
    // Only the returned copy gets the default address; the child's own Config stays as the caller
    // gave it.
    if (Self.Config.UseDefaultAddress && Self.Owner->DefaultAddress(Station, Mask)) {
      std::memcpy(Mode->ConfigData.StationAddress.Addr, Station.data(), 4);
      std::memcpy(Mode->ConfigData.SubnetMask.Addr, Mask.data(), 4);
    }
  }
  if (Mnp != nullptr) {
    *Mnp = {};
  }
  if (Snp != nullptr) {
    *Snp = {};
    Snp->HwAddressSize = 6;
    Snp->IfType = 1;  // Ethernet
    std::memcpy(Snp->CurrentAddress.Addr, Self.Owner->Mac.data(), 6);
  }
  return EFI_SUCCESS;
}

// A null Config resets the child: queued receives and held transmits end with EFI_ABORTED, and
// parked datagrams and groups are dropped.
EFI_STATUS EFIAPI Configure(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_CONFIG_DATA *Config OPTIONAL) {
  Child &Self = ChildOf(This);
  if (Config == nullptr) {
    AbortAll(*Self.Owner, Self.Receiving);
    AbortAll(*Self.Owner, Self.Held);
    Self.Waiting.clear();
    Self.Groups.clear();
    Self.Configured = false;
    return EFI_SUCCESS;
  }
  Self.Config = *Config;
  Self.Configured = true;
  Address Station{};
  // The settings are already stored when EFI_NO_MAPPING is returned, so the child begins to work
  // once SetDefaultAddress supplies an address, with no second Configure.
  return Self.Station(Station) ? EFI_SUCCESS : EFI_NO_MAPPING;
}

// A null Group leaves all groups, whatever JoinFlag says. The list decides in Accepts which
// multicast datagrams reach the child.
EFI_STATUS EFIAPI Groups(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN JoinFlag, IN EFI_IPv4_ADDRESS *Group OPTIONAL) {
  Child &Self = ChildOf(This);
  if (!Self.Configured) {
    return EFI_NOT_STARTED;
  }
  if (Group == nullptr) {
    Self.Groups.clear();
    return EFI_SUCCESS;
  }
  const Address Wanted = ToAddress(*Group);
  auto Found = std::find(Self.Groups.begin(), Self.Groups.end(), Wanted);
  if (JoinFlag) {
    if (Found != Self.Groups.end()) {
      return EFI_ALREADY_STARTED;
    }
    Self.Groups.push_back(Wanted);
    return EFI_SUCCESS;
  }
  if (Found == Self.Groups.end()) {
    return EFI_NOT_FOUND;
  }
  Self.Groups.erase(Found);
  return EFI_SUCCESS;
}

// Adding dereferences all three addresses, so none may be null; deleting reads none of them.
// Transmit takes its gateway from the override data, not from this list.
EFI_STATUS EFIAPI Routes(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *Subnet,
                         IN EFI_IPv4_ADDRESS *Mask, IN EFI_IPv4_ADDRESS *Gateway) {
  Child &Self = ChildOf(This);
  if (DeleteRoute) {
    Self.Routes.clear();
  } else {
    Self.Routes.push_back({*Subnet, *Mask, *Gateway});
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Transmit(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token) {
  Child &Self = ChildOf(This);
  if (Token == nullptr || Token->Event == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Self.Configured) {
    return EFI_NOT_STARTED;
  }
  Datagram Sent;
  if (!Self.Station(Sent.Source)) {
    return EFI_NO_MAPPING;
  }
  const EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  Sent.Destination = ToAddress(TxData->DestinationAddress);
  Sent.Protocol = Self.Config.DefaultProtocol;
  Sent.TimeToLive = Self.Config.TimeToLive;
  if (TxData->OverrideData != nullptr) {
    Sent.Overridden = true;
    // A zero source in the override keeps the station address, while gateway, protocol and time to
    // live are replaced even when zero.
    if (!IsZero(ToAddress(TxData->OverrideData->SourceAddress))) {
      Sent.Source = ToAddress(TxData->OverrideData->SourceAddress);
    }
    Sent.Gateway = ToAddress(TxData->OverrideData->GatewayAddress);
    Sent.Protocol = TxData->OverrideData->Protocol;
    Sent.TimeToLive = TxData->OverrideData->TimeToLive;
  }
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    const auto *Bytes = static_cast<const UINT8 *>(TxData->FragmentTable[Index].FragmentBuffer);
    Sent.Payload.insert(Sent.Payload.end(), Bytes, Bytes + TxData->FragmentTable[Index].FragmentLength);
  }
  // Fragments of 8 and 100 bytes need a TotalDataLength of 108. A mismatch is refused before the
  // datagram is recorded or the token touched.
  if (Sent.Payload.size() != TxData->TotalDataLength) {
    return EFI_INVALID_PARAMETER;
  }
  Service &Owner = *Self.Owner;
  Owner.Sent.push_back(Sent);
  // A held datagram already counts as sent, but its token stays pending until ReleaseHeld, Cancel
  // or a reset. Loopback and OnSent are skipped for it.
  if (Owner.HoldTransmits) {
    Self.Held.push_back(Token);
    return EFI_SUCCESS;
  }
  // The sender sees its transmit complete before any looped-back copy or scripted reply arrives.
  // Both use the local Sent, since a callback that transmits again may reallocate the Owner's
  // list.
  Owner.Completed(Token, EFI_SUCCESS);
  if (Owner.Loopback) {
    Owner.Deliver(Sent);
  }
  if (Owner.OnSent) {
    Owner.OnSent(Sent);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token) {
  Child &Self = ChildOf(This);
  if (Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Self.Configured) {
    return EFI_NOT_STARTED;
  }
  // A token may be queued only once, since each completion writes its status and packet.
  if (std::find(Self.Receiving.begin(), Self.Receiving.end(), Token) != Self.Receiving.end()) {
    return EFI_ACCESS_DENIED;
  }
  // Receive queues a token only when nothing is parked, and Deliver parks only when no token is
  // queued, so the two queues are not filled together. A parked datagram completes the token
  // before Receive returns.
  if (!Self.Waiting.empty()) {
    auto [Datagram, Status] = Self.Waiting.front();
    Self.Waiting.pop_front();
    Self.Owner->HandTo(Self, Token, Datagram, Status);
    return EFI_SUCCESS;
  }
  Self.Receiving.push_back(Token);
  return EFI_SUCCESS;
}

// Searches receives first, then held transmits. A token that has already completed is in neither
// queue and gives EFI_NOT_FOUND. Parked datagrams survive, unlike in a reset.
EFI_STATUS EFIAPI Cancel(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token OPTIONAL) {
  Child &Self = ChildOf(This);
  if (Token == nullptr) {
    AbortAll(*Self.Owner, Self.Receiving);
    AbortAll(*Self.Owner, Self.Held);
    return EFI_SUCCESS;
  }
  if (RemoveToken(Self.Receiving, Token) || RemoveToken(Self.Held, Token)) {
    Self.Owner->Completed(Token, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Only counts the call; datagrams arrive through Deliver, not by polling.
EFI_STATUS EFIAPI Poll(IN EFI_IP4_PROTOCOL *This) {
  ChildOf(This).Polls++;
  return EFI_SUCCESS;
}

// The entries are positional and must follow the member order of EFI_IP4_PROTOCOL.
constexpr EFI_IP4_PROTOCOL kProtocol = {GetModeData, Configure, Groups, Routes, Transmit, Receive, Cancel, Poll};

}  // namespace

bool Child::Station(Address &Out) const {
  if (!Config.UseDefaultAddress) {
    Out = ToAddress(Config.StationAddress);
    return true;
  }
  Address Mask{};
  return Owner->DefaultAddress(Out, Mask);
}

Service::Service(EFI_BOOT_SERVICES *Bs) : Bs_(Bs) {
  Binding_.Protocol = {CreateChild, DestroyChild};
  // Owner must be set before the install publishes the protocol, because CreateChild finds the
  // service through it.
  Binding_.Owner = this;
  Bs_->InstallMultipleProtocolInterfaces(&Handle_, &gEfiIp4ServiceBindingProtocolGuid, &Binding_.Protocol, nullptr);
}

Service::~Service() {
  // The drivers above give their children back before the double goes.
  Bs_->DisconnectController(Handle_, nullptr, nullptr);
  Bs_->UninstallMultipleProtocolInterfaces(Handle_, &gEfiIp4ServiceBindingProtocolGuid, &Binding_.Protocol, nullptr);
}

// Takes effect at once for children using the default address, as they look it up on each use.
void Service::SetDefaultAddress(const Address &Station, const Address &Mask) {
  HasDefault_ = true;
  DefaultStation_ = Station;
  DefaultMask_ = Mask;
}

// Both outputs are written even when the result is false, so callers must check the result before
// using them.
bool Service::DefaultAddress(Address &Station, Address &Mask) const {
  Station = DefaultStation_;
  Mask = DefaultMask_;
  return HasDefault_;
}

void Service::Completed(EFI_IP4_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  // The status is stored first because the event's notify function may read it during the signal.
  Token->Status = Status;
  Bs_->SignalEvent(Token->Event);
}

bool Service::Accepts(const Child &Child, const Datagram &Datagram, EFI_STATUS Status) const {
  Address Station{};
  if (!Child.Configured || !Child.Station(Station)) {
    return false;
  }
  // ICMP errors skip the address and protocol filters below; they need AcceptIcmpErrors and
  // protocol 1.
  if (Status == EFI_ICMP_ERROR) {
    return Child.Config.AcceptIcmpErrors && Datagram.Protocol == 1;
  }
  if (!Child.Config.AcceptAnyProtocol && Datagram.Protocol != Child.Config.DefaultProtocol) {
    return false;
  }
  // A child with no address yet (a DHCP client's) takes whatever arrives.
  if (Child.Config.AcceptPromiscuous || IsZero(Station) || Datagram.Destination == Station) {
    return true;
  }
  Address Mask = ToAddress(Child.Config.SubnetMask);
  if (Child.Config.UseDefaultAddress) {
    Mask = DefaultMask_;
  }
  Address SubnetBroadcast{};
  for (size_t Index = 0; Index < 4; Index++) {
    SubnetBroadcast[Index] = static_cast<UINT8>(Station[Index] | ~Mask[Index]);
  }
  if (Datagram.Destination == Address{255, 255, 255, 255} || Datagram.Destination == SubnetBroadcast) {
    return Child.Config.AcceptBroadcast;
  }
  return std::find(Child.Groups.begin(), Child.Groups.end(), Datagram.Destination) != Child.Groups.end();
}

// Copies the datagram into a heap record that belongs to the receiver until it signals
// RecycleSignal.
void Service::HandTo(Child &Child, EFI_IP4_COMPLETION_TOKEN *Token, const Datagram &Datagram, EFI_STATUS Status) {
  auto *Record = new RxRecord;
  Record->Owner = this;
  Record->Bytes = Datagram.Payload;
  Record->Header.Version = 4;
  // Counted in 32-bit words, so 5 means 20 bytes, whereas Data.HeaderLength below is in bytes.
  Record->Header.HeaderLength = 5;
  Record->Header.Protocol = Datagram.Protocol;
  Record->Header.TimeToLive = 64;
  std::memcpy(Record->Header.SourceAddress.Addr, Datagram.Source.data(), 4);
  std::memcpy(Record->Header.DestinationAddress.Addr, Datagram.Destination.data(), 4);
  Record->Data.HeaderLength = sizeof(EFI_IP4_HEADER);
  Record->Data.Header = &Record->Header;
  Record->Data.DataLength = static_cast<UINT32>(Record->Bytes.size());
  Record->Data.FragmentCount = 1;
  Record->Data.FragmentTable[0] = {Record->Data.DataLength, Record->Bytes.data()};
  // The recycle event and the Outstanding count must be ready before Completed, since the receiver
  // may recycle the buffer inside its own notify function.
  Bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycle, Record, &Record->Data.RecycleSignal);
  Outstanding++;
  Token->Packet.RxData = &Record->Data;
  Completed(Token, Status);
}

// Returns how many children received or parked the datagram; each gets its own copy. With two
// accepting children, one of them at kWaitingLimit with no token queued, the result is 1.
int Service::Deliver(const Datagram &Datagram, EFI_STATUS Status) {
  int Reached = 0;
  for (auto &Each : Children) {
    if (!Accepts(*Each, Datagram, Status)) {
      continue;
    }
    if (Each->Receiving.empty()) {
      if (Each->Waiting.size() >= kWaitingLimit) {
        continue;
      }
      Each->Waiting.emplace_back(Datagram, Status);
    } else {
      EFI_IP4_COMPLETION_TOKEN *Token = Each->Receiving.front();
      Each->Receiving.pop_front();
      HandTo(*Each, Token, Datagram, Status);
    }
    Reached++;
  }
  return Reached;
}

// Finishes held transmits child by child, oldest first, with the given status. It only completes
// tokens: the datagrams were recorded by Transmit and are not delivered here.
void Service::ReleaseHeld(EFI_STATUS Status) {
  for (auto &Each : Children) {
    while (!Each->Held.empty()) {
      EFI_IP4_COMPLETION_TOKEN *Token = Each->Held.front();
      Each->Held.pop_front();
      Completed(Token, Status);
    }
  }
}

EFI_STATUS EFIAPI Service::CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  // Relies on Protocol being the first member of Binding, as ChildOf does for Child.
  Service *Owner = reinterpret_cast<Binding *>(This)->Owner;
  auto Made = std::make_unique<Child>();
  Made->Protocol = kProtocol;
  Made->Owner = Owner;
  const EFI_STATUS Status =
      Owner->Bs_->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiIp4ProtocolGuid, &Made->Protocol, nullptr);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Read after the install, because a null handle passed in is replaced there by a new one.
  Made->Handle = *ChildHandle;
  // Moving the unique_ptr leaves the Child at its address, so the installed interface pointer
  // stays valid.
  Owner->Children.push_back(std::move(Made));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Service::DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  Service *Owner = reinterpret_cast<Binding *>(This)->Owner;
  for (auto Each = Owner->Children.begin(); Each != Owner->Children.end(); ++Each) {
    if ((*Each)->Handle != ChildHandle) {
      continue;
    }
    const EFI_STATUS Status =
        Owner->Bs_->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiIp4ProtocolGuid, &(*Each)->Protocol, nullptr);
    // If the uninstall is refused, the child stays in the list, so the published interface still
    // points at live memory.
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    // Erasing frees the Child and invalidates the iterator, so the loop must end here.
    Owner->Children.erase(Each);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace Ip4Double
