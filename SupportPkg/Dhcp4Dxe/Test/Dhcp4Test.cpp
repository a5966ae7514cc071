// The DHCP4 driver image over the UDP4 image over the IPv4 double, with
// the test as the DHCP server: the exchange and its checks, retries with
// their timeouts, NAKs, renewing, rebinding and the lease's end, release,
// the configuration rules, TransmitReceive, and Build and Parse on packets.
#include "DhcpPeer.h"

#include "../../Udp4Dxe/Test/Udp4Fixture.h"

#include <Protocol/Dhcp4.h>

namespace DhcpTest {
namespace {

// What the client reported to its callback, in order, and the status the callback gives back for
// an event.
struct Recorder {
  std::vector<EFI_DHCP4_EVENT> Events;
  std::map<EFI_DHCP4_EVENT, EFI_STATUS> Answers;
};

// The DHCP4 callback for children made by Configured. Context is the fixture's Calls, and an event
// with no entry in Answers gets EFI_SUCCESS, which lets the client go on.
EFI_STATUS EFIAPI Record(IN EFI_DHCP4_PROTOCOL *This, IN VOID *Context, IN EFI_DHCP4_STATE CurrentState,
                         IN EFI_DHCP4_EVENT Dhcp4Event, IN EFI_DHCP4_PACKET *Packet OPTIONAL,
                         OUT EFI_DHCP4_PACKET **NewPacket OPTIONAL) {
  auto *Into = static_cast<Recorder *>(Context);
  Into->Events.push_back(Dhcp4Event);
  auto Answer = Into->Answers.find(Dhcp4Event);
  return Answer == Into->Answers.end() ? EFI_SUCCESS : Answer->second;
}

class Dhcp4Test : public UdpTest::DriverFixture {
 protected:
  // The UDP4 image is listed first, since the DHCP4 driver works through UDP4 children.
  void SetUp() override { Boot({"Udp4Dxe", "Dhcp4Dxe"}); }

  EFI_DHCP4_PROTOCOL *Dhcp() {
    return ChildOf<EFI_DHCP4_PROTOCOL>(&gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid);
  }

  // A child with the recording callback. Tries and Timeouts serve for both discovers and requests;
  // with the default of 0 tries no timeout array is needed. The child becomes the one that steers
  // the client, so a test that wants another configured must first release this one.
  EFI_DHCP4_PROTOCOL *Configured(UINT32 Tries = 0, UINT32 *Timeouts = nullptr) {
    EFI_DHCP4_PROTOCOL *Child = Dhcp();
    EFI_DHCP4_CONFIG_DATA Config{};
    Config.DiscoverTryCount = Tries;
    Config.DiscoverTimeout = Timeouts;
    Config.RequestTryCount = Tries;
    Config.RequestTimeout = Timeouts;
    Config.Dhcp4Callback = Record;
    Config.CallbackContext = &Calls;
    EXPECT_EQ(Child->Configure(Child, &Config), EFI_SUCCESS);
    return Child;
  }

  // The client messages sent since the last call.
  std::vector<ClientMessage> NewMessages() {
    std::vector<ClientMessage> Out;
    // Seen is kept between calls, so each datagram is looked at once. Those that ReadClientMessage
    // cannot read as a client message are skipped.
    for (; Seen < Ip4->Sent.size(); Seen++) {
      if (auto Message = ReadClientMessage(Ip4->Sent[Seen])) {
        Out.push_back(*Message);
      }
    }
    return Out;
  }

  // Expects exactly one new client message, of the given type, and uses up what was sent so far.
  // An empty message is returned when there is none, so that a failed expectation does not index
  // an empty vector.
  ClientMessage Only(UINT8 Type) {
    std::vector<ClientMessage> Messages = NewMessages();
    EXPECT_EQ(Messages.size(), 1u);
    if (Messages.empty()) {
      return {};
    }
    EXPECT_EQ(Messages[0].Type, Type);
    return Messages[0];
  }

  EFI_DHCP4_MODE_DATA Mode(EFI_DHCP4_PROTOCOL *Child) {
    EFI_DHCP4_MODE_DATA Out{};
    EXPECT_EQ(Child->GetModeData(Child, &Out), EFI_SUCCESS);
    return Out;
  }

  // Runs the exchange up to Bound with the given ACK options.
  EFI_EVENT Bind(EFI_DHCP4_PROTOCOL *Child, const Options &AckOptions = LeaseOptions()) {
    // The offer carries the plain lease options; just the ACK takes the caller's, so a test can
    // vary what the client binds to. Whether Done was signalled is left to the caller, because
    // some ACKs are meant to be refused.
    EFI_EVENT Done = Event();
    EXPECT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
    ClientMessage Discover = Only(1);
    Ip4->Deliver(Reply(Discover, 2, kLeased, LeaseOptions()));
    ClientMessage Request = Only(3);
    Ip4->Deliver(Reply(Request, 5, kLeased, AckOptions));
    return Done;
  }

  // Stall counts microseconds, so 1500 ms is passed on as 1,500,000.
  void Wait(UINT32 Milliseconds) { Bs->Stall(static_cast<UINTN>(Milliseconds) * 1000); }

  // Its address is the callback context given to the client in Configured.
  Recorder Calls;
  size_t Seen = 0;
};

// The whole exchange step by step, with the state, the messages and the callback events checked
// along the way.
TEST_F(Dhcp4Test, AcquiresALeaseThroughDiscoverOfferRequestAndAck) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  ClientMessage Discover = Only(1);
  EXPECT_EQ(Discover.Sent.Destination, kBroadcast);
  EXPECT_EQ(Discover.Sent.Source, Address{});
  EXPECT_EQ(Discover.Flags, 0x8000) << "asks for broadcast replies";
  EXPECT_EQ(Discover.Chaddr, Ip4->Mac);
  EXPECT_EQ(Discover.Found.count(55), 1u);
  // The client identifier is the hardware type, 1, followed by the six bytes of the MAC address.
  EXPECT_EQ(Discover.Found[61], (std::vector<UINT8>{1, 0x02, 0x5A, 0x45, 0x4C, 0x00, 0x01}));
  EXPECT_EQ(Mode(Child).State, Dhcp4Selecting);

  Ip4->Deliver(Reply(Discover, 2, kLeased, LeaseOptions()));
  ClientMessage Request = Only(3);
  // The request keeps the discover's transaction id and names both the offered address (50) and
  // the chosen server (54), so other servers can tell they were not picked.
  EXPECT_EQ(Request.Xid, Discover.Xid);
  EXPECT_EQ(Request.Found[50], Bytes4(kLeased));
  EXPECT_EQ(Request.Found[54], Bytes4(kServer));
  EXPECT_EQ(Mode(Child).State, Dhcp4Requesting);
  // The event must wait for the ACK; an offer alone does not complete the start.
  EXPECT_FALSE(Signalled(Done));

  Ip4->Deliver(Reply(Request, 5, kLeased, LeaseOptions(3600)));
  ASSERT_TRUE(Signalled(Done));
  EFI_DHCP4_MODE_DATA Bound = Mode(Child);
  EXPECT_EQ(Bound.State, Dhcp4Bound);
  EXPECT_EQ(std::memcmp(Bound.ClientAddress.Addr, kLeased.data(), 4), 0);
  EXPECT_EQ(std::memcmp(Bound.ServerAddress.Addr, kServer.data(), 4), 0);
  EXPECT_EQ(std::memcmp(Bound.RouterAddress.Addr, kServer.data(), 4), 0);
  EXPECT_EQ(Bound.SubnetMask.Addr[3], 0);
  EXPECT_EQ(Bound.SubnetMask.Addr[2], 255);
  EXPECT_EQ(Bound.LeaseTime, 3600u);
  ASSERT_NE(Bound.ReplyPacket, nullptr);
  EXPECT_EQ(Bound.ReplyPacket->Dhcp4.Header.OpCode, 2);
  // The callback hears of each message before the final bound event, in the order they pass on the
  // wire.
  EXPECT_EQ(Calls.Events, (std::vector<EFI_DHCP4_EVENT>{Dhcp4SendDiscover, Dhcp4RcvdOffer, Dhcp4SendRequest,
                                                        Dhcp4RcvdAck, Dhcp4BoundCompleted}));
}

// Each bad reply is one change away from a good offer, so a failure points at the check that let
// it through.
TEST_F(Dhcp4Test, TakesOnlyRepliesToItsOwnTransaction) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  ClientMessage Discover = Only(1);
  ClientMessage OtherXid = Discover;
  OtherXid.Xid[0] ^= 0xFF;
  ClientMessage OtherClient = Discover;
  OtherClient.Chaddr[5] ^= 0xFF;
  Datagram AsRequest = Reply(Discover, 2, kLeased, LeaseOptions());
  // The UDP header takes the first 8 bytes of the payload, so index 8 is the DHCP op code.
  AsRequest.Payload[8] = 1;  // BOOTREQUEST, not a reply
  UdpTest::Put16(AsRequest.Payload, 0);
  AsRequest = UdpTest::UdpDatagram(kServer, 67, kBroadcast, 68,
                                   std::vector<UINT8>(AsRequest.Payload.begin() + 8, AsRequest.Payload.end() - 2));
  Options Cut = LeaseOptions();
  Datagram Truncated = Reply(Discover, 2, kLeased, Cut);
  Truncated.Payload.resize(Truncated.Payload.size() - 4);  // the last options run past the end
  // The cut message is wrapped in a new datagram, so that its UDP header describes the shorter
  // payload and it is the options that are at fault.
  Truncated = UdpTest::UdpDatagram(kServer, 67, kBroadcast, 68,
                                   std::vector<UINT8>(Truncated.Payload.begin() + 8, Truncated.Payload.end()));
  Options NoServerId = LeaseOptions();
  // Without the server identifier a request could not name the server it accepts.
  NoServerId.erase(54);
  // In order: another transaction id, another hardware address, a request instead of a reply, cut
  // options, no server identifier, an ACK while offers are awaited, and a multicast address as the
  // lease.
  const Datagram Ignored[] = {
      Reply(OtherXid, 2, kLeased, LeaseOptions()),
      Reply(OtherClient, 2, kLeased, LeaseOptions()),
      AsRequest,
      Truncated,
      Reply(Discover, 2, kLeased, NoServerId),
      Reply(Discover, 5, kLeased, LeaseOptions()),
      Reply(Discover, 2, {224, 0, 0, 1}, LeaseOptions()),
  };
  for (const Datagram &Each : Ignored) {
    Ip4->Deliver(Each);
    EXPECT_TRUE(NewMessages().empty());
    EXPECT_EQ(Mode(Child).State, Dhcp4Selecting);
  }
  // A good offer still works after all of these, so ignoring them has not disturbed the selection.
  Ip4->Deliver(Reply(Discover, 2, kLeased, LeaseOptions()));
  EXPECT_EQ(Only(3).Found[50], Bytes4(kLeased));
}

// One ACK and what should come of it: whether the client binds, and the router and mask it then
// reports. Router and Mask are not looked at when Binds is false.
struct LeaseCase {
  const char *Name;
  Options Ack;
  bool Binds;
  Address Router;
  Address Mask;
};

// A mask with a hole refuses the lease, while a missing or badly sized mask is replaced and a
// router outside the subnet is dropped.
TEST_F(Dhcp4Test, BindsOnlyALeaseWithAContiguousMaskAndKeepsNoRouterOffTheSubnet) {
  // Builds the ACK options from the plain lease. The mask is erased before the changes go in, so a
  // change to option 1 would still take effect.
  auto With = [](std::initializer_list<std::pair<const UINT8, std::vector<UINT8>>> Changes, bool DropMask = false) {
    Options Out = LeaseOptions();
    if (DropMask) {
      Out.erase(1);
    }
    for (const auto &Change : Changes) {
      Out[Change.first] = Change.second;
    }
    return Out;
  };
  const LeaseCase Cases[] = {
      {"plain", LeaseOptions(), true, kServer, {255, 255, 255, 0}},
      {"router off the subnet", With({{3, {10, 0, 0, 1}}}), true, {}, {255, 255, 255, 0}},
      {"no mask: the class's", With({}, true), true, kServer, {255, 255, 255, 0}},
      {"mask with a hole", With({{1, {255, 0, 255, 0}}}), false, {}, {}},
      {"narrower mask", With({{1, {255, 255, 255, 192}}}), true, kServer, {255, 255, 255, 192}},
      {"mask of the wrong length", With({{1, {255, 255, 255}}}), true, kServer, {255, 255, 255, 0}},
  };
  for (const LeaseCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_DHCP4_PROTOCOL *Child = Configured();
    EFI_EVENT Done = Bind(Child, Case.Ack);
    EFI_DHCP4_MODE_DATA Now = Mode(Child);
    EXPECT_EQ(Signalled(Done), Case.Binds);
    // After a refused ACK the client stays in Requesting, still waiting for a usable one.
    EXPECT_EQ(Now.State, Case.Binds ? Dhcp4Bound : Dhcp4Requesting);
    if (Case.Binds) {
      EXPECT_EQ(std::memcmp(Now.RouterAddress.Addr, Case.Router.data(), 4), 0);
      EXPECT_EQ(std::memcmp(Now.SubnetMask.Addr, Case.Mask.data(), 4), 0);
    }
    // The client must be stopped and given up here, or the next case's new child could not be
    // configured. The messages left over are dropped so that its first Only sees just its own
    // discover.
    ASSERT_EQ(Child->Stop(Child), EFI_SUCCESS);
    ASSERT_EQ(Child->Configure(Child, nullptr), EFI_SUCCESS);
    NewMessages();
  }
}

// The address passes as an offer under the plain mask and is refused once the ACK brings a
// narrower one.
TEST_F(Dhcp4Test, AnAddressThatIsItsSubnetsBroadcastIsRefused) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  ClientMessage Discover = Only(1);
  const Address Broadcast = {192, 168, 7, 63};
  Ip4->Deliver(Reply(Discover, 2, Broadcast, LeaseOptions()));
  ClientMessage Request = Only(3);
  Options Narrow = LeaseOptions();
  Narrow[1] = {255, 255, 255, 192};
  Ip4->Deliver(Reply(Request, 5, Broadcast, Narrow));
  EXPECT_FALSE(Signalled(Done));
  EXPECT_EQ(Mode(Child).State, Dhcp4Requesting);
}

// Each try waits for its own entry in the timeout array, and the last wait has to pass before the
// run fails.
TEST_F(Dhcp4Test, SendsDiscoversAgainAfterEachTimeoutThenGivesUp) {
  UINT32 Timeouts[] = {1, 2, 3};
  EFI_DHCP4_PROTOCOL *Child = Configured(3, Timeouts);
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  // Discovers at 0, 1 and 3 seconds; the run ends at 6.
  const std::pair<UINT32, size_t> Checks[] = {{500, 1}, {1500, 2}, {3500, 3}, {5800, 3}};
  UINT32 Elapsed = 0;
  size_t Sent = 0;
  for (const auto &[At, Expected] : Checks) {
    // The times in Checks count from the start, so just the difference from the previous one is
    // waited.
    Wait(At - Elapsed);
    Elapsed = At;
    for (const ClientMessage &Message : NewMessages()) {
      EXPECT_EQ(Message.Type, 1);
      Sent++;
    }
    EXPECT_EQ(Sent, Expected) << "at " << At << " ms";
    EXPECT_FALSE(Signalled(Done));
  }
  // 5800 + 500 = 6300 ms, just past the end of the third wait at 1 + 2 + 3 = 6 seconds.
  Wait(500);
  EXPECT_TRUE(Signalled(Done));
  EXPECT_EQ(Mode(Child).State, Dhcp4Init);
  EXPECT_EQ(Calls.Events.back(), Dhcp4Fail);
}

// A NAK sends the client back to a new discover, but not without limit.
TEST_F(Dhcp4Test, ANakStartsDiscoveryAgainAndRepeatedNaksEndTheRun) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  // The first two NAKs are each followed by a new discover, which the next round's Only picks up.
  // After the third none is sent and the run ends in Init.
  for (int Round = 0; Round < 3; Round++) {
    SCOPED_TRACE(Round);
    ClientMessage Discover = Only(1);
    Ip4->Deliver(Reply(Discover, 2, kLeased, LeaseOptions()));
    ClientMessage Request = Only(3);
    Ip4->Deliver(Reply(Request, 6, {}, {{54, Bytes4(kServer)}}));
  }
  EXPECT_TRUE(NewMessages().empty());
  EXPECT_TRUE(Signalled(Done));
  EXPECT_EQ(Mode(Child).State, Dhcp4Init);
}

// Follows one lease of 100 seconds to its end with no answer from the server, T1 being 50 and T2
// being 80.
TEST_F(Dhcp4Test, RenewsAtT1ByUnicastRebindsAtT2AndLosesTheAddressAtTheLeasesEnd) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  Options Short = LeaseOptions(100);
  Short[58] = Seconds(50);
  Short[59] = Seconds(80);
  ASSERT_TRUE(Signalled(Bind(Child, Short)));
  // At 49 seconds T1 has not come yet. The next wait leads to 50.5, just past it.
  Wait(49 * 1000);
  EXPECT_TRUE(NewMessages().empty());
  Wait(1500);
  ClientMessage Renew = Only(3);
  EXPECT_EQ(Mode(Child).State, Dhcp4Renewing);
  // A renewal goes straight to the leasing server from the leased address. It gives the address in
  // ciaddr and must not repeat it as the requested-address option.
  EXPECT_EQ(Renew.Sent.Destination, kServer);
  EXPECT_EQ(Renew.Sent.Source, kLeased);
  EXPECT_EQ(Renew.Ciaddr, kLeased);
  EXPECT_EQ(Renew.Found.count(50), 0u);
  // 50.5 + 30 = 80.5 seconds, just past T2. The client now broadcasts, so that any server may
  // extend the lease.
  Wait(30 * 1000);
  ClientMessage Rebind = Only(3);
  EXPECT_EQ(Mode(Child).State, Dhcp4Rebinding);
  EXPECT_EQ(Rebind.Sent.Destination, kBroadcast);
  // 80.5 + 20 = 100.5 seconds, past the lease. The address must be gone from the mode data and the
  // callback told of the loss.
  Wait(20 * 1000);
  EXPECT_EQ(Mode(Child).State, Dhcp4Init);
  EXPECT_EQ(Mode(Child).ClientAddress.Addr[0], 0);
  EXPECT_EQ(Calls.Events.back(), Dhcp4AddressLost);
}

TEST_F(Dhcp4Test, AnAckWhileRenewingExtendsTheLease) {
  EFI_DHCP4_PROTOCOL *Child = Configured();
  ASSERT_TRUE(Signalled(Bind(Child, LeaseOptions(100))));
  // 51 seconds is just past half of the 100-second lease, when the renewal is due.
  Wait(51 * 1000);
  ClientMessage Renew = Only(3);
  Ip4->Deliver(Reply(Renew, 5, kLeased, LeaseOptions(1000), kLeased));
  EXPECT_EQ(Mode(Child).State, Dhcp4Bound);
  EXPECT_EQ(Mode(Child).LeaseTime, 1000u);
  // This reaches 151 seconds, past the end of the first lease but well short of half the new 1000
  // seconds, so no new renewal is due either.
  Wait(100 * 1000);
  EXPECT_EQ(Mode(Child).State, Dhcp4Bound) << "the new lease counts from the ACK";
}

// A renewal the caller asks for may fail without costing the lease, which still has time left.
TEST_F(Dhcp4Test, AnAskedRenewalThatGetsNoAnswerKeepsTheLeaseAndReleaseGivesItBack) {
  // Two tries of one second each: the request goes out at once and again after 1 second, and the
  // attempt is over after 2, inside the 2.5 seconds waited below.
  UINT32 Timeouts[] = {1, 1};
  EFI_DHCP4_PROTOCOL *Child = Configured(2, Timeouts);
  ASSERT_TRUE(Signalled(Bind(Child)));
  EFI_EVENT Renewed = Event();
  ASSERT_EQ(Child->RenewRebind(Child, FALSE, Renewed), EFI_SUCCESS);
  EXPECT_EQ(Only(3).Sent.Destination, kServer);
  Wait(2500);
  EXPECT_TRUE(Signalled(Renewed));
  EXPECT_EQ(Mode(Child).State, Dhcp4Bound);
  EXPECT_EQ(NewMessages().size(), 1u) << "one retry";

  // Release tells the server by unicast, naming the address in ciaddr and the server in option 54.
  // With the lease gone, a second release has nothing to give back and is denied.
  ASSERT_EQ(Child->Release(Child), EFI_SUCCESS);
  ClientMessage Release = Only(7);
  EXPECT_EQ(Release.Sent.Destination, kServer);
  EXPECT_EQ(Release.Ciaddr, kLeased);
  EXPECT_EQ(Release.Found[54], Bytes4(kServer));
  EXPECT_EQ(Mode(Child).State, Dhcp4Init);
  EXPECT_EQ(Child->Release(Child), EFI_ACCESS_DENIED);
}

// Start without an event blocks until the run ends, so the peer has to answer from within the
// send.
TEST_F(Dhcp4Test, AWaitingStartReturnsOnceThePeerAnswered) {
  // Plays the server: an offer for each discover and an ACK for each request, delivered while the
  // client is still inside its send call.
  Ip4->OnSent = [this](const Datagram &Sent) {
    auto Message = ReadClientMessage(Sent);
    if (Message && Message->Type == 1) {
      Ip4->Deliver(Reply(*Message, 2, kLeased, LeaseOptions()));
    } else if (Message && Message->Type == 3) {
      Ip4->Deliver(Reply(*Message, 5, kLeased, LeaseOptions()));
    }
  };
  EFI_DHCP4_PROTOCOL *Child = Configured();
  EXPECT_EQ(Child->Start(Child, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Mode(Child).State, Dhcp4Bound);
  Ip4->OnSent = nullptr;
}

// The service has one client, and the child that configured it keeps it until it configures with
// NULL.
TEST_F(Dhcp4Test, OneChildSteersTheClientAndOthersWait) {
  EFI_DHCP4_PROTOCOL *First = Configured();
  EFI_DHCP4_PROTOCOL *Second = Dhcp();
  EFI_DHCP4_CONFIG_DATA Config{};
  // The second child is refused while the first holds the client, and it cannot start what it did
  // not configure.
  EXPECT_EQ(Second->Configure(Second, &Config), EFI_ACCESS_DENIED);
  EXPECT_EQ(Second->Start(Second, nullptr), EFI_NOT_STARTED);
  Config.DiscoverTryCount = 2;
  EXPECT_EQ(First->Configure(First, &Config), EFI_INVALID_PARAMETER) << "tries without timeouts";
  EFI_EVENT Done = Event();
  ASSERT_EQ(First->Start(First, Done), EFI_SUCCESS);
  EXPECT_EQ(First->Start(First, Done), EFI_ALREADY_STARTED);
  // The configuration cannot be given up while a run is going on. Stop has to come first, and it
  // leaves the client in Stopped.
  EXPECT_EQ(First->Configure(First, nullptr), EFI_ACCESS_DENIED) << "while selecting";
  ASSERT_EQ(First->Stop(First), EFI_SUCCESS);
  EXPECT_EQ(Mode(First).State, Dhcp4Stopped);
  ASSERT_EQ(First->Configure(First, nullptr), EFI_SUCCESS);
  // A fresh configuration, because Config above now asks for two tries without timeouts and would
  // be refused for that alone.
  EFI_DHCP4_CONFIG_DATA Plain{};
  EXPECT_EQ(Second->Configure(Second, &Plain), EFI_SUCCESS);
}

TEST_F(Dhcp4Test, CallersOptionsGoIntoEveryMessage) {
  EFI_DHCP4_PROTOCOL *Child = Dhcp();
  // Each vector holds an option as it appears in a message: tag, length, then data. That is also
  // the layout of EFI_DHCP4_PACKET_OPTION, so the bytes can be cast.
  std::vector<UINT8> Vendor = {60, 7, 'Z', 'e', 'l', 'T', 'e', 's', 't'};
  std::vector<UINT8> Parameters = {55, 2, 1, 3};
  EFI_DHCP4_PACKET_OPTION *List[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Vendor.data()),
                                     reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Parameters.data())};
  EFI_DHCP4_CONFIG_DATA Config{};
  Config.OptionCount = 2;
  Config.OptionList = List;
  ASSERT_EQ(Child->Configure(Child, &Config), EFI_SUCCESS);
  // If the driver had kept the caller's pointer, the discover below would carry "XelTest".
  Vendor[2] = 'X';  // the driver keeps its own copy
  EFI_EVENT Done = Event();
  ASSERT_EQ(Child->Start(Child, Done), EFI_SUCCESS);
  ClientMessage Discover = Only(1);
  EXPECT_EQ(Discover.Found[60], UdpTest::Bytes("ZelTest"));
  EXPECT_EQ(Discover.Found[55], (std::vector<UINT8>{1, 3})) << "the caller's list replaces ours";
}

// A packet of the given options bytes after the fixed part.
std::vector<UINT8> PacketBytes(const std::vector<UINT8> &OptionBytes, UINT32 ExtraSize = 0) {
  // 8 bytes of Size and Length, then 240 of fixed part: a 236-byte header and the 4-byte magic
  // cookie written below. For three option bytes Length is 243 and Size is 251.
  std::vector<UINT8> Out(8 + 240, 0);
  Out.insert(Out.end(), OptionBytes.begin(), OptionBytes.end());
  const UINT32 Length = static_cast<UINT32>(240 + OptionBytes.size());
  const UINT32 Size = 8 + Length + ExtraSize;
  std::memcpy(Out.data(), &Size, 4);
  std::memcpy(Out.data() + 4, &Length, 4);
  Out[8 + 236] = 99;
  Out[8 + 237] = 130;
  Out[8 + 238] = 83;
  Out[8 + 239] = 99;
  return Out;
}

// The packet lives in the vector's own storage, so the vector must outlive it and must not be
// resized.
EFI_DHCP4_PACKET *AsPacket(std::vector<UINT8> &Bytes) {
  return reinterpret_cast<EFI_DHCP4_PACKET *>(Bytes.data());
}

// A packet and what Parse should make of it. Tags is compared just for the cases that succeed.
struct ParseCase {
  const char *Name;
  std::vector<UINT8> Packet;
  EFI_STATUS Expected;
  std::vector<UINT8> Tags;
};

// Each success case is parsed twice, first to count and then to fill the list. A malformed packet
// must already fail in the counting call.
TEST_F(Dhcp4Test, ParseListsEveryOptionInItsFieldsAndRefusesMalformedPackets) {
  // Overload value 3 marks both fields. Past the 8-byte prefix the server name starts at 44 and
  // the file at 108, and each field has an end tag of its own.
  std::vector<UINT8> Overloaded = PacketBytes({53, 1, 2, 52, 1, 3, 255});
  Overloaded[8 + 108] = 67;  // file: a boot file option
  Overloaded[8 + 109] = 1;
  Overloaded[8 + 110] = 'x';
  Overloaded[8 + 111] = 255;
  Overloaded[8 + 44] = 66;  // server name: a server option
  Overloaded[8 + 45] = 0;
  Overloaded[8 + 46] = 255;
  std::vector<UINT8> BadMagic = PacketBytes({53, 1, 2});
  BadMagic[8 + 239] = 0;
  std::vector<UINT8> ShortSize = PacketBytes({53, 1, 2});
  // The low byte of Size: 251 becomes 250, which leaves 242 bytes for a Length of 243.
  ShortSize[0] -= 1;
  std::vector<UINT8> ShortLength = PacketBytes({});
  // The low byte of Length: 239 is one less than the fixed part.
  ShortLength[4] = 239;
  std::vector<UINT8> SpansFields = PacketBytes({53, 1, 2, 52, 1, 1, 255});
  SpansFields[8 + 108] = 67;
  // The field holds 128 bytes, which leaves 126 for data after the tag and length.
  SpansFields[8 + 109] = 200;  // longer than the file field
  // In the first case the 255 bytes inside option 1 are mask data and must not end the walk, while
  // the bytes after the real end tag must not be read as options. The overloaded case expects the
  // file field's 67 before the server name's 66, although that field comes earlier in the header.
  const ParseCase Cases[] = {
      {"pads and end", PacketBytes({0, 53, 1, 2, 0, 0, 1, 4, 255, 255, 255, 0, 255, 99, 99}), EFI_SUCCESS, {53, 1}},
      {"no end", PacketBytes({53, 1, 2, 3, 0}), EFI_SUCCESS, {53, 3}},
      {"repeated option", PacketBytes({6, 1, 9, 6, 1, 8, 255}), EFI_SUCCESS, {6, 6}},
      {"overloaded fields", Overloaded, EFI_SUCCESS, {53, 52, 67, 66}},
      {"option past the end", PacketBytes({53, 1, 2, 51, 4, 0, 0}), EFI_INVALID_PARAMETER, {}},
      {"length byte missing", PacketBytes({53, 1, 2, 51}), EFI_INVALID_PARAMETER, {}},
      {"option past its field", SpansFields, EFI_INVALID_PARAMETER, {}},
      {"bad magic", BadMagic, EFI_INVALID_PARAMETER, {}},
      {"size under length", ShortSize, EFI_INVALID_PARAMETER, {}},
      {"length under the fixed part", ShortLength, EFI_INVALID_PARAMETER, {}},
  };
  EFI_DHCP4_PROTOCOL *Child = Dhcp();
  // Taken by value, because Parse wants a packet it may write to and the table is const.
  for (ParseCase Case : Cases) {
    SCOPED_TRACE(Case.Name);
    UINT32 Count = 0;
    EFI_STATUS Status = Child->Parse(Child, AsPacket(Case.Packet), &Count, nullptr);
    if (Case.Expected != EFI_SUCCESS) {
      EXPECT_EQ(Status, Case.Expected);
      continue;
    }
    ASSERT_EQ(Status, Case.Tags.empty() ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL);
    ASSERT_EQ(Count, Case.Tags.size());
    std::vector<EFI_DHCP4_PACKET_OPTION *> List(Count);
    ASSERT_EQ(Child->Parse(Child, AsPacket(Case.Packet), &Count, List.data()), EFI_SUCCESS);
    for (size_t Index = 0; Index < Count; Index++) {
      EXPECT_EQ(List[Index]->OpCode, Case.Tags[Index]);
      // The entries must point into the packet that was passed in, header and data included, and
      // not at copies.
      const auto *At = reinterpret_cast<UINT8 *>(List[Index]);
      EXPECT_GE(At, Case.Packet.data());
      EXPECT_LE(At + 2 + List[Index]->Length, Case.Packet.data() + Case.Packet.size());
    }
  }
}

TEST_F(Dhcp4Test, BuildDeletesReplacesAndAppendsOptionsAndPullsOverloadedOnesIn) {
  // One seed option for each rule: 53 stays, 52 goes because the result is not overloaded, 12 is
  // on the delete list, and 51 is replaced by the appended one.
  std::vector<UINT8> Seed = PacketBytes({53, 1, 1, 52, 1, 1, 12, 2, 'h', 'i', 51, 4, 0, 0, 0, 9, 255});
  Seed[8 + 108] = 15;  // in the file field: a domain name
  Seed[8 + 109] = 1;
  Seed[8 + 110] = 'd';
  Seed[8 + 111] = 255;
  Seed[8] = 1;
  std::vector<UINT8> NewLease = {51, 4, 0, 0, 1, 0};
  std::vector<UINT8> Vendor = {60, 3, 'a', 'b', 'c'};
  EFI_DHCP4_PACKET_OPTION *Append[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(NewLease.data()),
                                       reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Vendor.data())};
  UINT8 Delete[] = {12};
  EFI_DHCP4_PROTOCOL *Child = Dhcp();
  EFI_DHCP4_PACKET *Built = nullptr;
  ASSERT_EQ(Child->Build(Child, AsPacket(Seed), 1, Delete, 2, Append, &Built), EFI_SUCCESS);
  ASSERT_NE(Built, nullptr);
  EXPECT_EQ(Built->Dhcp4.Header.OpCode, 1);
  EXPECT_EQ(Built->Dhcp4.Header.BootFileName[0], 0) << "the overloaded field is emptied";
  UINT32 Count = 8;
  EFI_DHCP4_PACKET_OPTION *List[8] = {};
  ASSERT_EQ(Child->Parse(Child, Built, &Count, List), EFI_SUCCESS);
  std::vector<std::vector<UINT8>> Got;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const auto *At = reinterpret_cast<UINT8 *>(List[Index]);
    Got.emplace_back(At, At + 2 + List[Index]->Length);
  }
  // Kept options come first in walk order, so the domain name from the file field follows 53, and
  // the appended ones come after them in the order given.
  EXPECT_EQ(Got, (std::vector<std::vector<UINT8>>{{53, 1, 1}, {15, 1, 'd'}, NewLease, Vendor}));
  Bs->FreePool(Built);

  // The option claims 5 bytes of data where 1 is left, so the seed is refused. The second call is
  // refused for a delete count without a list.
  std::vector<UINT8> Broken = PacketBytes({53, 5, 1});
  EXPECT_EQ(Child->Build(Child, AsPacket(Broken), 0, nullptr, 0, nullptr, &Built), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Child->Build(Child, AsPacket(Seed), 1, nullptr, 0, nullptr, &Built), EFI_INVALID_PARAMETER);
}

// The caller's packet is sent as it is, from a child that was never configured, and the replies
// are gathered until the time is up.
TEST_F(Dhcp4Test, TransmitReceiveCollectsTheRepliesToItsMessageUntilItsTimeIsUp) {
  EFI_DHCP4_PROTOCOL *Child = Dhcp();
  std::vector<UINT8> Inform = PacketBytes({53, 1, 8, 255});
  Inform[8] = 1;
  // Bytes 4 to 7 of the header. Two of them are set so that a match cannot come from fields left
  // at zero.
  Inform[8 + 4] = 0xCA;  // the transaction id
  Inform[8 + 7] = 0xFE;
  int Answers = 0;
  Ip4->OnSent = [&](const Datagram &Sent) {
    auto Message = ReadClientMessage(Sent);
    if (!Message || Message->Type != 8) {
      return;
    }
    EXPECT_EQ(Sent.Destination, kServer);
    // The same message with one bit of its transaction id changed. The answer to it is delivered
    // between the two good ones and must leave no gap in the list.
    ClientMessage Other = *Message;
    Other.Xid[1] ^= 1;
    Ip4->Deliver(Reply(*Message, 5, {}, {{54, Bytes4(kServer)}}));
    Ip4->Deliver(Reply(Other, 5, {}, {}));
    Ip4->Deliver(Reply(*Message, 5, {}, {{6, Bytes4(kServer)}}));
    Answers++;
  };
  EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN Token{};
  Token.CompletionEvent = Event();
  Token.RemoteAddress = UdpTest::Ip(kServer);
  Token.TimeoutValue = 2;
  Token.Packet = AsPacket(Inform);
  // The replies arrive while the message is still being sent, so this also shows that the receive
  // is posted before the send.
  ASSERT_EQ(Child->TransmitReceive(Child, &Token), EFI_SUCCESS);
  EXPECT_EQ(Answers, 1);
  Wait(1500);
  EXPECT_FALSE(Signalled(Token.CompletionEvent)) << "collects until the time is up";
  // 1.5 + 1 = 2.5 seconds, past the timeout of 2.
  Wait(1000);
  ASSERT_TRUE(Signalled(Token.CompletionEvent));
  EXPECT_EQ(Token.Status, EFI_SUCCESS);
  ASSERT_EQ(Token.ResponseCount, 2u);
  auto *First = Token.ResponseList;
  // The list is packed, so the second reply starts Size bytes after the first and not at the next
  // array element.
  auto *Second = reinterpret_cast<EFI_DHCP4_PACKET *>(reinterpret_cast<UINT8 *>(First) + First->Size);
  for (EFI_DHCP4_PACKET *Each : {First, Second}) {
    EXPECT_EQ(Each->Dhcp4.Header.OpCode, 2);
    EXPECT_EQ(std::memcmp(&Each->Dhcp4.Header.Xid, Inform.data() + 8 + 4, 4), 0);
  }
  UINT32 Count = 0;
  // The second reply holds the message type and option 6. Counting them shows that it was stored
  // whole at that place.
  EXPECT_EQ(Child->Parse(Child, Second, &Count, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Count, 2u);
  Bs->FreePool(Token.ResponseList);
  // The lambda refers to locals of this test, so it is removed before the next send.
  Ip4->OnSent = nullptr;

  // Nobody answers: the time runs out empty-handed, and a waiting caller
  // gets EFI_TIMEOUT.
  Token.CompletionEvent = nullptr;
  Token.TimeoutValue = 1;
  // Without an event the call itself waits for the second to pass, and then reports that nothing
  // came. The last call fails at once, for want of a destination.
  EXPECT_EQ(Child->TransmitReceive(Child, &Token), EFI_TIMEOUT);
  EXPECT_EQ(Token.ResponseList, nullptr);
  Token.RemoteAddress = {};
  EXPECT_EQ(Child->TransmitReceive(Child, &Token), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace DhcpTest
