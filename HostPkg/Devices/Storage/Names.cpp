// Name and path rules of the folder volumes.
#include <HostPkg/StorageNames.h>

namespace Host::Storage {

// Converts names between UTF-8 and 16-bit characters, compares them without regard to case, and
// splits backslash-separated paths into checked elements. Both converters stay within the basic
// plane and refuse surrogates, so a name that one of them accepts comes back unchanged through the
// other. Output parameters are cleared first and may hold a partial result after a failure, so the
// return value decides whether they count. NamesEqualNoCase rests on FoldCase, ParsePath on
// IsValidName, and no state is kept between calls.
bool Utf8ToUcs2(std::string_view Text, std::u16string &Out) {
  Out.clear();
  for (size_t Index = 0; Index < Text.size();) {
    auto Byte = [&](size_t At) { return static_cast<UINT8>(Text[At]); };
    UINT8 Lead = Byte(Index);
    UINT32 Code;
    size_t Length;
    if (Lead < 0x80) {
      Code = Lead;
      Length = 1;
    } else if ((Lead & 0xE0) == 0xC0) {
      Code = Lead & 0x1F;
      Length = 2;
    } else if ((Lead & 0xF0) == 0xE0) {
      Code = Lead & 0x0F;
      Length = 3;
    } else {
      return false;  // four-byte forms lie outside the basic plane
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // fails instead of reading past it.
    if (Index + Length > Text.size()) {
      return false;
    }
    for (size_t Next = 1; Next < Length; Next++) {
      if ((Byte(Index + Next) & 0xC0) != 0x80) {
        return false;
      }
      // Six bits join per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      Code = (Code << 6) | (Byte(Index + Next) & 0x3F);
    }
    // Overlong forms and encoded surrogates are not UTF-8.
    if ((Length == 2 && Code < 0x80) || (Length == 3 && Code < 0x800) || (Code >= 0xD800 && Code <= 0xDFFF)) {
      return false;
    }
    Out.push_back(static_cast<char16_t>(Code));
    Index += Length;
  }
  return true;
}

bool Ucs2ToUtf8(std::u16string_view Text, std::string &Out) {
  Out.clear();
  for (char16_t Character : Text) {
    UINT32 Code = Character;
    if (Code >= 0xD800 && Code <= 0xDFFF) {
      return false;
    }
    if (Code < 0x80) {
      Out.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
      Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
  }
  return true;
}

char16_t FoldCase(char16_t Character) {
  if (Character >= u'a' && Character <= u'z') {
    return Character - (u'a' - u'A');
  }
  // These Latin-1 letters lie 0x20 above their capitals. 0xF7 is the division sign, and the
  // capital of 0xFF lies outside Latin-1, so both stay unchanged.
  if (Character >= 0xE0 && Character <= 0xFE && Character != 0xF7) {
    return Character - 0x20;
  }
  return Character;
}

bool NamesEqualNoCase(std::u16string_view Left, std::u16string_view Right) {
  if (Left.size() != Right.size()) {
    return false;
  }
  for (size_t Index = 0; Index < Left.size(); Index++) {
    if (FoldCase(Left[Index]) != FoldCase(Right[Index])) {
      return false;
    }
  }
  return true;
}

bool IsValidName(std::u16string_view Name) {
  if (Name.empty() || Name.size() > kMaxNameLength) {
    return false;
  }
  for (char16_t Character : Name) {
    if (Character < 0x20 || (Character >= 0xD800 && Character <= 0xDFFF)) {
      return false;
    }
    if (std::u16string_view(u"\"*/:<>?\\|").find(Character) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

EFI_STATUS ParsePath(const CHAR16 *Text, ParsedPath &Out) {
  Out = {};
  std::u16string_view Path(Text);
  Out.Absolute = !Path.empty() && Path.front() == u'\\';
  size_t Start = 0;
  // Leading, trailing and doubled backslashes give empty elements, which are dropped. After the
  // last element Start becomes size + 1, which ends the loop.
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string_view::npos) {
      End = Path.size();
    }
    std::u16string_view Element = Path.substr(Start, End - Start);
    if (!Element.empty()) {
      if (Element != u"." && Element != u".." && !IsValidName(Element)) {
        return EFI_INVALID_PARAMETER;
      }
      Out.Elements.emplace_back(Element);
    }
    Start = End + 1;
  }
  return EFI_SUCCESS;
}

}  // namespace Host::Storage
