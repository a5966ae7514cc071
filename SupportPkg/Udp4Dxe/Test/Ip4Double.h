// A test double of the IPv4 service for the drivers above it: a service
// binding on a handle of its own whose children keep their configuration,
// record every datagram they send and receive the datagrams a test
// delivers, filtered as IPv4 filters them. With Loopback on, a datagram
// sent to an address one of its children has comes back through Deliver.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>
#include <Protocol/ServiceBinding.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Ip4Double {

using Address = std::array<UINT8, 4>;

struct Datagram {
  Address Source{};
  Address Destination{};
  UINT8 Protocol = 17;
  std::vector<UINT8> Payload;
  // What a sender's override asked for.
  bool Overridden = false;
  Address Gateway{};
  UINT8 TimeToLive = 0;
};

class Service;

struct Child {
  EFI_IP4_PROTOCOL Protocol;  // first: members find the child from it
  Service *Owner = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool Configured = false;
  EFI_IP4_CONFIG_DATA Config{};
  std::deque<EFI_IP4_COMPLETION_TOKEN *> Receiving;
  std::deque<EFI_IP4_COMPLETION_TOKEN *> Held;  // transmits kept while HoldTransmits
  // Datagrams that came while no receive token waited, as IPv4 keeps them.
  std::deque<std::pair<Datagram, EFI_STATUS>> Waiting;
  std::vector<Address> Groups;
  std::vector<EFI_IP4_ROUTE_TABLE> Routes;
  UINT32 Polls = 0;

  // The station address it sends from and receives on; empty when it has
  // none yet (a default address not assigned).
  bool Station(Address &Out) const;
};

class Service {
 public:
  explicit Service(EFI_BOOT_SERVICES *Bs);
  ~Service();
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;

  EFI_HANDLE Handle() const { return Handle_; }
  EFI_BOOT_SERVICES *Bs() const { return Bs_; }

  // The address children configured with UseDefaultAddress get; until it
  // is set, they answer EFI_NO_MAPPING.
  void SetDefaultAddress(const Address &Station, const Address &Mask);
  bool DefaultAddress(Address &Station, Address &Mask) const;

  // Hands the datagram to every configured child that accepts it, at once
  // to a receive token or kept until one comes (up to kWaitingLimit); the
  // number of children reached. Status EFI_ICMP_ERROR
  // delivers an ICMP error (Protocol 1) to children that accept them.
  int Deliver(const Datagram &Datagram, EFI_STATUS Status = EFI_SUCCESS);
  // Completes every held transmit with Status.
  void ReleaseHeld(EFI_STATUS Status);

  std::vector<Datagram> Sent;
  // Called for each datagram sent, once its token completed: a test's
  // peer answers from here.
  std::function<void(const Datagram &)> OnSent;
  // The card below, as the simple network mode tells it.
  std::array<UINT8, 6> Mac = {0x02, 0x5A, 0x45, 0x4C, 0x00, 0x01};
  bool Loopback = false;
  bool HoldTransmits = false;
  // Receive data handed out and not recycled yet.
  int Outstanding = 0;
  std::vector<std::unique_ptr<Child>> Children;

  // Members (Ip4Double.cpp).
  void Completed(EFI_IP4_COMPLETION_TOKEN *Token, EFI_STATUS Status);
  void HandTo(Child &Child, EFI_IP4_COMPLETION_TOKEN *Token, const Datagram &Datagram, EFI_STATUS Status);
  static constexpr size_t kWaitingLimit = 64;
  bool Accepts(const Child &Child, const Datagram &Datagram, EFI_STATUS Status) const;

 private:
  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL Protocol;
    Service *Owner;
  };
  static EFI_STATUS EFIAPI CreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
  static EFI_STATUS EFIAPI DestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);

  EFI_BOOT_SERVICES *Bs_;
  EFI_HANDLE Handle_ = nullptr;
  Binding Binding_{};
  bool HasDefault_ = false;
  Address DefaultStation_{};
  Address DefaultMask_{};
};

}  // namespace Ip4Double
