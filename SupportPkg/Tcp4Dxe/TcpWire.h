// The TCP segment as it travels (RFC 793, RFC 7323 window scaling, RFC 879
// maximum segment size): parsing with every length checked, building with
// the checksum over the IPv4 pseudo-header, and sequence-number order.
#pragma once

#include <Uefi.h>

#include <Library/NetLib.h>

inline constexpr UINT8 TCP_PROTOCOL = 6;
inline constexpr UINT32 TCP_HEADER_LENGTH = 20;
inline constexpr UINT32 TCP_MAX_HEADER_LENGTH = 60;
// The options a SYN of ours carries: MSS, then NOP and window scale.
inline constexpr UINT32 TCP_SYN_OPTIONS_LENGTH = 8;

inline constexpr UINT8 TCP_FLAG_FIN = 0x01;
inline constexpr UINT8 TCP_FLAG_SYN = 0x02;
inline constexpr UINT8 TCP_FLAG_RST = 0x04;
inline constexpr UINT8 TCP_FLAG_PSH = 0x08;
inline constexpr UINT8 TCP_FLAG_ACK = 0x10;
inline constexpr UINT8 TCP_FLAG_URG = 0x20;

// A window scale of a SYN that carried none; the largest a peer may ask.
inline constexpr UINT8 TCP_NO_WINDOW_SCALE = 0xFF;
inline constexpr UINT8 TCP_MAX_WINDOW_SCALE = 14;
// Without an MSS option a peer takes 536 bytes (RFC 879).
inline constexpr UINT16 TCP_DEFAULT_MSS = 536;

// A segment in host byte order. Data points into the bytes it was parsed
// from (or the bytes to send) and is not owned.
struct TCP_SEGMENT {
  UINT16 SourcePort;
  UINT16 DestinationPort;
  UINT32 Seq;
  UINT32 Ack;
  UINT8 Flags;
  UINT16 Window;  // as on the wire, not scaled
  UINT16 Urgent;
  UINT16 Mss;         // 0: the segment carries none
  UINT8 WindowScale;  // TCP_NO_WINDOW_SCALE: the segment carries none
  CONST UINT8 *Data;
  UINT32 DataLength;
};

// Sequence numbers compare modulo 2^32 (RFC 793, 3.3).
inline constexpr BOOLEAN TcpSeqLt(UINT32 A, UINT32 B) {
  return static_cast<INT32>(A - B) < 0;
}
inline constexpr BOOLEAN TcpSeqLeq(UINT32 A, UINT32 B) {
  return static_cast<INT32>(A - B) <= 0;
}
inline constexpr BOOLEAN TcpSeqGt(UINT32 A, UINT32 B) {
  return static_cast<INT32>(A - B) > 0;
}
inline constexpr BOOLEAN TcpSeqGeq(UINT32 A, UINT32 B) {
  return static_cast<INT32>(A - B) >= 0;
}

// The sequence space a segment takes: its data, and one for SYN and FIN.
inline constexpr UINT32 TcpSegmentSpace(const TCP_SEGMENT &Segment) {
  return Segment.DataLength + ((Segment.Flags & TCP_FLAG_SYN) != 0 ? 1 : 0) +
         ((Segment.Flags & TCP_FLAG_FIN) != 0 ? 1 : 0);
}

// Reads the Length bytes of a segment that arrived from Source for
// Destination (host order). EFI_INVALID_PARAMETER for a header or options
// that do not fit, EFI_CRC_ERROR for a wrong checksum. Unknown options are
// skipped; a malformed MSS or window-scale option is ignored.
EFI_STATUS TcpParseSegment(CONST UINT8 *Bytes, UINT32 Length, IP4_ADDR Source, IP4_ADDR Destination,
                           TCP_SEGMENT *Segment);

// The header length Segment needs (with the SYN options when it has them).
UINT32 TcpHeaderLengthOf(const TCP_SEGMENT &Segment);

// Writes Segment (header, the options of a SYN, its data) into Out and
// returns the bytes written; 0 when OutSize is too small.
UINT32 TcpBuildSegment(const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination, UINT8 *Out, UINT32 OutSize);
