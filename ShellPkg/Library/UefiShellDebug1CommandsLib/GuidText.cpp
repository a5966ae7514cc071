// The character and GUID-text helpers of the debug commands.
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Converts GUID text to its binary form. ShellDebug1ConvertStringToGuid first checks the length,
// dashes and digits of the whole text, and only then calls HexField, which relies on that check,
// as does ShellDebug1HexCharToValue below it. Guid stays unwritten when the text is refused.
constexpr UINTN kGuidTextLength = 36;

// Count hexadecimal digits from Text, which the caller checked.
UINT32 HexField(CONST CHAR16 *Text, UINTN Count) {
  UINT32 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = (Value << 4) | static_cast<UINT32>(ShellDebug1HexCharToValue(Text[Index]));
  }
  return Value;
}

}  // namespace

CHAR16 ShellDebug1CharToUpper(IN CHAR16 Char) {
  return (Char >= u'a' && Char <= u'z') ? static_cast<CHAR16>(Char - (u'a' - u'A')) : Char;
}

UINTN ShellDebug1HexCharToValue(IN CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  // 55 is u'A' - 10, so 'f' becomes 70 - 55 = 15. Other characters are not detected: 'G' gives 16.
  return static_cast<UINTN>(static_cast<INTN>(ShellDebug1CharToUpper(Char)) - 55);
}

EFI_STATUS ShellDebug1ConvertStringToGuid(IN CONST CHAR16 *StringGuid, OUT EFI_GUID *Guid) {
  if (StringGuid == NULL || Guid == NULL || StrLen(StringGuid) != kGuidTextLength) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < kGuidTextLength; Index++) {
    CONST BOOLEAN Dash = Index == 8 || Index == 13 || Index == 18 || Index == 23;
    if (Dash ? StringGuid[Index] != u'-' : HexCharValue(StringGuid[Index]) < 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Guid->Data1 = HexField(StringGuid, 8);
  Guid->Data2 = static_cast<UINT16>(HexField(StringGuid + 9, 4));
  Guid->Data3 = static_cast<UINT16>(HexField(StringGuid + 14, 4));
  // Starts of the digit pairs; the step from 21 to 24 passes over the dash at 23.
  CONST UINTN ByteStarts[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN Index = 0; Index < 8; Index++) {
    Guid->Data4[Index] = static_cast<UINT8>(HexField(StringGuid + ByteStarts[Index], 2));
  }
  return EFI_SUCCESS;
}
