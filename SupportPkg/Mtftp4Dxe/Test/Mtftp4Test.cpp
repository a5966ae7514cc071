// The MTFTP4 driver image over the UDP4 image over the IPv4 double, with
// the test as the TFTP server: option negotiation, every block
// acknowledged with the block number rolling over, the server's port held,
// timeouts and tries, errors, small buffers, GetInfo and ParseOptions.
#include "TftpPeer.h"

#include <Protocol/Mtftp4.h>

namespace TftpTest {
namespace {

// Each test makes a child, starts a request on it, and then plays the server by hand: it takes the
// client's port from the captured request and feeds replies to it through Ip4->Deliver. What the
// client sends back is collected from Ip4->Sent through the Seen cursor, so a packet read once is
// not seen again and expectations must follow the order of sending. Token, Buffer and the option
// storage belong to the fixture and are reused by the next Read, so a test has one read under way
// at a time.
UINT8 *Text(const char *Value) {
  return reinterpret_cast<UINT8 *>(const_cast<char *>(Value));
}

struct Counter {
  int Timeouts = 0;
};

// Context is the fixture's Count, put there by Read. Returning success lets the transfer go on to
// its next try; an error status would abort it and spoil the count.
EFI_STATUS EFIAPI CountTimeout(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token) {
  static_cast<Counter *>(Token->Context)->Timeouts++;
  return EFI_SUCCESS;
}

class Mtftp4Test : public UdpTest::DriverFixture {
 protected:
  void SetUp() override { Boot({"Udp4Dxe", "Mtftp4Dxe"}); }

  // Makes a fresh child on each call, with three tries of one second unless told otherwise. The
  // default settings supply the station address, but the server address must be given, since
  // Configure refuses a configuration without one.
  EFI_MTFTP4_PROTOCOL *Tftp(UINT16 Tries = 3, UINT16 Timeout = 1) {
    EFI_MTFTP4_PROTOCOL *Child =
        ChildOf<EFI_MTFTP4_PROTOCOL>(&gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid);
    EFI_MTFTP4_CONFIG_DATA Config{};
    Config.UseDefaultSetting = TRUE;
    Config.ServerIp = UdpTest::Ip(kServer);
    Config.TryCount = Tries;
    Config.TimeoutValue = Timeout;
    EXPECT_EQ(Child->Configure(Child, &Config), EFI_SUCCESS);
    return Child;
  }

  // A token reading "boot.img" into Buffer with the given options.
  EFI_MTFTP4_TOKEN &Read(const Pairs &Options, size_t BufferSize) {
    // The 0xAA fill marks bytes the driver has not touched, so tests can look just past the
    // received data for stray writes.
    Buffer.assign(BufferSize, 0xAA);
    OptionText = Options;
    OptionList.clear();
    // The options are bound by reference because the list keeps raw pointers into these strings;
    // pointers into loop copies would dangle. OptionText and OptionList are members for the same
    // reason: they must outlive the transfer, not just this call.
    for (auto &[Name, Value] : OptionText) {
      OptionList.push_back({Text(Name.c_str()), Text(Value.c_str())});
    }
    Token = {};
    Token.Event = Event();
    Token.Filename = Text("boot.img");
    Token.OptionCount = static_cast<UINT32>(OptionList.size());
    // Without options the list pointer is null, matching the count of 0.
    Token.OptionList = OptionList.empty() ? nullptr : OptionList.data();
    Token.BufferSize = Buffer.size();
    Token.Buffer = Buffer.data();
    Token.Context = &Count;
    Token.TimeoutCallback = CountTimeout;
    return Token;
  }

  // Seen moves past every captured datagram, including those ReadClientPacket turns down because
  // they are too short or go to another address. Nothing is therefore reported twice, and a call
  // that finds nothing returns an empty list.
  std::vector<ClientPacket> NewPackets() {
    std::vector<ClientPacket> Out;
    for (; Seen < Ip4->Sent.size(); Seen++) {
      if (auto Packet = ReadClientPacket(Ip4->Sent[Seen])) {
        Out.push_back(*Packet);
      }
    }
    return Out;
  }

  // Drains the new packets and expects exactly one. After a mismatch in the count it still returns
  // something, a zeroed packet when there was none, because a function with a return value cannot
  // use the ASSERT macros; the caller's own checks then fail on the zeros.
  ClientPacket Only(UINT16 Opcode) {
    std::vector<ClientPacket> Packets = NewPackets();
    EXPECT_EQ(Packets.size(), 1u);
    if (Packets.empty()) {
      return {};
    }
    EXPECT_EQ(Packets[0].Opcode, Opcode);
    return Packets[0];
  }

  // The byte at offset n is n * 7 + 1 modulo 256: 1, 8, 15 and so on, with offset 37 wrapping from
  // 260 to 4. From continues a file at that offset, so Pattern(512) followed by Pattern(100, 512)
  // equals Pattern(612).
  static std::vector<UINT8> Pattern(size_t Length, size_t From = 0) {
    std::vector<UINT8> Out(Length);
    for (size_t Index = 0; Index < Length; Index++) {
      Out[Index] = static_cast<UINT8>((From + Index) * 7 + 1);
    }
    return Out;
  }

  std::vector<UINT8> Buffer;
  Pairs OptionText;
  std::vector<EFI_MTFTP4_OPTION> OptionList;
  EFI_MTFTP4_TOKEN Token{};
  Counter Count;
  size_t Seen = 0;
};

TEST_F(Mtftp4Test, ReadsAFileWithTheNegotiatedBlockSizeAndAcksEveryBlock) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Reading = Read({{"blksize", "8"}, {"tsize", "0"}}, 64);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  EXPECT_EQ(Request.ToPort, 69);
  EXPECT_EQ(Request.Strings, (std::vector<std::string>{"boot.img", "octet", "blksize", "8", "tsize", "0"}));

  // The server agrees to 8-byte blocks and announces 20 bytes. The client confirms an OACK by
  // acknowledging block 0 before any data flows.
  Ip4->Deliver(FromServer(Request.FromPort, OackBytes({{"blksize", "8"}, {"tsize", "20"}})));
  ClientPacket Ack0 = Only(4);
  EXPECT_EQ(Ack0.Number, 0);
  EXPECT_EQ(Ack0.ToPort, kServerTid) << "answers go to the server's own port";
  const std::vector<UINT8> File = Pattern(20);
  for (UINT16 Block = 1; Block <= 3; Block++) {
    // Blocks 1 and 2 carry 8 bytes each; block 3 starts at 16 and carries min(8, 20 - 16) = 4.
    // Being shorter than the block size, it ends the transfer.
    const size_t From = (Block - 1) * 8;
    const size_t Size = std::min<size_t>(8, File.size() - From);
    Ip4->Deliver(Data(Request.FromPort, Block, std::vector<UINT8>(File.begin() + From, File.begin() + From + Size)));
    EXPECT_EQ(Only(4).Number, Block);
  }
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.Status, EFI_SUCCESS);
  EXPECT_EQ(Reading.BufferSize, 20u);
  EXPECT_EQ(std::vector<UINT8>(Buffer.begin(), Buffer.begin() + 20), File);
  EXPECT_EQ(Buffer[20], 0xAA) << "nothing written past the data";
}

TEST_F(Mtftp4Test, AServerThatIgnoresTheOptionsGivesAPlainTransfer) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Reading = Read({{"blksize", "1024"}}, 2000);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  // Data instead of an OACK means the options were ignored, so the block size is 512 and not the
  // 1024 asked for. If the client still counted on 1024, it would take these 512 bytes for a short
  // last block and stop here.
  Ip4->Deliver(Data(Request.FromPort, 1, Pattern(512)));
  EXPECT_EQ(Only(4).Number, 1);
  // 100 bytes is short of 512 and ends the file at 512 + 100 = 612.
  Ip4->Deliver(Data(Request.FromPort, 2, Pattern(100, 512)));
  EXPECT_EQ(Only(4).Number, 2);
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.Status, EFI_SUCCESS);
  EXPECT_EQ(Reading.BufferSize, 612u);
  EXPECT_EQ(std::vector<UINT8>(Buffer.begin(), Buffer.begin() + 612), Pattern(612));
}

struct OackCase {
  const char *Name;
  std::vector<UINT8> Oack;
};

TEST_F(Mtftp4Test, AnOackBeyondWhatWasAskedEndsTheTransferWithAnError) {
  std::vector<UINT8> Unterminated = OackBytes({{"blksize", "8"}});
  // Dropping the last byte removes the zero that ends the value "8", leaving text that runs up to
  // the end of the packet.
  Unterminated.pop_back();
  // The request asks for blksize 8 and timeout 2. The server may not raise the block size, add an
  // option or change the timeout, so 16, an unasked tsize and a timeout of 3 all fail. A blksize
  // of 7 is smaller than asked but under the lowest size allowed.
  const OackCase Cases[] = {
      {"larger block", OackBytes({{"blksize", "16"}})},
      {"option not asked", OackBytes({{"blksize", "8"}, {"tsize", "9"}})},
      {"other timeout", OackBytes({{"timeout", "3"}})},
      {"block below 8", OackBytes({{"blksize", "7"}})},
      {"value not a number", OackBytes({{"blksize", "8x"}})},
      {"unterminated value", Unterminated},
  };
  for (const OackCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A new child for each case keeps a refused transfer from affecting the next one.
    EFI_MTFTP4_PROTOCOL *Child = Tftp();
    EFI_MTFTP4_TOKEN &Reading = Read({{"blksize", "8"}, {"timeout", "2"}}, 64);
    ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
    ClientPacket Request = Only(1);
    Ip4->Deliver(FromServer(Request.FromPort, Case.Oack));
    ClientPacket Refusal = Only(5);
    // Error code 8 is the refusal of an option negotiation.
    EXPECT_EQ(Refusal.Number, 8);
    ASSERT_TRUE(Signalled(Reading.Event));
    EXPECT_EQ(Reading.Status, EFI_PROTOCOL_ERROR);
  }
}

TEST_F(Mtftp4Test, HoldsTheServerToThePortItFirstAnsweredFrom) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Reading = Read({}, 2000);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  Ip4->Deliver(Data(Request.FromPort, 1, Pattern(512)));
  EXPECT_EQ(Only(4).Number, 1);
  // A block with the expected number, but from port 4000 instead of the port that sent block 1.
  // The error goes back to port 4000 alone and the transfer stays open.
  Ip4->Deliver(Data(Request.FromPort, 2, Pattern(10), 4000));
  ClientPacket Stranger = Only(5);
  EXPECT_EQ(Stranger.Number, 5) << "unknown transfer id";
  EXPECT_EQ(Stranger.ToPort, 4000);
  EXPECT_FALSE(Signalled(Reading.Event));
  // The real server's block 2 is still accepted, which shows that the stranger's 10 bytes did not
  // take its place. The total is 512 + 10 = 522.
  Ip4->Deliver(Data(Request.FromPort, 2, Pattern(10, 512)));
  EXPECT_EQ(Only(4).Number, 2);
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.BufferSize, 522u);
}

TEST_F(Mtftp4Test, ARepeatedBlockIsAckedAgainAndShortPacketsAreIgnored) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Reading = Read({}, 2000);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  Ip4->Deliver(Data(Request.FromPort, 1, Pattern(512)));
  // The repeat carries different bytes, so the comparison at the end shows that the first copy was
  // kept. It is acknowledged again because the server may have missed the first ACK.
  Ip4->Deliver(Data(Request.FromPort, 1, Pattern(512, 99)));
  std::vector<ClientPacket> Acks = NewPackets();
  ASSERT_EQ(Acks.size(), 2u);
  EXPECT_EQ(Acks[1].Number, 1);
  // Three bytes hold the DATA opcode and only half of a block number, so there is nothing to
  // acknowledge.
  Ip4->Deliver(FromServer(Request.FromPort, {0, 3, 0}));
  EXPECT_TRUE(NewPackets().empty());
  Ip4->Deliver(Data(Request.FromPort, 3, Pattern(5)));  // a block from the future
  EXPECT_TRUE(NewPackets().empty());
  // An empty block ends a file whose length is an exact multiple of 512; without it the client
  // could not tell that block 1 was the last.
  Ip4->Deliver(Data(Request.FromPort, 2, {}));
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.BufferSize, 512u);
  EXPECT_EQ(std::vector<UINT8>(Buffer.begin(), Buffer.begin() + 512), Pattern(512));
}

TEST_F(Mtftp4Test, BlockNumbersRollOverPast65535) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  // 65537 blocks of 8 bytes plus 3 more bytes make 524299 bytes in 65538 blocks, enough to carry
  // the 16-bit number past 65535 and two blocks beyond 0.
  constexpr size_t kBlocks = 65537;  // full blocks, then a short one
  EFI_MTFTP4_TOKEN &Reading = Read({{"blksize", "8"}}, kBlocks * 8 + 3);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  Ip4->Deliver(FromServer(Request.FromPort, OackBytes({{"blksize", "8"}})));
  const std::vector<UINT8> File = Pattern(kBlocks * 8 + 3);
  for (size_t Block = 1; Block <= kBlocks + 1; Block++) {
    const size_t From = (Block - 1) * 8;
    const size_t Size = std::min<size_t>(8, File.size() - From);
    // The cast does the rolling over: block 65536 goes out as 0, 65537 as 1 and the short 65538 as
    // 2.
    Ip4->Deliver(Data(Request.FromPort, static_cast<UINT16>(Block),
                      std::vector<UINT8>(File.begin() + From, File.begin() + From + Size)));
  }
  std::vector<ClientPacket> Acks = NewPackets();
  // One ACK for the OACK and one for each of the 65538 blocks make 65539. The ACK of block n is
  // therefore at index n, which the checks below rely on.
  ASSERT_EQ(Acks.size(), kBlocks + 2);
  EXPECT_EQ(Acks[65535].Number, 65535);
  EXPECT_EQ(Acks[65536].Number, 0) << "block 65536 is numbered 0";
  EXPECT_EQ(Acks[65537].Number, 1);
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.Status, EFI_SUCCESS);
  EXPECT_EQ(Reading.BufferSize, File.size());
  EXPECT_TRUE(Buffer == File);
}

TEST_F(Mtftp4Test, SendsTheRequestAgainOnEachTimeoutThenGivesUp) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp(3, 1);
  EFI_MTFTP4_TOKEN &Reading = Read({}, 64);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  // Requests go out at 0, 1 and 2 seconds. Looking at 500, 1500 and 2500 ms falls midway between
  // them, so small timer differences do not change the totals of 1, 2 and 3.
  const std::pair<UINT32, size_t> Checks[] = {{500, 1}, {1500, 2}, {2500, 3}};
  UINT32 Elapsed = 0;
  size_t Requests = 0;
  for (const auto &[At, Expected] : Checks) {
    // Stall takes microseconds and a relative time, so only the part since the last check is
    // waited: 500, 1000 and 1000 ms.
    Bs->Stall((At - Elapsed) * 1000);
    Elapsed = At;
    for (const ClientPacket &Packet : NewPackets()) {
      EXPECT_EQ(Packet.Opcode, 1);
      Requests++;
    }
    EXPECT_EQ(Requests, Expected) << "at " << At << " ms";
    EXPECT_FALSE(Signalled(Reading.Event));
  }
  // This reaches 3500 ms, past the third timeout at 3 seconds. That one calls the callback too but
  // sends nothing more, hence three timeouts for three requests.
  Bs->Stall(1000 * 1000);
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.Status, EFI_TIMEOUT);
  EXPECT_EQ(Count.Timeouts, 3);
}

TEST_F(Mtftp4Test, AServerErrorEndsTheTransfer) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Reading = Read({}, 64);
  ASSERT_EQ(Child->ReadFile(Child, &Reading), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  Ip4->Deliver(Error(Request.FromPort, 1, "File not found"));
  ASSERT_TRUE(Signalled(Reading.Event));
  EXPECT_EQ(Reading.Status, EFI_TFTP_ERROR);
  EXPECT_TRUE(NewPackets().empty()) << "an error is not answered";
}

TEST_F(Mtftp4Test, ABufferTooSmallForTheFileFailsWithTheSizeNeeded) {
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_TOKEN &Announced = Read({{"tsize", "0"}}, 100);
  ASSERT_EQ(Child->ReadFile(Child, &Announced), EFI_SUCCESS);
  ClientPacket Request = Only(1);
  // With 5000 bytes announced for a 100-byte buffer, the client gives up before any data is sent
  // and reports the announced size.
  Ip4->Deliver(FromServer(Request.FromPort, OackBytes({{"tsize", "5000"}})));
  EXPECT_EQ(Only(5).Number, 3) << "disk full";
  ASSERT_TRUE(Signalled(Announced.Event));
  EXPECT_EQ(Announced.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Announced.BufferSize, 5000u);

  // Read returns the same Token again, so Announced and Unannounced name one object; the first
  // result has to be checked before this call. It also shows that the child can start a new read
  // after a failed one.
  EFI_MTFTP4_TOKEN &Unannounced = Read({}, 600);
  ASSERT_EQ(Child->ReadFile(Child, &Unannounced), EFI_SUCCESS);
  Request = Only(1);
  Ip4->Deliver(Data(Request.FromPort, 1, Pattern(512)));
  // Only 88 of the 600 bytes are left when these 200 arrive. The size reported still counts them:
  // 512 + 200 = 712.
  Ip4->Deliver(Data(Request.FromPort, 2, Pattern(200, 512)));
  ASSERT_TRUE(Signalled(Unannounced.Event));
  EXPECT_EQ(Unannounced.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Unannounced.BufferSize, 712u);
  EXPECT_EQ(std::vector<UINT8>(Buffer.begin(), Buffer.begin() + 512), Pattern(512));
  EXPECT_EQ(Buffer[512], 0xAA) << "a block that does not fit is not written in part";
}

TEST_F(Mtftp4Test, GetInfoReturnsTheServersFirstAnswerAndStopsTheTransfer) {
  // GetInfo does not return until it has its answer, so the test cannot deliver one afterwards.
  // The reply is sent from inside the hook that sees the request leave.
  Ip4->OnSent = [this](const Datagram &Sent) {
    auto Packet = ReadClientPacket(Sent);
    // Only the read request is answered. The client's closing error packet passes through this
    // hook too and must not bring another OACK.
    if (Packet && Packet->Opcode == 1) {
      Ip4->Deliver(FromServer(Packet->FromPort, OackBytes({{"tsize", "1234"}})));
    }
  };
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  EFI_MTFTP4_OPTION Asked[] = {{Text("tsize"), Text("0")}};
  UINT32 Length = 0;
  EFI_MTFTP4_PACKET *Answer = nullptr;
  ASSERT_EQ(Child->GetInfo(Child, nullptr, Text("boot.img"), nullptr, 1, Asked, &Length, &Answer), EFI_SUCCESS);
  Ip4->OnSent = nullptr;
  ASSERT_NE(Answer, nullptr);
  UINT32 Count = 0;
  EFI_MTFTP4_OPTION *Found = nullptr;
  ASSERT_EQ(Child->ParseOptions(Child, Length, Answer, &Count, &Found), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_STREQ(reinterpret_cast<char *>(Found[0].OptionStr), "tsize");
  EXPECT_STREQ(reinterpret_cast<char *>(Found[0].ValueStr), "1234");
  // The option list from ParseOptions and the packet from GetInfo are separate pool allocations,
  // and both are the caller's to free.
  Bs->FreePool(Found);
  Bs->FreePool(Answer);
  std::vector<ClientPacket> Packets = NewPackets();
  ASSERT_EQ(Packets.size(), 2u);
  EXPECT_EQ(Packets[1].Opcode, 5) << "the server is told the transfer stops";
}

struct ParseCase {
  const char *Name;
  std::vector<UINT8> Packet;
  EFI_STATUS Expected;
  UINT32 Count;
};

TEST_F(Mtftp4Test, ParseOptionsReadsOnlyTerminatedPairsOfAnOack) {
  std::vector<UINT8> NoValue = {0, 6, 'a', 0};
  std::vector<UINT8> Open = {0, 6, 'a', 0, 'b'};
  std::vector<UINT8> EmptyName = {0, 6, 0, 'b', 0};
  const ParseCase Cases[] = {
      {"two pairs", OackBytes({{"blksize", "8"}, {"tsize", "9"}}), EFI_SUCCESS, 2},
      {"empty value", OackBytes({{"x", ""}}), EFI_SUCCESS, 1},
      {"no options", {0, 6}, EFI_NOT_FOUND, 0},
      {"name without value", NoValue, EFI_PROTOCOL_ERROR, 0},
      {"value without end", Open, EFI_PROTOCOL_ERROR, 0},
      {"empty name", EmptyName, EFI_PROTOCOL_ERROR, 0},
      {"not an OACK", {0, 3, 0, 1}, EFI_INVALID_PARAMETER, 0},
      {"too short", {0}, EFI_INVALID_PARAMETER, 0},
  };
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  // Each case is copied because ParseOptions takes a packet pointer that is not const, while the
  // table is.
  for (ParseCase Case : Cases) {
    SCOPED_TRACE(Case.Name);
    UINT32 Count = 0;
    EFI_MTFTP4_OPTION *List = nullptr;
    EXPECT_EQ(Child->ParseOptions(Child, static_cast<UINT32>(Case.Packet.size()),
                                  reinterpret_cast<EFI_MTFTP4_PACKET *>(Case.Packet.data()), &Count, &List),
              Case.Expected);
    // Count and the list are looked at only after success; a failed parse leaves no list to free
    // here.
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Count, Case.Count);
      Bs->FreePool(List);
    }
  }
}

struct RequestCase {
  const char *Name;
  const char *Filename;  // NULL: a name too long for a request
  const char *Mode;
  Pairs Options;
  EFI_STATUS Expected;
};

TEST_F(Mtftp4Test, RefusesRequestsItCannotMakeBeforeSendingAnything) {
  // The first name is split into two literals because a hex escape takes every hex digit that
  // follows, and "d" is one. The numeric cases sit just outside their limits: 7 under 8, 65465
  // over 65464, and 18446744073709551616, which is 2^64, one more than 64 bits can hold.
  const RequestCase Cases[] = {
      {"name above 0x7F",
       "b\xC3\xA4"
       "d",
       nullptr,
       {},
       EFI_INVALID_PARAMETER},
      {"empty name", "", nullptr, {}, EFI_INVALID_PARAMETER},
      {"unknown mode", "f", "mail", {}, EFI_INVALID_PARAMETER},
      {"unknown option", "f", nullptr, {{"multicast", ""}}, EFI_UNSUPPORTED},
      {"block below 8", "f", nullptr, {{"blksize", "7"}}, EFI_INVALID_PARAMETER},
      {"block above 65464", "f", nullptr, {{"blksize", "65465"}}, EFI_INVALID_PARAMETER},
      {"timeout 0", "f", nullptr, {{"timeout", "0"}}, EFI_INVALID_PARAMETER},
      {"tsize past 64 bits", "f", nullptr, {{"tsize", "18446744073709551616"}}, EFI_INVALID_PARAMETER},
      {"name too long", nullptr, nullptr, {}, EFI_INVALID_PARAMETER},
  };
  EFI_MTFTP4_PROTOCOL *Child = Tftp();
  for (const RequestCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // No name given: one too long for a request.
    const std::string Name = Case.Filename != nullptr ? Case.Filename : std::string(600, 'n');
    EFI_MTFTP4_TOKEN &Reading = Read(Case.Options, 64);
    // Read always sets "boot.img", so the name under test replaces it afterwards. Name lives until
    // the end of the loop body, past the ReadFile call that uses it.
    Reading.Filename = Text(Name.c_str());
    // A null mode is valid and goes out as "octet", as the first test's request shows.
    Reading.ModeStr = Case.Mode == nullptr ? nullptr : Text(Case.Mode);
    EXPECT_EQ(Child->ReadFile(Child, &Reading), Case.Expected);
    EXPECT_TRUE(NewPackets().empty());
  }
  // This child skips Tftp and so has no configuration, which ReadFile must report before it looks
  // for a server.
  EFI_MTFTP4_PROTOCOL *Unconfigured =
      ChildOf<EFI_MTFTP4_PROTOCOL>(&gEfiMtftp4ServiceBindingProtocolGuid, &gEfiMtftp4ProtocolGuid);
  EXPECT_EQ(Unconfigured->ReadFile(Unconfigured, &Read({}, 64)), EFI_NOT_STARTED);
  EFI_MTFTP4_CONFIG_DATA NoServer{};
  NoServer.UseDefaultSetting = TRUE;
  EXPECT_EQ(Unconfigured->Configure(Unconfigured, &NoServer), EFI_INVALID_PARAMETER);
  // Writing is refused even on a configured child with a valid token.
  EXPECT_EQ(Child->WriteFile(Child, &Read({}, 64)), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace TftpTest
