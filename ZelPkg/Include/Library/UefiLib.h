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

// Reads the whole variable into a new pool buffer the caller frees. On any
// failure *Value is NULL; a missing variable gives the platform's
// EFI_NOT_FOUND and *Size 0, a failed allocation EFI_OUT_OF_RESOURCES.
EFI_STATUS EFIAPI GetVariableAllocated(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, OUT VOID **Value,
                                       OUT UINTN *Size OPTIONAL);
// The same for a variable of the UEFI global-variable GUID.
EFI_STATUS EFIAPI GetGlobalVariableAllocated(IN CONST CHAR16 *Name, OUT VOID **Value, OUT UINTN *Size OPTIONAL);

// The first code of SupportedLanguages that a requested language (CHAR8
// strings, the list ends with NULL) is a prefix of, as a new pool string;
// NULL when none. Iso639Language selects three-letter ISO 639-2 lists over
// ';'-separated RFC 4646 lists, where a request that finds nothing is tried
// again without its last "-" part. Iso639Language is a UINTN, not a
// BOOLEAN: the parameter before "..." must be one that does not promote.
CHAR8 *EFIAPI GetBestLanguage(IN CONST CHAR8 *SupportedLanguages, IN UINTN Iso639Language, ...);
