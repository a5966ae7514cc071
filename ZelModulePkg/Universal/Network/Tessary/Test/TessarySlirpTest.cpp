// The Tessary image over the managed network and ARP drivers on a slirp
// card: a static address set through the configuration protocol, and an
// echo request to the gateway answered through an IPv4 child; with the
// UDP4 and DHCP4 images, slirp's DHCP server configuring the card (and,
// on a TAP link that Tests/Network/RunTapCase.py makes, dnsmasq); and a
// static setting kept across a restart of the machine.
#include "Ip4ChildFixture.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/TapMarks.h>

#include <Protocol/DevicePath.h>
#include <Protocol/VlanConfig.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Host::TestFrames;
using Ip4Test::Ip4Child;

constexpr Ip4 kMask = {255, 255, 255, 0};

class TessarySlirpTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot({}); }

  void Boot(const std::vector<std::string> &More, const std::string &VariableFile = "",
            const std::string &Nic = "slirp") {
    Machine_.reset();
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.VariableFile = VariableFile, .Nics = {Nic}});
    Bs = Machine_->BootServices();
    std::vector<std::string> Drivers = {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary"};
    Drivers.insert(Drivers.end(), More.begin(), More.end());
    Host::StartDrivers(*Machine_, Drivers);
  }

  EFI_HANDLE Card() { return Machine_->Machine().Network().Handle(); }

  // The configuration protocol of the card, or of its VLAN device once a
  // test made one.
  EFI_IP4_CONFIG2_PROTOCOL *Config() {
    EFI_IP4_CONFIG2_PROTOCOL *Protocol = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Vlan_ != nullptr ? Vlan_ : Card(), &gEfiIp4Config2ProtocolGuid,
                                 reinterpret_cast<VOID **>(&Protocol)),
              EFI_SUCCESS);
    return Protocol;
  }

  // Adds VLAN VlanId on the card and connects the drivers above it; the
  // VLAN device's handle (its path ends in a VLAN node).
  EFI_HANDLE AddVlan(UINT16 VlanId, UINT8 Priority) {
    EFI_VLAN_CONFIG_PROTOCOL *Vlans = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Card(), &gEfiVlanConfigProtocolGuid, reinterpret_cast<VOID **>(&Vlans)), EFI_SUCCESS);
    if (Vlans == nullptr || Vlans->Set(Vlans, VlanId, Priority) != EFI_SUCCESS) {
      return nullptr;
    }
    Bs->ConnectController(Card(), nullptr, nullptr, TRUE);
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (Bs->LocateHandleBuffer(ByProtocol, &gEfiIp4Config2ProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return nullptr;
    }
    for (UINTN Index = 0; Index < Count && Vlan_ == nullptr; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
      Bs->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path));
      const auto *Node = reinterpret_cast<const UINT8 *>(Path);
      while (Node != nullptr && Node[0] != END_DEVICE_PATH_TYPE) {
        if (Node[0] == MESSAGING_DEVICE_PATH && Node[1] == MSG_VLAN_DP && (Node[4] | Node[5] << 8) == VlanId) {
          Vlan_ = Handles[Index];
        }
        Node += Node[2] | Node[3] << 8;
      }
    }
    Bs->FreePool(Handles);
    return Vlan_;
  }

  std::vector<UINT8> Get(EFI_IP4_CONFIG2_DATA_TYPE Type) {
    UINTN Size = 0;
    if (Config()->GetData(Config(), Type, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<UINT8> Out(Size);
    EXPECT_EQ(Config()->GetData(Config(), Type, &Size, Out.data()), EFI_SUCCESS);
    return Out;
  }

  EFI_IP4_CONFIG2_INTERFACE_INFO *Info(std::vector<UINT8> &Buffer) {
    Buffer = Get(Ip4Config2DataTypeInterfaceInfo);
    return reinterpret_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Buffer.data());
  }

  EFI_STATUS SetDhcp() {
    UINT32 Policy = Ip4Config2PolicyDhcp;
    return Config()->SetData(Config(), Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
  }

  // The interface information once it shows an address, or after 20 s.
  EFI_IP4_CONFIG2_INTERFACE_INFO *WaitForLease(std::vector<UINT8> &Buffer) {
    for (int Wait = 0; Wait < 2000 && Info(Buffer)->StationAddress.Addr[0] == 0; Wait++) {
      Bs->Stall(10000);
    }
    return Info(Buffer);
  }

  // The stored settings of the card: named by its MAC text.
  std::vector<UINT8> Variable() {
    EFI_RUNTIME_SERVICES *Rt = Machine_->SystemTable()->RuntimeServices;
    CHAR16 Name[] = u"025A454C0001";
    UINTN Size = 0;
    if (Rt->GetVariable(Name, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<UINT8> Out(Size);
    EXPECT_EQ(Rt->GetVariable(Name, &gEfiIp4Config2ProtocolGuid, nullptr, &Size, Out.data()), EFI_SUCCESS);
    return Out;
  }

  // Tells Linux's side the leased address through the "resolved" mark, then
  // keeps the machine answering until Linux's side writes "done".
  void ReportLeaseUntilDone(const UINT8 *Station, const char *Marks) {
    const std::filesystem::path Folder = Marks;
    Host::WriteTapMark(Folder / "resolved", std::to_string(Station[0]) + '.' + std::to_string(Station[1]) + '.' +
                                                std::to_string(Station[2]) + '.' + std::to_string(Station[3]) + '\n');
    EXPECT_TRUE(Host::WaitForTapMark(Folder / "done", Bs, 50));
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HANDLE Vlan_ = nullptr;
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

TEST_F(TessarySlirpTest, DhcpFromSlirpConfiguresTheCard) {
  Boot({"Udp4Dxe", "Dhcp4Dxe"});
  EFI_EVENT Learnt = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Learnt), EFI_SUCCESS);
  ASSERT_EQ(Config()->RegisterDataNotify(Config(), Ip4Config2DataTypePolicy, Learnt), EFI_SUCCESS);
  ASSERT_EQ(SetDhcp(), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Learnt), EFI_SUCCESS);
  std::vector<UINT8> Buffer;
  EFI_IP4_CONFIG2_INTERFACE_INFO *Shown = WaitForLease(Buffer);
  EXPECT_EQ(std::memcmp(Shown->StationAddress.Addr, kSlirpFirstLease.data(), 4), 0);
  EXPECT_EQ(std::memcmp(Shown->SubnetMask.Addr, kMask.data(), 4), 0);
  // The machine's slirp is restricted: its acknowledgement names neither a
  // router nor DNS servers, so the subnet is the only route.
  ASSERT_EQ(Shown->RouteTableSize, 1u);
  EXPECT_EQ(std::memcmp(Shown->RouteTable[0].SubnetAddress.Addr, (Ip4{10, 0, 2, 0}).data(), 4), 0);
  EXPECT_EQ(Get(Ip4Config2DataTypeDnsServer), std::vector<UINT8>{});
  // The lease is the default address of a child.
  Ip4Child Child(Bs, Card());
  EFI_IP4_CONFIG_DATA ChildConfig = Ip4Child::Config(1);
  ASSERT_EQ(Child.Ip->Configure(Child.Ip, &ChildConfig), EFI_SUCCESS);
  ASSERT_EQ(Child.Send(kSlirpGateway, Ip4Test::EchoRequest(0x5A45, 1, 56)), EFI_SUCCESS);
  std::vector<UINT8> Reply;
  for (int Attempt = 0; Attempt < 3 && Reply.empty(); Attempt++) {
    Reply = Child.Receive();
  }
  EXPECT_EQ(Reply.size(), 8u + 56u) << "the gateway answers the leased address";
  EXPECT_EQ(Child.Destroy(), EFI_SUCCESS);
  EXPECT_EQ(Config()->UnregisterDataNotify(Config(), Ip4Config2DataTypePolicy, Learnt), EFI_SUCCESS);
  Bs->CloseEvent(Learnt);
}

TEST_F(TessarySlirpTest, StaticSettingSurvivesARestartWithItsVariableByteExact) {
  const std::string Store = ::testing::TempDir() + "TessaryRestartVariables.bin";
  std::remove(Store.c_str());
  Boot({}, Store);
  Ip4Test::SetStaticAddress(Bs, Card(), {10, 0, 2, 20}, kMask, &kSlirpGateway);
  const std::vector<UINT8> Stored = Variable();
  ASSERT_EQ(Stored.size(), 4u + 3 * 12 + 4 + 8 + 4);
  Boot({}, Store);
  EXPECT_EQ(Variable(), Stored);
  std::vector<UINT8> Buffer;
  EFI_IP4_CONFIG2_INTERFACE_INFO *Shown = Info(Buffer);
  EXPECT_EQ(std::memcmp(Shown->StationAddress.Addr, (Ip4{10, 0, 2, 20}).data(), 4), 0);
  ASSERT_EQ(Shown->RouteTableSize, 2u);
  EXPECT_EQ(std::memcmp(Shown->RouteTable[1].GatewayAddress.Addr, kSlirpGateway.data(), 4), 0);
  EXPECT_EQ(Get(Ip4Config2DataTypeGateway), (std::vector<UINT8>(kSlirpGateway.begin(), kSlirpGateway.end())));
  Machine_.reset();
  std::remove(Store.c_str());
}

// Run by Tests/Network/RunTapCase.py (mode dhcp): dnsmasq on the Linux
// side 10.9.0.1 leases from 10.9.0.50 to 10.9.0.59 with itself as router
// and DNS server. The lease's address goes into the "resolved" mark; the
// machine then answers Linux's pings until the script is done.
TEST_F(TessarySlirpTest, DhcpFromDnsmasqOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Boot({"Udp4Dxe", "Dhcp4Dxe"}, std::string(), std::string("tap:") + Tap);
  ASSERT_EQ(SetDhcp(), EFI_SUCCESS);
  std::vector<UINT8> Buffer;
  EFI_IP4_CONFIG2_INTERFACE_INFO *Shown = WaitForLease(Buffer);
  const UINT8 *Station = Shown->StationAddress.Addr;
  EXPECT_EQ(std::vector<UINT8>(Station, Station + 3), (std::vector<UINT8>{10, 9, 0}));
  EXPECT_TRUE(Station[3] >= 50 && Station[3] <= 59) << int(Station[3]);
  ASSERT_EQ(Shown->RouteTableSize, 2u);
  EXPECT_EQ(std::memcmp(Shown->RouteTable[1].GatewayAddress.Addr, (Ip4{10, 9, 0, 1}).data(), 4), 0);
  EXPECT_EQ(Get(Ip4Config2DataTypeDnsServer), (std::vector<UINT8>{10, 9, 0, 1}));
  ReportLeaseUntilDone(Station, Marks);
}

// Run by Tests/Network/RunTapCase.py (mode vlandhcp): VLAN 10 at priority 3
// on the card, Tessary, UDP4 and DHCP4 bound above it, and the DHCP policy
// on the VLAN device. Linux's side (VlanDhcpPeerChecks.py) serves DHCP on
// VLAN 10 through a packet socket; the lease goes into the "resolved" mark,
// and the machine answers Linux's echo requests on the VLAN until "done".
TEST_F(TessarySlirpTest, DhcpOverVlan10OnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Boot({"Udp4Dxe", "Dhcp4Dxe"}, std::string(), std::string("tap:") + Tap);
  ASSERT_NE(AddVlan(10, 3), nullptr) << "Tessary binds the VLAN device";
  ASSERT_EQ(SetDhcp(), EFI_SUCCESS);
  std::vector<UINT8> Buffer;
  const UINT8 *Station = WaitForLease(Buffer)->StationAddress.Addr;
  EXPECT_EQ(std::vector<UINT8>(Station, Station + 4), (std::vector<UINT8>{10, 9, 10, 50}));
  ReportLeaseUntilDone(Station, Marks);
}

}  // namespace
