// String packages as they are stored: their bytes, checked once when they
// enter the database, read in place and rebuilt when a string changes.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Fixed part of a string package header, before its language tag.
constexpr UINTN kStringHeaderFixedSize = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language);

// One string of a package: its text in place, UCS-2 (unaligned) or in the
// single-byte form of SCSU, terminated inside the package.
struct STRING_TEXT {
  CONST UINT8 *Bytes;
  BOOLEAN Ucs2;
};

// EFI_SUCCESS when the package's header, language tag and every string
// block lie inside its Length bytes and the blocks end with an end block.
// SCSU text is taken only in its single-byte form (no window commands).
EFI_STATUS StringPackageCheck(IN CONST UINT8 *Package, IN UINTN Length);

// The 24-bit length and the language tag of a checked package.
UINTN PackageLength(IN CONST UINT8 *Package);
CONST CHAR8 *StringPackageLanguage(IN CONST UINT8 *Package);

// The id after the last one a checked package gives out or skips.
UINT32 StringPackageNextId(IN CONST UINT8 *Package);

// The text of StringId, following a duplicate to the string it names;
// EFI_NOT_FOUND when the package has no text for it.
EFI_STATUS StringPackageFind(IN CONST UINT8 *Package, IN EFI_STRING_ID StringId, OUT STRING_TEXT *Text);

// Characters of a found text before its terminator, and the text copied as
// UCS-2 with its terminator to Buffer (room for Length + 1 characters).
UINTN StringTextLength(IN CONST STRING_TEXT &Text);
VOID StringTextCopy(IN CONST STRING_TEXT &Text, OUT CHAR16 *Buffer);

// A new pool copy of a checked package with StringId's text replaced by
// Text (an id past the package's end is reached with skip blocks).
EFI_STATUS StringPackageSet(IN CONST UINT8 *Package, IN EFI_STRING_ID StringId, IN CONST CHAR16 *Text,
                            OUT UINT8 **Edited);

// A new pool string package for Language with no strings.
EFI_STATUS StringPackageMake(IN CONST CHAR8 *Language, OUT UINT8 **Made);

// Sets a checked package's language-name id in place.
VOID StringPackageSetLanguageName(IN OUT UINT8 *Package, IN EFI_STRING_ID NameId);
EFI_STRING_ID StringPackageLanguageName(IN CONST UINT8 *Package);
