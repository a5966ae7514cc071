// Decimal and hexadecimal text to number, for UCS-2 and 8-bit text.
//
// There is no sign and no error result: text without digits gives 0 and the
// scan stops at the first character that is not a digit. A value that does
// not fit saturates at the result type's maximum rather than wrapping to an
// unrelated small number.
#include "BaseLibInternals.h"

namespace {

template <typename CharT>
struct CharClass;

template <>
struct CharClass<CHAR16> {
  static BOOLEAN IsDecimalDigit(CHAR16 Char) { return InternalIsDecimalDigit(Char); }
  static BOOLEAN IsHexDigit(CHAR16 Char) { return InternalIsHexDigit(Char); }
  static UINTN HexValue(CHAR16 Char) { return InternalHexCharToUintn(Char); }
};

template <>
struct CharClass<CHAR8> {
  static BOOLEAN IsDecimalDigit(CHAR8 Char) { return InternalAsciiIsDecimalDigit(Char); }
  static BOOLEAN IsHexDigit(CHAR8 Char) { return InternalAsciiIsHexDigit(Char); }
  static UINTN HexValue(CHAR8 Char) { return InternalAsciiHexCharToUintn(Char); }
};

template <typename CharT>
CONST CharT *SkipBlanks(CONST CharT *String) {
  while (*String == ' ' || *String == '\t') {
    String++;
  }
  return String;
}

template <typename CharT>
CONST CharT *SkipZeros(CONST CharT *String) {
  while (*String == '0') {
    String++;
  }
  return String;
}

template <typename ResultT, typename CharT>
ResultT DecimalToNumber(CONST CharT *String) {
  constexpr ResultT kMax = (ResultT) ~(ResultT)0;
  String = SkipZeros(SkipBlanks(String));
  ResultT Result = 0;
  for (; CharClass<CharT>::IsDecimalDigit(*String); String++) {
    ResultT Digit = (ResultT)(*String - '0');
    Result = (Result > (kMax - Digit) / 10) ? kMax : Result * 10 + Digit;
  }
  return Result;
}

template <typename ResultT, typename CharT>
ResultT HexToNumber(CONST CharT *String) {
  constexpr ResultT kMax = (ResultT) ~(ResultT)0;
  CONST CharT *Start = SkipBlanks(String);
  String = SkipZeros(Start);
  if (*String == 'x' || *String == 'X') {
    // The prefix counts only right after a '0' of the text.
    if (String == Start) {
      return 0;
    }
    String++;
  }
  ResultT Result = 0;
  for (; CharClass<CharT>::IsHexDigit(*String); String++) {
    ResultT Digit = (ResultT)CharClass<CharT>::HexValue(*String);
    Result = (Result > (kMax - Digit) / 16) ? kMax : Result * 16 + Digit;
  }
  return Result;
}

}  // namespace

UINTN EFIAPI StrDecimalToUintn(IN CONST CHAR16 *String) {
  ASSERT(StrSize(String) != 0);
  return DecimalToNumber<UINTN>(String);
}

UINT64 EFIAPI StrDecimalToUint64(IN CONST CHAR16 *String) {
  ASSERT(StrSize(String) != 0);
  return DecimalToNumber<UINT64>(String);
}

UINTN EFIAPI StrHexToUintn(IN CONST CHAR16 *String) {
  ASSERT(StrSize(String) != 0);
  return HexToNumber<UINTN>(String);
}

UINT64 EFIAPI StrHexToUint64(IN CONST CHAR16 *String) {
  ASSERT(StrSize(String) != 0);
  return HexToNumber<UINT64>(String);
}

UINTN EFIAPI AsciiStrDecimalToUintn(IN CONST CHAR8 *String) {
  ASSERT(AsciiStrSize(String) != 0);
  return DecimalToNumber<UINTN>(String);
}

UINTN EFIAPI AsciiStrHexToUintn(IN CONST CHAR8 *String) {
  ASSERT(AsciiStrSize(String) != 0);
  return HexToNumber<UINTN>(String);
}
