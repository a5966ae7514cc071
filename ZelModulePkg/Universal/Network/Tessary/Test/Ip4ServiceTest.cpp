// The service on an in-process machine: echo requests answered, checksums
// verified, packets fragmented to the link and reassembled within bounds,
// ICMP errors and datagrams delivered to the children that take them, IGMP
// reports and queries, and children destroyed with packets outstanding.
#include "Ip4ServiceFixture.h"

#include <HostPkg/Memory.h>

#include <functional>

namespace {

using namespace Ip4Test;

TEST_F(Ip4ServiceTest, EchoRequestsToTheStationAndItsSubnetBroadcastAreAnswered) {
  Configure();
  // The reply to the broadcast must also come from the station's own address, never from
  // 10.0.2.255.
  for (const Ip4 &Destination : {kSlirpFirstLease, Ip4{10, 0, 2, 255}}) {
    Sent.clear();
    const std::vector<UINT8> Request = EchoRequest(0x77, 5, 1000);
    Deliver(Ipv4Packet({.Destination = Destination}, Request));
    Run();
    std::vector<SentPacket> Replies = SentWithProtocol(1);
    ASSERT_EQ(Replies.size(), 1u);
    const SentPacket &Reply = Replies[0];
    EXPECT_EQ(Reply.Bytes[8], 64) << "time to live";
    EXPECT_EQ(std::memcmp(&Reply.Bytes[12], kSlirpFirstLease.data(), 4), 0) << "from the station";
    EXPECT_EQ(std::memcmp(&Reply.Bytes[16], kSlirpGateway.data(), 4), 0) << "to the requester";
    EXPECT_EQ(InternetChecksum(Reply.Bytes.data(), Reply.HeadLen()), 0);
    std::vector<UINT8> Data = Reply.Data();
    ASSERT_EQ(Data.size(), Request.size());
    EXPECT_EQ(Data[0], 0) << "an echo reply";
    EXPECT_EQ(InternetChecksum(Data.data(), Data.size()), 0);
    // Compared from byte 4 on: type and checksum necessarily differ between request and reply,
    // while identifier, sequence number and data must come back unchanged.
    EXPECT_EQ(std::vector<UINT8>(Data.begin() + 4, Data.end()), std::vector<UINT8>(Request.begin() + 4, Request.end()));
  }
}

TEST_F(Ip4ServiceTest, HeaderAndIcmpChecksumsAreAlwaysVerified) {
  Configure();
  // Damage changes a finished packet whose checksums were right, so each row departs from a good
  // packet in one way only.
  struct Case {
    const char *What;
    std::function<void(std::vector<UINT8> &)> Damage;
    bool Answered;
  };
  // Bytes 10 and 11 are the header checksum; 22 and 23 are the ICMP checksum behind a 20-byte
  // header. A zeroed field counts as wrong and not as "no checksum". A packet shorter than its
  // total length is dropped, while extra bytes after that length are ignored. The intact row shows
  // that an answer is possible at all.
  const Case Cases[] = {
      {"intact", [](std::vector<UINT8> &) {}, true},
      {"header checksum off by one", [](std::vector<UINT8> &Packet) { Packet[11] ^= 1; }, false},
      {"header checksum field zeroed", [](std::vector<UINT8> &Packet) { Packet[10] = Packet[11] = 0; }, false},
      {"ICMP checksum off by one", [](std::vector<UINT8> &Packet) { Packet[23] ^= 1; }, false},
      {"ICMP checksum field zeroed", [](std::vector<UINT8> &Packet) { Packet[22] = Packet[23] = 0; }, false},
      {"one byte shorter than its length", [](std::vector<UINT8> &Packet) { Packet.pop_back(); }, false},
      {"four bytes of link padding", [](std::vector<UINT8> &Packet) { Packet.resize(Packet.size() + 4); }, true},
  };
  for (const Case &Each : Cases) {
    Sent.clear();
    std::vector<UINT8> Packet = Ipv4Packet({}, EchoRequest(1, 2, 32));
    Each.Damage(Packet);
    Deliver(Packet);
    Run();
    EXPECT_EQ(SentWithProtocol(1).size(), Each.Answered ? 1u : 0u) << Each.What;
  }
  // A header whose correct checksum is 0 passes as the arithmetic says:
  // vary the identification until the sum works out so.
  for (UINT32 Id = 0; Id <= 0xFFFF; Id++) {
    std::vector<UINT8> Packet = Ipv4Packet({.Identification = static_cast<UINT16>(Id)}, EchoRequest(1, 2, 32));
    // Here 0 is the computed checksum, unlike in the zeroed row above, so the packet must be
    // answered. The identification is one 16-bit word of the sum, so trying its values reaches
    // such a header.
    if (Packet[10] == 0 && Packet[11] == 0) {
      Sent.clear();
      Deliver(Packet);
      Run();
      EXPECT_EQ(SentWithProtocol(1).size(), 1u) << "identification " << Id;
      // One such header is enough; the failure below is reached only if no identification produced
      // one.
      return;
    }
  }
  ADD_FAILURE() << "no identification gives a header checksum of 0";
}

TEST_F(Ip4ServiceTest, ALargeTransmitIsSentInFragmentsTheFirstOneLast) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  std::vector<UINT8> Payload(4000);
  for (std::size_t Index = 0; Index < Payload.size(); Index++) {
    // The pattern repeats every 256 bytes, and 1480 is not a multiple of that, so a fragment put
    // in the wrong place changes the content.
    Payload[Index] = static_cast<UINT8>(Index);
  }
  ASSERT_EQ(Child.Send(kSlirpGateway, Payload), EFI_SUCCESS);
  ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
  EXPECT_EQ(Child.TxToken.Status, EFI_SUCCESS);
  std::vector<SentPacket> Frames = SentWithProtocol(17);
  ASSERT_EQ(Frames.size(), 3u);
  // In the order sent: 4000 bytes split at 1480 and 2960, which leaves 1040 for the end. The piece
  // at offset 0 goes out last, and only the piece that ends the datagram lacks the more-fragments
  // bit.
  const struct {
    UINT16 Offset;
    bool More;
    std::size_t Length;
  } Expected[] = {{1480, true, 1480}, {2960, false, 1040}, {0, true, 1480}};
  std::vector<UINT8> Whole(4000);
  for (std::size_t Index = 0; Index < 3; Index++) {
    const SentPacket &Frame = Frames[Index];
    // The low 13 bits are the offset in 8-byte units, and 0x2000 is the more-fragments bit.
    EXPECT_EQ((Frame.FragmentField() & 0x1FFF) * 8u, Expected[Index].Offset);
    EXPECT_EQ((Frame.FragmentField() & 0x2000) != 0, Expected[Index].More);
    EXPECT_EQ(Frame.Identification(), Frames[0].Identification()) << "one identification";
    EXPECT_EQ(InternetChecksum(Frame.Bytes.data(), Frame.HeadLen()), 0);
    std::vector<UINT8> Data = Frame.Data();
    ASSERT_EQ(Data.size(), Expected[Index].Length);
    // Placed by offset and not by arrival, as a receiver would do. The length check just above
    // keeps the copy inside Whole.
    std::copy(Data.begin(), Data.end(), Whole.begin() + Expected[Index].Offset);
  }
  EXPECT_EQ(Whole, Payload);

  // With do-not-fragment the link's limit is the limit.
  EXPECT_EQ(Child.Send(kSlirpGateway, std::vector<UINT8>(1481), true), EFI_BAD_BUFFER_SIZE);
  // 1480 bytes and the 20-byte header fill 1500 exactly; a single byte more would need a second
  // fragment, which the flag forbids.
  EXPECT_EQ(Child.Send(kSlirpGateway, std::vector<UINT8>(1480), true), EFI_SUCCESS);
}

TEST_F(Ip4ServiceTest, ALinkTooSmallForAFragmentRefusesWhatWouldNeedOne) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  // The largest header and one 8-byte piece of data no longer fit.
  IpSb->MaxPacketSize = 60 + 8 - 20 - 1;
  // The limit does not count the 20-byte basic header: a 60-byte header and 8 bytes of data need
  // 48, and this is 47. The 100 bytes exceed both limits tried, so both sends would need
  // fragments.
  EXPECT_EQ(Child.Send(kSlirpGateway, std::vector<UINT8>(100)), EFI_BAD_BUFFER_SIZE);
  IpSb->MaxPacketSize = 60 + 8 - 20;
  EXPECT_EQ(Child.Send(kSlirpGateway, std::vector<UINT8>(100)), EFI_SUCCESS);
  EXPECT_TRUE(Child.WaitFor(Child.TxToken.Event));
  // Puts the real limit back before the fixture takes the service down.
  IpSb->MaxPacketSize = IpSb->OldMaxPacketSize;
}

TEST_F(Ip4ServiceTest, FragmentsAreReassembledInAnyOrderAndDeliveredOnce) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  std::vector<UINT8> Datagram(3000);
  for (std::size_t Index = 0; Index < Datagram.size(); Index++) {
    Datagram[Index] = static_cast<UINT8>(Index * 13);
  }
  // Offsets in 8-byte units with the more-fragments bit.
  const std::vector<std::pair<UINT16, std::size_t>> Pieces = {{0, 1200}, {150, 1200}, {300, 600}};
  for (bool Reversed : {false, true}) {
    std::vector<std::vector<UINT8>> Packets;
    for (std::size_t Index = 0; Index < Pieces.size(); Index++) {
      const auto &[Offset, Length] = Pieces[Index];
      const bool Last = Index + 1 == Pieces.size();
      std::vector<UINT8> Data(Datagram.begin() + Offset * 8, Datagram.begin() + Offset * 8 + Length);
      // Each round has its own identification, so the piece left over from the first cannot join
      // the second round's datagram.
      Packets.push_back(Ipv4Packet({.Protocol = 17,
                                    .Identification = static_cast<UINT16>(Reversed ? 9 : 8),
                                    .FragmentField = static_cast<UINT16>(Offset | (Last ? 0 : 0x2000))},
                                   Data));
    }
    if (Reversed) {
      std::reverse(Packets.begin(), Packets.end());
    }
    for (const auto &Packet : Packets) {
      Deliver(Packet);
    }
    // Index 1 is the middle piece in either order, so it can never complete a datagram by itself.
    // Each round leaves one such entry, hence the 2 counted after the loop.
    Deliver(Packets[1]);  // a duplicate after the whole: a new, incomplete datagram
    EXPECT_EQ(Child.Receive(), Datagram) << (Reversed ? "reversed" : "in order");
    std::vector<UINT8> Header = Child.LastHeader;
    ASSERT_EQ(Header.size(), 20u);
    EXPECT_EQ(Header[9], 17);
  }
  EXPECT_EQ(IpSb->Reassembly.EntryCount, 2u);
  // Entries age only with the service's one-second timer, which Tick drives by hand.
  Tick(120);
  EXPECT_EQ(IpSb->Reassembly.EntryCount, 0u) << "incomplete datagrams age out";
}

TEST_F(Ip4ServiceTest, ForgedFragmentStreamsStayWithinTheReassemblyBounds) {
  Configure();
  // 10,000 first fragments with different identifications.
  for (UINT32 Id = 0; Id < 10000; Id++) {
    Deliver(Ipv4Packet({.Protocol = 17, .Identification = static_cast<UINT16>(Id), .FragmentField = 0x2000},
                       std::vector<UINT8>(8)));
    // Checked after each fragment, so that even a brief excess is caught and not just a wrong
    // count at the end.
    ASSERT_LE(IpSb->Reassembly.EntryCount, IP4_MAX_ASSEMBLE_ENTRIES);
  }
  // The table stays full: a new datagram at the limit does not empty it.
  EXPECT_EQ(IpSb->Reassembly.EntryCount, IP4_MAX_ASSEMBLE_ENTRIES);
  Tick(120);
  EXPECT_EQ(IpSb->Reassembly.EntryCount, 0u);
  // 8-byte pieces of one datagram, every other one, never complete it.
  for (UINT16 Offset = 0; Offset < 2 * 1000; Offset += 2) {
    // Offsets run 0, 2, 4 up to 1998 units, which makes 1000 pieces of 8 bytes with gaps of 8
    // between them. All have the more-fragments bit, so the end of the datagram never comes
    // either.
    Deliver(Ipv4Packet({.Protocol = 17, .Identification = 7, .FragmentField = static_cast<UINT16>(0x2000 | Offset)},
                       std::vector<UINT8>(8)));
  }
  ASSERT_EQ(IpSb->Reassembly.EntryCount, 1u);
  // The test does not need to know which bucket the identification falls into: it walks them all,
  // and the count above guarantees exactly one entry to check.
  for (LIST_ENTRY &Bucket : IpSb->Reassembly.Buckets) {
    for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Entry->ForwardLink) {
      EXPECT_EQ(BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link)->FragmentCount, IP4_MAX_ASSEMBLE_FRAGMENTS);
    }
  }
  // A fragment that would end past 65,535 bytes is refused.
  Deliver(Ipv4Packet({.Protocol = 17, .Identification = 8, .FragmentField = 0x1FFF}, std::vector<UINT8>(16)));
  // Offset 0x1FFF is byte 65528, and 16 more end at 65544. The count stays at 1 because the
  // fragment is refused without opening an entry for its datagram.
  EXPECT_EQ(IpSb->Reassembly.EntryCount, 1u);
}

TEST_F(Ip4ServiceTest, DatagramsReachEveryChildThatTakesThemAndRawChildrenGetTheirOwnCopy) {
  Configure();
  Ip4Child &First = NewChild(Ip4Child::Config(17));
  Ip4Child &Second = NewChild(Ip4Child::Config(17));
  EFI_IP4_CONFIG_DATA RawConfig = Ip4Child::Config(17);
  RawConfig.RawData = TRUE;
  Ip4Child &Raw = NewChild(RawConfig);
  Ip4Child &Other = NewChild(Ip4Child::Config(6));
  const std::vector<UINT8> Data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A record-route option, so that the raw copy carries options too.
  const std::vector<UINT8> Options = {7, 7, 4, 0, 0, 0, 0, 1};
  // The options are 7 bytes of record route and a no-operation, since the header length counts
  // 4-byte words.
  const std::vector<UINT8> Packet = Ipv4Packet({.Protocol = 17, .Options = Options}, Data);
  Deliver(Packet);
  EXPECT_EQ(First.Receive(), Data);
  EXPECT_EQ(First.LastHeader.size(), 28u);
  EXPECT_EQ(std::vector<UINT8>(First.LastHeader.begin() + 20, First.LastHeader.end()), Options);
  std::vector<UINT8> RawData = Raw.Receive();
  // A raw child gets header, options and data as one block and no separate header, so its data is
  // as long as the whole packet.
  ASSERT_EQ(RawData.size(), Packet.size());
  EXPECT_EQ(std::vector<UINT8>(RawData.begin() + 20, RawData.end()),
            std::vector<UINT8>(Packet.begin() + 20, Packet.end()))
      << "the header's options and the data";
  // Version 4 and a header of 7 words, which is 28 bytes. The checksum below has to hold over all
  // 28.
  EXPECT_EQ(RawData[0], 0x47);
  EXPECT_EQ(InternetChecksum(RawData.data(), 28), 0);
  EXPECT_TRUE(Raw.LastHeader.empty());
  // Read after the raw child on purpose: if building the raw copy had altered the shared packet,
  // it would show here.
  EXPECT_EQ(Second.Receive(), Data) << "the raw copy left the shared packet alone";
  EXPECT_EQ(Other.Receive(), std::vector<UINT8>{}) << "another protocol";
}

TEST_F(Ip4ServiceTest, IcmpErrorsReachTheChildOfTheQuotedProtocolEvenAcrossFragments) {
  Configure();
  Ip4Child &Udp = NewChild(Ip4Child::Config(17));
  // Takes the same protocol but declines ICMP errors, so protocol alone must not decide who gets
  // the message.
  EFI_IP4_CONFIG_DATA Deaf = Ip4Child::Config(17);
  Deaf.AcceptIcmpErrors = FALSE;
  Ip4Child &NoErrors = NewChild(Deaf);
  Ip4Child &Tcp = NewChild(Ip4Child::Config(6));
  // Destination unreachable (port) quoting a UDP datagram of ours.
  std::vector<UINT8> Quoted = Ipv4Packet({.Source = kSlirpFirstLease, .Destination = kSlirpGateway, .Protocol = 17},
                                         std::vector<UINT8>(8, 0xAB));
  // The 8-byte ICMP header; with the quoted 20-byte header and its 8 bytes of data the message is
  // 36 bytes long.
  std::vector<UINT8> Error = {3, 3, 0, 0, 0, 0, 0, 0};
  Error.insert(Error.end(), Quoted.begin(), Quoted.end());
  const UINT16 Sum = InternetChecksum(Error.data(), Error.size());
  Error[2] = static_cast<UINT8>(Sum >> 8);
  Error[3] = static_cast<UINT8>(Sum);
  // Two fragments: the quoted protocol byte (17) lies in the second.
  Deliver(Ipv4Packet({.Identification = 3, .FragmentField = 0x2000}, {Error.begin(), Error.begin() + 16}));
  // Offset 2 is byte 16. The quoted protocol is at 8 + 9 = 17, so the service can find the child
  // only by reading across the fragment boundary.
  Deliver(Ipv4Packet({.Identification = 3, .FragmentField = 2}, {Error.begin() + 16, Error.end()}));
  EFI_STATUS Status = EFI_SUCCESS;
  // The child receives the whole ICMP message, not just the quoted part, and learns from the
  // status that it is an error.
  EXPECT_EQ(Udp.Receive(&Status), Error);
  EXPECT_EQ(Status, EFI_ICMP_ERROR);
  EXPECT_EQ(NoErrors.Receive(), std::vector<UINT8>{});
  EXPECT_EQ(Tcp.Receive(), std::vector<UINT8>{});
  // 27 bytes are too few for an error message.
  Error.resize(27);
  // The checksum is made anew for the shortened message, with its field cleared first, so that the
  // length is the only reason left to refuse it.
  Error[2] = Error[3] = 0;
  const UINT16 Short = InternetChecksum(Error.data(), Error.size());
  Error[2] = static_cast<UINT8>(Short >> 8);
  Error[3] = static_cast<UINT8>(Short);
  Deliver(Ipv4Packet({}, Error));
  EXPECT_EQ(Udp.Receive(), std::vector<UINT8>{});
}

// An ICMP redirect (RFC 792, RFC 1122 3.2.2.2) changes a child's cached
// first hop only when it comes from the router that hop is now and names a
// router on the interface's own subnet.
TEST_F(Ip4ServiceTest, RedirectsChangeTheCachedFirstHopOnlyFromTheGatewayToARouterOnTheSubnet) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(253));
  IP4_INSTANCE *Instance = IP4_INSTANCE_FROM_PROTOCOL(Child.Ip);
  auto Host = [](const Ip4 &Bytes) { return Ip4FromEfi(Address(Bytes)); };
  // Looks only into the cache, so asking does not itself create a decision. NextHop is copied
  // before the entry's hold is given back, and 0 stands for no entry.
  auto CachedFirstHop = [&](const Ip4 &Destination) {
    IP4_ROUTE_CACHE_ENTRY *Entry = Ip4FindRouteCache(Instance->RouteTable, Host(Destination), Host(kSlirpFirstLease));
    if (Entry == nullptr) {
      return IP4_ADDR{0};
    }
    const IP4_ADDR NextHop = Entry->NextHop;
    Ip4FreeRouteCacheEntry(Entry);
    return NextHop;
  };
  struct Case {
    const char *What;
    Ip4 Destination;
    Ip4 From;
    Ip4 NewRouter;
    Ip4 FirstHopAfter;
  };
  // Each row uses a destination of its own, so a first hop changed by one row cannot carry over to
  // the next.
  const Case Cases[] = {
      {"from the gateway to a router on the subnet", {10, 77, 0, 9}, kSlirpGateway, {10, 0, 2, 3}, {10, 0, 2, 3}},
      {"from a host that is not the gateway", {10, 77, 0, 10}, {10, 0, 2, 4}, {10, 0, 2, 5}, kSlirpGateway},
      {"to a router off the subnet", {10, 77, 0, 11}, kSlirpGateway, {10, 8, 0, 3}, kSlirpGateway},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    // The send is what creates the cached decision. The check that it names the gateway comes
    // before the redirect, so a later change can only be the redirect's doing.
    ASSERT_EQ(Child.Send(Each.Destination, {1, 2, 3, 4, 5, 6, 7, 8}), EFI_SUCCESS);
    ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
    ASSERT_EQ(CachedFirstHop(Each.Destination), Host(kSlirpGateway));
    // The redirect quotes the datagram's header and its first 8 bytes.
    std::vector<UINT8> Quoted = Ipv4Packet(
        {.Source = kSlirpFirstLease, .Destination = Each.Destination, .Protocol = 253}, std::vector<UINT8>(8));
    // Type 5, code 1 is a redirect for a host; the new router's address follows the checksum, then
    // the quoted datagram. The checksum is correct in all rows, so a refusal rests on the sender
    // or the router named.
    std::vector<UINT8> Redirect = {5, 1, 0, 0};
    Put(Redirect, Each.NewRouter.data(), 4);
    Redirect.insert(Redirect.end(), Quoted.begin(), Quoted.end());
    const UINT16 Sum = InternetChecksum(Redirect.data(), Redirect.size());
    Redirect[2] = static_cast<UINT8>(Sum >> 8);
    Redirect[3] = static_cast<UINT8>(Sum);
    Deliver(Ipv4Packet({.Source = Each.From}, Redirect));
    EXPECT_EQ(CachedFirstHop(Each.Destination), Host(Each.FirstHopAfter));
  }
}

TEST_F(Ip4ServiceTest, IgmpReportsAtJoinAndOnQueriesAndLeavesAtTheEnd) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  Ip4Child &Second = NewChild(Ip4Child::Config(17));
  EFI_IPv4_ADDRESS Group = Address({239, 1, 1, 1});
  ASSERT_EQ(Child.Ip->Groups(Child.Ip, TRUE, &Group), EFI_SUCCESS);
  EXPECT_EQ(Child.Ip->Groups(Child.Ip, TRUE, &Group), EFI_ALREADY_STARTED);
  // The group already has a member on this interface, so the second child's join sends no report
  // of its own.
  ASSERT_EQ(Second.Ip->Groups(Second.Ip, TRUE, &Group), EFI_SUCCESS);
  Run();
  auto Reports = [&] { return SentWithProtocol(2); };
  ASSERT_EQ(Reports().size(), 1u) << "one report at the first join";
  // Kept as a copy, because each call of Reports() builds a new vector and later frames are added
  // to the list.
  const SentPacket Report = Reports()[0];
  EXPECT_EQ(Report.HeadLen(), 24u) << "with the router alert option";
  EXPECT_EQ(Report.Bytes[8], 1) << "time to live";
  EXPECT_EQ(std::vector<UINT8>(Report.Bytes.begin() + 20, Report.Bytes.begin() + 24),
            (std::vector<UINT8>{0x94, 4, 0, 0}));
  std::vector<UINT8> Message = Report.Data();
  ASSERT_EQ(Message.size(), 8u);
  EXPECT_EQ(Message[0], 0x16);
  EXPECT_EQ(InternetChecksum(Message.data(), 8), 0);
  Tick(10);
  Run();
  EXPECT_EQ(Reports().size(), 2u) << "the unsolicited repeat ten seconds later";

  auto Query = [&](UINT8 MaxRespTime, bool BadChecksum) {
    // A general query: type 0x11 and group 0. The response time is in tenths of a second, so 50
    // means 5 seconds.
    std::vector<UINT8> Igmp = {0x11, MaxRespTime, 0, 0, 0, 0, 0, 0};
    const UINT16 Sum = InternetChecksum(Igmp.data(), Igmp.size());
    Igmp[2] = static_cast<UINT8>(Sum >> 8);
    Igmp[3] = static_cast<UINT8>(Sum ^ (BadChecksum ? 1 : 0));
    Deliver(Ipv4Packet({.Destination = {224, 0, 0, 1}, .Protocol = 2, .TimeToLive = 1}, Igmp));
  };
  Query(50, true);
  // Five seconds are as long as an accepted query would have allowed, so silence here means the
  // query was dropped and not merely waiting.
  Tick(5);
  Run();
  EXPECT_EQ(Reports().size(), 2u) << "a query with a bad checksum is dropped";
  Query(50, false);  // 5 seconds
  // One second short of the limit: no report may be out yet, and the next tick must bring it.
  Tick(4);
  Run();
  EXPECT_EQ(Reports().size(), 2u);
  Tick(1);
  Run();
  EXPECT_EQ(Reports().size(), 3u) << "answered after the delay asked for";

  ASSERT_EQ(Child.Ip->Groups(Child.Ip, FALSE, &Group), EFI_SUCCESS);
  EXPECT_EQ(Child.Ip->Groups(Child.Ip, FALSE, &Group), EFI_NOT_FOUND);
  Run();
  EXPECT_EQ(Reports().size(), 3u) << "another child still is a member";
  // Without a group address the child leaves all its groups. It was the last member, so only now
  // is a leave sent, to the all-routers address checked below.
  ASSERT_EQ(Second.Ip->Groups(Second.Ip, FALSE, nullptr), EFI_SUCCESS);
  Run();
  ASSERT_EQ(Reports().size(), 4u);
  EXPECT_EQ(Reports()[3].Data()[0], 0x17) << "a leave";
  EXPECT_EQ(std::memcmp(&Reports()[3].Bytes[16], std::array<UINT8, 4>{224, 0, 0, 2}.data(), 4), 0);
}

// A promiscuous child changes the managed network's configuration twice
// (when it comes and when it goes): the service must keep listening, and
// keep the multicast groups it and its children joined.
TEST_F(Ip4ServiceTest, APromiscuousChildLeavesTheReceiveAndTheGroupsInPlace) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(1));
  EFI_IPv4_ADDRESS Group = Address({239, 1, 1, 1});
  ASSERT_EQ(Child.Ip->Groups(Child.Ip, TRUE, &Group), EFI_SUCCESS);
  EFI_IP4_CONFIG_DATA Promiscuous = Ip4Child::Config(17);
  Promiscuous.AcceptPromiscuous = TRUE;
  Ip4Child &Watcher = NewChild(Promiscuous);
  // Taking the configuration away ends the promiscuous mode, which is the second of the two
  // changes.
  ASSERT_EQ(Watcher.Ip->Configure(Watcher.Ip, nullptr), EFI_SUCCESS);

  EFI_SIMPLE_NETWORK_MODE Mode{};
  // Asks the managed network for its current filter list, which shows what the card really listens
  // to after both changes.
  ASSERT_EQ(IpSb->Mnp->GetModeData(IpSb->Mnp, nullptr, &Mode), EFI_SUCCESS);
  auto Filtered = [&](std::array<UINT8, 6> Mac) {
    for (UINT32 Index = 0; Index < Mode.MCastFilterCount; Index++) {
      if (std::memcmp(Mode.MCastFilter[Index].Addr, Mac.data(), Mac.size()) == 0) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(Filtered({0x01, 0x00, 0x5E, 0, 0, 1})) << "all systems (224.0.0.1)";
  EXPECT_TRUE(Filtered({0x01, 0x00, 0x5E, 1, 1, 1})) << "the child's group";
  // A real exchange with the gateway instead of a delivered packet: the answer can arrive only if
  // the service's own receive is still waiting.
  ASSERT_EQ(Child.Send(kSlirpGateway, EchoRequest(0x5A45, 1, 56)), EFI_SUCCESS);
  ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
  EXPECT_EQ(Child.Receive(), EchoRequest(0x5A45, 1, 56, 0)) << "the gateway's answer came through";
}

TEST_F(Ip4ServiceTest, DestroyingAChildFreesItsQueueAndLaterRecyclesTouchNothingOfIt) {
  Configure();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  const std::vector<UINT8> Data(100, 0x5A);
  Deliver(Ipv4Packet({.Protocol = 17}, Data));
  // Taken by a token but not recycled yet; another still queued.
  ASSERT_EQ(Child.Ip->Receive(Child.Ip, &Child.RxToken), EFI_SUCCESS);
  ASSERT_TRUE(Child.WaitFor(Child.RxToken.Event));
  // Fetched before the child is destroyed, because the recycle event inside it is signalled
  // afterwards.
  EFI_IP4_RECEIVE_DATA *Held = Child.RxToken.Packet.RxData;
  ASSERT_NE(Held, nullptr);
  Deliver(Ipv4Packet({.Protocol = 17, .Identification = 2}, Data));
  // At this point one packet is in the caller's hands and one is still queued: the queued one must
  // be released now, the held one only when it is recycled.
  ASSERT_EQ(Child.Destroy(), EFI_SUCCESS);
  // The wrap outlives its child: recycling it frees only what it holds.
  EXPECT_EQ(Bs->SignalEvent(Held->RecycleSignal), EFI_SUCCESS);
  Run();
}

TEST_F(Ip4ServiceTest, AStopOfTheArpChildThatCannotAllocateLeavesNothingFreedBehind) {
  // Every allocation of the stop fails in turn, until one stop needs no
  // more than it was allowed.
  UINT64 Allowed = 0;
  UINTN OutOfResources = 0;
  for (; Allowed < 20; Allowed++) {
    // The stop in the previous round took the address away, so each round starts from a configured
    // service again.
    Configure();
    ASSERT_NE(IpSb->DefaultInterface, nullptr);
    // Read beforehand, since the stop replaces the default interface that holds the handle.
    EFI_HANDLE ArpChild = IpSb->DefaultInterface->ArpHandle;
    ASSERT_NE(ArpChild, nullptr);
    Machine_->Machine().Memory().FailPoolAllocationAfter(Allowed);
    const EFI_STATUS Status = gIp4DriverBinding.Stop(&gIp4DriverBinding, ArpChild, 0, nullptr);
    // Pending means the failure was never reached. This must be read before the cancel below,
    // which keeps the failure from hitting the test's own later allocations.
    const bool Failed = !Machine_->Machine().Memory().PoolFailurePending();
    Machine_->Machine().Memory().CancelPoolFailure();
    // Ends the loop only when the stop succeeded without meeting the failure; a success that did
    // meet it goes on to the next round.
    if (Status == EFI_SUCCESS && !Failed) {
      break;
    }
    if (Status != EFI_OUT_OF_RESOURCES) {
      continue;  // the failure hit the look-up of the controller: nothing was changed
    }
    OutOfResources++;
    // Either neither record could be made, or both were and the receive
    // could not start.
    EXPECT_EQ(IpSb->DefaultInterface == nullptr, IpSb->DefaultRouteTable == nullptr) << Allowed;
    if (IpSb->DefaultInterface != nullptr) {
      // An interface that survives must not look as if a receive were under way, or the service
      // would wait for frames that nobody asked for.
      EXPECT_EQ(IpSb->DefaultInterface->RecvRequest, nullptr) << Allowed;
    }
    EXPECT_EQ(IpSb->State, IP4_SERVICE_UNSTARTED) << Allowed;
    // Frames, ticks and children meet no freed record.
    Deliver(Ipv4Packet({}, EchoRequest(1, 1, 8)));
    Tick();
    // Made outside the fixture's list and destroyed within the round. Without a station address
    // its configuration must end in EFI_NO_MAPPING.
    Ip4Child Child(Bs, Card());
    EFI_IP4_CONFIG_DATA Config = Ip4Child::Config(1);
    EXPECT_EQ(Child.Ip->Configure(Child.Ip, &Config), EFI_NO_MAPPING);
    EXPECT_EQ(Child.Destroy(), EFI_SUCCESS);
  }
  // Still below 20 means that the loop ended through its break, so all failing points of the stop
  // were tried.
  EXPECT_LT(Allowed, 20u) << "a stop that could allocate all it needed";
  EXPECT_GE(OutOfResources, 2u) << "the new records and their receive";
  // A new address brings the service back.
  Configure();
  Sent.clear();
  // An answered echo needs address, receive, ARP and transmit together, which shows that the
  // service works again after the failed stops.
  Deliver(Ipv4Packet({}, EchoRequest(1, 2, 8)));
  Run();
  EXPECT_EQ(SentWithProtocol(1).size(), 1u);
}

}  // namespace
