// Reading HII string packages: the package array form that images hand to
// the HII database (UINT32 length, then packages) and single packages.
//
// Every length is checked before it is read; malformed input gives a status
// and an explanation, never a read past the buffer.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Host {

// A package's length field holds 24 bits.
inline constexpr UINT32 kHiiMaxPackageLength = 0xFFFFFF;

struct HiiStringEntry {
  std::u16string Text;
  UINT8 FontId = 0;
  bool HasFont = false;
};

struct HiiStringPackageInfo {
  std::string Language;  // RFC 4646 tag from the header: the primary language, then ';' and secondary ones
  EFI_STRING_ID LanguageName = 0;
  std::u16string LanguageWindow = std::u16string(16, u'\0');
  std::map<EFI_STRING_ID, HiiStringEntry> Strings;
  std::map<UINT8, std::vector<UINT8>> Fonts;  // font id -> the font block's bytes after its font id
  UINT32 NextStringId = 1;                    // the id after the last block, trailing skips included
};

struct HiiParseResult {
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Error;  // what was wrong, for failures
  std::vector<HiiStringPackageInfo> Packages;
};

// Parses one string package (starting at its EFI_HII_PACKAGE_HEADER).
HiiParseResult ParseHiiStringPackage(const UINT8 *Data, std::size_t Size);

// Writes a string package back: font blocks, then the strings in id order
// with skip blocks over the gaps up to NextStringId, then the end block.
std::vector<UINT8> BuildHiiStringPackage(const HiiStringPackageInfo &Package);

// The length BuildHiiStringPackage gives the package, counted without
// building it.
std::size_t HiiStringPackageSize(const HiiStringPackageInfo &Package);

// The built lengths of one font block and of one string's block.
std::size_t HiiFontBlockSize(const std::vector<UINT8> &Font);
std::size_t HiiStringBlockSize(const HiiStringEntry &Entry);

// The built bytes between the string before Id and the string after it (or
// the end block): the skips around Id and, when Entry is given, Id's own
// block, with End as NextStringId when no string follows. Setting one
// string, which moves NextStringId only when no string follows it, changes
// the built length by exactly the change in this span, so an edit can be
// sized in the time of its own string.
std::size_t HiiStringSpanSize(const HiiStringPackageInfo &Package, EFI_STRING_ID Id, const HiiStringEntry *Entry,
                              UINT32 End);

// Parses a package array as images pass it: a UINT32 total length (which
// counts itself) followed by packages; non-string packages are skipped.
HiiParseResult ParseHiiPackageArray(const UINT8 *Data, std::size_t Size);

}  // namespace Host
