// An IPv4 service binding on a handle of its own whose children carry
// datagrams to each other by station address: a network of one service for
// testing what runs above IPv4 without an IPv4 driver. Fate may drop
// datagrams; everything sent is counted. Destroying a child may destroy
// children again from the drivers that let go of it, as with Tessary.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>
#include <Protocol/ServiceBinding.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Passes datagrams between children inside the sender's call. Transmit copies the fragments,
// completes the token, asks Fate and queues the datagram on the first configured child with the
// destination address. Deliver pairs queued datagrams with posted tokens and runs from Receive
// too, so either may come first. Signalled events can run callbacks that call back in here, which
// dictates the order of steps in several methods.
class FakeIp4Network {
 public:
  explicit FakeIp4Network(EFI_BOOT_SERVICES *Bs) : Bs_(Bs) {
    Binding_.Owner = this;
    Binding_.Protocol = {CreateChild, DestroyChild};
    // Handle_ is null at this point, so a new handle is made. The interface lies inside this
    // object, which must stay at its address while it is installed.
    Bs_->InstallMultipleProtocolInterfaces(&Handle_, &gEfiIp4ServiceBindingProtocolGuid, &Binding_.Protocol, nullptr);
  }

  EFI_HANDLE Handle() const { return Handle_; }
  size_t LiveChildren() const { return Children_.size(); }
  // Index must be below LiveChildren(), and destroying a child moves the later ones down.
  EFI_HANDLE ChildHandle(size_t Index) const { return Children_[Index]->Handle; }
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding() { return &Binding_.Protocol; }

  // Returns false to drop the n-th datagram.
  std::function<bool(uint32_t, const std::vector<UINT8> &)> Fate;
  // Counts dropped datagrams too; Fate gets the value before the increment, so the first is number
  // 0.
  uint32_t Sent = 0;

 private:
  struct Binding {
    // First, so that the pointer CreateChild and DestroyChild receive can be cast back to the
    // Binding.
    EFI_SERVICE_BINDING_PROTOCOL Protocol;
    FakeIp4Network *Owner;
  };

  struct Datagram {
    EFI_IPv4_ADDRESS Source;
    EFI_IPv4_ADDRESS Destination;
    std::vector<UINT8> Bytes;
  };

  struct Child {
    EFI_IP4_PROTOCOL Protocol;  // first, so the protocol pointer is the child's
    FakeIp4Network *Owner;
    EFI_HANDLE Handle = nullptr;
    bool Configured = false;
    bool Destroying = false;  // its protocol is being uninstalled
    EFI_IP4_CONFIG_DATA Config{};
    // The tokens belong to the callers and wait here for a datagram.
    std::deque<EFI_IP4_COMPLETION_TOKEN *> Receives;
    std::deque<Datagram> Waiting;
  };

  // What a receive token points at until its recycle event is signalled.
  struct Delivery {
    // Recycle gets just the Delivery as its context, so it finds the boot services here.
    EFI_BOOT_SERVICES *Bs;
    EFI_IP4_RECEIVE_DATA RxData;
    EFI_IP4_HEADER Header;
    std::vector<UINT8> Bytes;
  };

  static Child *From(EFI_IP4_PROTOCOL *This) { return reinterpret_cast<Child *>(This); }
  static Child *From(const EFI_IP4_PROTOCOL *This) {
    return reinterpret_cast<Child *>(const_cast<EFI_IP4_PROTOCOL *>(This));
  }

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
    FakeIp4Network *Net = reinterpret_cast<Binding *>(This)->Owner;
    auto Made = std::make_unique<Child>();
    Made->Protocol = {GetModeData, Configure, Groups, Routes, Transmit, Receive, Cancel, Poll};
    Made->Owner = Net;
    EFI_STATUS Status =
        Net->Bs_->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiIp4ProtocolGuid, &Made->Protocol, nullptr);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    Made->Handle = *ChildHandle;
    // The vector holds pointers, so the protocol address handed out stays valid as it grows.
    Net->Children_.push_back(std::move(Made));
    return EFI_SUCCESS;
  }

  auto FindChild(EFI_HANDLE ChildHandle) {
    auto Each = Children_.begin();
    while (Each != Children_.end() && (*Each)->Handle != ChildHandle) {
      ++Each;
    }
    return Each;
  }

  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
    FakeIp4Network *Net = reinterpret_cast<Binding *>(This)->Owner;
    auto Found = Net->FindChild(ChildHandle);
    if (Found == Net->Children_.end()) {
      return EFI_NOT_FOUND;
    }
    Child *Self = Found->get();
    // The uninstall stops the drivers that opened the child, and they
    // destroy what they made, this child and others among it.
    if (Self->Destroying) {
      return EFI_SUCCESS;
    }
    // Set before the uninstall, during which the same child may be destroyed again: the nested
    // call then returns at once and Self stays alive for the rest of this one.
    Self->Destroying = true;
    const EFI_STATUS Status =
        Net->Bs_->UninstallMultipleProtocolInterfaces(ChildHandle, &gEfiIp4ProtocolGuid, &Self->Protocol, nullptr);
    if (Status != EFI_SUCCESS) {
      // The child stays in the list, so a later destroy must be able to try again.
      Self->Destroying = false;
      return Status;
    }
    CancelAll(Self);
    // Searched for again because nested calls may have erased other children and so invalidated
    // Found.
    Net->Children_.erase(Net->FindChild(ChildHandle));
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetModeData(const EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode,
                                       EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *) {
    Child *Self = From(This);
    if (Mode != nullptr) {
      *Mode = {};
      Mode->IsStarted = Self->Configured;
      Mode->IsConfigured = Self->Configured;
      Mode->ConfigData = Self->Config;
      Mode->MaxPacketSize = 1480;
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Configure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config) {
    Child *Self = From(This);
    if (Config == nullptr) {
      // A null configuration resets the child: posted receives complete with EFI_ABORTED, and
      // Transmit and Receive refuse until it is configured again.
      CancelAll(Self);
      Self->Configured = false;
      return EFI_SUCCESS;
    }
    Self->Config = *Config;
    if (Config->UseDefaultAddress) {
      // The network's default address is the first in 10.0.0.0/24.
      Self->Config.StationAddress = {{10, 0, 0, 1}};
      Self->Config.SubnetMask = {{255, 255, 255, 0}};
    }
    Self->Configured = true;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Groups(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EFIAPI Routes(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                                  EFI_IPv4_ADDRESS *) {
    // Routes are accepted and ignored, as delivery goes by station address alone.
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Transmit(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
    Child *Self = From(This);
    FakeIp4Network *Net = Self->Owner;
    if (!Self->Configured) {
      return EFI_NOT_STARTED;
    }
    const EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
    Datagram Sent{Self->Config.StationAddress, TxData->DestinationAddress, {}};
    for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
      const auto *Bytes = static_cast<const UINT8 *>(TxData->FragmentTable[Index].FragmentBuffer);
      // Gathered into one buffer before the token is signalled, after which the caller may reuse
      // its fragments.
      Sent.Bytes.insert(Sent.Bytes.end(), Bytes, Bytes + TxData->FragmentTable[Index].FragmentLength);
    }
    Token->Status = EFI_SUCCESS;
    // Completed before Fate decides, so a dropped datagram looks sent to the sender, as does one
    // that matches no child.
    Net->Bs_->SignalEvent(Token->Event);
    const uint32_t Number = Net->Sent++;
    if (Net->Fate && !Net->Fate(Number, Sent.Bytes)) {
      return EFI_SUCCESS;
    }
    for (auto &Each : Net->Children_) {
      if (Each->Configured && std::memcmp(&Each->Config.StationAddress, &Sent.Destination, 4) == 0) {
        Each->Waiting.push_back(std::move(Sent));
        Net->Deliver(Each.get());
        // Sent has been moved from, and callbacks run by Deliver may have changed Children_, so
        // the loop must not go on.
        break;
      }
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Receive(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
    Child *Self = From(This);
    if (!Self->Configured) {
      return EFI_NOT_STARTED;
    }
    Self->Receives.push_back(Token);
    // When a datagram is already waiting, this completes the token before Receive returns.
    Self->Owner->Deliver(Self);
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Cancel(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *) {
    // The token argument is not looked at; all posted receives are aborted.
    CancelAll(From(This));
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Poll(EFI_IP4_PROTOCOL *) { return EFI_SUCCESS; }

  // Runs when the receiver signals RecycleSignal; from then on RxData and its fragment are gone.
  static VOID EFIAPI Recycle(EFI_EVENT Event, VOID *Context) {
    auto *Done = static_cast<Delivery *>(Context);
    Done->Bs->CloseEvent(Event);
    delete Done;
  }

  static void CancelAll(Child *Self) {
    while (!Self->Receives.empty()) {
      EFI_IP4_COMPLETION_TOKEN *Token = Self->Receives.front();
      // Taken off before the signal, so a callback that cancels or posts again does not meet this
      // token.
      Self->Receives.pop_front();
      Token->Status = EFI_ABORTED;
      Token->Packet.RxData = nullptr;
      Self->Owner->Bs_->SignalEvent(Token->Event);
    }
  }

  void Deliver(Child *To) {
    // With two datagrams and one token the older datagram is delivered and the other waits for the
    // next Receive.
    while (!To->Receives.empty() && !To->Waiting.empty()) {
      EFI_IP4_COMPLETION_TOKEN *Token = To->Receives.front();
      To->Receives.pop_front();
      // Handed to the receiver through the token; Recycle deletes it.
      auto *Made = new Delivery{};
      Made->Bs = Bs_;
      Made->Bytes = std::move(To->Waiting.front().Bytes);
      Made->Header.SourceAddress = To->Waiting.front().Source;
      Made->Header.DestinationAddress = To->Waiting.front().Destination;
      To->Waiting.pop_front();
      Made->RxData.Header = &Made->Header;
      Made->RxData.HeaderLength = sizeof(EFI_IP4_HEADER);
      Made->RxData.DataLength = static_cast<UINT32>(Made->Bytes.size());
      Made->RxData.FragmentCount = 1;
      // Points into Made->Bytes, so that vector must stay unchanged until it is recycled.
      Made->RxData.FragmentTable[0] = {Made->RxData.DataLength, Made->Bytes.data()};
      Bs_->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycle, Made, &Made->RxData.RecycleSignal);
      Token->Status = EFI_SUCCESS;
      Token->Packet.RxData = &Made->RxData;
      Bs_->SignalEvent(Token->Event);
    }
  }

  EFI_BOOT_SERVICES *Bs_;
  EFI_HANDLE Handle_ = nullptr;
  Binding Binding_{};
  std::vector<std::unique_ptr<Child>> Children_;
};
