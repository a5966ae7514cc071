// The fills behind SetMem and SetMem16: the value replicated into a word,
// stored in aligned 8-byte words, 64 bytes a round (paired into 16-byte
// stores where the processor has them), with the unaligned head and tail
// done one element at a time.
#include "MemLibInternals.h"

namespace {

VOID FillWords(UINT64 *Words, UINTN Count, UINT64 Pattern) {
  for (; Count >= 8; Count -= 8) {
    MEM_LOOP_BARRIER(Words);
    Words[0] = Pattern;
    Words[1] = Pattern;
    Words[2] = Pattern;
    Words[3] = Pattern;
    Words[4] = Pattern;
    Words[5] = Pattern;
    Words[6] = Pattern;
    Words[7] = Pattern;
    Words += 8;
  }
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(Words);
    *Words++ = Pattern;
  }
}

}  // namespace

VOID *InternalMemSetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  UINT8 *Bytes = (UINT8 *)Buffer;
  if (Length >= 16) {
    for (; ((UINTN)Bytes & 7) != 0; Length--) {
      MEM_LOOP_BARRIER(Bytes);
      *Bytes++ = Value;
    }
    FillWords((UINT64 *)Bytes, Length / 8, Value * kBytePattern);
    Bytes += Length & ~(UINTN)7;
    Length &= 7;
  }
  for (; Length != 0; Length--) {
    MEM_LOOP_BARRIER(Bytes);
    *Bytes++ = Value;
  }
  return Buffer;
}

VOID *InternalMemSetMem16(VOID *Buffer, UINTN Count, UINT16 Value) {
  UINT16 *Halves = (UINT16 *)Buffer;
  if (Count >= 8) {
    for (; ((UINTN)Halves & 7) != 0; Count--) {
      MEM_LOOP_BARRIER(Halves);
      *Halves++ = Value;
    }
    FillWords((UINT64 *)Halves, Count / 4, Value * kHalfwordPattern);
    Halves += Count & ~(UINTN)3;
    Count &= 3;
  }
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(Halves);
    *Halves++ = Value;
  }
  return Buffer;
}
