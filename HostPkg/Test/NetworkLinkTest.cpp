// Network cards on real links: the slirp back end answers ARP, DHCP and
// TFTP and gives each guest connection to a forwarded port a service
// connection of its own, the receive filters and counters see what came in,
// several cards are several interfaces, and the virtual clock holds to real
// time while a frame is in flight.
#include <HostPkg/Clock.h>
#include <HostPkg/LoopbackListener.h>
#include <HostPkg/Network.h>
#include <HostPkg/NetworkTestFrames.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace Host::TestFrames;

class NetworkLinkTest : public ::testing::Test {
 protected:
  void Boot(std::vector<std::string> Nics) {
    Machine_ = Host::MakeTestMachine({.Nics = std::move(Nics)});
    Snp = Machine_->Network().Protocol();
    ASSERT_EQ(Snp->Start(Snp), EFI_SUCCESS);
    ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
    std::memcpy(Station.data(), Snp->Mode->CurrentAddress.Addr, 6);
  }

  void Filters(UINT32 Enable) {
    ASSERT_EQ(Snp->ReceiveFilters(Snp, Enable, ~Enable & Snp->Mode->ReceiveFilterMask, TRUE, 0, nullptr), EFI_SUCCESS);
  }

  void Send(std::vector<UINT8> Frame) {
    ASSERT_EQ(Snp->Transmit(Snp, 0, Frame.size(), Frame.data(), nullptr, nullptr, nullptr), EFI_SUCCESS);
  }

  // The next frame of Type, within a bounded number of polls.
  std::optional<std::vector<UINT8>> Next(UINT16 Type) {
    for (int Attempt = 0; Attempt < 100; Attempt++) {
      std::vector<UINT8> Frame(1600);
      UINTN Size = Frame.size();
      UINT16 Protocol = 0;
      const EFI_STATUS Status = Snp->Receive(Snp, nullptr, &Size, Frame.data(), nullptr, nullptr, &Protocol);
      if (Status == EFI_SUCCESS && Protocol == Type) {
        Frame.resize(Size);
        return Frame;
      }
      if (Status == EFI_NOT_READY) {
        Machine_->BootServices()->Stall(1000);
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
  Mac Station{};
};

TEST_F(NetworkLinkTest, SlirpAnswersArpForTheGateway) {
  Boot({"slirp"});
  EXPECT_TRUE(Snp->Mode->MediaPresent);
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST);
  Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
  const auto Frame = Next(kTypeArp);
  ASSERT_TRUE(Frame);
  const auto Answer = ParseArp(Frame->data(), Frame->size());
  ASSERT_TRUE(Answer);
  EXPECT_EQ(Answer->Operation, 2);
  EXPECT_EQ(Answer->SenderIp, kSlirpGateway);
  EXPECT_EQ(Answer->TargetIp, kSlirpFirstLease);
  EXPECT_EQ(std::memcmp(Frame->data(), Station.data(), 6), 0) << "the answer is addressed to the card";
}

TEST_F(NetworkLinkTest, SlirpOffersTheFirstLeaseToADhcpDiscover) {
  Boot({"slirp"});
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST);
  // The header left to the interface: it fills in the addresses and type.
  std::vector<UINT8> Frame(14);
  const std::vector<UINT8> Payload = DhcpDiscoverPayload(Station, 0x5A454C01);
  Frame.insert(Frame.end(), Payload.begin(), Payload.end());
  EFI_MAC_ADDRESS To{};
  std::memset(To.Addr, 0xFF, 6);
  UINT16 Type = kTypeIp4;
  ASSERT_EQ(Snp->Transmit(Snp, 14, Frame.size(), Frame.data(), nullptr, &To, &Type), EFI_SUCCESS);
  VOID *Done = nullptr;
  UINT32 Interrupts = 0;
  ASSERT_EQ(Snp->GetStatus(Snp, &Interrupts, &Done), EFI_SUCCESS);
  EXPECT_EQ(Done, Frame.data()) << "the sent buffer comes back";
  EXPECT_NE(Interrupts & EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT, 0u);

  const auto Offer = Next(kTypeIp4);
  ASSERT_TRUE(Offer);
  const auto Dhcp = ParseDhcp(Offer->data() + 14, Offer->size() - 14);
  ASSERT_TRUE(Dhcp);
  EXPECT_EQ(Dhcp->MessageType, 2);
  EXPECT_EQ(Dhcp->Xid, 0x5A454C01u);
  EXPECT_EQ(Dhcp->YourAddress, kSlirpFirstLease);
  EXPECT_EQ(Dhcp->ServerId, kSlirpGateway);
}

TEST_F(NetworkLinkTest, SlirpServesTheTftpFolder) {
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("zel-tftp-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  std::vector<UINT8> Content(700);  // more than a block: the first is full
  for (std::size_t Index = 0; Index < Content.size(); Index++) {
    Content[Index] = static_cast<UINT8>(Index * 7 + 3);
  }
  std::ofstream(Folder / "boot.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(Content.data()), static_cast<std::streamsize>(Content.size()));
  Boot({"slirp,tftp=" + Folder.string()});
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST);
  // slirp learns the guest's address from its request for the gateway.
  Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
  const auto Arp = Next(kTypeArp);
  ASSERT_TRUE(Arp);
  const Mac Gateway = ParseArp(Arp->data(), Arp->size())->SenderMac;

  // The file comes block by block, each acknowledged, until a short one;
  // a missing file is an error.
  struct Case {
    const char *File;
    UINT16 Port;
    UINT16 LastOpcode;
    UINT16 LastNumber;
    std::vector<UINT8> Bytes;
  };
  const Case Cases[] = {
      {"boot.bin", 40001, 3, 2, Content},
      {"missing.bin", 40002, 5, 1, {}},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.File);
    Send(EthernetFrame(Gateway, Station, kTypeIp4,
                       TftpReadRequestPayload(kSlirpFirstLease, Each.Port, kSlirpGateway, Each.File)));
    std::vector<UINT8> Bytes;
    std::optional<TftpAnswer> Answer;
    for (UINT16 Block = 1; Block <= 4; Block++) {
      const auto Frame = Next(kTypeIp4);
      ASSERT_TRUE(Frame) << "the server answers";
      Answer = ParseTftp(Frame->data() + 14, Frame->size() - 14);
      ASSERT_TRUE(Answer);
      EXPECT_EQ(Answer->ToPort, Each.Port);
      if (Answer->Opcode != 3) {
        break;
      }
      ASSERT_EQ(Answer->Number, Block);
      Bytes.insert(Bytes.end(), Answer->Data.begin(), Answer->Data.end());
      Send(EthernetFrame(Gateway, Station, kTypeIp4,
                         UdpDatagram(kSlirpFirstLease, Each.Port, kSlirpGateway, Answer->FromPort,
                                     {0, 4, static_cast<UINT8>(Block >> 8), static_cast<UINT8>(Block)})));
      if (Answer->Data.size() < 512) {
        break;
      }
    }
    EXPECT_EQ(Answer->Opcode, Each.LastOpcode);
    EXPECT_EQ(Answer->Number, Each.LastNumber);
    EXPECT_EQ(Bytes, Each.Bytes);
  }
  Machine_.reset();
  std::filesystem::remove_all(Folder);
}

TEST_F(NetworkLinkTest, FiltersDropWhatTheyDoNotLetInAndStatisticsCountIt) {
  Boot({"slirp"});
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST);  // not unicast: the ARP answer is for the card alone
  Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
  EXPECT_FALSE(Next(kTypeArp));
  EFI_NETWORK_STATISTICS Counts{};
  UINTN Size = sizeof(Counts);
  ASSERT_EQ(Snp->Statistics(Snp, FALSE, &Size, &Counts), EFI_SUCCESS);
  EXPECT_EQ(Counts.TxTotalFrames, 1u);
  EXPECT_EQ(Counts.TxBroadcastFrames, 1u);
  EXPECT_EQ(Counts.RxTotalFrames, 1u);
  EXPECT_EQ(Counts.RxDroppedFrames, 1u);
  EXPECT_EQ(Counts.RxGoodFrames, 0u);
  // Reset clears the counters; a short table gets what fits and the size.
  Size = 8;
  ASSERT_EQ(Snp->Statistics(Snp, TRUE, &Size, &Counts), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(Counts));
  Size = sizeof(Counts);
  ASSERT_EQ(Snp->Statistics(Snp, FALSE, &Size, &Counts), EFI_SUCCESS);
  EXPECT_EQ(Counts.RxTotalFrames, 0u);
}

TEST_F(NetworkLinkTest, EachNicOptionIsACardOfItsOwn) {
  Boot({"slirp", "none"});
  ASSERT_EQ(Machine_->NetworkCount(), 2u);
  EFI_SIMPLE_NETWORK_PROTOCOL *Second = Machine_->Network(1).Protocol();
  ASSERT_EQ(Second->Start(Second), EFI_SUCCESS);
  ASSERT_EQ(Second->Initialize(Second, 0, 0), EFI_SUCCESS);
  EXPECT_TRUE(Snp->Mode->MediaPresent);
  EXPECT_FALSE(Second->Mode->MediaPresent);
  EXPECT_NE(std::memcmp(Snp->Mode->CurrentAddress.Addr, Second->Mode->CurrentAddress.Addr, 6), 0);
  EXPECT_NE(Machine_->Network(0).Handle(), Machine_->Network(1).Handle());
  UINT8 Frame[60] = {};
  EXPECT_EQ(Second->Transmit(Second, 0, sizeof(Frame), Frame, nullptr, nullptr, nullptr), EFI_NOT_READY);
}

TEST_F(NetworkLinkTest, MCastIpToMacMapsGroupAddresses) {
  Boot({"none"});
  struct Case {
    BOOLEAN V6;
    std::array<UINT8, 16> Ip;
    EFI_STATUS Status;
    Mac Expected;
  };
  const Case Cases[] = {
      {FALSE, {224, 0x80, 2, 3}, EFI_SUCCESS, {0x01, 0x00, 0x5E, 0x00, 2, 3}},
      {FALSE, {239, 0xFF, 0xFF, 0xFF}, EFI_SUCCESS, {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFF}},
      {FALSE, {10, 0, 2, 2}, EFI_INVALID_PARAMETER, {}},
      {TRUE, {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0, 0, 1}, EFI_SUCCESS, {0x33, 0x33, 0xFF, 0, 0, 1}},
      {TRUE, {0xFE, 0x80}, EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &Each : Cases) {
    EFI_IP_ADDRESS Ip{};
    std::memcpy(&Ip, Each.Ip.data(), 16);
    EFI_MAC_ADDRESS Got{};
    ASSERT_EQ(Snp->MCastIpToMac(Snp, Each.V6, &Ip, &Got), Each.Status);
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::memcmp(Got.Addr, Each.Expected.data(), 6), 0);
    }
  }
}

TEST_F(NetworkLinkTest, WrongNicValuesStopTheMachineBuilding) {
  for (const char *Value : {"slirp,bogus=1", "slirp,bootfile=boot.efi", "slirp,forward=0:80",
                            "slirp,tftp=/nonexistent/zel-tftp", "cable", "tap:"}) {
    SCOPED_TRACE(Value);
    EXPECT_THROW(Host::MakeTestMachine({.Nics = {Value}}), std::runtime_error);
  }
}

TEST_F(NetworkLinkTest, VirtualClockFollowsRealTimeOnlyWhileAFrameIsInFlight) {
  Boot({"slirp"});
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST);
  Host::Clock &Time = Machine_->Time();
  auto RealMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // Nothing in flight: ten seconds pass at once.
  auto Start = RealMs();
  UINT64 Virtual = Time.Now();
  Machine_->BootServices()->Stall(10'000'000);
  EXPECT_GE(Time.Now() - Virtual, 10'000'000'000u);
  EXPECT_LT(RealMs() - Start, 1000);
  // The gateway's answer waits for Receive: a stall now takes real time.
  Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
  Start = RealMs();
  Virtual = Time.Now();
  Machine_->BootServices()->Stall(50'000);
  EXPECT_GE(RealMs() - Start, 50);
  EXPECT_GE(Time.Now() - Virtual, 50'000'000u);
  EXPECT_TRUE(Next(kTypeArp));
}

// A program spinning on CheckEvent for a timeout while a frame is in flight
// reaches it after the timeout's real time, not the checks' time more: the
// time the checks take passes on the clock as well.
TEST_F(NetworkLinkTest, SpinningForATimeoutWhileAFrameIsInFlightTakesItsRealTime) {
  Boot({"slirp"});
  Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST);
  // The gateway's answer waits for Receive, in flight all along.
  Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
  EFI_BOOT_SERVICES *Bs = Machine_->BootServices();
  EFI_EVENT Timeout = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timeout), EFI_SUCCESS);
  constexpr auto kTimeout = std::chrono::milliseconds(300);
  const auto Start = std::chrono::steady_clock::now();
  ASSERT_EQ(Bs->SetTimer(Timeout, TimerRelative, kTimeout.count() * 10'000), EFI_SUCCESS);
  while (Bs->CheckEvent(Timeout) == EFI_NOT_READY) {
    // Each check comes after some work of the program's own.
    const auto Worked = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < Worked) {
    }
  }
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_GE(Took, kTimeout);
  EXPECT_LT(Took, kTimeout * 3 / 2);
  Bs->CloseEvent(Timeout);
  EXPECT_TRUE(Next(kTypeArp));
}

// Where the slirp back end puts forwarded ports.
constexpr Ip4 kForwards = {10, 0, 2, 100};

// A TCP segment (RFC 793) from the first lease's port Source to Port of the
// forward address, in an IPv4 datagram, with both checksums.
std::vector<UINT8> TcpSegment(UINT16 Source, UINT16 Port, UINT32 Sequence, UINT32 Acknowledgement, UINT8 Flags,
                              const std::string &Data) {
  std::vector<UINT8> Tcp;
  Put16(Tcp, Source);
  Put16(Tcp, Port);
  for (UINT32 Value : {Sequence, Acknowledgement}) {
    Put16(Tcp, static_cast<UINT16>(Value >> 16));
    Put16(Tcp, static_cast<UINT16>(Value));
  }
  Tcp.push_back(5 << 4);  // no options
  Tcp.push_back(Flags);
  Put16(Tcp, 8192);  // window
  Put16(Tcp, 0);
  Put16(Tcp, 0);
  Tcp.insert(Tcp.end(), Data.begin(), Data.end());
  std::vector<UINT8> Pseudo(kSlirpFirstLease.begin(), kSlirpFirstLease.end());
  Pseudo.insert(Pseudo.end(), kForwards.begin(), kForwards.end());
  Pseudo.push_back(0);
  Pseudo.push_back(6);
  Put16(Pseudo, static_cast<UINT16>(Tcp.size()));
  Pseudo.insert(Pseudo.end(), Tcp.begin(), Tcp.end());
  const UINT16 TcpSum = InternetChecksum(Pseudo.data(), Pseudo.size());
  Tcp[16] = static_cast<UINT8>(TcpSum >> 8);
  Tcp[17] = static_cast<UINT8>(TcpSum);
  std::vector<UINT8> Ip = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 6, 0, 0};
  Ip[2] = static_cast<UINT8>((20 + Tcp.size()) >> 8);
  Ip[3] = static_cast<UINT8>(20 + Tcp.size());
  Ip.insert(Ip.end(), kSlirpFirstLease.begin(), kSlirpFirstLease.end());
  Ip.insert(Ip.end(), kForwards.begin(), kForwards.end());
  const UINT16 IpSum = InternetChecksum(Ip.data(), 20);
  Ip[10] = static_cast<UINT8>(IpSum >> 8);
  Ip[11] = static_cast<UINT8>(IpSum);
  Ip.insert(Ip.end(), Tcp.begin(), Tcp.end());
  return Ip;
}

constexpr UINT8 kRst = 0x04, kSyn = 0x02, kAck = 0x10, kPush = 0x08;

// A card whose slirp forward joins the guest's port 8080 to a listener on
// an ephemeral loopback port, and the guest's connections through it.
class SlirpForwardTest : public NetworkLinkTest {
 protected:
  static constexpr UINT16 kPort = 8080;
  static constexpr UINT32 kFirstSequence = 1000;

  void SetUp() override {
    UINT16 ServicePort = 0;
    Listener = Host::ListenOnLoopback(2, &ServicePort);
    ASSERT_GE(Listener, 0);
    Boot({"slirp,forward=" + std::to_string(kPort) + ":" + std::to_string(ServicePort)});
    Filters(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST);
    // slirp learns the guest's address from its request for the gateway.
    Send(EthernetFrame(kBroadcast, Station, kTypeArp, ArpRequestPayload(Station, kSlirpFirstLease, kSlirpGateway)));
    const auto Arp = Next(kTypeArp);
    ASSERT_TRUE(Arp);
    Gateway = ParseArp(Arp->data(), Arp->size())->SenderMac;
  }

  void TearDown() override {
    if (Listener >= 0) {
      close(Listener);
    }
  }

  void SendSegment(UINT16 Source, UINT32 Sequence, UINT32 Acknowledgement, UINT8 Flags, const std::string &Data) {
    Send(EthernetFrame(Gateway, Station, kTypeIp4, TcpSegment(Source, kPort, Sequence, Acknowledgement, Flags, Data)));
  }

  // A guest connection from Source that sends "zel": the service's end of
  // it, once the bytes arrived there, or -1.
  int OpenAndSend(UINT16 Source) {
    SendSegment(Source, kFirstSequence, 0, kSyn, "");
    // Segments of an earlier connection may still be on their way.
    std::optional<std::vector<UINT8>> SynAck;
    for (int Frame = 0; Frame < 8 && !SynAck; Frame++) {
      SynAck = Next(kTypeIp4);
      if (SynAck && (SynAck->size() < 14 + 20 + 14 || Get16(SynAck->data() + 14 + 20 + 2) != Source)) {
        SynAck.reset();
      }
    }
    EXPECT_TRUE(SynAck) << "restricted mode lets the forwarded port through";
    if (!SynAck) {
      return -1;
    }
    const UINT8 *Tcp = SynAck->data() + 14 + 20;
    EXPECT_EQ(Tcp[13] & (kSyn | kAck), kSyn | kAck);
    const UINT32 Theirs = static_cast<UINT32>(Get16(Tcp + 4)) << 16 | Get16(Tcp + 6);
    SendSegment(Source, kFirstSequence + 1, Theirs + 1, kAck | kPush, "zel");
    pollfd Wait{Listener, POLLIN, 0};
    std::string Got;
    int Connection = -1;
    for (int Attempt = 0; Attempt < 200 && Got.size() < 3; Attempt++) {
      Machine_->BootServices()->Stall(1000);
      if (Connection < 0 && poll(&Wait, 1, 5) == 1) {
        Connection = accept(Listener, nullptr, nullptr);
      }
      char Buffer[16];
      const ssize_t Read = Connection >= 0 ? recv(Connection, Buffer, sizeof(Buffer), MSG_DONTWAIT) : -1;
      if (Read > 0) {
        Got.append(Buffer, static_cast<std::size_t>(Read));
      }
    }
    EXPECT_EQ(Got, "zel");
    return Connection;
  }

  // Whether the service's end of a connection sees it end within a bounded
  // number of polls.
  bool Ends(int Connection) {
    for (int Attempt = 0; Attempt < 200; Attempt++) {
      Machine_->BootServices()->Stall(1000);
      char Buffer[16];
      const ssize_t Read = recv(Connection, Buffer, sizeof(Buffer), MSG_DONTWAIT);
      if (Read == 0 || (Read < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        return true;
      }
    }
    return false;
  }

  int Listener = -1;
  Mac Gateway{};
};

TEST_F(SlirpForwardTest, AGuestPortReachesAServiceOnLoopback) {
  const int Connection = OpenAndSend(40000);
  ASSERT_GE(Connection, 0);
  // The service's answer comes back to the guest.
  ASSERT_EQ(send(Connection, "ok", 2, 0), 2);
  std::string Answer;
  for (int Attempt = 0; Attempt < 20 && Answer.empty(); Attempt++) {
    const auto Segment = Next(kTypeIp4);
    if (Segment && Segment->size() > 14 + 40) {
      Answer.assign(Segment->begin() + 14 + 40, Segment->end());
    }
  }
  EXPECT_EQ(Answer.substr(0, 2), "ok");
  close(Connection);
}

// A guest that resets its connection ends the service's, and its next
// connection reaches the service as a new one, as a service that keeps a
// session per connection needs.
TEST_F(SlirpForwardTest, EachGuestConnectionIsAServiceConnectionOfItsOwn) {
  for (UINT16 Source : {40000, 40001}) {
    SCOPED_TRACE(Source);
    const int Connection = OpenAndSend(Source);
    ASSERT_GE(Connection, 0);
    SendSegment(Source, kFirstSequence + 4, 0, kRst, "");
    EXPECT_TRUE(Ends(Connection));
    close(Connection);
  }
}

TEST_F(SlirpForwardTest, AServiceIsHeldBackWhileTheGuestTakesNothing) {
  const int Connection = OpenAndSend(40000);
  ASSERT_GE(Connection, 0);
  // The guest never acknowledges again: the forward reads no more from the
  // service than the stack can hold, so the service's sends stop once the
  // sockets' buffers are full instead of the stream piling up in the machine.
  constexpr std::size_t kMachineWouldHoldIt = 32u << 20;
  const std::vector<char> Block(65536, 'z');
  std::size_t Sent = 0;
  for (int Round = 0; Round < 12000 && Sent < kMachineWouldHoldIt; Round++) {
    Machine_->BootServices()->Stall(100);
    const ssize_t Put = send(Connection, Block.data(), Block.size(), MSG_DONTWAIT);
    Sent += Put > 0 ? static_cast<std::size_t>(Put) : 0;
  }
  EXPECT_LT(Sent, kMachineWouldHoldIt);
  close(Connection);
}

}  // namespace
