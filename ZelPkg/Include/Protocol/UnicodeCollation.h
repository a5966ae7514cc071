// Unicode collation protocols of UEFI: the current form (language "en") and
// the older form (language "eng"). Both share one member table.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiUnicodeCollation2ProtocolGuid = {
    0xa4c751fc, 0x23ae, 0x4c3e, {0x92, 0xe9, 0x49, 0x64, 0xcf, 0x63, 0xf3, 0x49}};

inline EFI_GUID gEfiUnicodeCollationProtocolGuid = {
    0x1d85cd7f, 0xf43d, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_UNICODE_COLLATION_PROTOCOL;

// Zero for texts equal without regard to case, else negative or positive in
// collation order.
typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *Str1,
                                                     IN CHAR16 *Str2);
// Case-insensitive match of String against Pattern: '*' any run, '?' one
// character, "[...]" one character of a set or range such as [a-z].
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String,
                                                          IN CHAR16 *Pattern);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN OUT CHAR16 *Str);
// FatSize bytes of an OEM name (ending early at a zero byte) into a
// NUL-terminated string; String holds at least FatSize + 1 characters.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN UINTN FatSize,
                                                     IN CHAR8 *Fat, OUT CHAR16 *String);
// TRUE when some character had no legal FAT form and became '_'.
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(IN EFI_UNICODE_COLLATION_PROTOCOL *This, IN CHAR16 *String,
                                                        IN UINTN FatSize, OUT CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  // ';'-separated language codes: RFC 4646 for the current form, ISO 639-2
  // for the older one.
  CHAR8 *SupportedLanguages;
};
static_assert(OFFSET_OF(EFI_UNICODE_COLLATION_PROTOCOL, MetaiMatch) == sizeof(VOID *),
              "EFI_UNICODE_COLLATION_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_UNICODE_COLLATION_PROTOCOL, StrToFat) == 5 * sizeof(VOID *),
              "EFI_UNICODE_COLLATION_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) == 6 * sizeof(VOID *),
              "EFI_UNICODE_COLLATION_PROTOCOL layout");
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 7 * sizeof(VOID *), "EFI_UNICODE_COLLATION_PROTOCOL layout");
