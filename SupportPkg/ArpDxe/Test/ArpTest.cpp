// The ARP driver image over the managed network driver on slirp cards: a
// child resolves the gateway on the wire, answers slirp's own request for
// the child's address, and keeps a cache with timeouts, deny entries,
// deletes and cancels.
#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/NetworkTestFrames.h>

#include <Protocol/Arp.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace Host::TestFrames;

// slirp's gateway: 52:55 and the gateway's IPv4 address.
constexpr Mac kSlirpGatewayMac = {0x52, 0x55, 10, 0, 2, 2};

class ArpTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot("slirp"); }

  void Boot(const std::string &Nic) {
    Machine_.reset();  // one machine at a time
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Nics = {Nic}});
    Bs = Machine_->BootServices();
    Host::StartDrivers(*Machine_, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe"});
  }

  EFI_HANDLE Card() { return Machine_->Machine().Network().Handle(); }

  template <typename T>
  T *ChildOf(EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid) {
    EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Card(), BindingGuid, reinterpret_cast<VOID **>(&Binding)), EFI_SUCCESS);
    if (Binding == nullptr) {
      return nullptr;
    }
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Binding->CreateChild(Binding, &Handle), EFI_SUCCESS);
    T *Protocol = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, ProtocolGuid, reinterpret_cast<VOID **>(&Protocol)), EFI_SUCCESS);
    return Protocol;
  }

  EFI_ARP_PROTOCOL *ArpChild(Ip4 Station = kSlirpFirstLease, UINT32 EntryTimeOut = 0) {
    auto *Arp = ChildOf<EFI_ARP_PROTOCOL>(&gEfiArpServiceBindingProtocolGuid, &gEfiArpProtocolGuid);
    StationAddresses.push_back(std::make_unique<Ip4>(Station));
    EFI_ARP_CONFIG_DATA Config{0x0800, 4, StationAddresses.back()->data(), EntryTimeOut, 0, 0};
    EXPECT_EQ(Arp->Configure(Arp, &Config), EFI_SUCCESS);
    return Arp;
  }

  EFI_EVENT Event() {
    EFI_EVENT Made = nullptr;
    EXPECT_EQ(Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Made), EFI_SUCCESS);
    return Made;
  }

  // Bounded in count and in (virtual or real) time.
  bool WaitFor(EFI_EVENT Event) {
    for (int Attempt = 0; Attempt < 200; Attempt++) {
      if (Bs->CheckEvent(Event) == EFI_SUCCESS) {
        return true;
      }
      Bs->Stall(5000);
    }
    return false;
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  std::vector<std::unique_ptr<Ip4>> StationAddresses;
};

TEST_F(ArpTest, ResolvesTheGatewayOnTheWireAndCachesIt) {
  EFI_ARP_PROTOCOL *Arp = ArpChild();
  Ip4 Gateway = kSlirpGateway;
  Mac Answer{};
  EFI_EVENT Resolved = Event();
  ASSERT_EQ(Arp->Request(Arp, Gateway.data(), Resolved, Answer.data()), EFI_NOT_READY);
  ASSERT_TRUE(WaitFor(Resolved));
  EXPECT_EQ(Answer, kSlirpGatewayMac);

  // Now from the cache, at once, and through Find.
  Mac Again{};
  EXPECT_EQ(Arp->Request(Arp, Gateway.data(), nullptr, Again.data()), EFI_SUCCESS);
  EXPECT_EQ(Again, kSlirpGatewayMac);
  UINT32 Length = 0, Count = 0;
  EFI_ARP_FIND_DATA *Entries = nullptr;
  ASSERT_EQ(Arp->Find(Arp, TRUE, Gateway.data(), &Length, &Count, &Entries, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  ASSERT_EQ(Length, sizeof(EFI_ARP_FIND_DATA) + 4 + 6);
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Entries);
  EXPECT_EQ(std::memcmp(Bytes + sizeof(EFI_ARP_FIND_DATA), Gateway.data(), 4), 0);
  EXPECT_EQ(std::memcmp(Bytes + sizeof(EFI_ARP_FIND_DATA) + 4, kSlirpGatewayMac.data(), 6), 0);
  EXPECT_FALSE(Entries->StaticFlag);
  Bs->FreePool(Entries);

  // Deleted, the next request goes to the wire again.
  ASSERT_EQ(Arp->Delete(Arp, TRUE, Gateway.data()), EFI_SUCCESS);
  EXPECT_EQ(Arp->Find(Arp, TRUE, Gateway.data(), &Length, &Count, nullptr, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(Arp->Request(Arp, Gateway.data(), nullptr, Again.data()), EFI_NOT_READY);
}

TEST_F(ArpTest, AnswersTheGatewaysRequestForTheChildsAddress) {
  // slirp asks for the guest's address before it answers an echo request
  // from an address it has not seen: its answer arriving shows that the
  // driver replied on the wire.
  EFI_ARP_PROTOCOL *Arp = ArpChild();
  auto *Raw = ChildOf<EFI_MANAGED_NETWORK_PROTOCOL>(&gEfiManagedNetworkServiceBindingProtocolGuid,
                                                    &gEfiManagedNetworkProtocolGuid);
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  Config.ProtocolTypeFilter = kTypeIp4;
  Config.EnableUnicastReceive = TRUE;
  ASSERT_EQ(Raw->Configure(Raw, &Config), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{Event(), EFI_NOT_READY, {}};
  ASSERT_EQ(Raw->Receive(Raw, &Rx), EFI_SUCCESS);

  std::vector<UINT8> Icmp = {8, 0, 0, 0, 0x5A, 0x45, 0, 1, 'z', 'e', 'l', '!'};
  const UINT16 IcmpSum = InternetChecksum(Icmp.data(), Icmp.size());
  Icmp[2] = static_cast<UINT8>(IcmpSum >> 8);
  Icmp[3] = static_cast<UINT8>(IcmpSum);
  std::vector<UINT8> Ip = {0x45, 0, 0, static_cast<UINT8>(20 + Icmp.size()), 0, 0, 0, 0, 64, 1, 0, 0};
  Ip.insert(Ip.end(), kSlirpFirstLease.begin(), kSlirpFirstLease.end());
  Ip.insert(Ip.end(), kSlirpGateway.begin(), kSlirpGateway.end());
  const UINT16 IpSum = InternetChecksum(Ip.data(), 20);
  Ip[10] = static_cast<UINT8>(IpSum >> 8);
  Ip[11] = static_cast<UINT8>(IpSum);
  Ip.insert(Ip.end(), Icmp.begin(), Icmp.end());
  EFI_MAC_ADDRESS To{};
  std::memcpy(To.Addr, kSlirpGatewayMac.data(), 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{&To, nullptr, kTypeIp4, static_cast<UINT32>(Ip.size()), 0, 1, {}};
  TxData.FragmentTable[0] = {static_cast<UINT32>(Ip.size()), Ip.data()};
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Tx{Event(), EFI_NOT_READY, {}};
  Tx.Packet.TxData = &TxData;
  ASSERT_EQ(Raw->Transmit(Raw, &Tx), EFI_SUCCESS);

  ASSERT_TRUE(WaitFor(Rx.Event)) << "no echo reply: the gateway never learnt the child's address";
  const auto *Reply = static_cast<const UINT8 *>(Rx.Packet.RxData->PacketData);
  ASSERT_GE(Rx.Packet.RxData->DataLength, 28u);
  EXPECT_EQ(Reply[9], 1) << "ICMP";
  EXPECT_EQ(Reply[20], 0) << "an echo reply";
  Bs->SignalEvent(Rx.Packet.RxData->RecycleEvent);
  // The request taught the cache the gateway's address too.
  Ip4 Gateway = kSlirpGateway;
  Mac Learnt{};
  EXPECT_EQ(Arp->Request(Arp, Gateway.data(), nullptr, Learnt.data()), EFI_SUCCESS);
  EXPECT_EQ(Learnt, kSlirpGatewayMac);
}

TEST_F(ArpTest, EntriesTimeOutDenyEntriesRefuseAndFlushKeepsStaticOnes) {
  EFI_ARP_PROTOCOL *Arp = ArpChild();
  Ip4 Dynamic = {10, 0, 2, 50}, Permanent = {10, 0, 2, 51}, Denied = {10, 0, 2, 52};
  Mac Hw = {0x02, 1, 2, 3, 4, 5}, Out{};
  ASSERT_EQ(Arp->Add(Arp, FALSE, Dynamic.data(), Hw.data(), 10 * 1000 * 1000, FALSE), EFI_SUCCESS);  // 1 s
  ASSERT_EQ(Arp->Add(Arp, FALSE, Permanent.data(), Hw.data(), 0, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Arp->Add(Arp, TRUE, Denied.data(), nullptr, 0, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Arp->Add(Arp, FALSE, Dynamic.data(), Hw.data(), 0, FALSE), EFI_ACCESS_DENIED) << "no overwrite";
  EXPECT_EQ(Arp->Add(Arp, FALSE, nullptr, Hw.data(), 0, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Arp->Request(Arp, Denied.data(), nullptr, Out.data()), EFI_ACCESS_DENIED);
  ASSERT_EQ(Arp->Request(Arp, Dynamic.data(), nullptr, Out.data()), EFI_SUCCESS);
  EXPECT_EQ(Out, Hw);

  Bs->Stall(2 * 1000 * 1000);  // the virtual clock: two seconds at once
  UINT32 Count = 0, Length = 0;
  EXPECT_EQ(Arp->Find(Arp, TRUE, Dynamic.data(), &Length, &Count, nullptr, FALSE), EFI_NOT_FOUND) << "timed out";
  EXPECT_EQ(Arp->Find(Arp, TRUE, Permanent.data(), &Length, &Count, nullptr, FALSE), EFI_SUCCESS);

  ASSERT_EQ(Arp->Add(Arp, FALSE, Dynamic.data(), Hw.data(), 10 * 1000 * 1000, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Arp->Flush(Arp), EFI_SUCCESS);
  EXPECT_EQ(Arp->Find(Arp, TRUE, Dynamic.data(), &Length, &Count, nullptr, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(Arp->Find(Arp, TRUE, Permanent.data(), &Length, &Count, nullptr, FALSE), EFI_SUCCESS);
  // Found by hardware address: the permanent entry (the deny entry has none).
  ASSERT_EQ(Arp->Find(Arp, FALSE, Hw.data(), &Length, &Count, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
}

TEST_F(ArpTest, CancelDropsTheWaiterAndUnansweredRequestsGiveUp) {
  EFI_ARP_PROTOCOL *Arp = ArpChild();
  Ip4 Nobody = {10, 0, 2, 77};  // slirp answers for its own addresses only
  Mac Out{};
  EFI_EVENT First = Event(), Second = Event();
  ASSERT_EQ(Arp->Request(Arp, Nobody.data(), First, Out.data()), EFI_NOT_READY);
  ASSERT_EQ(Arp->Request(Arp, Nobody.data(), Second, Out.data()), EFI_NOT_READY);
  EXPECT_EQ(Arp->Cancel(Arp, nullptr, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Arp->Cancel(Arp, Nobody.data(), First), EFI_SUCCESS);
  EXPECT_EQ(Arp->Cancel(Arp, Nobody.data(), First), EFI_NOT_FOUND);
  // The retries (the default two, a second apart) run out: the remaining
  // waiter is told, with no address.
  Bs->Stall(5 * 1000 * 1000);
  EXPECT_EQ(Bs->CheckEvent(Second), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(First), EFI_NOT_READY) << "a cancelled waiter is never signalled";
  EXPECT_EQ(Out, Mac{});
}

TEST_F(ArpTest, UnconfiguredChildrenAndWrongConfigurationsAreRefused) {
  auto *Arp = ChildOf<EFI_ARP_PROTOCOL>(&gEfiArpServiceBindingProtocolGuid, &gEfiArpProtocolGuid);
  Ip4 Station = kSlirpFirstLease, Other = {10, 0, 2, 16};
  Mac Out{};
  EXPECT_EQ(Arp->Request(Arp, Station.data(), nullptr, Out.data()), EFI_NOT_STARTED);
  EXPECT_EQ(Arp->Flush(Arp), EFI_NOT_STARTED);
  EFI_ARP_CONFIG_DATA Ip6{0x86DD, 16, Station.data(), 0, 0, 0};
  EXPECT_EQ(Arp->Configure(Arp, &Ip6), EFI_UNSUPPORTED);
  EFI_ARP_CONFIG_DATA NoStation{0x0800, 4, nullptr, 0, 0, 0};
  EXPECT_EQ(Arp->Configure(Arp, &NoStation), EFI_INVALID_PARAMETER);
  EFI_ARP_CONFIG_DATA Good{0x0800, 4, Station.data(), 0, 0, 0};
  ASSERT_EQ(Arp->Configure(Arp, &Good), EFI_SUCCESS);
  EFI_ARP_CONFIG_DATA Moved{0x0800, 4, Other.data(), 0, 0, 0};
  EXPECT_EQ(Arp->Configure(Arp, &Moved), EFI_ACCESS_DENIED) << "unconfigure first";
  ASSERT_EQ(Arp->Configure(Arp, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Arp->Configure(Arp, &Moved), EFI_SUCCESS);
}

// Run by Tests/Network/RunTapCase.py inside a network namespace it made,
// with a TAP device whose Linux side is 10.9.0.1: the script watches the
// wire with tcpdump and reads Linux's neighbour table. Skipped elsewhere.
TEST_F(ArpTest, ResolvesAndAnswersLinuxOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  Boot(std::string("tap:") + Tap);
  EFI_ARP_PROTOCOL *Arp = ArpChild({10, 9, 0, 2});
  Ip4 Linux = {10, 9, 0, 1};
  Mac Answer{};
  EFI_EVENT Resolved = Event();
  ASSERT_EQ(Arp->Request(Arp, Linux.data(), Resolved, Answer.data()), EFI_NOT_READY);
  ASSERT_TRUE(WaitFor(Resolved));
  EXPECT_NE(Answer, Mac{});
  const std::filesystem::path Folder = Marks;
  std::ofstream(Folder / "resolved") << "resolved\n";
  // Linux asks for the child's address now; the machine keeps polling the
  // link, for at most five seconds of real time.
  for (int Attempt = 0; Attempt < 500 && !std::filesystem::exists(Folder / "done"); Attempt++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Bs->Stall(10000);
  }
  EXPECT_TRUE(std::filesystem::exists(Folder / "done"));
}

}  // namespace
