// The segment reader against hand-made segments: every length and option
// case, the checksum, and a round trip through the writer.
#include "TcpWire.h"

#include <HostPkg/FirmwareTestMachine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using TcpWireTest = FirmwareMachineTest;

namespace {

// Builds TCP segments by hand, computes their checksums separately, and compares what
// TcpParseSegment reports with known values. Segment lays out header, options and data and has Sum
// fill in the checksum, and Parse feeds the bytes to the reader under the same two addresses. The
// refusal test damages copies of valid segments, while the round-trip test takes its bytes from
// TcpBuildSegment instead. The last test needs no segment, as it only compares sequence numbers.
constexpr IP4_ADDR kSource = 0x0A000202;       // 10.0.2.2
constexpr IP4_ADDR kDestination = 0x0A00020F;  // 10.0.2.15

// Adds the pseudo-header (both addresses, protocol 6 and the TCP length) to the segment's
// big-endian 16-bit words. An odd last byte counts as the high half of a word, so a lone 0x69 adds
// 0x6900.
uint16_t Sum(const std::vector<uint8_t> &Bytes, uint32_t Length) {
  uint32_t Total = (kSource >> 16) + (kSource & 0xFFFF) + (kDestination >> 16) + (kDestination & 0xFFFF) + 6 + Length;
  for (size_t Index = 0; Index < Bytes.size(); Index += 2) {
    Total += static_cast<uint32_t>(Bytes[Index] << 8) | (Index + 1 < Bytes.size() ? Bytes[Index + 1] : 0);
  }
  // Carries are folded back until the total fits 16 bits: 0x1FFFE becomes 0xFFFF.
  while (Total > 0xFFFF) {
    Total = (Total & 0xFFFF) + (Total >> 16);
  }
  return static_cast<uint16_t>(~Total);
}

// A segment with the given options (padded to words) and data, checksummed
// independently of the code under test.
std::vector<uint8_t> Segment(std::vector<uint8_t> Options, std::vector<uint8_t> Data, uint8_t Flags = TCP_FLAG_SYN) {
  while (Options.size() % 4 != 0) {
    Options.push_back(0);
  }
  // Ports 0x1234 and 80, sequence 1, acknowledgement 2. The checksum at bytes 16 and 17 must be
  // zero while Sum runs.
  std::vector<uint8_t> Bytes = {0x12, 0x34, 0x00, 0x50, 0, 0, 0, 1, 0, 0, 0, 2, 0, Flags, 0xFF, 0xFF, 0, 0, 0, 0};
  // The high nibble holds the header length in words: 8 option bytes give 28 / 4 = 7, stored as
  // 0x70.
  Bytes[12] = static_cast<uint8_t>((20 + Options.size()) / 4 << 4);
  Bytes.insert(Bytes.end(), Options.begin(), Options.end());
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  const uint16_t Checksum = Sum(Bytes, static_cast<uint32_t>(Bytes.size()));
  Bytes[16] = static_cast<uint8_t>(Checksum >> 8);
  Bytes[17] = static_cast<uint8_t>(Checksum);
  return Bytes;
}

EFI_STATUS Parse(const std::vector<uint8_t> &Bytes, TCP_SEGMENT *Out) {
  return TcpParseSegment(Bytes.data(), static_cast<UINT32>(Bytes.size()), kSource, kDestination, Out);
}

TEST_F(TcpWireTest, ReadsOptionsAndSkipsWhatItDoesNotKnow) {
  const struct {
    std::vector<uint8_t> Options;
    UINT16 Mss;
    UINT8 Scale;
  } Cases[] = {
      {{}, 0, TCP_NO_WINDOW_SCALE},
      {{2, 4, 0x05, 0xB4, 1, 3, 3, 7}, 1460, 7},
      {{3, 3, 20}, 0, TCP_MAX_WINDOW_SCALE},                                    // a scale above 14 is taken as 14
      {{8, 10, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4, 1, 0}, 256, TCP_NO_WINDOW_SCALE},  // timestamps skipped
      {{2, 3, 5, 1}, 0, TCP_NO_WINDOW_SCALE},                                   // a malformed MSS is ignored
      {{2, 40, 5, 180}, 0, TCP_NO_WINDOW_SCALE},          // an option running past the header ends the walk
      {{1, 1, 0, 2, 4, 5, 180}, 0, TCP_NO_WINDOW_SCALE},  // nothing is read after the end option
      {{4, 0, 2, 4, 5, 180}, 0, TCP_NO_WINDOW_SCALE},     // a zero length ends the walk
  };
  for (const auto &Each : Cases) {
    TCP_SEGMENT Parsed{};
    // Even malformed options must leave the segment itself acceptable.
    ASSERT_EQ(Parse(Segment(Each.Options, {}), &Parsed), EFI_SUCCESS);
    EXPECT_EQ(Parsed.Mss, Each.Mss);
    EXPECT_EQ(Parsed.WindowScale, Each.Scale);
  }
}

TEST_F(TcpWireTest, RefusesBadLengthsAndChecksums) {
  TCP_SEGMENT Parsed{};
  std::vector<uint8_t> Good = Segment({}, {'h', 'i'});
  ASSERT_EQ(Parse(Good, &Parsed), EFI_SUCCESS);
  EXPECT_EQ(Parsed.DataLength, 2u);
  EXPECT_EQ(Parsed.Seq, 1u);
  EXPECT_EQ(Parsed.Ack, 2u);
  EXPECT_EQ(Parsed.SourcePort, 0x1234);

  std::vector<uint8_t> Short(Good.begin(), Good.begin() + 19);
  EXPECT_EQ(Parse(Short, &Parsed), EFI_INVALID_PARAMETER);
  std::vector<uint8_t> OffsetTooSmall = Good;
  // A 16-byte header is below the 20-byte minimum. The checksum is now stale too, so the expected
  // status also shows that lengths are checked first.
  OffsetTooSmall[12] = 4 << 4;
  EXPECT_EQ(Parse(OffsetTooSmall, &Parsed), EFI_INVALID_PARAMETER);
  std::vector<uint8_t> OffsetPastEnd = Segment({}, {});
  // Claims a 24-byte header in a segment of 20 bytes.
  OffsetPastEnd[12] = 6 << 4;
  EXPECT_EQ(Parse(OffsetPastEnd, &Parsed), EFI_INVALID_PARAMETER);
  std::vector<uint8_t> Flipped = Good;
  Flipped[21] ^= 1;
  EXPECT_EQ(Parse(Flipped, &Parsed), EFI_CRC_ERROR);
  // The checksum covers the pseudo-header: another address fails it.
  EXPECT_EQ(TcpParseSegment(Good.data(), static_cast<UINT32>(Good.size()), kSource + 1, kDestination, &Parsed),
            EFI_CRC_ERROR);
}

TEST_F(TcpWireTest, WriterOutputReadsBack) {
  // A scale of 0 must come back as 0, and a missing scale as missing.
  for (const UINT8 Scale : {TCP_NO_WINDOW_SCALE, UINT8{0}, UINT8{9}}) {
    // The odd size exercises the checksum's padding of the last byte.
    std::vector<uint8_t> Data(333);
    for (size_t Index = 0; Index < Data.size(); Index++) {
      Data[Index] = static_cast<uint8_t>(Index * 7);
    }
    TCP_SEGMENT Out{};
    Out.SourcePort = 49152;
    Out.DestinationPort = 3260;
    Out.Seq = 0xFFFFFFF0;
    Out.Ack = 77;
    Out.Flags = TCP_FLAG_SYN | TCP_FLAG_ACK;
    Out.Window = 4096;
    Out.Mss = 1460;
    Out.WindowScale = Scale;
    Out.Data = Data.data();
    Out.DataLength = static_cast<UINT32>(Data.size());
    std::vector<uint8_t> Bytes(TcpHeaderLengthOf(Out) + Data.size());
    // A buffer one byte too small must yield 0.
    EXPECT_EQ(TcpBuildSegment(Out, kSource, kDestination, Bytes.data(), static_cast<UINT32>(Bytes.size() - 1)), 0u);
    ASSERT_EQ(TcpBuildSegment(Out, kSource, kDestination, Bytes.data(), static_cast<UINT32>(Bytes.size())),
              Bytes.size());
    TCP_SEGMENT In{};
    ASSERT_EQ(Parse(Bytes, &In), EFI_SUCCESS);
    EXPECT_EQ(In.Seq, Out.Seq);
    EXPECT_EQ(In.Ack, Out.Ack);
    EXPECT_EQ(In.Flags, Out.Flags);
    EXPECT_EQ(In.Window, Out.Window);
    EXPECT_EQ(In.Mss, 1460);
    EXPECT_EQ(In.WindowScale, Scale);
    ASSERT_EQ(In.DataLength, Data.size());
    EXPECT_EQ(std::vector<uint8_t>(In.Data, In.Data + In.DataLength), Data);
  }
}

// Order follows the distance modulo 2^32: 5 lies 21 steps after 0xFFFFFFF0. In the last case
// 0x7FFFFFFF is 2^31 - 1 steps ahead of 0, so it is not less.
TEST_F(TcpWireTest, SequenceOrderWrapsAround) {
  EXPECT_TRUE(TcpSeqLt(0xFFFFFFFF, 0));
  EXPECT_TRUE(TcpSeqGt(5, 0xFFFFFFF0));
  EXPECT_TRUE(TcpSeqLeq(7, 7));
  EXPECT_FALSE(TcpSeqLt(0x7FFFFFFF, 0));
}

}  // namespace
