// Bounded copies of 8-bit strings, with the checks and statuses of their
// UCS-2 counterparts: every failure is an assertion report and a status, and
// leaves the destination untouched.
#include "BaseLibInternals.h"

namespace {

// Copies 8-bit strings into 8-bit or 16-bit buffers of a stated capacity. The copy routines check
// pointers and capacity first, then measure the source no further than that capacity, then refuse
// a source that does not fit or that overlaps, and write last. The measured length feeds both
// later checks, so the order must stay. The two limits are compile-time constants, and a limit of
// zero removes its check.
constexpr UINTN kMaxUnicode = PcdGet32(PcdMaximumUnicodeStringLength);
constexpr UINTN kMaxAscii = PcdGet32(PcdMaximumAsciiStringLength);

constexpr UINTN Min(UINTN A, UINTN B) {
  return A < B ? A : B;
}

// Count characters, each widened to the destination's width, then a
// terminator.
template <typename Char>
VOID CopyCharacters(Char *Destination, CONST CHAR8 *Source, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    // Going through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9 in a CHAR16, not
    // 0xFFE9.
    Destination[Index] = (Char)(UINT8)Source[Index];
  }
  Destination[Count] = 0;
}

}  // namespace

BOOLEAN EFIAPI InternalSafeStringNoAsciiStrOverlap(IN CHAR8 *Str1, IN UINTN Size1, IN CHAR8 *Str2, IN UINTN Size2) {
  return (BOOLEAN)!InternalSafeStringIsOverlap(Str1, Size1, Str2, Size2);
}

// The bound is tested before the character is read, so "abc" with MaxSize 3 gives 3 without
// touching String[3]. A result equal to MaxSize means no terminator was found; NULL gives 0 with
// no assertion.
UINTN EFIAPI AsciiStrnLenS(IN CONST CHAR8 *String, IN UINTN MaxSize) {
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// DestMax includes the terminator: "abc" needs 4. With 3, SourceLen is also 3 and the strict
// comparison refuses the copy.
RETURN_STATUS EFIAPI AsciiStrCpyS(OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source) {
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxAscii != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxAscii), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  UINTN SourceLen = AsciiStrnLenS(Source, DestMax);
  SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  // The whole capacity counts as destination, so a source lying in its unused tail is refused too.
  SAFE_STRING_CONSTRAINT_CHECK(
      InternalSafeStringNoAsciiStrOverlap(Destination, DestMax, (CHAR8 *)Source, SourceLen + 1), RETURN_ACCESS_DENIED);
  CopyCharacters(Destination, Source, SourceLen);
  return RETURN_SUCCESS;
}

// A Length larger than the buffer is no error by itself: "ab" with Length 10 and DestMax 3 fits.
RETURN_STATUS EFIAPI AsciiStrnCpyS(OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length) {
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxAscii != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxAscii), RETURN_INVALID_PARAMETER);
    SAFE_STRING_CONSTRAINT_CHECK((Length <= kMaxAscii), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  // Source is never read past Length characters, so a field without a
  // terminator can be copied.
  UINTN SourceLen = AsciiStrnLenS(Source, Min(DestMax, Length));
  // When Length is below DestMax, SourceLen is too, and the terminator fits. Otherwise the scan
  // may have stopped at DestMax: "abcdef" with Length 5 and DestMax 4 measures 4 and is refused.
  if (Length >= DestMax) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  }
  SAFE_STRING_CONSTRAINT_CHECK(
      InternalSafeStringNoAsciiStrOverlap(Destination, DestMax, (CHAR8 *)Source, SourceLen + 1), RETURN_ACCESS_DENIED);
  CopyCharacters(Destination, Source, SourceLen);
  return RETURN_SUCCESS;
}

// DestMax counts CHAR16 units and also bounds the source scan, so both string limits apply to it.
RETURN_STATUS EFIAPI AsciiStrToUnicodeStrS(IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax) {
  ASSERT(((UINTN)Destination & BIT0) == 0);
  SAFE_STRING_CONSTRAINT_CHECK((Destination != NULL), RETURN_INVALID_PARAMETER);
  SAFE_STRING_CONSTRAINT_CHECK((Source != NULL), RETURN_INVALID_PARAMETER);
  if constexpr (kMaxUnicode != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxUnicode), RETURN_INVALID_PARAMETER);
  }
  if constexpr (kMaxAscii != 0) {
    SAFE_STRING_CONSTRAINT_CHECK((DestMax <= kMaxAscii), RETURN_INVALID_PARAMETER);
  }
  SAFE_STRING_CONSTRAINT_CHECK((DestMax != 0), RETURN_INVALID_PARAMETER);
  UINTN SourceLen = AsciiStrnLenS(Source, DestMax);
  SAFE_STRING_CONSTRAINT_CHECK((DestMax > SourceLen), RETURN_BUFFER_TOO_SMALL);
  // The overlap test takes bytes, and the two sides differ in width: DestMax 4 covers 8 bytes,
  // while "abc" covers 4.
  SAFE_STRING_CONSTRAINT_CHECK(
      !InternalSafeStringIsOverlap(Destination, DestMax * sizeof(CHAR16), (VOID *)Source, SourceLen + 1),
      RETURN_ACCESS_DENIED);
  CopyCharacters(Destination, Source, SourceLen);
  return RETURN_SUCCESS;
}
