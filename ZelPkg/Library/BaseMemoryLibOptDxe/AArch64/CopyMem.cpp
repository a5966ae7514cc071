// Copy with aligned accesses only (the image is built for strict alignment).
// The destination is aligned first; a source at the same offset within its
// word is copied in 8-byte words, 64 bytes a round as 16-byte register
// pairs; any other source is read as aligned words and shifted
// into place. Each step reads its source before it stores, which keeps
// overlapping copies correct in the direction taken.
#include "../MemLibInternals.h"

namespace {

// 64 bytes through eight registers, all loaded before any is stored. Written
// out because the optimiser, left alone, turns the eight words into vector
// values and, unable to use unaligned vector accesses here, moves them
// through the stack.
inline VOID Copy64(UINT64 *To, CONST UINT64 *From) {
  UINT64 W0, W1, W2, W3, W4, W5, W6, W7;
  __asm__ volatile(
      "ldp %0, %1, [%8]\n\t"
      "ldp %2, %3, [%8, #16]\n\t"
      "ldp %4, %5, [%8, #32]\n\t"
      "ldp %6, %7, [%8, #48]\n\t"
      "stp %0, %1, [%9]\n\t"
      "stp %2, %3, [%9, #16]\n\t"
      "stp %4, %5, [%9, #32]\n\t"
      "stp %6, %7, [%9, #48]"
      : "=&r"(W0), "=&r"(W1), "=&r"(W2), "=&r"(W3), "=&r"(W4), "=&r"(W5), "=&r"(W6), "=&r"(W7)
      : "r"(From), "r"(To)
      : "memory");
}

VOID CopyWordsForward(UINT64 *To, CONST UINT64 *From, UINTN Count) {
  for (; Count >= 8; Count -= 8) {
    Copy64(To, From);
    To += 8;
    From += 8;
  }
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(To);
    *To++ = *From++;
  }
}

// To and From point just past the words to copy.
VOID CopyWordsBackward(UINT64 *To, CONST UINT64 *From, UINTN Count) {
  for (; Count >= 8; Count -= 8) {
    To -= 8;
    From -= 8;
    Copy64(To, From);
  }
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(To);
    *--To = *--From;
  }
}

// Each destination word joins the top of one aligned source word with the
// bottom of the next. The first and last source words read hold bytes
// outside the range, but they are the aligned words around its ends, which
// never reach into another page.
VOID CopyShiftedForward(UINT64 *To, CONST UINT8 *From, UINTN Count) {
  UINTN Shift = ((UINTN)From & 7) * 8;
  CONST UINT64 *Source = (CONST UINT64 *)((UINTN)From & ~(UINTN)7);
  UINT64 Low = *Source++;
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(To);
    UINT64 High = *Source++;
    *To++ = (Low >> Shift) | (High << (64 - Shift));
    Low = High;
  }
}

// To and From point just past the bytes to copy.
VOID CopyShiftedBackward(UINT64 *To, CONST UINT8 *From, UINTN Count) {
  UINTN Shift = ((UINTN)From & 7) * 8;
  CONST UINT64 *Source = (CONST UINT64 *)((UINTN)From & ~(UINTN)7);
  UINT64 High = *Source;
  for (; Count != 0; Count--) {
    MEM_LOOP_BARRIER(To);
    UINT64 Low = *--Source;
    *--To = (Low >> Shift) | (High << (64 - Shift));
    High = Low;
  }
}

VOID CopyForward(UINT8 *To, CONST UINT8 *From, UINTN Length) {
  if (Length >= 16) {
    for (; ((UINTN)To & 7) != 0; Length--) {
      MEM_LOOP_BARRIER(To);
      *To++ = *From++;
    }
    UINTN Count = Length / 8;
    if (((UINTN)From & 7) == 0) {
      CopyWordsForward((UINT64 *)To, (CONST UINT64 *)From, Count);
    } else {
      CopyShiftedForward((UINT64 *)To, From, Count);
    }
    To += Count * 8;
    From += Count * 8;
    Length &= 7;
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
    UINTN Count = Length / 8;
    if (((UINTN)FromEnd & 7) == 0) {
      CopyWordsBackward((UINT64 *)ToEnd, (CONST UINT64 *)FromEnd, Count);
    } else {
      CopyShiftedBackward((UINT64 *)ToEnd, FromEnd, Count);
    }
    ToEnd -= Count * 8;
    FromEnd -= Count * 8;
    Length &= 7;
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
