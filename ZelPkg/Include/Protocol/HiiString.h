// HII string protocol (UEFI specification, HII protocols): strings of the
// package lists in the HII database, by id and language.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Adds, reads and replaces the strings of one package list, where an id stands for the same string
// in several languages. NewString hands out the id that GetString and SetString take later, and
// GetLanguages tells which language codes can be asked for. The calls name the package list by its
// handle.
inline EFI_GUID gEfiHiiStringProtocolGuid = {
    0x0fd96974, 0x23aa, 0x4cdc, {0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a}};

struct EFI_HII_STRING_PROTOCOL;

// CONST before EFI_STRING fixes the pointer, not the characters, so text declared CONST CHAR16
// needs a cast to be passed as String.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                               OUT EFI_STRING_ID *StringId, IN CONST CHAR8 *Language,
                                               IN CONST CHAR16 *LanguageName OPTIONAL, IN CONST EFI_STRING String,
                                               IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
// *StringSize counts bytes with the terminator, so "Boot" needs 10. A smaller buffer gives
// EFI_BUFFER_TOO_SMALL and the size needed. Language comes before PackageList here, the other way
// round from NewString.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN CONST CHAR8 *Language,
                                               IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
                                               OUT EFI_STRING String, IN OUT UINTN *StringSize,
                                               OUT EFI_FONT_INFO **StringFontInfo OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                               IN EFI_STRING_ID StringId, IN CONST CHAR8 *Language,
                                               IN CONST EFI_STRING String,
                                               IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL);
// Languages receives codes separated by semicolons, such as en-US;fr-FR, and *LanguagesSize is in
// bytes.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                                  IN OUT CHAR8 *Languages, IN OUT UINTN *LanguagesSize);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL *This,
                                                      IN EFI_HII_HANDLE PackageList, IN CONST CHAR8 *PrimaryLanguage,
                                                      IN OUT CHAR8 *SecondaryLanguages,
                                                      IN OUT UINTN *SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 5 * sizeof(VOID *), "string protocol");
