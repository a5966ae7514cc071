// A Tessary service built from the driver's own sources inside the test
// program, over the managed network and ARP driver images on a card of an
// in-process machine: tests reach its records, hand it frames as the card
// would and read what it sends.
#pragma once

#include "../Ip4Impl.h"
#include "Ip4ChildFixture.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <Library/ImageEntryLists.h>

#include <memory>
#include <string>
#include <vector>

namespace Ip4Test {

using namespace Host::TestFrames;

inline constexpr Ip4 kMask24 = {255, 255, 255, 0};

// An IPv4 packet (RFC 791) with a correct checksum, in wire order.
struct PacketSpec {
  Ip4 Source = kSlirpGateway;
  Ip4 Destination = kSlirpFirstLease;
  UINT8 Protocol = 1;
  UINT16 Identification = 0x1234;
  UINT16 FragmentField = 0;  // flags and offset in 8-byte units
  UINT8 TimeToLive = 64;
  std::vector<UINT8> Options;
};

inline std::vector<UINT8> Ipv4Packet(const PacketSpec &Spec, const std::vector<UINT8> &Data) {
  const std::size_t HeadLen = 20 + Spec.Options.size();
  std::vector<UINT8> Packet;
  Packet.push_back(static_cast<UINT8>(0x40 | (HeadLen / 4)));
  Packet.push_back(0);
  Put16(Packet, static_cast<UINT16>(HeadLen + Data.size()));
  Put16(Packet, Spec.Identification);
  Put16(Packet, Spec.FragmentField);
  Packet.push_back(Spec.TimeToLive);
  Packet.push_back(Spec.Protocol);
  Put16(Packet, 0);
  Put(Packet, Spec.Source.data(), 4);
  Put(Packet, Spec.Destination.data(), 4);
  Packet.insert(Packet.end(), Spec.Options.begin(), Spec.Options.end());
  const UINT16 Sum = InternetChecksum(Packet.data(), Packet.size());
  Packet[10] = static_cast<UINT8>(Sum >> 8);
  Packet[11] = static_cast<UINT8>(Sum);
  Packet.insert(Packet.end(), Data.begin(), Data.end());
  return Packet;
}

// A sent IPv4 packet as the managed network got it.
struct SentPacket {
  std::vector<UINT8> Bytes;
  UINT16 FragmentField() const { return Get16(&Bytes[6]); }
  UINT16 Identification() const { return Get16(&Bytes[4]); }
  UINT8 Protocol() const { return Bytes[9]; }
  std::size_t HeadLen() const { return (Bytes[0] & 0x0F) * 4u; }
  std::vector<UINT8> Data() const { return {Bytes.begin() + HeadLen(), Bytes.end()}; }
};

class Ip4ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot("slirp"); }

  // The HII completion driver installs the firmware's own configuration
  // routing when the machine's stand-in is left out.
  void Boot(const std::string &Nic, bool FirmwareConfigRouting = false) {
    Machine_ = std::make_unique<Host::TestMachine>(
        Host::MachineConfig{.Nics = {Nic}, .StandInConfigRouting = !FirmwareConfigRouting});
    Bs = Machine_->BootServices();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe"});
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
    gIp4DriverBinding.ImageHandle = Machine_->ImageHandle();
    gIp4DriverBinding.DriverBindingHandle = Machine_->ImageHandle();
    ASSERT_EQ(gIp4DriverBinding.Start(&gIp4DriverBinding, Card(), nullptr), EFI_SUCCESS);
    EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Card(), &gEfiIp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
              EFI_SUCCESS);
    IpSb = IP4_SERVICE_FROM_PROTOCOL(Binding);
    // Every frame the service hands to its managed network child is kept.
    Recorder = this;
    OriginalTransmit = IpSb->Mnp->Transmit;
    IpSb->Mnp->Transmit = RecordTransmit;
  }

  void TearDown() override {
    for (auto &Child : Children) {
      if (Child->Ip != nullptr) {
        EXPECT_EQ(Child->Destroy(), EFI_SUCCESS);
      }
    }
    Children.clear();
    if (IpSb != nullptr) {
      IpSb->Mnp->Transmit = OriginalTransmit;
      EXPECT_EQ(gIp4DriverBinding.Stop(&gIp4DriverBinding, Card(), 0, nullptr), EFI_SUCCESS);
    }
    Recorder = nullptr;
    Machine_.reset();
  }

  EFI_HANDLE Card() { return Machine_->Machine().Network().Handle(); }

  void Configure(const Ip4 &Station = kSlirpFirstLease) {
    SetStaticAddress(Bs, Card(), Station, kMask24, &kSlirpGateway);
  }

  Ip4Child &NewChild(EFI_IP4_CONFIG_DATA Config) {
    Children.push_back(std::make_unique<Ip4Child>(Bs, Card()));
    EXPECT_EQ(Children.back()->Ip->Configure(Children.back()->Ip, &Config), EFI_SUCCESS);
    return *Children.back();
  }

  // Hands one received IPv4 packet to the service as its receive would.
  void Deliver(const std::vector<UINT8> &Packet) {
    NET_BUF *Buf = NetbufAlloc(static_cast<UINT32>(Packet.size()));
    ASSERT_NE(Buf, nullptr);
    UINT8 *Bytes = NetbufAllocSpace(Buf, static_cast<UINT32>(Packet.size()), FALSE);
    std::memcpy(Bytes, Packet.data(), Packet.size());
    EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
    Ip4AcceptFrame(nullptr, Buf, EFI_SUCCESS, 0, IpSb);
    Bs->RestoreTPL(Old);
  }

  // Lets the machine run for a while (ARP, the managed network's polling).
  void Run(int Steps = 20) {
    for (int Step = 0; Step < Steps; Step++) {
      Bs->Stall(5000);
    }
  }

  void Tick(int Seconds = 1) {
    for (int Second = 0; Second < Seconds; Second++) {
      EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
      Ip4PacketTimerTicking(IpSb);
      Ip4IgmpTicking(IpSb);
      Bs->RestoreTPL(Old);
    }
  }

  std::vector<SentPacket> SentWithProtocol(UINT8 Protocol) const {
    std::vector<SentPacket> Matching;
    for (const SentPacket &Packet : Sent) {
      if (Packet.Protocol() == Protocol) {
        Matching.push_back(Packet);
      }
    }
    return Matching;
  }

  static EFI_STATUS EFIAPI RecordTransmit(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                                          IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
    SentPacket Packet;
    const EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
    for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
      const auto *Bytes = static_cast<const UINT8 *>(TxData->FragmentTable[Index].FragmentBuffer);
      Packet.Bytes.insert(Packet.Bytes.end(), Bytes, Bytes + TxData->FragmentTable[Index].FragmentLength);
    }
    Recorder->Sent.push_back(std::move(Packet));
    return Recorder->OriginalTransmit(This, Token);
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  IP4_SERVICE *IpSb = nullptr;
  std::vector<SentPacket> Sent;
  std::vector<std::unique_ptr<Ip4Child>> Children;
  EFI_MANAGED_NETWORK_TRANSMIT OriginalTransmit = nullptr;
  static inline Ip4ServiceTest *Recorder = nullptr;
};

}  // namespace Ip4Test
