// Characters and numbers as the user types them: decimal, or hexadecimal
// with or without "0x".
#include <Uefi.h>

#include <Library/ShellLib.h>

// Classifies and converts typed numbers. ShellIsHexOrDecimal checks only the form of a text;
// ShellStrToUint64 builds on it to choose the base, then hands the digits to a converter that
// watches for overflow. The remaining number functions wrap that one and turn its status into a
// BOOLEAN or into MAX_UINTN. No state is kept between calls.
BOOLEAN EFIAPI ShellIsHexDigit(IN CONST CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

BOOLEAN EFIAPI ShellIsDecimalDigit(IN CONST CHAR16 Char) {
  return Char >= u'0' && Char <= u'9';
}

CHAR16 EFIAPI ShellCharToUpper(IN CHAR16 Char) {
  if (Char >= u'a' && Char <= u'z') {
    return CHAR16(Char - (u'a' - u'A'));
  }
  return Char;
}

// Char must be a hexadecimal digit, as nothing is checked here. The 55 is the code of "A", 65,
// less 10: "f" becomes "F", 70, and gives 15.
UINTN EFIAPI ShellHexDigitValue(IN CHAR16 Char) {
  if (ShellIsDecimalDigit(Char)) {
    return UINTN(Char - u'0');
  }
  return UINTN(ShellCharToUpper(Char)) - 55;
}

// Tests the form, not the range. One leading minus passes, and so does a text with no digits at
// all, which is why ShellStrToUint64 tests for an empty text and for a sign itself.
BOOLEAN EFIAPI ShellIsHexOrDecimal(IN CONST CHAR16 *String, IN CONST BOOLEAN ForceHex, IN CONST BOOLEAN StopAtSpace,
                                   IN CONST BOOLEAN TimeNumbers) {
  if (String == nullptr) {
    return FALSE;
  }
  CONST CHAR16 *Start = String;
  if (*String == u'-') {
    String++;
  }
  while (*String == u'0') {
    String++;
  }
  BOOLEAN Hex = ForceHex;
  if (*String == u'x' || *String == u'X') {
    // "x" only introduces hexadecimal right after a "0".
    if (String == Start || String[-1] != u'0') {
      return FALSE;
    }
    String++;
    Hex = TRUE;
  }
  for (; *String != 0; String++) {
    if (StopAtSpace && *String == u' ') {
      break;
    }
    // Colons are skipped wherever they stand, so 12:30 passes as a time.
    if (TimeNumbers && *String == u':') {
      continue;
    }
    if (Hex ? !ShellIsHexDigit(*String) : !ShellIsDecimalDigit(*String)) {
      return FALSE;
    }
  }
  return TRUE;
}

namespace {

EFI_STATUS ConvertHex(CONST CHAR16 *String, UINT64 *Value) {
  while (*String == u' ' || *String == u'\t') {
    String++;
  }
  BOOLEAN Zero = FALSE;
  while (*String == u'0') {
    String++;
    Zero = TRUE;
  }
  if ((*String == u'x' || *String == u'X') && Zero) {
    String++;
  }
  if (*String == u' ') {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Result = 0;
  for (; ShellIsHexDigit(*String); String++) {
    // The next digit shifts the value left by four bits, so the top four must still be clear.
    // Sixteen F digits fit; a seventeenth ends in EFI_DEVICE_ERROR.
    if ((Result >> 60) != 0) {
      return EFI_DEVICE_ERROR;
    }
    Result = (Result << 4) | ShellHexDigitValue(*String);
  }
  *Value = Result;
  return EFI_SUCCESS;
}

// Digits end at the first other character, a blank included.
EFI_STATUS ConvertDecimal(CONST CHAR16 *String, UINT64 *Value) {
  while (*String == u' ' || *String == u'\t') {
    String++;
  }
  while (*String == u'0') {
    String++;
  }
  UINT64 Result = 0;
  for (; ShellIsDecimalDigit(*String); String++) {
    UINT64 Digit = UINT64(*String - u'0');
    // Checks before multiplying, as the product could wrap. For 18446744073709551615 the last
    // digit 5 gives the limit 1844674407370955161, just equal to Result, and is accepted; a last
    // digit 6 lowers the limit by one and is refused.
    if (Result > (~UINT64(0) - Digit) / 10) {
      return EFI_DEVICE_ERROR;
    }
    Result = Result * 10 + Digit;
  }
  *Value = Result;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI ShellStrToUint64(IN CONST CHAR16 *String, OUT UINT64 *Value OPTIONAL, IN CONST BOOLEAN ForceHex,
                                   IN CONST BOOLEAN StopAtSpace) {
  BOOLEAN Hex = ForceHex;
  if (!ShellIsHexOrDecimal(String, Hex, StopAtSpace, FALSE)) {
    // A text that is not decimal gets a second chance as hexadecimal: 1F yields 31 without
    // ForceHex, while 10 stays ten.
    if (Hex || !ShellIsHexOrDecimal(String, TRUE, StopAtSpace, FALSE)) {
      return EFI_INVALID_PARAMETER;
    }
    Hex = TRUE;
  }
  CONST CHAR16 *Rest = String;
  while (*Rest == u' ') {
    Rest++;
  }
  // With StopAtSpace the first test ends at a leading blank without having seen a digit, so the
  // text after the blanks is tested again.
  if (*Rest == 0 || !ShellIsHexOrDecimal(Rest, Hex, StopAtSpace, FALSE)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Result = 0;
  EFI_STATUS Status;
  if (*Rest == u'-') {
    // The value is unsigned: a sign is not a number here, not a zero.
    Status = EFI_INVALID_PARAMETER;
  } else if (Hex || (Rest[0] == u'0' && (Rest[1] == u'x' || Rest[1] == u'X'))) {
    Status = ConvertHex(Rest, &Result);
  } else {
    Status = ConvertDecimal(Rest, &Result);
  }
  // Without a place for the value, a good number returns EFI_NOT_FOUND rather than success.
  // ShellIsNumber depends on exactly that status.
  if (Value == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  *Value = EFI_ERROR(Status) ? 0 : Result;
  return Status;
}

BOOLEAN EFIAPI ShellIsNumber(IN CONST CHAR16 *String, IN CONST BOOLEAN ForceHex, IN CONST BOOLEAN StopAtSpace) {
  return ShellStrToUint64(String, nullptr, ForceHex, StopAtSpace) == EFI_NOT_FOUND;
}

UINTN EFIAPI ShellParseHexUintn(IN CONST CHAR16 *String) {
  UINT64 Value = 0;
  if (EFI_ERROR(ShellStrToUint64(String, &Value, TRUE, TRUE))) {
    return MAX_UINTN;
  }
  return UINTN(Value);
}

// Decimal is preferred and hexadecimal used when the text is not decimal: 12 gives 12 and 1F gives
// 31. Reading stops at a blank after the digits. A NULL or unreadable text gives MAX_UINTN.
UINTN EFIAPI ShellParseUintn(IN CONST CHAR16 *String) {
  UINT64 Value = 0;
  BOOLEAN Hex = !ShellIsHexOrDecimal(String, FALSE, TRUE, FALSE);
  if (EFI_ERROR(ShellStrToUint64(String, &Value, Hex, TRUE))) {
    return MAX_UINTN;
  }
  return UINTN(Value);
}
