// The IPsec hook with a stand-in IPsec protocol: packets it lets pass are
// unchanged, packets it refuses go nowhere, and packets it rewrites (to a
// different length) are received and sent as rewritten, its data handed
// back through its recycle event; an IPsec installed after the service
// started is used from the next packet.
#include "Ip4ServiceFixture.h"

namespace {

using namespace Ip4Test;

// Unwrap clears the header and returns a whole plain packet.
enum class Verdict { Bypass, Discard, Rewrite, Unwrap, Fail };

// What a security policy would do with each direction's packets.
struct FakeIpSec {
  EFI_IPSEC2_PROTOCOL Protocol{};  // first, so that the protocol leads to the record
  Verdict Inbound = Verdict::Bypass;
  Verdict Outbound = Verdict::Bypass;
  std::vector<UINT8> Rewritten;  // what a rewrite returns, in two fragments
  // ProcessExt returns a pointer to this table, so it has to live in the record and outlast the
  // call.
  EFI_IPSEC_FRAGMENT_DATA Table[2] = {};
  EFI_EVENT Recycle = nullptr;
  int Recycled = 0;
  int Calls = 0;
  std::vector<UINT8> HeadSeen;  // the header as handed over
  UINT8 LastHeadSeen = 0;

  // Fills in only ProcessExt, the one entry the tests need, and creates the event that the driver
  // signals to give data back.
  explicit FakeIpSec(EFI_BOOT_SERVICES *Bs) {
    Protocol.ProcessExt = ProcessExt;
    EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRecycle, this, &Recycle), EFI_SUCCESS);
  }

  // Counts signals, so a test can tell data given back once from data never given back or given
  // back twice.
  static VOID EFIAPI OnRecycle(IN EFI_EVENT Event, IN VOID *Context) { static_cast<FakeIpSec *>(Context)->Recycled++; }

  // Notes what it was handed, then acts on the verdict for the packet's direction. Bypass, Discard
  // and Fail return at once and leave the output parameters alone; Rewrite and Unwrap go on to
  // hand out Rewritten through the fragment table and the recycle event.
  static EFI_STATUS EFIAPI ProcessExt(IN EFI_IPSEC2_PROTOCOL *This, IN EFI_HANDLE NicHandle, IN UINT8 IpVer,
                                      IN OUT VOID *IpHead, IN OUT UINT8 *LastHead, IN OUT VOID **OptionsBuffer,
                                      IN OUT UINT32 *OptionsLength, IN OUT EFI_IPSEC_FRAGMENT_DATA **FragmentTable,
                                      IN OUT UINT32 *FragmentCount, IN EFI_IPSEC_TRAFFIC_DIR TrafficDirection,
                                      OUT EFI_EVENT *RecycleSignal) {
    auto *Self = reinterpret_cast<FakeIpSec *>(This);
    Self->Calls++;
    EXPECT_EQ(IpVer, 4);
    // Copied before the verdict is applied, because Unwrap clears the caller's header.
    Self->HeadSeen.assign(static_cast<UINT8 *>(IpHead), static_cast<UINT8 *>(IpHead) + 20);
    Self->LastHeadSeen = *LastHead;
    switch (TrafficDirection == EfiIPsecInBound ? Self->Inbound : Self->Outbound) {
      case Verdict::Bypass:
        return EFI_SUCCESS;
      case Verdict::Discard:
        return EFI_ACCESS_DENIED;
      case Verdict::Fail:
        return EFI_DEVICE_ERROR;
      case Verdict::Unwrap:
        // A zeroed header tells the driver that the returned data starts with an IP header of its
        // own.
        std::memset(IpHead, 0, 20);
        break;
      case Verdict::Rewrite:
        break;
    }
    // The last 4 bytes in a fragment of their own; a returned header stays whole.
    const UINT32 Split = static_cast<UINT32>(Self->Rewritten.size()) - 4;
    // Both entries point straight into Rewritten, which must hold at least 4 bytes and stay
    // unchanged until it is recycled. 13 bytes split into 9 and 4; an unwrapped packet of 26 into
    // 22 and 4, so its 20-byte header lies in the first piece.
    Self->Table[0] = {Split, Self->Rewritten.data()};
    Self->Table[1] = {4, Self->Rewritten.data() + Split};
    *FragmentTable = Self->Table;
    *FragmentCount = 2;
    *RecycleSignal = Self->Recycle;
    return EFI_SUCCESS;
  }
};

// Prepares a configured service and a fake IPsec that is not installed yet, so each test chooses
// when the driver gets to see it.
class Ip4IpSecTest : public Ip4ServiceTest {
 protected:
  void SetUp() override {
    // The driver's globals outlive each test's machine.
    mIpSec2Present = FALSE;
    mIpSec2Protocol = nullptr;
    Ip4ServiceTest::SetUp();
    Ip4WatchIpSec();  // as the driver's entry does
    Configure();
    // Needs the boot services of the machine that the base SetUp has just created.
    IpSec = std::make_unique<FakeIpSec>(Bs);
    IpSec->Rewritten = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
  }
  // The service is stopped first, while the fake still exists; then the globals are cleared, so
  // that none of them keeps pointing at a record that goes away with this test.
  void TearDown() override {
    Ip4ServiceTest::TearDown();
    mIpSec2Present = FALSE;
    mIpSec2Protocol = nullptr;
  }

  void InstallIpSec() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiIpSec2ProtocolGuid, EFI_NATIVE_INTERFACE, &IpSec->Protocol),
              EFI_SUCCESS);
  }

  std::unique_ptr<FakeIpSec> IpSec;
  const std::vector<UINT8> Data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
};

TEST_F(Ip4IpSecTest, ReceivedPacketsAreDeliveredAsTheSecurityPolicyDecides) {
  InstallIpSec();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  const std::vector<UINT8> Inner = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  // The rows hold copies of the vectors, so the loop can overwrite IpSec->Rewritten without
  // changing what later rows return or expect.
  const struct {
    Verdict Decision;
    std::vector<UINT8> Returned;
    std::vector<UINT8> Expected;
    int Recycled;
  } Cases[] = {
      {Verdict::Bypass, {}, Data, 0},
      {Verdict::Rewrite, IpSec->Rewritten, IpSec->Rewritten, 1},
      {Verdict::Unwrap, Ipv4Packet({.Protocol = 17}, Inner), Inner, 1},
      {Verdict::Discard, {}, {}, 0},
      {Verdict::Fail, {}, {}, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Decision));
    IpSec->Inbound = Case.Decision;
    IpSec->Rewritten = Case.Returned;
    IpSec->Calls = IpSec->Recycled = 0;
    Deliver(Ipv4Packet({.Protocol = 17}, Data));
    EXPECT_EQ(IpSec->Calls, 1);
    ASSERT_EQ(IpSec->HeadSeen.size(), 20u);
    // 20 header bytes and the 9 of Data.
    EXPECT_EQ(Get16(&IpSec->HeadSeen[2]), 29) << "the header in network order";
    EXPECT_EQ(IpSec->LastHeadSeen, 17);
    EXPECT_EQ(Child.Receive(), Case.Expected);
    if (!Case.Expected.empty()) {
      ASSERT_EQ(Child.LastHeader.size(), 20u);
      // The header must describe what was delivered and not what arrived: 33 bytes after the
      // rewrite, 26 after the unwrap, whose inner header takes the place of the cleared one.
      EXPECT_EQ(Get16(&Child.LastHeader[2]), 20 + Case.Expected.size()) << "the header of the delivered packet";
    }
    // Checked only after Receive, since the child reads IPsec's buffers directly until it has
    // finished with the packet.
    EXPECT_EQ(IpSec->Recycled, Case.Recycled) << "IPsec's data given back once the child is done";
  }
}

TEST_F(Ip4IpSecTest, SentPacketsLeaveAsTheSecurityPolicyDecides) {
  InstallIpSec();
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  const struct {
    Verdict Decision;
    EFI_STATUS Status;
    std::vector<UINT8> Expected;
    int Recycled;
  } Cases[] = {
      {Verdict::Bypass, EFI_SUCCESS, Data, 0},
      {Verdict::Rewrite, EFI_SUCCESS, IpSec->Rewritten, 1},
      {Verdict::Discard, EFI_ACCESS_DENIED, {}, 0},
      {Verdict::Fail, EFI_DEVICE_ERROR, {}, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Decision));
    IpSec->Outbound = Case.Decision;
    IpSec->Calls = IpSec->Recycled = 0;
    Sent.clear();
    // A refusal comes back from the transmit call itself, with the status that IPsec gave.
    ASSERT_EQ(Child.Send(kSlirpGateway, Data), Case.Status);
    EXPECT_EQ(IpSec->Calls, 1);
    EXPECT_EQ(IpSec->LastHeadSeen, 17);
    EXPECT_EQ(IpSec->HeadSeen[0], 0x45) << "version and header length";
    if (EFI_ERROR(Case.Status)) {
      // Gives a frame sent by mistake the time to show up before its absence is checked.
      Run();
      EXPECT_TRUE(SentWithProtocol(17).empty());
      continue;
    }
    ASSERT_TRUE(Child.WaitFor(Child.TxToken.Event));
    EXPECT_EQ(Child.TxToken.Status, EFI_SUCCESS);
    std::vector<SentPacket> Frames = SentWithProtocol(17);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Data(), Case.Expected);
    // The rewritten data is longer than the original, so total length and checksum must be made
    // anew: 20 + 13 is 33.
    EXPECT_EQ(Get16(&Frames[0].Bytes[2]), Frames[0].Bytes.size()) << "total length of what was sent";
    EXPECT_EQ(InternetChecksum(Frames[0].Bytes.data(), Frames[0].HeadLen()), 0);
    EXPECT_EQ(IpSec->Recycled, Case.Recycled);
  }
}

TEST_F(Ip4IpSecTest, TheDriversOwnRewrittenReplyGivesIPsecItsDataBackOnceSent) {
  InstallIpSec();
  IpSec->Outbound = Verdict::Rewrite;
  Deliver(Ipv4Packet({}, EchoRequest(0x77, 5, 16)));
  // No child token reports the end of this transmission, so the machine simply runs until the
  // frame has gone and its data can be given back.
  Run();
  std::vector<SentPacket> Replies = SentWithProtocol(1);
  ASSERT_EQ(Replies.size(), 1u);
  EXPECT_EQ(Replies[0].Data(), IpSec->Rewritten);
  EXPECT_EQ(IpSec->Recycled, 1);
}

TEST_F(Ip4IpSecTest, WhileInUseIPsecLowersThePacketSizeAndADisabledOneRestoresIt) {
  InstallIpSec();
  const UINT32 Full = IpSb->OldMaxPacketSize;
  // The size is adjusted when a packet is processed and not when the protocol is installed, so
  // each half of the test delivers one before looking.
  Deliver(Ipv4Packet({.Protocol = 17}, Data));
  EXPECT_EQ(IpSb->MaxPacketSize, Full - 54);
  IpSec->Protocol.DisabledFlag = TRUE;
  // Cleared so that the 0 expected below counts the second packet alone.
  IpSec->Calls = 0;
  Deliver(Ipv4Packet({.Protocol = 17}, Data));
  EXPECT_EQ(IpSb->MaxPacketSize, Full);
  EXPECT_EQ(IpSec->Calls, 0) << "a disabled IPsec is not asked";
}

TEST_F(Ip4IpSecTest, AnIPsecInstalledAfterTheServiceStartedTakesTheNextPacket) {
  Ip4Child &Child = NewChild(Ip4Child::Config(17));
  IpSec->Inbound = Verdict::Rewrite;
  Deliver(Ipv4Packet({.Protocol = 17}, Data));
  EXPECT_EQ(Child.Receive(), Data) << "no IPsec yet";
  InstallIpSec();
  Deliver(Ipv4Packet({.Protocol = 17}, Data));
  // One call after two packets: the first went through without being asked about.
  EXPECT_EQ(IpSec->Calls, 1);
  EXPECT_EQ(Child.Receive(), IpSec->Rewritten);
}

}  // namespace
