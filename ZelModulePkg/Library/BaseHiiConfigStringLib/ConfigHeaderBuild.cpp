// Writing configuration headers and hex digits.
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Builds the "GUID=...&NAME=...&PATH=..." header in a pool buffer sized before writing starts.
// Each writer returns the position after its last character and adds no terminator, so the calls
// chain and the builder alone ends the string.
CONST CHAR16 kDigits[] = u"0123456789abcdef";

CHAR16 *WriteText(CHAR16 *Out, CONST CHAR16 *Text) {
  while (*Text != 0) {
    *Out++ = *Text++;
  }
  return Out;
}

}  // namespace

CHAR16 *EFIAPI HiiConfigStringWriteHex(OUT CHAR16 *Out, IN CONST UINT8 *Bytes, IN UINTN Count, IN BOOLEAN Reversed) {
  for (UINTN Index = 0; Index < Count; Index++) {
    // Reversed takes the last byte first: the name character "A", split into 0x41 and 0x00, comes
    // out as "0041".
    UINT8 Byte = Bytes[Reversed ? Count - 1 - Index : Index];
    *Out++ = kDigits[Byte >> 4];
    *Out++ = kDigits[Byte & 0xF];
  }
  return Out;
}

CHAR16 *EFIAPI HiiConfigStringBuildHeader(IN CONST EFI_GUID *Guid OPTIONAL, IN CONST CHAR16 *Name OPTIONAL,
                                          IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL) {
  UINTN NameLength = Name == NULL ? 0 : StrLen(Name);
  UINTN PathSize = 0;
  if (DevicePath != NULL) {
    PathSize = GetDevicePathSize(DevicePath);
    if (PathSize == 0) {
      return NULL;
    }
  }
  // "GUID=" 32 digits "&NAME=" "&PATH=" and the terminator: 50 characters.
  UINTN MaxLength = 2 * PathSize + 4 * NameLength + 50;
  // A two-character name and a 4-byte path need 8 + 8 + 50 = 66 characters.
  CHAR16 *Header = (CHAR16 *)AllocateZeroPool(MaxLength * sizeof(CHAR16));
  if (Header == NULL) {
    return NULL;
  }
  CHAR16 *Out = WriteText(Header, u"GUID=");
  // Without a GUID the field stays empty, a form HiiConfigStringReadHeader refuses because it
  // wants 32 digits.
  if (Guid != NULL) {
    Out = HiiConfigStringWriteHex(Out, (CONST UINT8 *)Guid, sizeof(EFI_GUID), FALSE);
  }
  Out = WriteText(Out, u"&NAME=");
  for (UINTN Index = 0; Index < NameLength; Index++) {
    UINT8 Character[2] = {(UINT8)Name[Index], (UINT8)(Name[Index] >> 8)};
    Out = HiiConfigStringWriteHex(Out, Character, sizeof(Character), TRUE);
  }
  Out = WriteText(Out, u"&PATH=");
  Out = HiiConfigStringWriteHex(Out, (CONST UINT8 *)DevicePath, PathSize, FALSE);
  *Out = 0;
  // The caller owns the returned pool buffer.
  return Header;
}
