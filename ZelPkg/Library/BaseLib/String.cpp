// Length, size, comparison and search of UCS-2 and 8-bit strings, and the
// character classes the number parsers use.
#include "BaseLibInternals.h"

namespace {

// Measures, compares and searches terminated strings, and classifies digits for number parsing.
// The comparisons and the search first run the size routines inside assertions, which brings in
// the null and length checks of StrLen and AsciiStrLen, plus alignment for UCS-2. The two limits
// are compile-time constants, and zero removes the checks tied to them. The bounded StrnLenS
// stands apart: it accepts NULL and strings without a terminator.
constexpr UINTN kMaxUnicode = PcdGet32(PcdMaximumUnicodeStringLength);
constexpr UINTN kMaxAscii = PcdGet32(PcdMaximumAsciiStringLength);

}  // namespace

UINTN EFIAPI StrLen(IN CONST CHAR16 *String) {
  ASSERT(String != NULL);
  ASSERT(((UINTN)String & BIT0) == 0);
  UINTN Length = 0;
  for (; String[Length] != 0; Length++) {
    // The index is compared on every character; the assertion site is only
    // entered once the limit is reached, so the scan stays a tight loop.
    if constexpr (kMaxUnicode != 0) {
      // A string of exactly the limit passes, because its terminator ends the loop first. With a
      // limit of 10, an eleventh character triggers the assertion.
      if (Length >= kMaxUnicode) {
        ASSERT(Length < PcdGet32(PcdMaximumUnicodeStringLength));
      }
    }
  }
  return Length;
}

// The result is in bytes with the terminator included: u"ab" gives 6.
UINTN EFIAPI StrSize(IN CONST CHAR16 *String) {
  return (StrLen(String) + 1) * sizeof(*String);
}

UINTN EFIAPI AsciiStrLen(IN CONST CHAR8 *String) {
  ASSERT(String != NULL);
  UINTN Length = 0;
  for (; String[Length] != 0; Length++) {
    if constexpr (kMaxAscii != 0) {
      if (Length >= kMaxAscii) {
        ASSERT(Length < PcdGet32(PcdMaximumAsciiStringLength));
      }
    }
  }
  return Length;
}

UINTN EFIAPI AsciiStrSize(IN CONST CHAR8 *String) {
  return AsciiStrLen(String) + 1;
}

// MaxSize counts characters, and a result equal to it means no terminator was seen. NULL is even,
// so it passes the alignment assertion and gives 0.
UINTN EFIAPI StrnLenS(IN CONST CHAR16 *String, IN UINTN MaxSize) {
  ASSERT(((UINTN)String & BIT0) == 0);
  if (String == NULL || MaxSize == 0) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

INTN EFIAPI StrCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString) {
  // A size always includes the terminator, so the comparison with zero is a formality; the call is
  // there for the checks inside StrLen.
  ASSERT(StrSize(FirstString) != 0);
  ASSERT(StrSize(SecondString) != 0);
  while (*FirstString != 0 && *FirstString == *SecondString) {
    FirstString++;
    SecondString++;
  }
  // Both sides are widened before subtracting, so the sign is right. The result is a difference,
  // not just -1, 0 or 1: u"ab" against u"abc" gives 0 - 99.
  return (INTN)*FirstString - (INTN)*SecondString;
}

INTN EFIAPI StrnCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString, IN UINTN Length) {
  // A zero Length returns before either pointer is looked at.
  if (Length == 0) {
    return 0;
  }
  // Both strings must be terminated even when Length is short, since the size is taken over the
  // whole string.
  ASSERT(StrSize(FirstString) != 0);
  ASSERT(StrSize(SecondString) != 0);
  if constexpr (kMaxUnicode != 0) {
    ASSERT(Length <= PcdGet32(PcdMaximumUnicodeStringLength));
  }
  // Stopping at Length 1 leaves the pointers on the last character to compare. For u"abX" and
  // u"abY" with Length 2, the loop steps once, then 'b' minus 'b' gives 0.
  while (*FirstString != 0 && *SecondString != 0 && *FirstString == *SecondString && Length > 1) {
    FirstString++;
    SecondString++;
    Length--;
  }
  return (INTN)*FirstString - (INTN)*SecondString;
}

INTN EFIAPI AsciiStrCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString) {
  ASSERT(AsciiStrSize(FirstString) != 0);
  ASSERT(AsciiStrSize(SecondString) != 0);
  // Comparing as unsigned bytes sorts 0xE9 after 'z' even where CHAR8 is signed.
  CONST UINT8 *First = (CONST UINT8 *)FirstString;
  CONST UINT8 *Second = (CONST UINT8 *)SecondString;
  while (*First != 0 && *First == *Second) {
    First++;
    Second++;
  }
  return (INTN)*First - (INTN)*Second;
}

INTN EFIAPI AsciiStrnCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length) {
  if (Length == 0) {
    return 0;
  }
  ASSERT(AsciiStrSize(FirstString) != 0);
  ASSERT(AsciiStrSize(SecondString) != 0);
  if constexpr (kMaxAscii != 0) {
    ASSERT(Length <= PcdGet32(PcdMaximumAsciiStringLength));
  }
  // CHAR8 is signed on some hosts; characters compare as unsigned bytes.
  CONST UINT8 *First = (CONST UINT8 *)FirstString;
  CONST UINT8 *Second = (CONST UINT8 *)SecondString;
  while (*First != 0 && *Second != 0 && *First == *Second && Length > 1) {
    First++;
    Second++;
    Length--;
  }
  return (INTN)*First - (INTN)*Second;
}

// Tries each start in turn and returns a pointer into String itself, with const cast away. An
// empty SearchString matches at the start.
CHAR16 *EFIAPI StrStr(IN CONST CHAR16 *String, IN CONST CHAR16 *SearchString) {
  ASSERT(StrSize(String) != 0);
  ASSERT(StrSize(SearchString) != 0);
  if (*SearchString == 0) {
    return (CHAR16 *)String;
  }
  for (; *String != 0; String++) {
    CONST CHAR16 *Candidate = String;
    CONST CHAR16 *Search = SearchString;
    // Testing Candidate for zero is enough to stop both pointers, because the characters are equal
    // at that point.
    while (*Candidate == *Search && *Candidate != 0) {
      Candidate++;
      Search++;
    }
    // This must come before the test for the end of String: a match at the very end, such as u"ab"
    // in u"xab", finishes both strings together.
    if (*Search == 0) {
      return (CHAR16 *)String;
    }
    if (*Candidate == 0) {
      // The rest of String is shorter than SearchString: no later start can match.
      return NULL;
    }
  }
  return NULL;
}

BOOLEAN EFIAPI InternalIsDecimalDigit(IN CHAR16 Char) {
  return (BOOLEAN)(Char >= u'0' && Char <= u'9');
}

BOOLEAN EFIAPI InternalIsHexDigit(IN CHAR16 Char) {
  return (BOOLEAN)(InternalIsDecimalDigit(Char) || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f'));
}

CHAR16 EFIAPI InternalCharToUpper(IN CHAR16 Char) {
  if (Char >= u'a' && Char <= u'z') {
    return (CHAR16)(Char - (u'a' - u'A'));
  }
  return Char;
}

// Expects a hex digit and does not check it. 'c' is raised to 'C', giving 10 + 67 - 65 = 12.
UINTN EFIAPI InternalHexCharToUintn(IN CHAR16 Char) {
  if (InternalIsDecimalDigit(Char)) {
    return Char - u'0';
  }
  return (UINTN)(10 + InternalCharToUpper(Char) - u'A');
}

// The checked form: a character that is not a hex digit gives -1, which no digit can produce.
INTN EFIAPI HexCharValue(IN CHAR16 Char) {
  return InternalIsHexDigit(Char) ? (INTN)InternalHexCharToUintn(Char) : -1;
}

// Bytes from 0x80 up fail the range whether CHAR8 is signed or not: they are either negative or
// above '9'.
BOOLEAN EFIAPI InternalAsciiIsDecimalDigit(IN CHAR8 Char) {
  return (BOOLEAN)(Char >= '0' && Char <= '9');
}

BOOLEAN EFIAPI InternalAsciiIsHexDigit(IN CHAR8 Char) {
  return (BOOLEAN)(InternalAsciiIsDecimalDigit(Char) || (Char >= 'A' && Char <= 'F') || (Char >= 'a' && Char <= 'f'));
}

CHAR8 EFIAPI InternalAsciiCharToUpper(IN CHAR8 Char) {
  if (Char >= 'a' && Char <= 'z') {
    return (CHAR8)(Char - ('a' - 'A'));
  }
  return Char;
}

// As with the UCS-2 version, the caller must first establish that Char is a hex digit.
UINTN EFIAPI InternalAsciiHexCharToUintn(IN CHAR8 Char) {
  if (InternalAsciiIsDecimalDigit(Char)) {
    return (UINTN)(Char - '0');
  }
  return (UINTN)(10 + InternalAsciiCharToUpper(Char) - 'A');
}
