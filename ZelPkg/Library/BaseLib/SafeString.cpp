// Bounded copies and appends that answer every failure with a status and
// leave the destination untouched. Every check is reported as an assertion
// before its status is returned.
#include "BaseLibInternals.h"

namespace {

// Copies, appends and narrows UCS-2 strings within a stated capacity. The routines share one
// order: pointers and capacity, then bounded measuring with StrnLenS, then fit, then overlap, and
// the write last. Each measured length is used by the checks after it, and nothing is written
// until they have passed. Capacities count characters and include the terminator, while the basic
// overlap test works in bytes. A limit of zero removes its check at compile time.
constexpr UINTN kMaxUnicode = PcdGet32(PcdMaximumUnicodeStringLength);
constexpr UINTN kMaxAscii = PcdGet32(PcdMaximumAsciiStringLength);

constexpr UINTN Min(UINTN A, UINTN B) {
  return A < B ? A : B;
}

// Copies at most Count characters, fewer when the terminator comes first,
// and always terminates.
VOID CopyCharacters(CHAR16 *Destination, CONST CHAR16 *Source, UINTN Count) {
  // The callers pass a length already measured by StrnLenS, so Count normally ends the loop. A
  // Count of zero writes just the terminator.
  for (; Count > 0 && *Source != 0; Count--) {
    *Destination++ = *Source++;
  }
  *Destination = 0;
}

}  // namespace

// Two ranges overlap when either start lies inside the other. With sizes in bytes, 4 bytes at 100
// overlap a range at 103 (3 < 4) but not one at 104.
BOOLEAN EFIAPI InternalSafeStringIsOverlap(IN VOID *Base1, IN UINTN Size1, IN VOID *Base2, IN UINTN Size2) {
  UINTN Address1 = (UINTN)Base1;
  UINTN Address2 = (UINTN)Base2;
  // Distances instead of end addresses: a range that ends at the top of the
  // address space must not wrap around and look empty.
  if (Address1 >= Address2 && Address1 - Address2 < Size2) {
    return TRUE;
  }
  // An empty second range still counts as overlapping when its start lies inside the first.
  if (Address2 >= Address1 && Address2 - Address1 < Size1) {
    return TRUE;
  }
  return FALSE;
}

// Sizes arrive in characters and are doubled to bytes for the shared test.
BOOLEAN EFIAPI InternalSafeStringNoStrOverlap(IN CHAR16 *Str1, IN UINTN Size1, IN CHAR16 *Str2, IN UINTN Size2) {
  return (BOOLEAN)!InternalSafeStringIsOverlap(Str1, Size1 * sizeof(CHAR16), Str2, Size2 * sizeof(CHAR16));
}

// Copies the whole string or nothing; truncation is answered with RETURN_BUFFER_TOO_SMALL.
RETURN_STATUS EFIAPI StrCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source) {
  // Odd addresses are only asserted and have no status of their own. NULL is even, so it passes
  // here and is answered below.
  ASSERT(((UINTN)Destination & BIT0) == 0);
  ASSERT(((UINTN)Source & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  UINTN SourceLen = StrnLenS(Source, DestMax);
  // StrnLenS returns DestMax when it meets no terminator, so equality means there is no room for
  // one: u"abc" needs a DestMax of 4.
  SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  // The full destination capacity is tested, not just the part to be written.
  SAFE_STRING_CONSTRAINT_CHECK(InternalSafeStringNoStrOverlap(Destination, DestMax, (CHAR16 *)Source, SourceLen + 1),
                               RETURN_ACCESS_DENIED);
  CopyCharacters(Destination, Source, SourceLen);
  return RETURN_SUCCESS;
}

// Copies up to Length characters and always adds a terminator on success, so Length itself does
// not include it.
RETURN_STATUS EFIAPI StrnCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length) {
  ASSERT(((UINTN)Destination & BIT0) == 0);
  ASSERT(((UINTN)Source & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
    SAFE_STRING_CONSTRAINT_CHECK((Length <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  // Source need hold only Length characters: it is never read further, so a
  // field without a terminator can be copied safely.
  UINTN SourceLen = StrnLenS(Source, Min(DestMax, Length));
  // Below DestMax, Length already guarantees room for the terminator. At or above it, the source
  // must end early: Length 4 and DestMax 4 accept u"abc" but refuse u"abcd".
  if (Length >= DestMax) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  }
  // SourceLen + 1 applies even when Length ended the scan, so a destination starting right after
  // an unterminated field is refused.
  SAFE_STRING_CONSTRAINT_CHECK(InternalSafeStringNoStrOverlap(Destination, DestMax, (CHAR16 *)Source, SourceLen + 1),
                               RETURN_ACCESS_DENIED);
  CopyCharacters(Destination, Source, SourceLen);
  return RETURN_SUCCESS;
}

// DestMax is the capacity of the whole buffer, including the text already there, not the room
// left.
RETURN_STATUS EFIAPI StrCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source) {
  ASSERT(((UINTN)Destination & BIT0) == 0);
  ASSERT(((UINTN)Source & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  // Measured only once DestMax is known to be sane, so a bogus DestMax never
  // sends the scan past the destination buffer.
  UINTN DestLen = StrnLenS(Destination, DestMax);
  // The room runs from the existing terminator to the end of the buffer: DestMax 8 holding u"abc"
  // gives 5, enough for 4 new characters and a terminator.
  UINTN CopyLen = DestMax - DestLen;
  // Zero means the destination has no terminator within DestMax, so there is no place to append.
  SAFE_STRING_CONSTRAINT_CHECK((CopyLen != 0), RETURN_BAD_BUFFER_SIZE);
  UINTN SourceLen = StrnLenS(Source, CopyLen);
  SAFE_STRING_CONSTRAINT_CHECK((CopyLen > SourceLen), RETURN_BUFFER_TOO_SMALL);
  // The existing text is part of the tested range, so appending a string to itself is refused.
  SAFE_STRING_CONSTRAINT_CHECK(InternalSafeStringNoStrOverlap(Destination, DestMax, (CHAR16 *)Source, SourceLen + 1),
                               RETURN_ACCESS_DENIED);
  // The first copied character replaces the old terminator; an empty source just rewrites it.
  CopyCharacters(Destination + DestLen, Source, SourceLen);
  return RETURN_SUCCESS;
}

RETURN_STATUS EFIAPI StrnCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length) {
  ASSERT(((UINTN)Destination & BIT0) == 0);
  ASSERT(((UINTN)Source & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
    SAFE_STRING_CONSTRAINT_CHECK((Length <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  UINTN DestLen = StrnLenS(Destination, DestMax);
  UINTN CopyLen = DestMax - DestLen;
  SAFE_STRING_CONSTRAINT_CHECK((CopyLen != 0), RETURN_BAD_BUFFER_SIZE);
  // The scan stops at the room left or at Length, whichever is smaller, so an unterminated source
  // field works here too.
  UINTN SourceLen = StrnLenS(Source, Min(CopyLen, Length));
  // With room for 5, a Length of 4 always fits. A Length of 5 fits only when the source ends
  // within its first 4 characters.
  if (Length >= CopyLen) {
    SAFE_STRING_CONSTRAINT_CHECK((CopyLen > SourceLen), RETURN_BUFFER_TOO_SMALL);
  }
  SAFE_STRING_CONSTRAINT_CHECK(InternalSafeStringNoStrOverlap(Destination, DestMax, (CHAR16 *)Source, SourceLen + 1),
                               RETURN_ACCESS_DENIED);
  CopyCharacters(Destination + DestLen, Source, SourceLen);
  return RETURN_SUCCESS;
}

// Each CHAR16 becomes one byte, so DestMax serves as both the byte capacity and the limit on
// source characters.
RETURN_STATUS EFIAPI UnicodeStrToAsciiStrS(IN CONST CHAR16 *Source, OUT CHAR8 *Destination, IN UINTN DestMax) {
  ASSERT(((UINTN)Source & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxAscii != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxAscii), RETURN_INVALID_PARAMETER);
  }
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  UINTN SourceLen = StrnLenS(Source, DestMax);
  SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  // Here the source is the wider side: u"abc" spans 8 bytes against DestMax bytes of destination.
  SAFE_STRING_CONSTRAINT_CHECK(
      !InternalSafeStringIsOverlap(Destination, DestMax, (VOID *)Source, (SourceLen + 1) * sizeof(CHAR16)),
      RETURN_ACCESS_DENIED);
  for (UINTN Index = 0; Index < SourceLen; Index++) {
    // Only the low byte is kept, so 0x0141 becomes 0x41.
    Destination[Index] = (CHAR8)(UINT8)Source[Index];
  }
  Destination[SourceLen] = 0;
  return RETURN_SUCCESS;
}
