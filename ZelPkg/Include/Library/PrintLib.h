// Formatted print into buffers: UCS-2 and 8-bit output, and the length a
// format would produce.
//
// The routines taking an argument list keep their C signatures. The forms
// taking the arguments directly are thin templates over the library's
// C-variadic routines, so that each call's format is checked against the
// sizes of its arguments (<Library/PrintFormatCheck.h>).
#pragma once

#include <Base.h>
#include <Library/PrintFormatCheck.h>

// Characters written, terminator not counted. BufferSize counts bytes; at
// most BufferSize / 2 - 1 characters are written, then the terminator.
UINTN EFIAPI UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                            IN VA_LIST Marker);

// The same with 8-bit format and output.
UINTN EFIAPI AsciiVSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                          IN VA_LIST Marker);

// UCS-2 characters the format would produce, terminator not counted.
UINTN EFIAPI SPrintLength(IN CONST CHAR16 *FormatString, IN VA_LIST Marker);

// Flags of UnicodeValueToString.
#define LEFT_JUSTIFY 0x01  // accepted, without effect
#define COMMA_TYPE 0x08    // a comma between groups of three decimal digits
#define PREFIX_ZERO 0x20   // fill the width with leading zeros
#define RADIX_HEX 0x80     // upper-case hexadecimal

// Value as text of at most Width characters (Width below 38; 0: as many as
// it takes), terminated; returns the characters written before the
// terminator. Buffer holds Width + 1 characters.
UINTN EFIAPI UnicodeValueToString(IN OUT CHAR16 *Buffer, IN UINTN Flags, IN INT64 Value, IN UINTN Width);

namespace ZelPrintLib {

// The C-variadic routines behind the checked fronts below.
UINTN EFIAPI UnicodeSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...);
UINTN EFIAPI AsciiSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);

}  // namespace ZelPrintLib

template <typename... Args>
inline UINTN EFIAPI UnicodeSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize,
                                  IN Zel::UnicodeFormat<Args...> FormatString, IN Args... Arguments) {
  return ZelPrintLib::UnicodeSPrint(StartOfBuffer, BufferSize, FormatString.Text(), Arguments...);
}

template <typename... Args>
inline UINTN EFIAPI AsciiSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize,
                                IN Zel::AsciiFormat<Args...> FormatString, IN Args... Arguments) {
  return ZelPrintLib::AsciiSPrint(StartOfBuffer, BufferSize, FormatString.Text(), Arguments...);
}
