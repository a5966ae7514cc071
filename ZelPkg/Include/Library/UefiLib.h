// The UEFI support library: printing to the console and growing formatted
// strings in pool memory.
#pragma once

#include <Uefi.h>
#include <Library/PrintFormatCheck.h>
#include <Protocol/SimpleTextOut.h>

EFI_STATUS EFIAPI UefiLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Formats into a pool buffer of PcdMaxPrintBufferSize characters (longer
// output is cut) and writes it to Console; characters formatted, or 0 when
// the console refused the text or no buffer could be had.
UINTN EFIAPI InternalPrint(IN CONST CHAR16 *Format, IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, IN VA_LIST Marker);

// A new pool string: String (which may be NULL, and is neither changed nor
// freed) followed by the formatted text; NULL when no memory is left.
CHAR16 *EFIAPI CatVSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, IN VA_LIST Marker);

namespace ZelUefiLib {

// The C-variadic routines behind the checked fronts below.
UINTN EFIAPI Print(IN CONST CHAR16 *Format, ...);
CHAR16 *EFIAPI CatSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, ...);

}  // namespace ZelUefiLib

// Prints on the system table's console output.
template <typename... Args>
inline UINTN EFIAPI Print(IN Zel::UnicodeFormat<Args...> Format, IN Args... Arguments) {
  return ZelUefiLib::Print(Format.Text(), Arguments...);
}

template <typename... Args>
inline CHAR16 *EFIAPI CatSPrint(IN CHAR16 *String OPTIONAL, IN Zel::UnicodeFormat<Args...> FormatString,
                                IN Args... Arguments) {
  return ZelUefiLib::CatSPrint(String, FormatString.Text(), Arguments...);
}
