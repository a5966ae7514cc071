// File names and paths of the folder volumes: UCS-2 names with FAT's rules
// (case-insensitive, case-preserving, "\" separators) over UTF-8 host names.
#pragma once

#include <Uefi.h>

#include <string>
#include <string_view>
#include <vector>

namespace Host::Storage {

// Longest name a directory entry may have, in characters.
constexpr size_t kMaxNameLength = 255;

// UTF-8 host name to UCS-2; false when the bytes are not UTF-8 or hold a
// character outside the basic plane (such a name cannot be addressed).
bool Utf8ToUcs2(std::string_view Text, std::u16string &Out);
// UCS-2 to UTF-8; false for a lone surrogate, which has no UTF-8 form.
bool Ucs2ToUtf8(std::u16string_view Text, std::string &Out);

// Upper case of the characters FAT folds (ASCII and Latin-1 letters).
char16_t FoldCase(char16_t Character);
bool NamesEqualNoCase(std::u16string_view Left, std::u16string_view Right);

// A name FAT can hold: 1 to 255 characters, none of them a control
// character, a surrogate, a separator or one of " * / : < > ? |.
bool IsValidName(std::u16string_view Name);

// A path split at "\": Absolute when it starts with "\"; empty elements are
// dropped, "." and ".." are kept for the resolver.
struct ParsedPath {
  bool Absolute = false;
  std::vector<std::u16string> Elements;
};
// EFI_INVALID_PARAMETER when an element is not a valid name.
EFI_STATUS ParsePath(const CHAR16 *Text, ParsedPath &Out);

}  // namespace Host::Storage
