// Ones'-complement sums (RFC 1071) of a block, of a packet, and of two sums.
#include "NetBufferInternal.h"

#include <Library/BaseLib.h>

UINT16 EFIAPI NetAddChecksum(IN UINT16 Checksum1, IN UINT16 Checksum2) {
  UINT32 Sum = (UINT32)Checksum1 + Checksum2;
  // One end-around carry is enough: the sum of two 16-bit values plus one
  // never carries again.
  return (UINT16)((Sum & 0xFFFF) + (Sum >> 16));
}

UINT16 EFIAPI NetblockChecksum(IN UINT8 *Bulk, IN UINT32 Len) {
  // Words are added as loaded, so the sum stored back in memory order is the
  // sum of the bytes in network order. A 32-bit word adds the same as its
  // two 16-bit halves once the carries are folded, and 64 bits hold the sum
  // of any block before they are; the loads are inline, as the checksum
  // covers every byte each segment carries.
  UINT64 Sum = 0;
  UINT32 Index = 0;
  for (; Index + 4 <= Len; Index += 4) {
    UINT32 Word;
    __builtin_memcpy(&Word, Bulk + Index, sizeof(Word));
    Sum += Word;
  }
  if (Index + 2 <= Len) {
    UINT16 Half;
    __builtin_memcpy(&Half, Bulk + Index, sizeof(Half));
    Sum += Half;
    Index += 2;
  }
  if (Index < Len) {
    const UINT8 Last[2] = {Bulk[Index], 0};
    UINT16 Half;
    __builtin_memcpy(&Half, Last, sizeof(Half));
    Sum += Half;
  }
  while ((Sum >> 16) != 0) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)Sum;
}

UINT16 EFIAPI NetbufChecksum(IN NET_BUF *Nbuf) {
  NET_CHECK_NBUF(Nbuf);
  UINT16 Total = 0;
  UINT32 Before = 0;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
    if (Window.Size == 0) {
      continue;
    }
    UINT16 Sum = NetblockChecksum(Window.Head, Window.Size);
    // A window that starts at an odd packet offset has its words shifted by
    // one byte against the packet's.
    if ((Before & 1) != 0) {
      Sum = (UINT16)((Sum << 8) | (Sum >> 8));
    }
    Total = NetAddChecksum(Total, Sum);
    Before += Window.Size;
  }
  return Total;
}
