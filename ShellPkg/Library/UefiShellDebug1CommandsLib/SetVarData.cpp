// The data forms of setvar.
#include <Library/DevicePathLib.h>

#include "SetVar.h"

namespace {

// Turns the text after setvar's "=" into bytes. SetVarParseData picks the form from the text's
// start and passes the rest, without its prefix, to the matching parser, which fills Data and
// returns the form or an error. Hexadecimal is tried first, and an empty text passes this test
// too, giving zero bytes. The hexadecimal and quoted parsers both get their buffer from Allocate.
BOOLEAN IsHexText(CONST CHAR16 *Text) {
  for (; *Text != u'\0'; Text++) {
    if (HexCharValue(*Text) < 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// Hex only means success here: callers compare the result with NoMemory and return their own form.
SETVAR_FORM Allocate(SETVAR_DATA *Data, UINTN Size) {
  // One byte more, so that empty data has a buffer too.
  Data->Bytes.Reset(static_cast<UINT8 *>(AllocateZeroPool(Size + 1)));
  Data->Size = Size;
  return Data->Bytes ? SETVAR_FORM::Hex : SETVAR_FORM::NoMemory;
}

SETVAR_FORM ParseHex(CONST CHAR16 *Text, SETVAR_DATA *Data) {
  CONST UINTN Digits = StrLen(Text);
  if (Digits % 2 != 0) {
    return SETVAR_FORM::Invalid;
  }
  if (Allocate(Data, Digits / 2) == SETVAR_FORM::NoMemory) {
    return SETVAR_FORM::NoMemory;
  }
  for (UINTN Index = 0; Index < Data->Size; Index++) {
    // Two digits make a byte, the high one first: for "1AF0", Index 1 reads characters 2 and 3 and
    // stores 0xF0.
    Data->Bytes[Index] = static_cast<UINT8>(((ShellDebug1HexCharToValue(Text[2 * Index]) & 0x0F) << 4) +
                                            ShellDebug1HexCharToValue(Text[2 * Index + 1]));
  }
  return SETVAR_FORM::Hex;
}

// The characters of a quoted text before its closing quote; a text that
// does not end in one is refused.
SETVAR_FORM ParseQuoted(CONST CHAR16 *Quoted, BOOLEAN Wide, SETVAR_DATA *Data) {
  CONST UINTN Length = StrLen(Quoted);
  // The length test comes first, as Length - 1 would wrap on an empty text.
  if (Length == 0 || Quoted[Length - 1] != u'"') {
    return SETVAR_FORM::Invalid;
  }
  CONST UINTN Characters = Length - 1;
  if (Allocate(Data, Wide ? Characters * sizeof(CHAR16) : Characters) == SETVAR_FORM::NoMemory) {
    return SETVAR_FORM::NoMemory;
  }
  if (Wide) {
    CopyMem(Data->Bytes.Get(), Quoted, Data->Size);
    return SETVAR_FORM::Ucs2;
  }
  for (UINTN Index = 0; Index < Characters; Index++) {
    Data->Bytes[Index] = static_cast<UINT8>(Quoted[Index]);
  }
  return SETVAR_FORM::Ascii;
}

SETVAR_FORM ParseDevicePath(CONST CHAR16 *Text, SETVAR_DATA *Data) {
  EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath(Text);
  if (Path == NULL) {
    return SETVAR_FORM::BadDevicePath;
  }
  Data->Size = GetDevicePathSize(Path);
  // Data takes over the converted path itself, without a copy, and frees it as pool memory.
  Data->Bytes.Reset(reinterpret_cast<UINT8 *>(Path));
  return SETVAR_FORM::DevicePath;
}

}  // namespace

SETVAR_FORM SetVarParseData(IN CONST CHAR16 *Text, OUT SETVAR_DATA *Data) {
  if (IsHexText(Text)) {
    return ParseHex(Text, Data);
  }
  if (Text[0] == u'"') {
    return ParseQuoted(Text + 1, FALSE, Data);
  }
  if (Text[0] == u'L' && Text[1] == u'"') {
    return ParseQuoted(Text + 2, TRUE, Data);
  }
  if (Text[0] == u'-' && Text[1] == u'-') {
    return ParseDevicePath(Text + 2, Data);
  }
  return SETVAR_FORM::Invalid;
}
