// What the Tessary tests share: IPv4 children of a card's service, tokens
// whose events are waited for with a bound, and ICMP echo messages.
#pragma once

#include <HostPkg/NetworkTestFrames.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Ip4Test {

using Host::TestFrames::Ip4;

// Drives an IPv4 child through its public protocol the way an application would. Creating an
// Ip4Child finds the card's service binding, makes the child and prepares one event per token; the
// test then configures it through Ip, usually starting from Config. Send and Receive reuse the
// same two tokens, and WaitFor polls until an event fires or its attempts run out. The free
// functions build addresses and echo messages and set the card's own address.
inline EFI_IPv4_ADDRESS Address(const Ip4 &Bytes) {
  EFI_IPv4_ADDRESS Made;
  std::memcpy(Made.Addr, Bytes.data(), 4);
  return Made;
}

// An echo request (RFC 792) with Identifier, Sequence and Length data bytes.
inline std::vector<UINT8> EchoRequest(UINT16 Identifier, UINT16 Sequence, std::size_t Length, UINT8 Type = 8) {
  std::vector<UINT8> Message = {Type, 0, 0, 0};
  Host::TestFrames::Put16(Message, Identifier);
  Host::TestFrames::Put16(Message, Sequence);
  for (std::size_t Index = 0; Index < Length; Index++) {
    // The bytes run 3, 10, 17 and so on, and repeat only after 256, so a fragment put at a wrong
    // offset shows up unless it is off by a multiple of 256.
    Message.push_back(static_cast<UINT8>(Index * 7 + 3));
  }
  // Summed while the checksum field is still zero, then stored high byte first.
  const UINT16 Sum = Host::TestFrames::InternetChecksum(Message.data(), Message.size());
  Message[2] = static_cast<UINT8>(Sum >> 8);
  Message[3] = static_cast<UINT8>(Sum);
  return Message;
}

// A configured child with one receive or transmit at a time.
class Ip4Child {
 public:
  // Failures here are recorded but do not stop the test; without a binding, Ip stays NULL.
  Ip4Child(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Card) : Bs_(Bs) {
    EXPECT_EQ(Bs_->HandleProtocol(Card, &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding_)),
              EFI_SUCCESS);
    if (Binding_ != nullptr) {
      EXPECT_EQ(Binding_->CreateChild(Binding_, &Handle), EFI_SUCCESS);
      EXPECT_EQ(Bs_->HandleProtocol(Handle, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Ip)), EFI_SUCCESS);
    }
    // Events without a notify function can be polled with CheckEvent, which also clears the
    // signal, so one event serves one token after another.
    EXPECT_EQ(Bs_->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &RxToken.Event), EFI_SUCCESS);
    EXPECT_EQ(Bs_->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &TxToken.Event), EFI_SUCCESS);
  }
  // Closes the events only; the child itself is given up through Destroy.
  ~Ip4Child() {
    Bs_->CloseEvent(RxToken.Event);
    Bs_->CloseEvent(TxToken.Event);
  }

  // Everything not set here stays zero; with DefaultAddress false the caller fills in the station
  // address and mask.
  static EFI_IP4_CONFIG_DATA Config(UINT8 Protocol, bool DefaultAddress = true) {
    EFI_IP4_CONFIG_DATA Data{};
    Data.DefaultProtocol = Protocol;
    Data.AcceptIcmpErrors = TRUE;
    Data.UseDefaultAddress = DefaultAddress;
    Data.TimeToLive = 64;
    return Data;
  }

  // Bounded in count and in (virtual or real) time.
  bool WaitFor(EFI_EVENT Event, int Attempts = 400) {
    // Each failed attempt stalls 5000 microseconds, so the default 400 attempts come to about two
    // seconds.
    for (int Attempt = 0; Attempt < Attempts; Attempt++) {
      Ip->Poll(Ip);
      if (Bs_->CheckEvent(Event) == EFI_SUCCESS) {
        return true;
      }
      Bs_->Stall(5000);
    }
    return false;
  }

  // The token points into Payload_, TxData_ and Override_, so this object must outlive the
  // transmit, and a second Send must wait until TxToken.Event has fired.
  EFI_STATUS Send(const Ip4 &To, std::vector<UINT8> Data, bool DoNotFragment = false) {
    Payload_ = std::move(Data);
    TxData_ = {};
    TxData_.DestinationAddress = Address(To);
    TxData_.TotalDataLength = static_cast<UINT32>(Payload_.size());
    TxData_.FragmentCount = 1;
    TxData_.FragmentTable[0] = {static_cast<UINT32>(Payload_.size()), Payload_.data()};
    Override_ = {};
    // Override data replaces the configured header values as a set, so source and protocol are
    // read back from the child to leave only the fragment flag different.
    if (DoNotFragment) {
      EFI_IP4_MODE_DATA Mode{};
      Ip->GetModeData(Ip, &Mode, nullptr, nullptr);
      Override_.SourceAddress = Mode.ConfigData.StationAddress;
      Override_.Protocol = Mode.ConfigData.DefaultProtocol;
      Override_.TimeToLive = 64;
      Override_.DoNotFragment = TRUE;
      TxData_.OverrideData = &Override_;
    }
    TxToken.Packet.TxData = &TxData_;
    return Ip->Transmit(Ip, &TxToken);
  }

  // The next datagram's bytes, or an empty vector when none came in time.
  std::vector<UINT8> Receive(EFI_STATUS *Status = nullptr) {
    std::vector<UINT8> Data;
    if (Ip->Receive(Ip, &RxToken) != EFI_SUCCESS || !WaitFor(RxToken.Event)) {
      // Takes the token back after a timeout, so that a late datagram cannot complete it and the
      // next Receive can queue it again.
      Ip->Cancel(Ip, &RxToken);
      return Data;
    }
    if (Status != nullptr) {
      *Status = RxToken.Status;
    }
    EFI_IP4_RECEIVE_DATA *RxData = RxToken.Packet.RxData;
    if (RxData != nullptr) {
      // Header and data are copied out before RecycleSignal is signalled, because the driver may
      // reuse its buffers from then on.
      LastHeader.assign(reinterpret_cast<UINT8 *>(RxData->Header),
                        reinterpret_cast<UINT8 *>(RxData->Header) + RxData->HeaderLength);
      for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
        const auto *Bytes = static_cast<const UINT8 *>(RxData->FragmentTable[Index].FragmentBuffer);
        Data.insert(Data.end(), Bytes, Bytes + RxData->FragmentTable[Index].FragmentLength);
      }
      EXPECT_EQ(Data.size(), RxData->DataLength);
      Bs_->SignalEvent(RxData->RecycleSignal);
    }
    return Data;
  }

  EFI_STATUS Destroy() {
    EFI_STATUS Status = Binding_->DestroyChild(Binding_, Handle);
    // Cleared whatever the status, so the child cannot be used through this object afterwards.
    Ip = nullptr;
    return Status;
  }

  EFI_HANDLE Handle = nullptr;
  EFI_IP4_PROTOCOL *Ip = nullptr;
  EFI_IP4_COMPLETION_TOKEN RxToken{};
  EFI_IP4_COMPLETION_TOKEN TxToken{};
  std::vector<UINT8> LastHeader;

 private:
  EFI_BOOT_SERVICES *Bs_;
  EFI_SERVICE_BINDING_PROTOCOL *Binding_ = nullptr;
  std::vector<UINT8> Payload_;
  EFI_IP4_TRANSMIT_DATA TxData_{};
  EFI_IP4_OVERRIDE_DATA Override_{};
};

// Sets a static address (and a gateway when given) through the card's
// configuration protocol.
inline void SetStaticAddress(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Card, const Ip4 &Station, const Ip4 &Mask,
                             const Ip4 *Gateway) {
  // A failed ASSERT leaves only this function; the calling test runs on.
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config)), EFI_SUCCESS);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{Address(Station), Address(Mask)};
  ASSERT_EQ(Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_SUCCESS);
  if (Gateway != nullptr) {
    EFI_IPv4_ADDRESS Router = Address(*Gateway);
    ASSERT_EQ(Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(Router), &Router), EFI_SUCCESS);
  }
}

}  // namespace Ip4Test
