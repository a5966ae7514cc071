// The managed network driver image on machines with slirp cards: it binds
// to each card once, a raw child talks DHCP with slirp, the type filters
// split frames between children, and groups, mode data and cancels behave
// as the protocol says.
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/NetworkTestFrames.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/VlanConfig.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace Host::TestFrames;

// Each test builds a simulated machine through Boot, which loads the driver image, and then works
// through the protocols the driver puts on the card, VLAN and child handles. Binding and
// VlanConfig fetch a card's services, Child makes a configured child, and Send and WaitFor drive
// the two directions of traffic. Receives end later than they start: a test queues a token, sends
// a question, then stalls until the token's event is signalled. Boot has to come first, since it
// sets Bs and Station, and protocol pointers taken before a second Boot belong to a machine that
// is gone.
class ManagedNetworkTest : public ::testing::Test {
 protected:
  void Boot(std::vector<std::string> Nics = {"slirp"}, std::string VariableFile = "") {
    // Assigning the new machine alone would build it while the old one still lived, so the old one
    // is destroyed first.
    Machine_.reset();  // one machine at a time
    Machine_ = std::make_unique<Host::TestMachine>(
        Host::MachineConfig{.VariableFile = std::move(VariableFile), .Nics = std::move(Nics)});
    Bs = Machine_->BootServices();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe"});
    // Only the first six bytes of the wider EFI_MAC_ADDRESS hold an Ethernet address. Station is
    // card 0's, and the ARP and DHCP payloads name it as the sender.
    std::memcpy(Station.data(), Machine_->Machine().Network().Protocol()->Mode->CurrentAddress.Addr, 6);
  }

  EFI_SERVICE_BINDING_PROTOCOL *Binding(std::size_t Card = 0) {
    EFI_SERVICE_BINDING_PROTOCOL *Found = nullptr;
    // The status is dropped: Found starts as null, so a card without the service yields null, and
    // the binding test asserts on that.
    Bs->HandleProtocol(Machine_->Machine().Network(Card).Handle(), &gEfiManagedNetworkServiceBindingProtocolGuid,
                       reinterpret_cast<VOID **>(&Found));
    return Found;
  }

  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig(std::size_t Card = 0) {
    EFI_VLAN_CONFIG_PROTOCOL *Found = nullptr;
    Bs->HandleProtocol(Machine_->Machine().Network(Card).Handle(), &gEfiVlanConfigProtocolGuid,
                       reinterpret_cast<VOID **>(&Found));
    return Found;
  }

  // The handles with a managed network service whose device path ends in a
  // VLAN node, with the node's VLAN id.
  std::vector<std::pair<EFI_HANDLE, UINT16>> VlanHandles() {
    std::vector<std::pair<EFI_HANDLE, UINT16>> Found;
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    // No matching handle counts as an error here, which gives an empty list and leaves no buffer
    // to free.
    if (Bs->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr, &Count, &Handles) !=
        EFI_SUCCESS) {
      return Found;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
      if (Bs->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)) !=
          EFI_SUCCESS) {
        continue;
      }
      const auto *Node = reinterpret_cast<const UINT8 *>(Path);
      const UINT8 *Last = nullptr;
      // A device path node starts with its type, its subtype and a two-byte little-endian length
      // that includes this header. Adding the length leads to the next node, and Last trails one
      // behind so that it holds the final node before the end marker.
      while (Node[0] != END_DEVICE_PATH_TYPE) {
        Last = Node;
        Node += Node[2] | Node[3] << 8;
      }
      // A VLAN node is six bytes, four of header and two of id, the low byte first. Id 300 would
      // be stored as 2C 01 and read as 0x2C | 0x01 << 8.
      if (Last != nullptr && Last[0] == MESSAGING_DEVICE_PATH && Last[1] == MSG_VLAN_DP && Last[2] == 6) {
        Found.emplace_back(Handles[Index], static_cast<UINT16>(Last[4] | Last[5] << 8));
      }
    }
    Bs->FreePool(Handles);
    return Found;
  }

  // Without a Service the child comes from card 0. Type 0 filters nothing, so such a child takes
  // frames of every protocol type. The handle also goes into Children, which lets a test look the
  // child up after its service is gone.
  EFI_MANAGED_NETWORK_PROTOCOL *Child(UINT16 Type = 0, EFI_SERVICE_BINDING_PROTOCOL *Service = nullptr) {
    Service = Service != nullptr ? Service : Binding();
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Service->CreateChild(Service, &Handle), EFI_SUCCESS);
    EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)),
              EFI_SUCCESS);
    Children.push_back(Handle);
    // The zeroed rest leaves promiscuous receive and the queue flush off, the two settings that
    // the reconfiguration test changes.
    EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
    Config.ProtocolTypeFilter = Type;
    Config.EnableUnicastReceive = TRUE;
    Config.EnableBroadcastReceive = TRUE;
    Config.EnableMulticastReceive = TRUE;
    EXPECT_EQ(Mnp->Configure(Mnp, &Config), EFI_SUCCESS);
    return Mnp;
  }

  EFI_EVENT Event() {
    // The event has no notify function and is only polled. CheckEvent clears a signalled event as
    // it reports it, so an end can be seen once: a second check would say EFI_NOT_READY.
    EFI_EVENT Made = nullptr;
    EXPECT_EQ(Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Made), EFI_SUCCESS);
    return Made;
  }

  // Sends Payload of Type to the broadcast address; the token's status.
  EFI_STATUS Send(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, UINT16 Type, std::vector<UINT8> Payload) {
    EFI_MAC_ADDRESS To{};
    std::memset(To.Addr, 0xFF, 6);
    // HeaderLength stays 0, which asks the driver to build the media header from the destination
    // and the type. The source address stays null, which stands for the card's own.
    EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{};
    TxData.DestinationAddress = &To;
    TxData.ProtocolType = Type;
    TxData.DataLength = static_cast<UINT32>(Payload.size());
    TxData.FragmentCount = 1;
    TxData.FragmentTable[0] = {static_cast<UINT32>(Payload.size()), Payload.data()};
    // The status starts as EFI_NOT_READY, so a token the driver never filled in can't pass for a
    // success.
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
    Token.Packet.TxData = &TxData;
    EXPECT_EQ(Mnp->Transmit(Mnp, &Token), EFI_SUCCESS);
    // There is one check and no waiting: the transmit must have ended by now, because the token,
    // its data and the payload are all locals of this call.
    EXPECT_EQ(Bs->CheckEvent(Token.Event), EFI_SUCCESS) << "the token ended";
    Bs->CloseEvent(Token.Event);
    return Token.Status;
  }

  // Waits, boundedly in count and in time, for a receive token to end.
  bool WaitFor(EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Token) {
    // 200 rounds of 5000 microseconds make one second of stalling at most. The check comes before
    // the stall, so a token that has already ended costs no time.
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
  // The pointer is kept to show below that a second load leaves the first service in place, rather
  // than replacing it by an equal one.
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
  // The receive is queued before the Discover goes out, so the offer finds a token waiting.
  ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
  ASSERT_EQ(Send(Mnp, kTypeIp4, DhcpDiscoverPayload(Station, 0x0BADCAFE)), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Rx));
  ASSERT_EQ(Rx.Status, EFI_SUCCESS);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Data = Rx.Packet.RxData;
  EXPECT_EQ(Data->ProtocolType, kTypeIp4);
  // An Ethernet header is two addresses of six bytes and a type of two.
  EXPECT_EQ(Data->HeaderLength, 14u);
  EXPECT_EQ(Data->PacketLength, Data->HeaderLength + Data->DataLength);
  // PacketData points behind the media header, so the parser starts at the IPv4 header. The ARP
  // tests pass MediaHeader and the full PacketLength instead, since ParseArp takes the whole
  // frame.
  const auto Offer = ParseDhcp(static_cast<const UINT8 *>(Data->PacketData), Data->DataLength);
  ASSERT_TRUE(Offer);
  // DHCP message type 2 is an offer, and the transaction id has to be the one sent in the
  // Discover.
  EXPECT_EQ(Offer->MessageType, 2);
  EXPECT_EQ(Offer->Xid, 0x0BADCAFEu);
  EXPECT_EQ(Offer->YourAddress, kSlirpFirstLease);
  EXPECT_EQ(Offer->ServerId, kSlirpGateway);
  // Signalling the recycle event hands the buffer back to the driver, so Data may not be read
  // after this line.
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
  // All three children wait before the one request is sent, so a single answer tests each filter.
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
  // This check is worth something only after the two waits above: by then the answer has been
  // handed out, and the IPv4 child still has nothing.
  EXPECT_EQ(Bs->CheckEvent(IpRx.Event), EFI_NOT_READY) << "no IPv4 frame came";
  // A cancel ends the waiting token with EFI_ABORTED; a second finds none.
  ASSERT_EQ(Ip->Cancel(Ip, &IpRx), EFI_SUCCESS);
  // The cancel itself signals the event, which was not ready three lines earlier.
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
  // The lowest bit of the first byte marks a multicast address. It is clear in 0x02, so joining
  // this address must be refused.
  EFI_MAC_ADDRESS Unicast{{0x02, 0, 0, 0, 0, 9}};
  struct Case {
    BOOLEAN Join;
    EFI_MAC_ADDRESS *Address;
    EFI_STATUS Status;
    UINT32 FilterCount;
  };
  // The rows run in order on one child and each builds on the state the last one left: the join
  // that succeeds makes the next join a duplicate, and the leave makes the next leave find
  // nothing. Refused calls must leave the card's filter count as it was.
  const Case Cases[] = {
      {TRUE, &Unicast, EFI_INVALID_PARAMETER, 0}, {TRUE, nullptr, EFI_INVALID_PARAMETER, 0},
      {TRUE, &GroupMac, EFI_SUCCESS, 1},          {TRUE, &GroupMac, EFI_ALREADY_STARTED, 1},
      {FALSE, &GroupMac, EFI_SUCCESS, 0},         {FALSE, &GroupMac, EFI_NOT_FOUND, 0},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Mnp->Groups(Mnp, Each.Join, Each.Address), Each.Status);
    EXPECT_EQ(Mode->MCastFilterCount, Each.FilterCount);
  }
  // The table ended with the group left, so it is joined again to look at the filter's contents.
  ASSERT_EQ(Mnp->Groups(Mnp, TRUE, &GroupMac), EFI_SUCCESS);
  EXPECT_NE(Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0u);
  EXPECT_EQ(std::memcmp(Mode->MCastFilter[0].Addr, GroupMac.Addr, 6), 0);
}

// A new configuration (here: promiscuous receive turned on) is no reset:
// the child's groups and its waiting receive stay, and frames already
// queued for it go only when it asks for the queues to be flushed.
TEST_F(ManagedNetworkTest, ANewConfigurationKeepsGroupsAndReceivesAndFlushesQueuedFramesOnlyWhenAsked) {
  // Each pass boots afresh, so no queued frame, group or setting carries over from the other.
  for (const BOOLEAN Flush : {FALSE, TRUE}) {
    SCOPED_TRACE(Flush ? "flushing the queues" : "keeping the queues");
    Boot();
    EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeArp);
    EFI_MAC_ADDRESS GroupMac{{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}};
    ASSERT_EQ(Mnp->Groups(Mnp, TRUE, &GroupMac), EFI_SUCCESS);
    auto AskGateway = [&] {
      ASSERT_EQ(Send(Mnp, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)), EFI_SUCCESS);
    };
    // Reading the current settings and inverting one makes each call a real change: the first
    // turns promiscuous receive on, the second turns it off again.
    auto Reconfigure = [&] {
      EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
      ASSERT_EQ(Mnp->GetModeData(Mnp, &Config, nullptr), EFI_SUCCESS);
      Config.EnablePromiscuousReceive = !Config.EnablePromiscuousReceive;
      Config.FlushQueuesOnReset = Flush;
      ASSERT_EQ(Mnp->Configure(Mnp, &Config), EFI_SUCCESS);
    };
    auto IsGatewaysAnswer = [](EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Rx) {
      // The packet pointer is looked at only after a success, since an aborted token need not
      // carry one.
      if (Rx.Status != EFI_SUCCESS || Rx.Packet.RxData == nullptr) {
        return false;
      }
      const auto Answer =
          ParseArp(static_cast<const UINT8 *>(Rx.Packet.RxData->MediaHeader), Rx.Packet.RxData->PacketLength);
      return Answer && Answer->SenderIp == kSlirpGateway;
    };
    AskGateway();
    // 20 stalls of 5000 microseconds give slirp 100 ms. No receive is waiting yet, so the answer
    // can only be queued.
    for (int Step = 0; Step < 20; Step++) {
      Bs->Stall(5000);  // the answer comes and waits in the child's queue
    }
    Reconfigure();
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
    ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
    // When keeping, the queued answer serves the new receive at once or soon after. When flushing,
    // the receive finds an empty queue, then a second flushing change must leave the waiting token
    // alone, and a new question gives it something to end with.
    if (Flush) {
      EXPECT_EQ(Bs->CheckEvent(Rx.Event), EFI_NOT_READY) << "the queued answer was dropped";
      Reconfigure();
      AskGateway();
    }
    ASSERT_TRUE(WaitFor(Rx)) << "the receive still waits after the change";
    ASSERT_TRUE(IsGatewaysAnswer(Rx)) << "status " << Rx.Status;
    Bs->SignalEvent(Rx.Packet.RxData->RecycleEvent);
    Bs->CloseEvent(Rx.Event);
    // Both kinds of change must leave the group in the card's filter, so the count is still the 1
    // from the join above.
    const EFI_SIMPLE_NETWORK_MODE *Mode = Machine_->Machine().Network().Protocol()->Mode;
    ASSERT_EQ(Mode->MCastFilterCount, 1u);
    EXPECT_EQ(std::memcmp(Mode->MCastFilter[0].Addr, GroupMac.Addr, 6), 0) << "the group stayed";
  }
}

TEST_F(ManagedNetworkTest, ModeDataAndResetFollowTheConfiguration) {
  Boot();
  // The child is made by hand because Child would configure it, and the first checks need it
  // unconfigured.
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Binding()->CreateChild(Binding(), &Handle), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  EFI_SIMPLE_NETWORK_MODE Mode{};
  // The call fails for want of a configuration and yet fills in the card's mode.
  EXPECT_EQ(Mnp->GetModeData(Mnp, &Config, &Mode), EFI_NOT_STARTED);
  EXPECT_TRUE(Mode.MediaPresent) << "the card's mode even before configuration";
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
  // A refused receive leaves the token unqueued, so the same Rx can be used again once the child
  // is configured.
  EXPECT_EQ(Mnp->Receive(Mnp, &Rx), EFI_NOT_STARTED);

  Config.ProtocolTypeFilter = kTypeArp;
  Config.EnableBroadcastReceive = TRUE;
  ASSERT_EQ(Mnp->Configure(Mnp, &Config), EFI_SUCCESS);
  // A separate record shows that the values come from the driver and are not left over from
  // Config.
  EFI_MANAGED_NETWORK_CONFIG_DATA Read{};
  ASSERT_EQ(Mnp->GetModeData(Mnp, &Read, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Read.ProtocolTypeFilter, kTypeArp);
  EXPECT_TRUE(Read.EnableBroadcastReceive);
  ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
  EXPECT_EQ(Mnp->Receive(Mnp, &Rx), EFI_ACCESS_DENIED) << "the same token twice";
  // A reset ends what waits.
  ASSERT_EQ(Mnp->Configure(Mnp, nullptr), EFI_SUCCESS);
  // Configure with null is the reset: it signals the waiting token with EFI_ABORTED and puts the
  // child back to EFI_NOT_STARTED.
  EXPECT_EQ(Bs->CheckEvent(Rx.Event), EFI_SUCCESS);
  EXPECT_EQ(Rx.Status, EFI_ABORTED);
  EXPECT_EQ(Mnp->GetModeData(Mnp, &Read, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ(Binding()->DestroyChild(Binding(), Handle), EFI_SUCCESS);
  // A handle that loses its last protocol is no longer a handle, so the lookup says
  // EFI_INVALID_PARAMETER, not EFI_UNSUPPORTED.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)),
            EFI_INVALID_PARAMETER)
      << "the child's handle is gone";
}

TEST_F(ManagedNetworkTest, TransmitRefusesFramesThatDoNotAddUp) {
  Boot();
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeIp4);
  // The last row names 1501 bytes of this 32-byte buffer, so it depends on the length being
  // refused before the fragment is read.
  UINT8 Bytes[32] = {};
  EFI_MAC_ADDRESS To{};
  struct Case {
    const char *Name;
    EFI_MAC_ADDRESS *Destination;
    UINT32 DataLength;
    UINT16 HeaderLength;
    UINT32 FragmentLength;
  };
  // Data and header length together must equal the sum of the fragments. The row with 20 and 12
  // does add up to 32, so only the header size is wrong there, as Ethernet's is 14. 1501 is one
  // byte above the 1500 that a card takes.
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
    // The caller learns of the refusal from the return value alone; a signal as well would report
    // the same token twice.
    EXPECT_EQ(Bs->CheckEvent(Token.Event), EFI_NOT_READY) << "a refused token does not end";
  }
}

TEST_F(ManagedNetworkTest, VlansAreChildControllersWithVlanNodes) {
  Boot();
  EFI_VLAN_CONFIG_PROTOCOL *Vlans = VlanConfig();
  ASSERT_NE(Vlans, nullptr);
  struct Refused {
    UINT16 Id;
    UINT8 Priority;
  };
  // 0 and 4095 are reserved as VLAN ids, and the priority has three bits, so 7 is its largest
  // value.
  for (const Refused &Each : {Refused{0, 0}, Refused{4095, 0}, Refused{5, 8}}) {
    EXPECT_EQ(Vlans->Set(Vlans, Each.Id, Each.Priority), EFI_INVALID_PARAMETER) << Each.Id;
  }
  ASSERT_EQ(Vlans->Set(Vlans, 5, 3), EFI_SUCCESS);
  ASSERT_EQ(Vlans->Set(Vlans, 42, 0), EFI_SUCCESS);
  ASSERT_EQ(Vlans->Set(Vlans, 5, 6), EFI_SUCCESS) << "a second set changes the priority";
  auto Handles = VlanHandles();
  // Three sets gave two VLANs, since the second set of 5 changed the existing one.
  ASSERT_EQ(Handles.size(), 2u);
  // The order of the handles is not fixed, so the sum 5 + 42 stands for both ids.
  EXPECT_EQ(Handles[0].second + Handles[1].second, 47);
  UINT16 Count = 0;
  EFI_VLAN_FIND_DATA *Entries = nullptr;
  UINT16 Five = 5;
  // Find takes a pointer to the id it looks for, and null asks for all VLANs. The list it returns
  // belongs to the caller, who frees it.
  ASSERT_EQ(Vlans->Find(Vlans, &Five, &Count, &Entries), EFI_SUCCESS);
  ASSERT_EQ(Count, 1);
  EXPECT_EQ(Entries[0].VlanId, 5);
  EXPECT_EQ(Entries[0].Priority, 6);
  Bs->FreePool(Entries);
  ASSERT_EQ(Vlans->Find(Vlans, nullptr, &Count, &Entries), EFI_SUCCESS);
  EXPECT_EQ(Count, 2);
  Bs->FreePool(Entries);

  // A VLAN's service makes children of its own, which the interface's
  // handle does not count; removing the VLAN takes them along.
  EFI_HANDLE FiveHandle = Handles[0].second == 5 ? Handles[0].first : Handles[1].first;
  EFI_SERVICE_BINDING_PROTOCOL *FiveService = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(FiveHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                               reinterpret_cast<VOID **>(&FiveService)),
            EFI_SUCCESS);
  EFI_MANAGED_NETWORK_PROTOCOL *Tagged = Child(kTypeArp, FiveService);
  EFI_SIMPLE_NETWORK_MODE Mode{};
  ASSERT_EQ(Tagged->GetModeData(Tagged, nullptr, &Mode), EFI_SUCCESS);
  // 1500 bytes less the four of the tag leave 1496.
  EXPECT_EQ(Mode.MaxPacketSize, 1496u) << "the tag takes four bytes";
  // The VLAN goes while its child is still configured, so the removal has to take down a child in
  // use. Tagged must not be called after this.
  ASSERT_EQ(Vlans->Remove(Vlans, 5), EFI_SUCCESS);
  EXPECT_EQ(Vlans->Remove(Vlans, 5), EFI_NOT_FOUND);
  EXPECT_EQ(VlanHandles().size(), 1u);
  // Child pushed the tagged child's handle last, so back() is that one.
  EXPECT_EQ(Bs->HandleProtocol(Children.back(), &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Tagged)),
            EFI_INVALID_PARAMETER)
      << "the VLAN's child went with it";
}

TEST_F(ManagedNetworkTest, VlansAreStoredPerCardAndComeBackAtTheNextStart) {
  // The process id in the name keeps test runs at the same time from sharing a store.
  const std::filesystem::path Store =
      std::filesystem::temp_directory_path() / ("zel-vlans-" + std::to_string(getpid()) + ".bin");
  // A file left by an earlier run with the same process id would bring its VLANs into the first
  // boot.
  std::filesystem::remove(Store);
  Boot({"slirp", "none"}, Store.string());
  ASSERT_EQ(VlanConfig(0)->Set(VlanConfig(0), 7, 1), EFI_SUCCESS);
  // Card 1 sets a VLAN and removes it, so the next start shows two things: the removal was stored
  // too, and card 0's VLAN does not turn up on card 1.
  ASSERT_EQ(VlanConfig(1)->Set(VlanConfig(1), 9, 2), EFI_SUCCESS);
  ASSERT_EQ(VlanConfig(1)->Remove(VlanConfig(1), 9), EFI_SUCCESS);
  // The second machine reads the same file, and Boot has destroyed the first one before that.
  Boot({"slirp", "none"}, Store.string());
  UINT16 Count = 0;
  EFI_VLAN_FIND_DATA *Entries = nullptr;
  ASSERT_EQ(VlanConfig(0)->Find(VlanConfig(0), nullptr, &Count, &Entries), EFI_SUCCESS);
  ASSERT_EQ(Count, 1);
  EXPECT_EQ(Entries[0].VlanId, 7);
  EXPECT_EQ(Entries[0].Priority, 1);
  Bs->FreePool(Entries);
  EXPECT_EQ(VlanConfig(1)->Find(VlanConfig(1), nullptr, &Count, &Entries), EFI_NOT_FOUND) << "the other card's own";
  EXPECT_EQ(VlanHandles().size(), 1u);
  // The machine goes before its file, so it can't use the store after the deletion.
  Machine_.reset();
  std::filesystem::remove(Store);
}

// Run by Tests/Network/RunTapCase.py in a namespace it made, where Linux has
// zt0 and, when the kernel can, the VLAN link zt0.5 with 10.9.5.1. The
// child of VLAN 5 asks for 10.9.5.1; tcpdump shows the tagged frames, and
// with a Linux VLAN link the answer comes back through the VLAN's service.
TEST_F(ManagedNetworkTest, VlanChildrenSendTaggedFramesOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  // Only the variable's presence counts, not its value.
  const bool LinuxVlan = std::getenv("ZEL_TAP_LINUX_VLAN") != nullptr;
  Boot({std::string("tap:") + Tap});
  ASSERT_EQ(VlanConfig()->Set(VlanConfig(), 5, 3), EFI_SUCCESS);
  auto Handles = VlanHandles();
  ASSERT_EQ(Handles.size(), 1u);
  EFI_SERVICE_BINDING_PROTOCOL *Service = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Handles[0].first, &gEfiManagedNetworkServiceBindingProtocolGuid,
                               reinterpret_cast<VOID **>(&Service)),
            EFI_SUCCESS);
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = Child(kTypeArp, Service);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
  // One token waits through all the attempts, since a request without an answer leaves it queued.
  ASSERT_EQ(Mnp->Receive(Mnp, &Rx), EFI_SUCCESS);
  const std::filesystem::path Folder = Marks;
  bool Answered = false;
  // A few requests, a tenth of a second of real time apart.
  for (int Attempt = 0; Attempt < 10 && !Answered; Attempt++) {
    ASSERT_EQ(Send(Mnp, kTypeArp, ArpRequestPayload(Station, {10, 9, 5, 2}, {10, 9, 5, 1})), EFI_SUCCESS);
    for (int Poll = 0; Poll < 10 && !Answered; Poll++) {
      // The answer comes from outside the machine in real time, so the thread really sleeps, and
      // Stall then gives the machine its own time to take the frame in.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Bs->Stall(10000);
      // The check clears the event, so the result is kept in Answered and the event is not asked
      // again.
      Answered = Bs->CheckEvent(Rx.Event) == EFI_SUCCESS;
    }
  }
  // The mark is written whether or not an answer came, and before the assertions that could end
  // the test.
  std::ofstream(Folder / "resolved") << "sent\n";
  if (LinuxVlan) {
    ASSERT_TRUE(Answered) << "Linux's VLAN link did not answer";
    const auto Answer =
        ParseArp(static_cast<const UINT8 *>(Rx.Packet.RxData->MediaHeader), Rx.Packet.RxData->PacketLength);
    ASSERT_TRUE(Answer);
    // ARP operation 2 is a reply, which tells the answer from a request.
    EXPECT_EQ(Answer->Operation, 2);
    EXPECT_EQ(Answer->SenderIp, (Ip4{10, 9, 5, 1}));
    Bs->SignalEvent(Rx.Packet.RxData->RecycleEvent);
  } else if (!Answered) {
    EXPECT_EQ(Mnp->Cancel(Mnp, &Rx), EFI_SUCCESS);  // the token lives on this stack
  }
}

}  // namespace
