// Configuration strings (UEFI specification, HII configuration): building
// the header that names a varstore, and reading strings that come from
// outside (callers, drivers, the form browser) with every field checked
// against the string's end and the buffer it fills.
//
// The header is "GUID=" 32 hex digits (the GUID's bytes in memory order)
// "&NAME=" four digits per name character "&PATH=" two digits per byte of
// the driver's device path. Elements follow as "&LABEL=value". A block
// value (VALUE=) lists its bytes from the last to the first.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// The longest configuration string read, in characters: a string without
// a terminator within it is refused.
#define HII_CONFIG_STRING_MAX_LENGTH 0x100000

// A pool header "GUID=...&NAME=...&PATH=..." in lower-case hex; a NULL
// part stays empty. NULL when memory runs out or the path is invalid.
CHAR16 *EFIAPI HiiConfigStringBuildHeader(IN CONST EFI_GUID *Guid OPTIONAL, IN CONST CHAR16 *Name OPTIONAL,
                                          IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL);

// Writes Count bytes as 2 x Count lower-case hex digits (the last byte
// first when Reversed); returns the position after them. No terminator.
CHAR16 *EFIAPI HiiConfigStringWriteHex(OUT CHAR16 *Out, IN CONST UINT8 *Bytes, IN UINTN Count, IN BOOLEAN Reversed);

// A cursor over a terminated string: End is the terminator.
struct HII_CONFIG_TEXT {
  CONST CHAR16 *Cursor;
  CONST CHAR16 *End;
};

// Opens String for reading; EFI_INVALID_PARAMETER (Fault at the limit)
// when it has no terminator within HII_CONFIG_STRING_MAX_LENGTH.
EFI_STATUS EFIAPI HiiConfigStringOpen(IN CONST CHAR16 *String, OUT HII_CONFIG_TEXT *Text, OUT CONST CHAR16 **Fault);

// A parsed header; Name and Path point at their hex digits in the text.
struct HII_CONFIG_HEADER {
  CONST CHAR16 *Start;  // the "G" of "GUID="
  CONST CHAR16 *End;    // the character after the last PATH digit
  EFI_GUID Guid;
  CONST CHAR16 *Name;
  UINTN NameLength;  // characters of the name (digits / 4)
  CONST CHAR16 *Path;
  UINTN PathSize;  // bytes of the path (digits / 2)
};

// Reads a header at the cursor and moves past it. EFI_INVALID_PARAMETER
// with Fault at the offending character for a missing marker, a non-hex
// digit, a GUID not of 32 digits, a name not of whole characters or a
// path of an odd count of digits.
EFI_STATUS EFIAPI HiiConfigStringReadHeader(IN OUT HII_CONFIG_TEXT *Text, OUT HII_CONFIG_HEADER *Header,
                                            OUT CONST CHAR16 **Fault);

// TRUE when the cursor is at "&" Label (Label includes its "=").
BOOLEAN EFIAPI HiiConfigStringAt(IN CONST HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label);

// Reads "&" Label and a hex number of at most 16 digits; moves past it.
EFI_STATUS EFIAPI HiiConfigStringReadNumber(IN OUT HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label, OUT UINT64 *Value,
                                            OUT CONST CHAR16 **Fault);

// Reads "&" Label and an even count of hex digits, at most 2 x Size, into
// Size bytes (last byte first; missing high bytes are 0). Buffer may be
// NULL to check only.
EFI_STATUS EFIAPI HiiConfigStringReadBytes(IN OUT HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label,
                                           OUT UINT8 *Buffer OPTIONAL, IN UINTN Size, OUT CONST CHAR16 **Fault);

// Skips one element "&name=hexdigits" of any label; EFI_INVALID_PARAMETER
// at a malformed one.
EFI_STATUS EFIAPI HiiConfigStringSkipElement(IN OUT HII_CONFIG_TEXT *Text, OUT CONST CHAR16 **Fault);

// Checks a whole multi-part string: each part a header followed by
// elements, block values no longer than their WIDTH. EFI_SUCCESS or
// EFI_INVALID_PARAMETER with Fault at the first fault.
EFI_STATUS EFIAPI HiiConfigStringCheck(IN CONST CHAR16 *String, OUT CONST CHAR16 **Fault);

// Decodes the header's name into Name (NameLength + 1 characters, the
// last one the terminator) and its path into Path (PathSize bytes).
VOID EFIAPI HiiConfigStringHeaderName(IN CONST HII_CONFIG_HEADER *Header, OUT CHAR16 *Name);
VOID EFIAPI HiiConfigStringHeaderPath(IN CONST HII_CONFIG_HEADER *Header, OUT UINT8 *Path);

// The end of the part that starts at the cursor: the next "&GUID=" or End.
CONST CHAR16 *EFIAPI HiiConfigStringPartEnd(IN CONST HII_CONFIG_TEXT *Text);
