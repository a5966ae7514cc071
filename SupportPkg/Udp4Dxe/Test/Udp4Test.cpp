// The UDP4 driver image over the IPv4 double: headers and checksums on the
// way out, filters and checks on the way in, the port table, ICMP errors
// for the sender, multicast groups, tokens and their cancellation.
#include "Udp4Fixture.h"

#include <set>

namespace UdpTest {
namespace {

// Drives the UDP4 driver from both sides: tests call its protocol from above and, from below,
// deliver datagrams through the IPv4 double or read what the double recorded. The usual path is
// Configured, then Listen to post a token, then Ip4->Deliver, after which the token's event and
// status can be checked at once. Received bytes are read before RecycleSignal gives them back.
// Tokens keeps posted tokens alive past TearDown, because the driver may still hold their
// addresses while the machine is taken down.
class Udp4Test : public DriverFixture {
 protected:
  void SetUp() override { Boot({"Udp4Dxe"}); }

  EFI_UDP4_PROTOCOL *Udp(EFI_HANDLE *Handle = nullptr) {
    return ChildOf<EFI_UDP4_PROTOCOL>(&gEfiUdp4ServiceBindingProtocolGuid, &gEfiUdp4ProtocolGuid, Handle);
  }

  // Port 0 asks the driver to pick one; a zero remote address and port accept any sender and give
  // Transmit no default destination. AllowDuplicatePort and AcceptAnyPort stay FALSE from the
  // zeroed struct, so a test that wants them sets them itself.
  static EFI_UDP4_CONFIG_DATA Config(UINT16 Port, const Address &Remote = {}, UINT16 RemotePort = 0) {
    EFI_UDP4_CONFIG_DATA Out{};
    Out.AcceptBroadcast = TRUE;
    Out.TimeToLive = 64;
    Out.UseDefaultAddress = TRUE;
    Out.StationPort = Port;
    Out.RemoteAddress = Ip(Remote);
    Out.RemotePort = RemotePort;
    return Out;
  }

  EFI_UDP4_PROTOCOL *Configured(UINT16 Port, const Address &Remote = {}, UINT16 RemotePort = 0) {
    EFI_UDP4_PROTOCOL *Child = Udp();
    EFI_UDP4_CONFIG_DATA Data = Config(Port, Remote, RemotePort);
    EXPECT_EQ(Child->Configure(Child, &Data), EFI_SUCCESS);
    return Child;
  }

  // A receive token of its own, posted.
  EFI_UDP4_COMPLETION_TOKEN *Listen(EFI_UDP4_PROTOCOL *Child) {
    // Each token is allocated on its own so its address stays the same when the vector grows; the
    // driver knows a queued token by that address.
    Tokens.push_back(std::make_unique<EFI_UDP4_COMPLETION_TOKEN>());
    EFI_UDP4_COMPLETION_TOKEN *Token = Tokens.back().get();
    Token->Event = Event();
    EXPECT_EQ(Child->Receive(Child, Token), EFI_SUCCESS);
    return Token;
  }

  std::vector<UINT8> DataOf(const EFI_UDP4_RECEIVE_DATA *RxData) {
    std::vector<UINT8> Out;
    for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
      const auto *Bytes = static_cast<const UINT8 *>(RxData->FragmentTable[Index].FragmentBuffer);
      Out.insert(Out.end(), Bytes, Bytes + RxData->FragmentTable[Index].FragmentLength);
    }
    return Out;
  }

  std::vector<std::unique_ptr<EFI_UDP4_COMPLETION_TOKEN>> Tokens;
};

struct TransmitCase {
  const char *Name;
  std::vector<std::string> Fragments;
};

// An odd split shifts the checksum's 16-bit words: after "hel" the next fragment starts in the low
// byte of a word, so summing each fragment as if it began a word would give a wrong result. "ab"
// plus "c" makes 3 bytes, where the last byte is summed as if a zero followed it.
TEST_F(Udp4Test, SendsTheHeaderAndAChecksumOverThePseudoHeaderForAnyFragmentSplit) {
  const TransmitCase Cases[] = {
      {"one fragment", {"hello, world"}},
      {"odd split", {"hel", "lo, world"}},
      {"three odd pieces", {"h", "ell", "o, world"}},
      {"odd total", {"ab", "c"}},
  };
  EFI_UDP4_PROTOCOL *Child = Configured(4000, kPeer, 69);
  for (const TransmitCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Ip4->Sent.clear();
    std::vector<UINT8> Expected;
    std::vector<std::vector<UINT8>> Pieces;
    for (const std::string &Text : Case.Fragments) {
      Pieces.push_back(Bytes(Text));
      Expected.insert(Expected.end(), Text.begin(), Text.end());
    }
    // The struct already ends in one FragmentTable entry, so this leaves room for one more than
    // needed. The zeroed bytes also leave the session and gateway pointers null, so the configured
    // remote end is used.
    std::vector<UINT8> Storage(sizeof(EFI_UDP4_TRANSMIT_DATA) + Pieces.size() * sizeof(EFI_UDP4_FRAGMENT_DATA));
    auto *TxData = reinterpret_cast<EFI_UDP4_TRANSMIT_DATA *>(Storage.data());
    TxData->DataLength = static_cast<UINT32>(Expected.size());
    TxData->FragmentCount = static_cast<UINT32>(Pieces.size());
    for (size_t Index = 0; Index < Pieces.size(); Index++) {
      TxData->FragmentTable[Index] = {static_cast<UINT32>(Pieces[Index].size()), Pieces[Index].data()};
    }
    EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
    Token.Packet.TxData = TxData;
    ASSERT_EQ(Child->Transmit(Child, &Token), EFI_SUCCESS);
    EXPECT_TRUE(Signalled(Token.Event));
    EXPECT_EQ(Token.Status, EFI_SUCCESS);
    ASSERT_EQ(Ip4->Sent.size(), 1u);
    const Ip4Double::Datagram &Sent = Ip4->Sent[0];
    EXPECT_EQ(Sent.Destination, kPeer);
    EXPECT_EQ(Sent.Source, kStation);
    EXPECT_EQ(Sent.Protocol, 17);
    ASSERT_EQ(Sent.Payload.size(), 8 + Expected.size());
    EXPECT_EQ(Get16(&Sent.Payload[0]), 4000);
    EXPECT_EQ(Get16(&Sent.Payload[2]), 69);
    EXPECT_EQ(Get16(&Sent.Payload[4]), 8 + Expected.size());
    // Zero in this field means that no checksum was sent, so a sum that comes out as 0 has to go
    // out as 0xFFFF.
    EXPECT_NE(Get16(&Sent.Payload[6]), 0);
    EXPECT_TRUE(ChecksumHolds(Sent));
    EXPECT_EQ(std::vector<UINT8>(Sent.Payload.begin() + 8, Sent.Payload.end()), Expected);
  }
}

struct ReceiveCase {
  const char *Name;
  Ip4Double::Datagram Datagram;
  bool Delivered;
};

// Every datagram here gets past the double's filter, so Deliver counts 1 even when the token stays
// unsignalled: the refusals are the driver's own. The child is bound to kPeer port 69, so local
// port, remote address and remote port must all match.
TEST_F(Udp4Test, ReceivesOnlyCheckedDatagramsForItsPortAndRemoteEnd) {
  const std::vector<UINT8> Data = Bytes("payload");
  Ip4Double::Datagram BadSum = UdpDatagram(kPeer, 69, kStation, 4000, Data);
  // Flips one bit of the first data byte after the checksum was computed, so the ports and length
  // still match and only the sum is off.
  BadSum.Payload[8] ^= 0x01;
  Ip4Double::Datagram LongLength = UdpDatagram(kPeer, 69, kStation, 4000, Data, false);
  // The payload is 8 + 7 = 15 bytes and the length now claims 16. The datagram has no checksum, so
  // only the length check can reject it.
  LongLength.Payload[5] = static_cast<UINT8>(LongLength.Payload.size() + 1);
  Ip4Double::Datagram Padded = UdpDatagram(kPeer, 69, kStation, 4000, Data);
  Padded.Payload.push_back(0xEE);  // bytes past the UDP length are not data
  Ip4Double::Datagram Short = UdpDatagram(kPeer, 69, kStation, 4000, {});
  Short.Payload.resize(7);
  const ReceiveCase Cases[] = {
      {"checked", UdpDatagram(kPeer, 69, kStation, 4000, Data), true},
      {"no checksum", UdpDatagram(kPeer, 69, kStation, 4000, Data, false), true},
      {"padded past the UDP length", Padded, true},
      {"broadcast", UdpDatagram(kPeer, 69, {255, 255, 255, 255}, 4000, Data), true},
      {"other port", UdpDatagram(kPeer, 69, kStation, 4001, Data), false},
      {"other remote port", UdpDatagram(kPeer, 70, kStation, 4000, Data), false},
      {"other remote address", UdpDatagram({192, 168, 7, 2}, 69, kStation, 4000, Data), false},
      {"bad checksum", BadSum, false},
      {"UDP length past the data", LongLength, false},
      {"shorter than a header", Short, false},
  };
  EFI_UDP4_PROTOCOL *Child = Configured(4000, kPeer, 69);
  for (const ReceiveCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_UDP4_COMPLETION_TOKEN *Token = Listen(Child);
    EXPECT_EQ(Ip4->Deliver(Case.Datagram), 1);
    EXPECT_EQ(Ip4->Outstanding, 0) << "IPv4's receive data is recycled at once";
    ASSERT_EQ(Signalled(Token->Event), Case.Delivered);
    // A dropped datagram leaves its token queued; without the Cancel the next case's datagram
    // would complete this old token instead of its own.
    if (!Case.Delivered) {
      EXPECT_EQ(Child->Cancel(Child, Token), EFI_SUCCESS);
      EXPECT_EQ(Token->Status, EFI_ABORTED);
      continue;
    }
    ASSERT_EQ(Token->Status, EFI_SUCCESS);
    EFI_UDP4_RECEIVE_DATA *RxData = Token->Packet.RxData;
    EXPECT_EQ(DataOf(RxData), Data);
    EXPECT_EQ(RxData->DataLength, Data.size());
    EXPECT_EQ(RxData->UdpSession.SourcePort, 69);
    EXPECT_EQ(RxData->UdpSession.DestinationPort, 4000);
    EXPECT_EQ(std::memcmp(RxData->UdpSession.SourceAddress.Addr, kPeer.data(), 4), 0);
    EXPECT_EQ(Bs->SignalEvent(RxData->RecycleSignal), EFI_SUCCESS);
  }
}

// Deliver counts the child for all 40 datagrams though the driver keeps only 32. Each datagram
// carries its index as its one data byte, which shows that the last eight are dropped and the rest
// come out in order.
TEST_F(Udp4Test, KeepsABoundedQueueForDatagramsThatArriveBeforeAReceive) {
  EFI_UDP4_PROTOCOL *Child = Configured(4000);
  for (UINT8 Index = 0; Index < 40; Index++) {
    ASSERT_EQ(Ip4->Deliver(UdpDatagram(kPeer, 69, kStation, 4000, {Index})), 1);
  }
  std::vector<UINT8> Seen;
  for (int Attempt = 0; Attempt < 40; Attempt++) {
    EFI_UDP4_COMPLETION_TOKEN *Token = Listen(Child);
    // The 33rd Receive finds the queue empty: its token stays pending, is cancelled and ends the
    // loop with 32 entries in Seen.
    if (!Signalled(Token->Event)) {
      EXPECT_EQ(Child->Cancel(Child, Token), EFI_SUCCESS);
      break;
    }
    Seen.push_back(DataOf(Token->Packet.RxData).at(0));
    Bs->SignalEvent(Token->Packet.RxData->RecycleSignal);
  }
  ASSERT_EQ(Seen.size(), 32u) << "the queue keeps the first 32";
  for (UINT8 Index = 0; Index < Seen.size(); Index++) {
    EXPECT_EQ(Seen[Index], Index);
  }
}

// The five children all stay configured, so a port given out twice would leave the set with fewer
// than five entries. The dynamic range runs from 49152 to 65535, the largest UINT16, so no upper
// check is needed.
TEST_F(Udp4Test, HandsOutDistinctPortsOfTheDynamicRange) {
  std::set<UINT16> Ports;
  for (int Index = 0; Index < 5; Index++) {
    EFI_UDP4_PROTOCOL *Child = Configured(0);
    EFI_UDP4_CONFIG_DATA Mode{};
    ASSERT_EQ(Child->GetModeData(Child, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_GE(Mode.StationPort, 49152);
    Ports.insert(Mode.StationPort);
  }
  EXPECT_EQ(Ports.size(), 5u);
}

struct PortCase {
  const char *Name;
  bool FirstFixedAddress;
  bool SecondFixedAddress;
  Address SecondStation;
  bool SecondAllowsDuplicate;
  EFI_STATUS Expected;
};

// The first child never allows duplicates, so the second one's flag is enough to share the port. A
// child on the default address clashes with a fixed one on the same port even when the addresses
// differ: .11 is refused although the default is .10.
TEST_F(Udp4Test, RefusesATakenPortUnlessDuplicatesAreAllowedOrTheAddressesDiffer) {
  const PortCase Cases[] = {
      {"both default", false, false, {}, false, EFI_ACCESS_DENIED},
      {"duplicate allowed", false, false, {}, true, EFI_SUCCESS},
      {"same fixed address", true, true, kStation, false, EFI_ACCESS_DENIED},
      {"other fixed address", true, true, {192, 168, 7, 11}, false, EFI_SUCCESS},
      {"fixed against default", false, true, {192, 168, 7, 11}, false, EFI_ACCESS_DENIED},
  };
  for (const PortCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_UDP4_PROTOCOL *First = Udp();
    EFI_UDP4_PROTOCOL *Second = Udp();
    EFI_UDP4_CONFIG_DATA One = Config(5000);
    if (Case.FirstFixedAddress) {
      One.UseDefaultAddress = FALSE;
      One.StationAddress = Ip(kStation);
      One.SubnetMask = Ip(kMask);
    }
    EFI_UDP4_CONFIG_DATA Two = Config(5000);
    Two.AllowDuplicatePort = Case.SecondAllowsDuplicate;
    if (Case.SecondFixedAddress) {
      Two.UseDefaultAddress = FALSE;
      Two.StationAddress = Ip(Case.SecondStation);
      Two.SubnetMask = Ip(kMask);
    }
    ASSERT_EQ(First->Configure(First, &One), EFI_SUCCESS);
    EXPECT_EQ(Second->Configure(Second, &Two), Case.Expected);
    // Once the first lets go, the port is free.
    ASSERT_EQ(First->Configure(First, nullptr), EFI_SUCCESS);
    // Where the second child was configured already, this repeats its own settings, which the
    // driver accepts. In the refused cases it shows that a failed Configure left the child free to
    // try again.
    EXPECT_EQ(Second->Configure(Second, &Two), EFI_SUCCESS);
    ASSERT_EQ(Second->Configure(Second, nullptr), EFI_SUCCESS);
  }
}

// One datagram to port 5000 completes three tokens, each with receive data of its own that is
// recycled separately. The any-port child also gets the datagram to 5999, which matches no other
// child.
TEST_F(Udp4Test, DuplicatePortsAndAnyPortChildrenEachGetTheDatagram) {
  EFI_UDP4_PROTOCOL *First = Configured(5000);
  EFI_UDP4_PROTOCOL *Second = Udp();
  EFI_UDP4_CONFIG_DATA Two = Config(5000);
  Two.AllowDuplicatePort = TRUE;
  ASSERT_EQ(Second->Configure(Second, &Two), EFI_SUCCESS);
  EFI_UDP4_PROTOCOL *Any = Udp();
  EFI_UDP4_CONFIG_DATA Three = Config(0);
  Three.AcceptAnyPort = TRUE;
  ASSERT_EQ(Any->Configure(Any, &Three), EFI_SUCCESS);
  EFI_UDP4_COMPLETION_TOKEN *Tokens[] = {Listen(First), Listen(Second), Listen(Any)};
  Ip4->Deliver(UdpDatagram(kPeer, 69, kStation, 5000, Bytes("x")));
  for (EFI_UDP4_COMPLETION_TOKEN *Token : Tokens) {
    ASSERT_TRUE(Signalled(Token->Event));
    EXPECT_EQ(Token->Status, EFI_SUCCESS);
    Bs->SignalEvent(Token->Packet.RxData->RecycleSignal);
  }
  EFI_UDP4_COMPLETION_TOKEN *Other = Listen(Any);
  EFI_UDP4_COMPLETION_TOKEN *NotFirst = Listen(First);
  Ip4->Deliver(UdpDatagram(kPeer, 69, kStation, 5999, Bytes("y")));
  EXPECT_TRUE(Signalled(Other->Event)) << "any port";
  EXPECT_FALSE(Signalled(NotFirst->Event));
  Bs->SignalEvent(Other->Packet.RxData->RecycleSignal);
}

// An ICMP error message quoting a datagram From:FromPort -> To:ToPort.
Ip4Double::Datagram IcmpError(UINT8 Type, UINT8 Code, const Address &From, UINT16 FromPort, const Address &To,
                              UINT16 ToPort, size_t Keep = 36) {
  Ip4Double::Datagram Out;
  Out.Source = To;
  Out.Destination = From;
  Out.Protocol = 1;
  Out.Payload = {Type, Code, 0, 0, 0, 0, 0, 0};
  // A 20-byte IPv4 header, 0x45 being version 4 with five 32-bit words. Its total length of 36 is
  // 20 plus the UDP length of 16, but only the 8 UDP header bytes are quoted, not the 8 bytes of
  // data.
  std::vector<UINT8> Quoted = {0x45, 0, 0, 36, 0, 0, 0, 0, 64, 17, 0, 0};
  Quoted.insert(Quoted.end(), From.begin(), From.end());
  Quoted.insert(Quoted.end(), To.begin(), To.end());
  Put16(Quoted, FromPort);
  Put16(Quoted, ToPort);
  Put16(Quoted, 16);
  Put16(Quoted, 0);
  Out.Payload.insert(Out.Payload.end(), Quoted.begin(), Quoted.end());
  // 8 ICMP + 20 IPv4 + 8 UDP bytes make the full 36. Keep = 35 loses the last byte of the UDP
  // header, and 8 leaves the ICMP header alone.
  Out.Payload.resize(Keep);
  return Out;
}

struct IcmpCase {
  const char *Name;
  Ip4Double::Datagram Message;
  EFI_STATUS Reported;  // EFI_SUCCESS: nothing reported
};

// The driver has to find the sender in the quoted headers: the quoted source port must be the
// child's own, and the quoted destination its remote end. Codes 0 to 3 of type 3 each have their
// own status, time exceeded gives the general EFI_ICMP_ERROR, and a redirect completes no token.
TEST_F(Udp4Test, ReportsIcmpErrorsAboutItsDatagramsOnTheSendersNextReceive) {
  const IcmpCase Cases[] = {
      {"net unreachable", IcmpError(3, 0, kStation, 4000, kPeer, 69), EFI_NETWORK_UNREACHABLE},
      {"host unreachable", IcmpError(3, 1, kStation, 4000, kPeer, 69), EFI_HOST_UNREACHABLE},
      {"protocol unreachable", IcmpError(3, 2, kStation, 4000, kPeer, 69), EFI_PROTOCOL_UNREACHABLE},
      {"port unreachable", IcmpError(3, 3, kStation, 4000, kPeer, 69), EFI_PORT_UNREACHABLE},
      {"time exceeded", IcmpError(11, 0, kStation, 4000, kPeer, 69), EFI_ICMP_ERROR},
      {"redirect", IcmpError(5, 1, kStation, 4000, kPeer, 69), EFI_SUCCESS},
      {"other sender port", IcmpError(3, 3, kStation, 4001, kPeer, 69), EFI_SUCCESS},
      {"other remote", IcmpError(3, 3, kStation, 4000, {192, 168, 7, 2}, 69), EFI_SUCCESS},
      {"quoted UDP header cut", IcmpError(3, 3, kStation, 4000, kPeer, 69, 35), EFI_SUCCESS},
      {"no quoted header", IcmpError(3, 3, kStation, 4000, kPeer, 69, 8), EFI_SUCCESS},
  };
  EFI_UDP4_PROTOCOL *Child = Configured(4000, kPeer, 69);
  for (const IcmpCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_UDP4_COMPLETION_TOKEN *Token = Listen(Child);
    Ip4->Deliver(Case.Message, EFI_ICMP_ERROR);
    if (Case.Reported == EFI_SUCCESS) {
      EXPECT_FALSE(Signalled(Token->Event));
      EXPECT_EQ(Child->Cancel(Child, Token), EFI_SUCCESS);
      continue;
    }
    ASSERT_TRUE(Signalled(Token->Event));
    EXPECT_EQ(Token->Status, Case.Reported);
    EXPECT_EQ(Token->Packet.RxData, nullptr);
  }
  // With no token waiting, the error waits for the next Receive.
  Ip4->Deliver(IcmpError(3, 3, kStation, 4000, kPeer, 69), EFI_ICMP_ERROR);
  // Listen expects EFI_SUCCESS from Receive itself; the stored error is reported through the
  // token's status.
  EFI_UDP4_COMPLETION_TOKEN *Later = Listen(Child);
  ASSERT_TRUE(Signalled(Later->Event));
  EXPECT_EQ(Later->Status, EFI_PORT_UNREACHABLE);
  EXPECT_EQ(Ip4->Outstanding, 0);
}

// A unicast or null address can't be joined, and joining twice is refused. The Deliver counts show
// the membership reaching the IPv4 child: 1 while joined, 0 after leaving, when the double no
// longer accepts the group's datagrams for it.
TEST_F(Udp4Test, JoinsMulticastGroupsThroughItsIpv4ChildAndReceivesTheirDatagrams) {
  EFI_UDP4_PROTOCOL *Unconfigured = Udp();
  EFI_IPv4_ADDRESS Group = Ip({224, 0, 0, 251});
  EFI_IPv4_ADDRESS Unicast = Ip(kPeer);
  EXPECT_EQ(Unconfigured->Groups(Unconfigured, TRUE, &Group), EFI_NOT_STARTED);
  EFI_UDP4_PROTOCOL *Child = Configured(5353);
  EXPECT_EQ(Child->Groups(Child, TRUE, &Unicast), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Child->Groups(Child, TRUE, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Child->Groups(Child, TRUE, &Group), EFI_SUCCESS);
  EXPECT_EQ(Child->Groups(Child, TRUE, &Group), EFI_ALREADY_STARTED);
  const Address GroupAddress = {224, 0, 0, 251};
  EFI_UDP4_COMPLETION_TOKEN *Token = Listen(Child);
  ASSERT_EQ(Ip4->Deliver(UdpDatagram(kPeer, 5353, GroupAddress, 5353, Bytes("mdns"))), 1);
  ASSERT_TRUE(Signalled(Token->Event));
  Bs->SignalEvent(Token->Packet.RxData->RecycleSignal);
  ASSERT_EQ(Child->Groups(Child, FALSE, &Group), EFI_SUCCESS);
  Listen(Child);
  EXPECT_EQ(Ip4->Deliver(UdpDatagram(kPeer, 5353, GroupAddress, 5353, Bytes("mdns"))), 0);
}

struct BadTransmit {
  const char *Name;
  UINT32 DataLength;
  UINT32 FragmentLength;
  bool NullBuffer;
  bool NoDestination;
  EFI_STATUS Expected;
};

// 65507 is the most data a UDP datagram can carry over IPv4: 65535 minus 20 for the IP header and
// 8 for the UDP header. One byte more gets a size error, not EFI_INVALID_PARAMETER, since its
// lengths do agree.
TEST_F(Udp4Test, RefusesTransmitsThatDoNotAddUpOrHaveNowhereToGo) {
  static std::vector<UINT8> Big(70000);
  const BadTransmit Cases[] = {
      {"zero-length fragment", 0, 0, false, false, EFI_INVALID_PARAMETER},
      {"lengths differ", 10, 9, false, false, EFI_INVALID_PARAMETER},
      {"no buffer", 4, 4, true, false, EFI_INVALID_PARAMETER},
      {"no destination", 4, 4, false, true, EFI_INVALID_PARAMETER},
      {"largest datagram", 65507, 65507, false, false, EFI_SUCCESS},
      {"one byte more", 65508, 65508, false, false, EFI_BAD_BUFFER_SIZE},
  };
  EFI_UDP4_PROTOCOL *ToPeer = Configured(4000, kPeer, 69);
  EFI_UDP4_PROTOCOL *Unbound = Configured(4001);
  for (const BadTransmit &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_UDP4_TRANSMIT_DATA TxData{};
    TxData.DataLength = Case.DataLength;
    TxData.FragmentCount = 1;
    TxData.FragmentTable[0] = {Case.FragmentLength, Case.NullBuffer ? nullptr : Big.data()};
    EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
    Token.Packet.TxData = &TxData;
    // Unbound has no remote address, and the zeroed TxData has no session data to name one.
    EFI_UDP4_PROTOCOL *Child = Case.NoDestination ? Unbound : ToPeer;
    EXPECT_EQ(Child->Transmit(Child, &Token), Case.Expected);
  }
  EFI_UDP4_PROTOCOL *Idle = Udp();
  EFI_UDP4_TRANSMIT_DATA TxData{nullptr, nullptr, 1, 1, {{1, Big.data()}}};
  EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
  Token.Packet.TxData = &TxData;
  EXPECT_EQ(Idle->Transmit(Idle, &Token), EFI_NOT_STARTED);
}

// HoldTransmits keeps the datagram at the double, so the transmit stays pending long enough to be
// reused, cancelled and reset. Once aborted, a token is no longer known to the driver, so a second
// Cancel finds nothing and Transmit takes it again.
TEST_F(Udp4Test, CancelAndResetEndTokensWithAborted) {
  EFI_UDP4_PROTOCOL *Child = Configured(4000, kPeer, 69);
  Ip4->HoldTransmits = true;
  UINT8 Byte = 7;
  EFI_UDP4_TRANSMIT_DATA TxData{nullptr, nullptr, 1, 1, {{1, &Byte}}};
  EFI_UDP4_COMPLETION_TOKEN Sending{Event(), EFI_NOT_READY, {}};
  Sending.Packet.TxData = &TxData;
  ASSERT_EQ(Child->Transmit(Child, &Sending), EFI_SUCCESS);
  EXPECT_FALSE(Signalled(Sending.Event));
  EXPECT_EQ(Child->Transmit(Child, &Sending), EFI_ACCESS_DENIED) << "a token in use";
  EFI_UDP4_COMPLETION_TOKEN *Receiving = Listen(Child);
  EXPECT_EQ(Child->Receive(Child, Receiving), EFI_ACCESS_DENIED);

  ASSERT_EQ(Child->Cancel(Child, &Sending), EFI_SUCCESS);
  EXPECT_TRUE(Signalled(Sending.Event));
  EXPECT_EQ(Sending.Status, EFI_ABORTED);
  ASSERT_EQ(Child->Cancel(Child, Receiving), EFI_SUCCESS);
  EXPECT_EQ(Receiving->Status, EFI_ABORTED);
  EXPECT_EQ(Child->Cancel(Child, Receiving), EFI_NOT_FOUND);

  // Configure(NULL) ends whatever is still out.
  ASSERT_EQ(Child->Transmit(Child, &Sending), EFI_SUCCESS);
  EFI_UDP4_COMPLETION_TOKEN *Again = Listen(Child);
  ASSERT_EQ(Child->Configure(Child, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Sending.Status, EFI_ABORTED);
  EXPECT_EQ(Again->Status, EFI_ABORTED);
  // After the reset the child isn't configured, and that is checked before a null token is read as
  // a request to cancel everything.
  EXPECT_EQ(Child->Cancel(Child, nullptr), EFI_NOT_STARTED);
}

// A second Configure may change the time to live, and the next datagram sent shows that it took
// effect. A new station port is refused, and GetModeData shows the old one still in place.
TEST_F(Udp4Test, AConfiguredChildChangesOnlyItsTunables) {
  EFI_UDP4_PROTOCOL *Child = Udp();
  EFI_UDP4_CONFIG_DATA Data = Config(4000, kPeer, 69);
  ASSERT_EQ(Child->Configure(Child, &Data), EFI_SUCCESS);
  Data.TimeToLive = 5;
  ASSERT_EQ(Child->Configure(Child, &Data), EFI_SUCCESS);
  UINT8 Byte = 1;
  EFI_UDP4_TRANSMIT_DATA TxData{nullptr, nullptr, 1, 1, {{1, &Byte}}};
  EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
  Token.Packet.TxData = &TxData;
  ASSERT_EQ(Child->Transmit(Child, &Token), EFI_SUCCESS);
  ASSERT_FALSE(Ip4->Sent.empty());
  EXPECT_EQ(Ip4->Sent.back().TimeToLive, 5);
  Data.StationPort = 4001;
  EXPECT_EQ(Child->Configure(Child, &Data), EFI_ALREADY_STARTED);
  EFI_UDP4_CONFIG_DATA Mode{};
  ASSERT_EQ(Child->GetModeData(Child, &Mode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Mode.StationPort, 4000);
}

struct StationCase {
  const char *Name;
  Address Station;
  Address Mask;
  EFI_STATUS Expected;
};

TEST_F(Udp4Test, AFixedStationNeedsAUnicastAddressUnderAContiguousMask) {
  const StationCase Cases[] = {
      {"unicast", kStation, kMask, EFI_SUCCESS},
      {"no address yet", {}, {}, EFI_SUCCESS},
      {"mask with a hole", kStation, {255, 0, 255, 0}, EFI_INVALID_PARAMETER},
      {"subnet broadcast", {192, 168, 7, 255}, kMask, EFI_INVALID_PARAMETER},
      {"address without mask", kStation, {}, EFI_INVALID_PARAMETER},
  };
  for (const StationCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_UDP4_PROTOCOL *Child = Udp();
    // Port 0 gives every child a port of its own, so the children still configured from earlier
    // cases can't cause a port clash.
    EFI_UDP4_CONFIG_DATA Data = Config(0);
    Data.UseDefaultAddress = FALSE;
    Data.StationAddress = Ip(Case.Station);
    Data.SubnetMask = Ip(Case.Mask);
    EXPECT_EQ(Child->Configure(Child, &Data), Case.Expected);
  }
}

// Server and client share the default address, so a datagram to kStation comes back up, and port
// 7000 picks out the server. The driver chooses the client's port, so the source port the server
// sees is compared with what GetModeData reports.
TEST_F(Udp4Test, TwoChildrenTalkThroughTheLoopbackAndUnrecycledDataGoesWithTheChild) {
  Ip4->Loopback = true;
  EFI_HANDLE ServerHandle = nullptr;
  EFI_UDP4_PROTOCOL *Server = Udp(&ServerHandle);
  EFI_UDP4_CONFIG_DATA ServerConfig = Config(7000);
  ASSERT_EQ(Server->Configure(Server, &ServerConfig), EFI_SUCCESS);
  EFI_UDP4_PROTOCOL *Client = Configured(0, kStation, 7000);
  EFI_UDP4_COMPLETION_TOKEN *Waiting = Listen(Server);
  std::vector<UINT8> Data = Bytes("ping over loopback");
  EFI_UDP4_TRANSMIT_DATA TxData{
      nullptr, nullptr, static_cast<UINT32>(Data.size()), 1, {{static_cast<UINT32>(Data.size()), Data.data()}}};
  EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
  Token.Packet.TxData = &TxData;
  ASSERT_EQ(Client->Transmit(Client, &Token), EFI_SUCCESS);
  ASSERT_TRUE(Signalled(Waiting->Event));
  ASSERT_EQ(Waiting->Status, EFI_SUCCESS);
  EXPECT_EQ(DataOf(Waiting->Packet.RxData), Data);
  EFI_UDP4_CONFIG_DATA ClientMode{};
  ASSERT_EQ(Client->GetModeData(Client, &ClientMode, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Waiting->Packet.RxData->UdpSession.SourcePort, ClientMode.StationPort);
  // The data is not recycled: destroying the child frees it (the leak
  // checker watches).
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Ip4->Handle(), &gEfiUdp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
            EFI_SUCCESS);
  const size_t IpChildren = Ip4->Children.size();
  ASSERT_EQ(Binding->DestroyChild(Binding, ServerHandle), EFI_SUCCESS);
  EXPECT_EQ(Ip4->Children.size(), IpChildren - 1) << "its IPv4 child goes with it";
}

// Configure answers EFI_NO_MAPPING but still keeps the settings: Transmit then gives
// EFI_NO_MAPPING, not EFI_NOT_STARTED, and works without a second Configure once the double has an
// address.
TEST_F(Udp4Test, WaitsForTheDefaultAddressWithNoMapping) {
  // SetUp has already booted a machine with a default address. The double is dropped before the
  // machine here, since Boot replaces the machine first and the old double would outlive the boot
  // services it points to.
  Ip4.reset();
  Machine_.reset();
  Boot({"Udp4Dxe"}, false);
  EFI_UDP4_PROTOCOL *Child = Udp();
  EFI_UDP4_CONFIG_DATA Data = Config(4000, kPeer, 69);
  ASSERT_EQ(Child->Configure(Child, &Data), EFI_NO_MAPPING);
  UINT8 Byte = 1;
  EFI_UDP4_TRANSMIT_DATA TxData{nullptr, nullptr, 1, 1, {{1, &Byte}}};
  EFI_UDP4_COMPLETION_TOKEN Token{Event(), EFI_NOT_READY, {}};
  Token.Packet.TxData = &TxData;
  EXPECT_EQ(Child->Transmit(Child, &Token), EFI_NO_MAPPING);
  Ip4->SetDefaultAddress(kStation, kMask);
  EXPECT_EQ(Child->Transmit(Child, &Token), EFI_SUCCESS);
  // The refused attempt sent nothing, and it left the token free to be used again.
  ASSERT_EQ(Ip4->Sent.size(), 1u);
  EXPECT_EQ(Ip4->Sent[0].Source, kStation);
}

}  // namespace
}  // namespace UdpTest
