/*
 * Converts segments between a host-order TCP_SEGMENT and the bytes on the wire. Parsing checks the
 * lengths, then the checksum, and fills the result after both have passed. Building writes header,
 * options and data first and the checksum last, because it covers them all. Both directions share
 * one sum over the pseudo-header and the segment.
 */
#include "TcpWire.h"

#include <Library/BaseMemoryLib.h>

namespace {

UINT16 ReadBe16(CONST UINT8 *At) {
  return static_cast<UINT16>(At[0] << 8 | At[1]);
}

UINT32 ReadBe32(CONST UINT8 *At) {
  // The casts keep a top byte of 0x80 or more from being shifted into the sign of an int.
  return static_cast<UINT32>(At[0]) << 24 | static_cast<UINT32>(At[1]) << 16 | static_cast<UINT32>(At[2]) << 8 | At[3];
}

VOID WriteBe16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value >> 8);
  At[1] = static_cast<UINT8>(Value);
}

VOID WriteBe32(UINT8 *At, UINT32 Value) {
  WriteBe16(At, static_cast<UINT16>(Value >> 16));
  WriteBe16(At + 2, static_cast<UINT16>(Value));
}

// The ones'-complement sum of the pseudo-header and the segment's bytes, of
// 16-bit words in memory order.
UINT16 SegmentSum(CONST UINT8 *Bytes, UINT32 Length, IP4_ADDR Source, IP4_ADDR Destination) {
  UINT8 Pseudo[12];
  WriteBe32(Pseudo, Source);
  WriteBe32(Pseudo + 4, Destination);
  Pseudo[8] = 0;
  Pseudo[9] = TCP_PROTOCOL;
  WriteBe16(Pseudo + 10, static_cast<UINT16>(Length));
  return NetAddChecksum(NetblockChecksum(Pseudo, sizeof(Pseudo)), NetblockChecksum(const_cast<UINT8 *>(Bytes), Length));
}

VOID ParseOptions(CONST UINT8 *Options, UINT32 Length, TCP_SEGMENT *Segment) {
  UINT32 Offset = 0;
  while (Offset < Length) {
    const UINT8 Kind = Options[Offset];
    if (Kind == 0) {
      return;
    }
    if (Kind == 1) {
      Offset++;
      continue;
    }
    // The length byte counts the kind and itself: below 2 it could leave the loop standing still,
    // and beyond the remaining bytes it would lead outside the header. Reading ends here, and
    // options taken before stay in effect.
    if (Length - Offset < 2 || Options[Offset + 1] < 2 || Options[Offset + 1] > Length - Offset) {
      return;
    }
    const UINT8 OptionLength = Options[Offset + 1];
    if (Kind == 2 && OptionLength == 4) {
      Segment->Mss = ReadBe16(Options + Offset + 2);
    } else if (Kind == 3 && OptionLength == 3) {
      const UINT8 Scale = Options[Offset + 2];
      Segment->WindowScale = Scale > TCP_MAX_WINDOW_SCALE ? TCP_MAX_WINDOW_SCALE : Scale;
    }
    Offset += OptionLength;
  }
}

}  // namespace

EFI_STATUS TcpParseSegment(CONST UINT8 *Bytes, UINT32 Length, IP4_ADDR Source, IP4_ADDR Destination,
                           TCP_SEGMENT *Segment) {
  if (Bytes == nullptr || Segment == nullptr || Length < TCP_HEADER_LENGTH || Length > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  // The upper four bits count 32-bit words: 5 gives 20 bytes, 15 gives 60.
  const UINT32 HeaderLength = static_cast<UINT32>(Bytes[12] >> 4) * 4;
  if (HeaderLength < TCP_HEADER_LENGTH || HeaderLength > Length) {
    return EFI_INVALID_PARAMETER;
  }
  // The sum includes the stored checksum, the complement of the rest, so an intact segment adds up
  // to all ones.
  if (SegmentSum(Bytes, Length, Source, Destination) != 0xFFFF) {
    return EFI_CRC_ERROR;
  }
  *Segment = {};
  Segment->SourcePort = ReadBe16(Bytes);
  Segment->DestinationPort = ReadBe16(Bytes + 2);
  Segment->Seq = ReadBe32(Bytes + 4);
  Segment->Ack = ReadBe32(Bytes + 8);
  Segment->Flags = Bytes[13] & 0x3F;
  Segment->Window = ReadBe16(Bytes + 14);
  Segment->Urgent = ReadBe16(Bytes + 18);
  // Set before the options are read, since 0 is a real scale and cannot mean absent.
  Segment->WindowScale = TCP_NO_WINDOW_SCALE;
  ParseOptions(Bytes + TCP_HEADER_LENGTH, HeaderLength - TCP_HEADER_LENGTH, Segment);
  Segment->Data = Bytes + HeaderLength;
  Segment->DataLength = Length - HeaderLength;
  return EFI_SUCCESS;
}

UINT32 TcpHeaderLengthOf(const TCP_SEGMENT &Segment) {
  return TCP_HEADER_LENGTH + ((Segment.Flags & TCP_FLAG_SYN) != 0 ? TCP_SYN_OPTIONS_LENGTH : 0);
}

UINT32 TcpBuildSegment(const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination, UINT8 *Out, UINT32 OutSize) {
  const UINT32 HeaderLength = TcpHeaderLengthOf(Segment);
  // A total above 65535 would not fit the length field of the pseudo-header.
  if (Segment.DataLength > MAX_UINT16 - HeaderLength || OutSize < HeaderLength + Segment.DataLength) {
    return 0;
  }
  WriteBe16(Out, Segment.SourcePort);
  WriteBe16(Out + 2, Segment.DestinationPort);
  WriteBe32(Out + 4, Segment.Seq);
  WriteBe32(Out + 8, Segment.Ack);
  // The 28 bytes of a SYN's header are 7 words, stored as 0x70.
  Out[12] = static_cast<UINT8>(HeaderLength / 4 << 4);
  Out[13] = Segment.Flags;
  WriteBe16(Out + 14, Segment.Window);
  // The field must be zero while the sum is taken; the result goes in at the end.
  WriteBe16(Out + 16, 0);
  WriteBe16(Out + 18, Segment.Urgent);
  if ((Segment.Flags & TCP_FLAG_SYN) != 0) {
    UINT8 *Options = Out + TCP_HEADER_LENGTH;
    Options[0] = 2;
    Options[1] = 4;
    WriteBe16(Options + 2, Segment.Mss);
    // Without scaling of ours a NOP fills the option's place.
    Options[4] = 1;
    if (Segment.WindowScale == TCP_NO_WINDOW_SCALE) {
      // Three more NOPs keep the options at the 8 bytes that the header length already counts.
      SetMem(Options + 5, 3, 1);
    } else {
      Options[5] = 3;
      Options[6] = 3;
      Options[7] = Segment.WindowScale;
    }
  }
  if (Segment.DataLength != 0) {
    // The data may already lie at this very place, as when a connection's output fills the buffer
    // first; CopyMem permits the overlap.
    CopyMem(Out + HeaderLength, Segment.Data, Segment.DataLength);
  }
  const UINT32 Length = HeaderLength + Segment.DataLength;
  // The sum is of words as they lie in memory, so it is stored the same way.
  const UINT16 Checksum = static_cast<UINT16>(~SegmentSum(Out, Length, Source, Destination));
  CopyMem(Out + 16, &Checksum, sizeof(Checksum));
  return Length;
}
