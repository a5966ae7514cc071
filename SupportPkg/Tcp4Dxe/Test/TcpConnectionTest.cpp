// Two connection ends joined by a simulated link with a virtual clock: the
// handshake, bulk transfer both ways with and without window scaling, loss,
// reordering, a closed window, resets, timeouts and both kinds of close.
#include "TcpConnection.h"

#include <HostPkg/FirmwareTestMachine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

using TcpConnectionTest = FirmwareMachineTest;

namespace {

// Runs the TCP engine without the driver: control blocks for a client, a listener and an accepted
// server exchange real segments over a queue in memory. A segment leaves through the Output
// callback, waits in Wire for its delivery time, and Deliver parses it and feeds it to the block
// it is meant for. RunUntil alone moves the clock, so a run repeats exactly and minutes of
// timeouts cost little real time. Tests steer it with Fate, which drops or delays packets, and
// Step, which plays the application once a millisecond. Listen must come before Connect where a
// connection is wanted.
constexpr IP4_ADDR kClientAddress = 0x0A000001;
// Addresses are plain numbers with the first octet on top: 0x0A000002 is 10.0.0.2.
constexpr IP4_ADDR kServerAddress = 0x0A000002;
constexpr UINT16 kClientPort = 49200;
constexpr UINT16 kServerPort = 3260;

struct Packet {
  // In milliseconds of the link's clock. Fate may move it, which is how packets come to overtake
  // each other.
  uint64_t DeliverAt;
  IP4_ADDR Source;
  IP4_ADDR Destination;
  std::vector<uint8_t> Bytes;
};

class Link;

// One control block with what the test sees of it. The block's context points back at this
// structure and Owner at the link, so neither may move once the link is built.
struct End {
  Link *Owner = nullptr;
  TCP_CB Cb{};
  std::vector<TCP_EVENT> Events;
  std::vector<uint8_t> Received;
  // Counted before Fate decides, so dropped segments are included.
  uint32_t SegmentsSent = 0;
  uint32_t ResetsSent = 0;
};

class Link {
 public:
  // Only the client knows both addresses from the start. The listener has just its own, and the
  // server block stays closed and without a peer until a SYN is accepted into it.
  Link(const TCP_CB_SETTINGS &ClientSettings, const TCP_CB_SETTINGS &ServerSettings) {
    Client.Owner = this;
    Server.Owner = this;
    Listener.Owner = this;
    EXPECT_EQ(TcpCbInit(&Client.Cb, &kOps, &Client, ClientSettings), EFI_SUCCESS);
    EXPECT_EQ(TcpCbInit(&Server.Cb, &kOps, &Server, ServerSettings), EFI_SUCCESS);
    EXPECT_EQ(TcpCbInit(&Listener.Cb, &kOps, &Listener, ServerSettings), EFI_SUCCESS);
    Client.Cb.LocalAddress = kClientAddress;
    Client.Cb.LocalPort = kClientPort;
    Client.Cb.RemoteAddress = kServerAddress;
    Client.Cb.RemotePort = kServerPort;
    Listener.Cb.LocalAddress = kServerAddress;
    Listener.Cb.LocalPort = kServerPort;
  }
  ~Link() {
    TcpCbRelease(&Client.Cb);
    TcpCbRelease(&Server.Cb);
    TcpCbRelease(&Listener.Cb);
  }

  void Listen() { TcpListen(&Listener.Cb); }
  void Connect() { ASSERT_EQ(TcpConnect(&Client.Cb, 0xFFFFFF00, Now), EFI_SUCCESS); }

  // Runs the clock in 1 ms steps until Done or Limit ms have passed.
  bool RunUntil(const std::function<bool()> &Done, uint64_t Limit) {
    const uint64_t End = Now + Limit;
    while (Now < End) {
      // Asked before the clock moves, so a condition that already holds costs no time. With a
      // latency of 5 a handshake begun at 1 has its SYN arrive at 6, the answer at 11 and the last
      // acknowledgement at 16.
      if (Done()) {
        return true;
      }
      Now++;
      // Arrivals are handled before the timers, so an acknowledgement due in this millisecond
      // counts before a retransmission is considered. Step comes last and sees the room that
      // arrivals have freed.
      Deliver();
      TcpTick(&Client.Cb, Now);
      TcpTick(&Server.Cb, Now);
      if (Step) {
        Step();
      }
    }
    // The loop tests the condition before each step, so the outcome of the last one still has to
    // be looked at.
    return Done();
  }

  bool Connected() { return Client.Cb.State == TcpStateEstablished && Server.Cb.State == TcpStateEstablished; }

  // Sends Data from the client and reads it at the server as it arrives.
  bool Transfer(End &From, End &To, const std::vector<uint8_t> &Data, uint64_t Limit) {
    size_t Offset = 0;
    Step = [&] {
      if (Offset < Data.size()) {
        // Takes what fits in the send buffer, possibly nothing, and says how much. The rest is
        // offered again in the next millisecond.
        Offset += TcpBuffer(&From.Cb, Data.data() + Offset, static_cast<UINT32>(Data.size() - Offset));
        TcpOutput(&From.Cb);
      }
      Drain(To);
    };
    // Received adds up over the life of the link, so this holds only for the first transfer in a
    // given direction.
    const bool Done = RunUntil([&] { return To.Received.size() >= Data.size(); }, Limit);
    // Step refers to this function's locals and must not outlive them.
    Step = nullptr;
    return Done;
  }

  void Drain(End &To) {
    uint8_t Buffer[4096];
    // Reads until the engine has nothing more in order, since one call returns at most a buffer of
    // 4,096 bytes.
    for (UINT32 Got; (Got = TcpReceive(&To.Cb, Buffer, sizeof(Buffer))) != 0;) {
      To.Received.insert(To.Received.end(), Buffer, Buffer + Got);
    }
  }

  End Client;
  End Server;
  End Listener;
  uint64_t Now = 1;
  // One way, in milliseconds, and read when a packet is sent: a round trip takes twice as long.
  uint64_t Latency = 5;
  // Decides the fate of the n-th packet on the wire: false drops it.
  std::function<bool(uint32_t, Packet &)> Fate;
  // Runs once a millisecond after arrivals and timers. Left empty, nobody writes or reads.
  std::function<void()> Step;
  bool ServerAccepts = true;

 private:
  // Copies the segment, because it is delivered later than this call. It reports success even when
  // Fate drops the packet, as a network does not tell a sender about loss.
  static EFI_STATUS Output(TCP_CB *Cb, CONST UINT8 *Bytes, UINT32 Length) {
    auto *Sender = static_cast<End *>(Cb->Context);
    Sender->SegmentsSent++;
    // Byte 13 of a TCP header holds the flags.
    if ((Bytes[13] & TCP_FLAG_RST) != 0) {
      Sender->ResetsSent++;
    }
    Sender->Owner->Send(Cb->LocalAddress, Cb->RemoteAddress, std::vector<uint8_t>(Bytes, Bytes + Length));
    return EFI_SUCCESS;
  }

  static VOID Notify(TCP_CB *Cb, TCP_EVENT Event) { static_cast<End *>(Cb->Context)->Events.push_back(Event); }

  void Send(IP4_ADDR Source, IP4_ADDR Destination, std::vector<uint8_t> Bytes) {
    Packet Sent{Now + Latency, Source, Destination, std::move(Bytes)};
    // Count moves only while Fate is set, so packet 0 is the first one sent after a test installs
    // it and not the client's SYN.
    if (Fate && !Fate(Count++, Sent)) {
      return;
    }
    Wire.push_back(std::move(Sent));
  }

  void Deliver() {
    for (size_t Index = 0; Index < Wire.size();) {
      // The queue is not sorted by time, so the whole of it is scanned and a later packet with an
      // earlier due time goes first.
      if (Wire[Index].DeliverAt > Now) {
        Index++;
        continue;
      }
      Packet Arrived = std::move(Wire[Index]);
      // Taken out before it is handled, because handling may send and so append to the queue.
      // Index stays put, as the next packet has moved into its place.
      Wire.erase(Wire.begin() + static_cast<std::ptrdiff_t>(Index));
      TCP_SEGMENT Segment{};
      ASSERT_EQ(TcpParseSegment(Arrived.Bytes.data(), static_cast<UINT32>(Arrived.Bytes.size()), Arrived.Source,
                                Arrived.Destination, &Segment),
                EFI_SUCCESS);
      // The client is told by its address. On the other side an open server block with the
      // matching peer port comes first, so a repeated SYN reaches it and not the listener. A bare
      // SYN may open the server, and whatever is left gets a reset.
      if (Arrived.Destination == kClientAddress) {
        TcpInput(&Client.Cb, Segment, Now);
      } else if (Server.Cb.State != TcpStateClosed && Segment.SourcePort == Server.Cb.RemotePort) {
        TcpInput(&Server.Cb, Segment, Now);
      } else if (ServerAccepts && Listener.Cb.State == TcpStateListen && Segment.Flags == TCP_FLAG_SYN) {
        EXPECT_EQ(TcpAcceptSyn(&Server.Cb, Listener.Cb, Segment, Arrived.Source, Arrived.Destination, 0x7FFFFFF0, Now),
                  EFI_SUCCESS);
      } else {
        uint8_t Reset[TCP_HEADER_LENGTH];
        const UINT32 Length = TcpBuildResetFor(Segment, Arrived.Source, Arrived.Destination, Reset, sizeof(Reset));
        // A length of zero means that the segment gets no answer. Otherwise the reset travels with
        // the two addresses swapped and is subject to latency and Fate like other packets.
        if (Length != 0) {
          Send(Arrived.Destination, Arrived.Source, std::vector<uint8_t>(Reset, Reset + Length));
        }
      }
    }
  }

  static constexpr TCP_CB_OPS kOps = {Output, Notify};
  std::deque<Packet> Wire;
  uint32_t Count = 0;
};

// A fixed sequence, so a failure repeats. The byte comes from bits 16 to 23 because the low bits
// of such a generator repeat after short periods. The first state is 3554416254, or 0xD3DC167E,
// which gives 0xDC.
std::vector<uint8_t> Pattern(size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  uint32_t State = 12345;
  for (auto &Byte : Bytes) {
    State = State * 1103515245 + 12345;
    Byte = static_cast<uint8_t>(State >> 16);
  }
  return Bytes;
}

// One size serves both directions. The default of 256 KiB is more than a 16-bit window can state,
// so scaling matters unless a test asks for less.
TCP_CB_SETTINGS Settings(UINT32 Buffer = 256 * 1024, BOOLEAN Scaling = TRUE) {
  TCP_CB_SETTINGS Each = TCP_DEFAULT_SETTINGS;
  Each.ReceiveBufferSize = Buffer;
  Each.SendBufferSize = Buffer;
  Each.EnableWindowScaling = Scaling;
  return Each;
}

TEST_F(TcpConnectionTest, HandshakeAndTransferBothWaysWithAndWithoutScaling) {
  const struct {
    BOOLEAN ClientScales;
    BOOLEAN ServerScales;
    // 262,144 shifted right by 2 is 65,536, one too many for 16 bits, so the shift must be 3.
    // Scaling holds only if both sides offer it, hence 0 in the mixed cases.
    UINT8 ExpectedScale;  // what the client may apply to the server's window
  } Cases[] = {{TRUE, TRUE, 3}, {TRUE, FALSE, 0}, {FALSE, TRUE, 0}};
  for (const auto &Each : Cases) {
    Link Wire(Settings(256 * 1024, Each.ClientScales), Settings(256 * 1024, Each.ServerScales));
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
    EXPECT_EQ(Wire.Client.Cb.SndScale, Each.ExpectedScale);
    EXPECT_EQ(Wire.Server.Cb.SndScale, Each.ExpectedScale);
    // A 1,500-byte Ethernet payload less 20 bytes each for the IPv4 and TCP headers.
    EXPECT_EQ(Wire.Client.Cb.SndMss, 1460);
    const std::vector<uint8_t> Up = Pattern(1 << 20);
    ASSERT_TRUE(Wire.Transfer(Wire.Client, Wire.Server, Up, 20000));
    EXPECT_EQ(Wire.Server.Received, Up);
    const std::vector<uint8_t> Down = Pattern(300 * 1024 + 17);
    ASSERT_TRUE(Wire.Transfer(Wire.Server, Wire.Client, Down, 20000));
    EXPECT_EQ(Wire.Client.Received, Down);
    // Without scaling no window is ever above 16 bits.
    if (Each.ExpectedScale == 0) {
      EXPECT_LE(Wire.Client.Cb.SndWnd, MAX_UINT16);
    } else {
      EXPECT_GT(Wire.Client.Cb.SndWnd, MAX_UINT16);
    }
  }
}

TEST_F(TcpConnectionTest, ReadingSendsNoAcknowledgementThatRepeatsTheLast) {
  // A client that does not scale sees at most 65,535 bytes of the server's
  // larger buffer, and a scaled window moves in units: reading opens what no
  // header can state. An acknowledgement for it would equal the one before,
  // and three of those make a sender resend data that was not lost.
  const struct {
    BOOLEAN ClientScales;
    UINT32 ServerBuffer;
  } Cases[] = {{FALSE, 1024 * 1024}, {TRUE, 1024 * 1024}, {FALSE, 32 * 1024}};
  for (const auto &Each : Cases) {
    SCOPED_TRACE(testing::Message() << "client scales " << int(Each.ClientScales) << ", server buffer "
                                    << Each.ServerBuffer);
    Link Wire(Settings(256 * 1024, Each.ClientScales), Settings(Each.ServerBuffer));
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
    UINT32 LastAck = 0;
    UINT32 LastWindow = 0;
    uint32_t Repeats = 0;
    // Fate only listens here and lets every packet through. It looks at the server's bare
    // acknowledgements and counts one that has both the number and the window of the one before.
    Wire.Fate = [&](uint32_t, Packet &Sent) {
      TCP_SEGMENT Segment{};
      if (Sent.Source == kServerAddress &&
          TcpParseSegment(Sent.Bytes.data(), static_cast<UINT32>(Sent.Bytes.size()), Sent.Source, Sent.Destination,
                          &Segment) == EFI_SUCCESS &&
          Segment.DataLength == 0 && Segment.Flags == TCP_FLAG_ACK) {
        Repeats += Segment.Ack == LastAck && Segment.Window == LastWindow ? 1 : 0;
        LastAck = Segment.Ack;
        LastWindow = Segment.Window;
      }
      return true;
    };
    const std::vector<uint8_t> Data = Pattern(512 * 1024);
    ASSERT_TRUE(Wire.Transfer(Wire.Client, Wire.Server, Data, 20000));
    EXPECT_EQ(Wire.Server.Received, Data);
    EXPECT_EQ(Repeats, 0u);
  }
}

TEST_F(TcpConnectionTest, LossAndReorderingStillDeliverEveryByteInOrder) {
  const struct {
    const char *Name;
    std::function<bool(uint32_t, Packet &)> Fate;
  } Cases[] = {
      {"every 17th packet lost", [](uint32_t N, Packet &) { return N % 17 != 5; }},
      {"a burst lost", [](uint32_t N, Packet &) { return N < 40 || N > 55; }},
      {"reordered",
       [](uint32_t N, Packet &Each) {
         // 7919 leaves 10 when divided by 11, so packets 0, 1, 2 and 3 wait 0, 10, 9 and 8 ms
         // more: of those sent together after the first, the later ones arrive earlier.
         Each.DeliverAt += (N * 7919) % 11;
         return true;
       }},
  };
  for (const auto &Each : Cases) {
    Link Wire(Settings(), Settings());
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100)) << Each.Name;
    // Numbering starts here, after the handshake. The first case loses packets 5, 22, 39 and so
    // on, the second the sixteen from 40 to 55.
    Wire.Fate = Each.Fate;
    const std::vector<uint8_t> Data = Pattern(512 * 1024);
    ASSERT_TRUE(Wire.Transfer(Wire.Client, Wire.Server, Data, 120000)) << Each.Name;
    EXPECT_EQ(Wire.Server.Received, Data) << Each.Name;
  }
}

TEST_F(TcpConnectionTest, RetransmissionTimeoutFollowsTheMeasuredRoundTrip) {
  Link Wire(Settings(), Settings());
  // Set before the handshake, so its round trip is 100 ms too.
  Wire.Latency = 50;
  Wire.Listen();
  Wire.Connect();
  ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 1000));
  ASSERT_TRUE(Wire.Transfer(Wire.Client, Wire.Server, Pattern(64 * 1024), 10000));
  // A round trip of 100 ms gives a timeout above it and well below the
  // initial second.
  EXPECT_GE(Wire.Client.Cb.Rto, 100u);
  EXPECT_LT(Wire.Client.Cb.Rto, 400u);
}

TEST_F(TcpConnectionTest, ClosedWindowIsProbedUntilTheReaderTakesData) {
  Link Wire(Settings(8192), Settings(8192));
  Wire.Listen();
  Wire.Connect();
  ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
  const std::vector<uint8_t> Data = Pattern(64 * 1024);
  size_t Offset = 0;
  // Only writes and never reads, unlike Transfer. With 8 KiB buffers the two ends can hold 16 KiB
  // of the 64, so the sender must get stuck.
  Wire.Step = [&] {
    Offset += TcpBuffer(&Wire.Client.Cb, Data.data() + Offset, static_cast<UINT32>(Data.size() - Offset));
    TcpOutput(&Wire.Client.Cb);
  };
  // Nobody reads: the server's buffer fills and the window closes.
  ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Client.Cb.SndWnd == 0 && TcpReadable(Wire.Server.Cb) == 8192; }, 2000));
  const uint32_t Before = Wire.Client.SegmentsSent;
  // The condition is never true, so this simply lets three seconds pass.
  Wire.RunUntil([] { return false; }, 3000);
  EXPECT_GT(Wire.Client.SegmentsSent, Before);  // window probes
  EXPECT_EQ(Wire.Client.Cb.State, TcpStateEstablished);
  // The reader starts: the window opens and the rest follows.
  ASSERT_TRUE(Wire.RunUntil(
      [&] {
        // Reading inside the condition makes it happen once a millisecond, while Step goes on
        // refilling the client's send buffer.
        Wire.Drain(Wire.Server);
        return Wire.Server.Received.size() == Data.size();
      },
      60000));
  EXPECT_EQ(Wire.Server.Received, Data);
}

TEST_F(TcpConnectionTest, OrderlyCloseFromEitherSideAndAtOnce) {
  // 0 closes the client first, 1 the server first, and 2 both in the same millisecond, so that
  // their FINs cross.
  for (int Who = 0; Who < 3; Who++) {
    Link Wire(Settings(), Settings());
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
    const std::vector<uint8_t> Data = Pattern(10000);
    ASSERT_EQ(TcpBuffer(&Wire.Client.Cb, Data.data(), static_cast<UINT32>(Data.size())), Data.size());
    TcpOutput(&Wire.Client.Cb);
    if (Who == 0 || Who == 2) {
      // Closed right behind the write: what is still buffered has to go out ahead of the FIN.
      TcpClose(&Wire.Client.Cb);
    }
    if (Who == 1 || Who == 2) {
      TcpClose(&Wire.Server.Cb);
    }
    // The peer that did not close yet sees the FIN after every byte.
    ASSERT_TRUE(Wire.RunUntil(
        [&] {
          Wire.Drain(Wire.Server);
          // In case 1 the client has not closed yet, so there is no FIN to wait for. The server
          // must still take all 10,000 bytes after its own close.
          return Wire.Server.Received.size() == Data.size() && (Who == 1 || Wire.Server.Cb.FinReceived);
        },
        1000));
    if (Who == 0) {
      EXPECT_EQ(Wire.Server.Cb.State, TcpStateCloseWait);
      TcpClose(&Wire.Server.Cb);
    } else if (Who == 1) {
      TcpClose(&Wire.Client.Cb);
    }
    ASSERT_TRUE(Wire.RunUntil(
        [&] { return Wire.Client.Cb.State == TcpStateClosed && Wire.Server.Cb.State == TcpStateClosed; }, 10000))
        << Who;
    EXPECT_EQ(Wire.Server.Received, Data);
    // A reset or a timeout would also end in the closed state, so the error is what shows that the
    // close was orderly.
    EXPECT_EQ(Wire.Client.Cb.Error, EFI_SUCCESS);
    EXPECT_EQ(Wire.Server.Cb.Error, EFI_SUCCESS);
  }
}

TEST_F(TcpConnectionTest, ResetsTimeoutsAndRefusals) {
  {
    // Nobody listens: the SYN is answered with a reset.
    Link Wire(Settings(), Settings());
    // Without Listen the SYN falls through to the reset branch of Deliver.
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Client.Cb.State == TcpStateClosed; }, 100));
    EXPECT_EQ(Wire.Client.Cb.Error, EFI_CONNECTION_REFUSED);
  }
  {
    // Nothing answers at all: the connection timeout ends the attempt.
    TCP_CB_SETTINGS Short = Settings();
    Short.ConnectionTimeout = 5000;
    Link Wire(Short, Settings());
    Wire.Fate = [](uint32_t, Packet &) { return false; };
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Client.Cb.State == TcpStateClosed; }, 6000));
    EXPECT_EQ(Wire.Client.Cb.Error, EFI_TIMEOUT);
    // Shows that the attempt was not given up early, while the limit of 6,000 above shows that it
    // was not much late.
    EXPECT_GE(Wire.Now, 5000u);
  }
  {
    // The peer goes silent with data outstanding: the retries run out.
    TCP_CB_SETTINGS Few = Settings();
    Few.DataRetries = 3;
    Link Wire(Few, Settings());
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
    // Set once the connection stands, so the silence hits established ends and the retry count
    // decides, not the connection timeout.
    Wire.Fate = [](uint32_t, Packet &) { return false; };
    const uint8_t Byte = 1;
    TcpBuffer(&Wire.Client.Cb, &Byte, 1);
    TcpOutput(&Wire.Client.Cb);
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Client.Cb.State == TcpStateClosed; }, 60000));
    EXPECT_EQ(Wire.Client.Cb.Error, EFI_TIMEOUT);
  }
  {
    // An abort resets the peer.
    Link Wire(Settings(), Settings());
    Wire.Listen();
    Wire.Connect();
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
    TcpAbort(&Wire.Client.Cb);
    // The local end knows at once, without the clock moving. The peer learns of it only when the
    // reset has crossed the link.
    EXPECT_EQ(Wire.Client.Cb.Error, EFI_ABORTED);
    ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Server.Cb.State == TcpStateClosed; }, 100));
    EXPECT_EQ(Wire.Server.Cb.Error, EFI_CONNECTION_RESET);
  }
}

TEST_F(TcpConnectionTest, ResetOrSynInsideTheWindowButNotAtItsStartIsChallenged) {
  Link Wire(Settings(), Settings());
  Wire.Listen();
  Wire.Connect();
  ASSERT_TRUE(Wire.RunUntil([&] { return Wire.Connected(); }, 100));
  for (const UINT8 Flags : {TCP_FLAG_RST, TCP_FLAG_SYN}) {
    TCP_SEGMENT Forged{};
    Forged.SourcePort = kServerPort;
    Forged.DestinationPort = kClientPort;
    // 1,000 bytes into a receive window of 256 KiB: acceptable as a position, but not the next
    // byte expected.
    Forged.Seq = Wire.Client.Cb.RcvNxt + 1000;
    Forged.Flags = Flags;
    Forged.WindowScale = TCP_NO_WINDOW_SCALE;
    const uint32_t Before = Wire.Client.SegmentsSent;
    // Handed straight to the block without the wire, so one more segment sent can only be the
    // answer to this one.
    TcpInput(&Wire.Client.Cb, Forged, Wire.Now);
    EXPECT_EQ(Wire.Client.Cb.State, TcpStateEstablished);
    EXPECT_EQ(Wire.Client.SegmentsSent, Before + 1);  // the challenge ACK
  }
  TCP_SEGMENT Exact{};
  // The same flag at exactly the next expected number is taken at its word and ends the
  // connection.
  Exact.Seq = Wire.Client.Cb.RcvNxt;
  Exact.Flags = TCP_FLAG_RST;
  TcpInput(&Wire.Client.Cb, Exact, Wire.Now);
  EXPECT_EQ(Wire.Client.Cb.State, TcpStateClosed);
  EXPECT_EQ(Wire.Client.Cb.Error, EFI_CONNECTION_RESET);
}

}  // namespace
