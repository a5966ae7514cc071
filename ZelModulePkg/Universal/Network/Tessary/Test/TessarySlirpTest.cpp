// The Tessary image over the managed network and ARP drivers on a slirp
// card: a static address set through the configuration protocol, and an
// echo request to the gateway answered through an IPv4 child.
#include "Ip4ChildFixture.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>

#include <memory>

namespace {

using namespace Host::TestFrames;
using Ip4Test::Ip4Child;

constexpr Ip4 kMask = {255, 255, 255, 0};

class TessarySlirpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Nics = {"slirp"}});
    Bs = Machine_->BootServices();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary"});
  }

  EFI_HANDLE Card() { return Machine_->Machine().Network().Handle(); }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
};

TEST_F(TessarySlirpTest, StaticAddressShowsThroughTheConfigurationProtocol) {
  Ip4Test::SetStaticAddress(Bs, Card(), kSlirpFirstLease, kMask, &kSlirpGateway);
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card(), &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config)), EFI_SUCCESS);
  UINTN Size = 0;
  ASSERT_EQ(Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The subnet (the route to the address itself is the same network) and
  // the default route through the gateway.
  ASSERT_EQ(Size, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + 2 * sizeof(EFI_IP4_ROUTE_TABLE));
  std::vector<UINT8> Buffer(Size);
  ASSERT_EQ(Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Buffer.data()), EFI_SUCCESS);
  auto *Info = reinterpret_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Buffer.data());
  EXPECT_EQ(std::u16string(Info->Name), u"eth0");
  EXPECT_EQ(std::memcmp(Info->StationAddress.Addr, kSlirpFirstLease.data(), 4), 0);
  EXPECT_EQ(std::memcmp(Info->SubnetMask.Addr, kMask.data(), 4), 0);
  ASSERT_EQ(Info->RouteTableSize, 2u);
  const EFI_IP4_ROUTE_TABLE &Default = Info->RouteTable[1];
  EXPECT_EQ(std::memcmp(Default.GatewayAddress.Addr, kSlirpGateway.data(), 4), 0);

  // A bad mask or an address that is the subnet's own is refused.
  for (const auto &[Station, Mask] : {std::pair<Ip4, Ip4>{{10, 0, 2, 15}, {255, 0, 255, 0}},
                                      {{10, 0, 2, 0}, {255, 255, 255, 0}},
                                      {{10, 0, 2, 255}, {255, 255, 255, 0}},
                                      {{224, 0, 0, 5}, {255, 255, 255, 0}}}) {
    EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{Ip4Test::Address(Station), Ip4Test::Address(Mask)};
    EXPECT_EQ(Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_INVALID_PARAMETER);
  }
  // A router off the subnet gives no default route.
  EFI_IPv4_ADDRESS OffSubnet = Ip4Test::Address({192, 0, 2, 1});
  EXPECT_EQ(Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(OffSubnet), &OffSubnet), EFI_INVALID_PARAMETER);
}

TEST_F(TessarySlirpTest, EchoToTheGatewayIsAnswered) {
  Ip4Test::SetStaticAddress(Bs, Card(), kSlirpFirstLease, kMask, &kSlirpGateway);
  Ip4Child Child(Bs, Card());
  EFI_IP4_CONFIG_DATA Config = Ip4Child::Config(1);
  ASSERT_EQ(Child.Ip->Configure(Child.Ip, &Config), EFI_SUCCESS);
  for (UINT16 Sequence = 1; Sequence <= 3; Sequence++) {
    ASSERT_EQ(Child.Send(kSlirpGateway, Ip4Test::EchoRequest(0x5A45, Sequence, 56)), EFI_SUCCESS);
    ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
    EXPECT_EQ(Child.TxToken.Status, EFI_SUCCESS);
    std::vector<UINT8> Reply;
    // slirp answers once it knows us; a first request may go unanswered.
    for (int Attempt = 0; Attempt < 3 && Reply.empty(); Attempt++) {
      Reply = Child.Receive();
    }
    ASSERT_EQ(Reply.size(), 8u + 56u);
    std::vector<UINT8> Expected = Ip4Test::EchoRequest(0x5A45, Sequence, 56, 0);
    EXPECT_EQ(Reply[0], 0) << "an echo reply";
    EXPECT_EQ(std::vector<UINT8>(Reply.begin() + 4, Reply.end()),
              std::vector<UINT8>(Expected.begin() + 4, Expected.end()));
    ASSERT_GE(Child.LastHeader.size(), 20u);
    EXPECT_EQ(std::memcmp(Child.LastHeader.data() + 12, kSlirpGateway.data(), 4), 0) << "from the gateway";
  }
  EXPECT_EQ(Child.Destroy(), EFI_SUCCESS);
}

TEST_F(TessarySlirpTest, ChildOnTheDefaultAddressWaitsForIt) {
  Ip4Child Child(Bs, Card());
  EFI_IP4_CONFIG_DATA Config = Ip4Child::Config(1);
  EXPECT_EQ(Child.Ip->Configure(Child.Ip, &Config), EFI_NO_MAPPING);
  EXPECT_EQ(Child.Send(kSlirpGateway, Ip4Test::EchoRequest(1, 1, 8)), EFI_NO_MAPPING);
  Ip4Test::SetStaticAddress(Bs, Card(), kSlirpFirstLease, kMask, &kSlirpGateway);
  EFI_IP4_MODE_DATA Mode{};
  ASSERT_EQ(Child.Ip->GetModeData(Child.Ip, &Mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Mode.IsConfigured);
  EXPECT_EQ(std::memcmp(Mode.ConfigData.StationAddress.Addr, kSlirpFirstLease.data(), 4), 0);
  EXPECT_EQ(Mode.MaxPacketSize, 1480u);
  EXPECT_EQ(Child.Send(kSlirpGateway, Ip4Test::EchoRequest(1, 1, 8)), EFI_SUCCESS);
  EXPECT_TRUE(Child.WaitFor(Child.TxToken.Event));
}

}  // namespace
