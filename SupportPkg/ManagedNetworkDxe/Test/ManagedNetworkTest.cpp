// The managed network driver image on machines with slirp cards: it binds
// to each card once, a raw child talks DHCP with slirp, the type filters
// split frames between children, and groups, mode data and cancels behave
// as the protocol says.
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/NetworkTestFrames.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace Host::TestFrames;

class ManagedNetworkTest : public ::testing::Test {
 protected:
  void Boot(std::vector<std::string> Nics = {"slirp"}) {
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Nics = std::move(Nics)});
    Bs = Machine_->BootServices();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe"});
    std::memcpy(Station.data(), Machine_->Machine().Network().Protocol()->Mode->CurrentAddress.Addr, 6);
  }

  EFI_SERVICE_BINDING_PROTOCOL *Binding(std::size_t Card = 0) {
    EFI_SERVICE_BINDING_PROTOCOL *Found = nullptr;
    Bs->HandleProtocol(Machine_->Machine().Network(Card).Handle(), &gEfiManagedNetworkServiceBindingProtocolGuid,
                       reinterpret_cast<VOID **>(&Found));
    return Found;
  }

  EFI_MANAGED_NETWORK_PROTOCOL *Child(UINT16 Type = 0) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Binding()->CreateChild(Binding(), &Handle), EFI_SUCCESS);
    EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)),
              EFI_SUCCESS);
    Children.push_back(Handle);
    EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
    Config.ProtocolTypeFilter = Type;
    Config.EnableUnicastReceive = TRUE;
    Config.EnableBroadcastReceive = TRUE;
    Config.EnableMulticastReceive = TRUE;
    EXPECT_EQ(Mnp->Configure(Mnp, &Config), EFI_SUCCESS);
    return Mnp;
  }

  EFI_EVENT Event() {
    EFI_EVENT Made = nullptr;
    EXPECT_EQ(Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Made), EFI_SUCCESS);
    return Made;
  }

  // Sends Payload of Type to the broadcast address; the token's status.
  EFI_STATUS Send(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, UINT16 Type, std::vector<UINT8> Payload) {
    EFI_MAC_ADDRESS To{};
    std::memset(To.Addr, 0xFF, 6);
    EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{};
    TxData.DestinationAddress = &To;
    TxData.ProtocolType = Type;
    TxData.DataLength = static_cast<UINT32>(Payload.size());
    TxData.FragmentCount = 1;
    TxData.FragmentTable[0] = {static_cast<UINT32>(Payload.size()), Payload.data()};
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
    Token.Packet.TxData = &TxData;
    EXPECT_EQ(Mnp->Transmit(Mnp, &Token), EFI_SUCCESS);
    EXPECT_EQ(Bs->CheckEvent(Token.Event), EFI_SUCCESS) << "the token ended";
    Bs->CloseEvent(Token.Event);
    return Token.Status;
  }

  // Waits, boundedly in count and in time, for a receive token to end.
  bool WaitFor(EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Token) {
    for (int Attempt = 0; Attempt < 200; Attempt++) {
      if (Bs->CheckEvent(Token.Event) == EFI_SUCCESS) {
        return true;
      }
      Bs->Stall(5000);
    }
    return false;
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  Mac Station{};
  std::vector<EFI_HANDLE> Children;
};

TEST_F(ManagedNetworkTest, BindsEachCardOnceAndStepsAsideOnASecondLoad) {
  Boot({"slirp", "none"});
  ASSERT_NE(Binding(0), nullptr);
  ASSERT_NE(Binding(1), nullptr);
  EFI_SERVICE_BINDING_PROTOCOL *First = Binding(0);
  Host::StartDrivers(*Machine_, {"ManagedNetworkDxe"});
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(
      Bs->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr, &Count, &Handles),
      EFI_SUCCESS);
  Bs->FreePool(Handles);
  EXPECT_EQ(Count, 2u) << "one service per card";
  EXPECT_EQ(Binding(0), First);
}

TEST_F(ManagedNetworkTest, RawChildSendsADhcpDiscoverAndReceivesSlirpsOffer) {
  Boot();
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeIp4);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
  ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
  ASSERT_EQ(Send(Mnp, kTypeIp4, DhcpDiscoverPayload(Station, 0x0BADCAFE)), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Rx));
  ASSERT_EQ(Rx.Status, EFI_SUCCESS);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Data = Rx.Packet.RxData;
  EXPECT_EQ(Data->ProtocolType, kTypeIp4);
  EXPECT_EQ(Data->HeaderLength, 14u);
  EXPECT_EQ(Data->PacketLength, Data->HeaderLength + Data->DataLength);
  const auto Offer = ParseDhcp(static_cast<const UINT8 *>(Data->PacketData), Data->DataLength);
  ASSERT_TRUE(Offer);
  EXPECT_EQ(Offer->MessageType, 2);
  EXPECT_EQ(Offer->Xid, 0x0BADCAFEu);
  EXPECT_EQ(Offer->YourAddress, kSlirpFirstLease);
  EXPECT_EQ(Offer->ServerId, kSlirpGateway);
  Bs->SignalEvent(Data->RecycleEvent);
  Bs->CloseEvent(Rx.Event);
}

TEST_F(ManagedNetworkTest, TypeFiltersGiveEachChildOnlyItsFrames) {
  Boot();
  EFI_MANAGED_NETWORK_PROTOCOL *Arp = Child(kTypeArp);
  EFI_MANAGED_NETWORK_PROTOCOL *Ip = Child(kTypeIp4);
  EFI_MANAGED_NETWORK_PROTOCOL *All = Child(0);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN ArpRx{Event(), EFI_NOT_READY, {}}, IpRx{Event(), EFI_NOT_READY, {}},
      AllRx{Event(), EFI_NOT_READY, {}};
  ASSERT_EQ(Arp->Receive(Arp, &ArpRx), EFI_SUCCESS);
  ASSERT_EQ(Ip->Receive(Ip, &IpRx), EFI_SUCCESS);
  ASSERT_EQ(All->Receive(All, &AllRx), EFI_SUCCESS);
  ASSERT_EQ(Send(Arp, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(ArpRx));
  ASSERT_TRUE(WaitFor(AllRx));
  const auto Answer =
      ParseArp(static_cast<const UINT8 *>(ArpRx.Packet.RxData->MediaHeader), ArpRx.Packet.RxData->PacketLength);
  ASSERT_TRUE(Answer);
  EXPECT_EQ(Answer->SenderIp, kSlirpGateway);
  EXPECT_NE(ArpRx.Packet.RxData, AllRx.Packet.RxData) << "each child has a copy of its own";
  EXPECT_EQ(Bs->CheckEvent(IpRx.Event), EFI_NOT_READY) << "no IPv4 frame came";
  // A cancel ends the waiting token with EFI_ABORTED; a second finds none.
  ASSERT_EQ(Ip->Cancel(Ip, &IpRx), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(IpRx.Event), EFI_SUCCESS);
  EXPECT_EQ(IpRx.Status, EFI_ABORTED);
  EXPECT_EQ(Ip->Cancel(Ip, &IpRx), EFI_NOT_FOUND);
  Bs->SignalEvent(ArpRx.Packet.RxData->RecycleEvent);
  Bs->SignalEvent(AllRx.Packet.RxData->RecycleEvent);
}

TEST_F(ManagedNetworkTest, GroupsSetTheCardsMulticastFilter) {
  Boot();
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeIp4);
  EFI_SIMPLE_NETWORK_MODE *Mode = Machine_->Machine().Network().Protocol()->Mode;
  EFI_IP_ADDRESS Group{};
  const UINT8 GroupIp[4] = {224, 0, 0, 251};
  std::memcpy(&Group, GroupIp, 4);
  EFI_MAC_ADDRESS GroupMac{};
  ASSERT_EQ(Mnp->McastIpToMac(Mnp, FALSE, &Group, &GroupMac), EFI_SUCCESS);
  const UINT8 Expected[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  EXPECT_EQ(std::memcmp(GroupMac.Addr, Expected, 6), 0);
  EFI_MAC_ADDRESS Unicast{{0x02, 0, 0, 0, 0, 9}};
  struct Case {
    BOOLEAN Join;
    EFI_MAC_ADDRESS *Address;
    EFI_STATUS Status;
    UINT32 FilterCount;
  };
  const Case Cases[] = {
      {TRUE, &Unicast, EFI_INVALID_PARAMETER, 0}, {TRUE, nullptr, EFI_INVALID_PARAMETER, 0},
      {TRUE, &GroupMac, EFI_SUCCESS, 1},          {TRUE, &GroupMac, EFI_ALREADY_STARTED, 1},
      {FALSE, &GroupMac, EFI_SUCCESS, 0},         {FALSE, &GroupMac, EFI_NOT_FOUND, 0},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Mnp->Groups(Mnp, Each.Join, Each.Address), Each.Status);
    EXPECT_EQ(Mode->MCastFilterCount, Each.FilterCount);
  }
  ASSERT_EQ(Mnp->Groups(Mnp, TRUE, &GroupMac), EFI_SUCCESS);
  EXPECT_NE(Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0u);
  EXPECT_EQ(std::memcmp(Mode->MCastFilter[0].Addr, GroupMac.Addr, 6), 0);
}

TEST_F(ManagedNetworkTest, ModeDataAndResetFollowTheConfiguration) {
  Boot();
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Binding()->CreateChild(Binding(), &Handle), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  EFI_SIMPLE_NETWORK_MODE Mode{};
  EXPECT_EQ(Mnp->GetModeData(Mnp, &Config, &Mode), EFI_NOT_STARTED);
  EXPECT_TRUE(Mode.MediaPresent) << "the card's mode even before configuration";
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
  EXPECT_EQ(Mnp->Receive(Mnp, &Rx), EFI_NOT_STARTED);

  Config.ProtocolTypeFilter = kTypeArp;
  Config.EnableBroadcastReceive = TRUE;
  ASSERT_EQ(Mnp->Configure(Mnp, &Config), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_CONFIG_DATA Read{};
  ASSERT_EQ(Mnp->GetModeData(Mnp, &Read, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Read.ProtocolTypeFilter, kTypeArp);
  EXPECT_TRUE(Read.EnableBroadcastReceive);
  ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
  EXPECT_EQ(Mnp->Receive(Mnp, &Rx), EFI_ACCESS_DENIED) << "the same token twice";
  // A reset ends what waits.
  ASSERT_EQ(Mnp->Configure(Mnp, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Rx.Event), EFI_SUCCESS);
  EXPECT_EQ(Rx.Status, EFI_ABORTED);
  EXPECT_EQ(Mnp->GetModeData(Mnp, &Read, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ(Binding()->DestroyChild(Binding(), Handle), EFI_SUCCESS);
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)),
            EFI_INVALID_PARAMETER)
      << "the child's handle is gone";
}

TEST_F(ManagedNetworkTest, TransmitRefusesFramesThatDoNotAddUp) {
  Boot();
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeIp4);
  UINT8 Bytes[32] = {};
  EFI_MAC_ADDRESS To{};
  struct Case {
    const char *Name;
    EFI_MAC_ADDRESS *Destination;
    UINT32 DataLength;
    UINT16 HeaderLength;
    UINT32 FragmentLength;
  };
  const Case Cases[] = {
      {"no destination and no header", nullptr, 32, 0, 32},
      {"lengths that do not match the fragments", &To, 31, 0, 32},
      {"a header of the wrong size", &To, 20, 12, 32},
      {"an empty fragment", &To, 0, 0, 0},
      {"more than the card's largest payload", &To, 1501, 0, 1501},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{};
    TxData.DestinationAddress = Each.Destination;
    TxData.DataLength = Each.DataLength;
    TxData.HeaderLength = Each.HeaderLength;
    TxData.FragmentCount = 1;
    TxData.FragmentTable[0] = {Each.FragmentLength, Bytes};
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
    Token.Packet.TxData = &TxData;
    EXPECT_EQ(Mnp->Transmit(Mnp, &Token), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Bs->CheckEvent(Token.Event), EFI_NOT_READY) << "a refused token does not end";
  }
}

}  // namespace
