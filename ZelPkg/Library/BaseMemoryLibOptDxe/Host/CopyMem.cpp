// Copy in 8-byte words with aligned stores. The host reads words at any
// address, so only the destination is aligned; each round loads all its
// words before storing any, which keeps overlapping copies correct in the
// direction taken.
#include "../MemLibInternals.h"

namespace {

// A word that may sit at any address: the type says so, so the access is
// well defined and the sanitizers agree.
typedef UINT64 __attribute__((aligned(1))) UNALIGNED_UINT64;

VOID CopyForward(UINT8 *To, CONST UINT8 *From, UINTN Length) {
  if (Length >= 16) {
    for (; ((UINTN)To & 7) != 0; Length--) {
      MEM_LOOP_BARRIER(To);
      *To++ = *From++;
    }
    UINT64 *Words = (UINT64 *)To;
    CONST UNALIGNED_UINT64 *Source = (CONST UNALIGNED_UINT64 *)From;
    for (; Length >= 64; Length -= 64) {
      MEM_LOOP_BARRIER(Words);
      UINT64 W0 = Source[0], W1 = Source[1], W2 = Source[2], W3 = Source[3];
      UINT64 W4 = Source[4], W5 = Source[5], W6 = Source[6], W7 = Source[7];
      Words[0] = W0;
      Words[1] = W1;
      Words[2] = W2;
      Words[3] = W3;
      Words[4] = W4;
      Words[5] = W5;
      Words[6] = W6;
      Words[7] = W7;
      Words += 8;
      Source += 8;
    }
    for (; Length >= 8; Length -= 8) {
      MEM_LOOP_BARRIER(Words);
      *Words++ = *Source++;
    }
    To = (UINT8 *)Words;
    From = (CONST UINT8 *)Source;
  }
  for (; Length != 0; Length--) {
    MEM_LOOP_BARRIER(To);
    *To++ = *From++;
  }
}

VOID CopyBackward(UINT8 *To, CONST UINT8 *From, UINTN Length) {
  UINT8 *ToEnd = To + Length;
  CONST UINT8 *FromEnd = From + Length;
  if (Length >= 16) {
    for (; ((UINTN)ToEnd & 7) != 0; Length--) {
      MEM_LOOP_BARRIER(ToEnd);
      *--ToEnd = *--FromEnd;
    }
    UINT64 *Words = (UINT64 *)ToEnd;
    CONST UNALIGNED_UINT64 *Source = (CONST UNALIGNED_UINT64 *)FromEnd;
    for (; Length >= 64; Length -= 64) {
      MEM_LOOP_BARRIER(Words);
      Words -= 8;
      Source -= 8;
      UINT64 W0 = Source[0], W1 = Source[1], W2 = Source[2], W3 = Source[3];
      UINT64 W4 = Source[4], W5 = Source[5], W6 = Source[6], W7 = Source[7];
      Words[7] = W7;
      Words[6] = W6;
      Words[5] = W5;
      Words[4] = W4;
      Words[3] = W3;
      Words[2] = W2;
      Words[1] = W1;
      Words[0] = W0;
    }
    for (; Length >= 8; Length -= 8) {
      MEM_LOOP_BARRIER(Words);
      *--Words = *--Source;
    }
    ToEnd = (UINT8 *)Words;
    FromEnd = (CONST UINT8 *)Source;
  }
  for (; Length != 0; Length--) {
    MEM_LOOP_BARRIER(ToEnd);
    *--ToEnd = *--FromEnd;
  }
}

}  // namespace

VOID *InternalMemCopyMem(VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length) {
  UINTN To = (UINTN)DestinationBuffer;
  UINTN From = (UINTN)SourceBuffer;
  if (To > From && To - From < Length) {
    CopyBackward((UINT8 *)DestinationBuffer, (CONST UINT8 *)SourceBuffer, Length);
  } else {
    CopyForward((UINT8 *)DestinationBuffer, (CONST UINT8 *)SourceBuffer, Length);
  }
  return DestinationBuffer;
}
