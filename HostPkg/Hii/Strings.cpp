// Strings of the HII database: ids per package list, text per language.
#include <HostPkg/HiiDatabase.h>
#include <HostPkg/Machine.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

namespace Host {

namespace {

std::string_view Primary(const std::string &Tag) {
  return std::string_view(Tag).substr(0, Tag.find(';'));
}

// RFC 4646 tags compare without regard to case.
bool SameTag(std::string_view A, const char *B) {
  std::size_t Length = std::strlen(B);
  if (A.size() != Length) {
    return false;
  }
  for (std::size_t Index = 0; Index < Length; Index++) {
    char X = A[Index];
    char Y = B[Index];
    if (X >= 'A' && X <= 'Z') {
      X = (char)(X - 'A' + 'a');
    }
    if (Y >= 'A' && Y <= 'Z') {
      Y = (char)(Y - 'A' + 'a');
    }
    if (X != Y) {
      return false;
    }
  }
  return true;
}

std::vector<HiiPackage *> StringPackages(HiiPackageList &List) {
  std::vector<HiiPackage *> Found;
  for (HiiPackage &Package : List.Packages) {
    if (Package.Type == EFI_HII_PACKAGE_STRINGS) {
      Found.push_back(&Package);
    }
  }
  return Found;
}

// The id after the highest one any language of the list uses or reserves.
UINT32 NextListId(HiiPackageList &List) {
  UINT32 Next = 1;
  for (HiiPackage *Package : StringPackages(List)) {
    Next = std::max(Next, Package->Strings.NextStringId);
  }
  return Next;
}

// Font block bytes after the font id: size, style, NUL-terminated name.
std::vector<UINT8> FontBytes(const EFI_FONT_INFO &Info) {
  std::vector<UINT8> Bytes(6);
  std::memcpy(Bytes.data(), &Info.FontSize, 2);
  std::memcpy(Bytes.data() + 2, &Info.FontStyle, 4);
  for (const CHAR16 *Char = Info.FontName;; Char++) {
    Bytes.push_back((UINT8)*Char);
    Bytes.push_back((UINT8)(*Char >> 8));
    if (*Char == 0) {
      break;
    }
  }
  return Bytes;
}

using FontBlocks = std::map<UINT8, std::vector<UINT8>>;

// What one package gains from an edit, made apart from it so that a refused
// edit leaves the package as it was; taking it in only moves map nodes.
struct StagedEdit {
  std::map<EFI_STRING_ID, HiiStringEntry> Strings;
  FontBlocks Fonts;      // a font block the package did not have yet
  std::size_t Size = 0;  // the package's built length with the edit
};

// Gives the string the font: the package's block for it when it has one,
// else a new block under a free id, staged in Added; false when all 256 font
// ids are taken.
bool StageFont(const HiiStringPackageInfo &Package, const EFI_FONT_INFO *Info, HiiStringEntry &Entry,
               FontBlocks &Added) {
  Entry.HasFont = false;
  Entry.FontId = 0;
  if (Info == nullptr) {
    return true;
  }
  std::vector<UINT8> Bytes = FontBytes(*Info);
  for (const auto &[Id, Font] : Package.Fonts) {
    if (Font == Bytes) {
      Entry.HasFont = true;
      Entry.FontId = Id;
      return true;
    }
  }
  for (UINT32 Id = 0; Id <= 0xFF; Id++) {
    if (Package.Fonts.count((UINT8)Id) == 0) {
      Entry.HasFont = true;
      Entry.FontId = (UINT8)Id;
      Added.emplace((UINT8)Id, std::move(Bytes));
      return true;
    }
  }
  return false;
}

// The package's built length once Id holds Entry (and NextStringId is End),
// from its length now and the span around Id before and after.
std::size_t SizeWith(const HiiPackage &Package, EFI_STRING_ID Id, const HiiStringEntry &Entry, UINT32 End,
                     const FontBlocks &Added) {
  const HiiStringPackageInfo &Strings = Package.Strings;
  auto Old = Strings.Strings.find(Id);
  const HiiStringEntry *Before = Old == Strings.Strings.end() ? nullptr : &Old->second;
  std::size_t Size = Package.StringsSize - HiiStringSpanSize(Strings, Id, Before, Strings.NextStringId) +
                     HiiStringSpanSize(Strings, Id, &Entry, End);
  for (const auto &Font : Added) {
    Size += HiiFontBlockSize(Font.second);
  }
  return Size;
}

// Takes a staged edit in; nothing here allocates, so nothing can fail half way.
void Commit(HiiPackage &Package, StagedEdit &Edit, UINT32 NextStringId) {
  Package.Strings.Strings.merge(Edit.Strings);
  Package.Strings.Fonts.merge(Edit.Fonts);
  Package.Strings.NextStringId = NextStringId;
  Package.StringsSize = Edit.Size;
}

// Copies Text with its terminator when Size allows, as every HII getter does.
EFI_STATUS CopyOut(const void *Text, UINTN Needed, void *Buffer, UINTN *Size) {
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Buffer, Text, Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

}  // namespace

HiiPackage *HiiDatabase::Language(HiiPackageList &List, const CHAR8 *Tag) {
  for (HiiPackage *Package : StringPackages(List)) {
    if (SameTag(Primary(Package->Strings.Language), reinterpret_cast<const char *>(Tag))) {
      return Package;
    }
  }
  return nullptr;
}

EFI_STATUS HiiDatabase::NewString(EFI_HII_HANDLE Handle, EFI_STRING_ID *StringId, const CHAR8 *Language,
                                  const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *FontInfo) {
  if (StringId == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT32 Id = NextListId(*List);
  std::vector<HiiPackage *> Targets = StringPackages(*List);
  HiiPackage *Own = this->Language(*List, Language);
  HiiPackage Made;  // the language's package, when the list has none yet
  if (Own == nullptr) {
    Made.Type = EFI_HII_PACKAGE_STRINGS;
    Made.Strings.Language = reinterpret_cast<const char *>(Language);
    Made.StringsSize = HiiStringPackageSize(Made.Strings);
    Own = &Made;
    Targets.push_back(Own);
  }
  bool NameToo = LanguageName != nullptr && Own->Strings.LanguageName == 0;
  UINT32 Next = Id + (NameToo ? 2 : 1);
  if (Next - 1 > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The new id lies past every id of every language, so each language gains
  // strings at its end.
  std::vector<StagedEdit> Edits(Targets.size());
  for (std::size_t Index = 0; Index < Targets.size(); Index++) {
    const HiiPackage &Package = *Targets[Index];
    StagedEdit &Edit = Edits[Index];
    HiiStringEntry Entry;
    Entry.Text = String;
    if (!StageFont(Package.Strings, FontInfo, Entry, Edit.Fonts)) {
      return EFI_OUT_OF_RESOURCES;
    }
    bool Named = NameToo && &Package == Own;
    // The name directly follows the string and ends the ids, so it adds only
    // its own block.
    Edit.Size = SizeWith(Package, (EFI_STRING_ID)Id, Entry, Named ? Id + 1 : Next, Edit.Fonts);
    Edit.Strings.emplace((EFI_STRING_ID)Id, std::move(Entry));
    if (Named) {
      HiiStringEntry Name;
      Name.Text = LanguageName;
      Edit.Size += HiiStringBlockSize(Name);
      Edit.Strings.emplace((EFI_STRING_ID)(Id + 1), std::move(Name));
    }
    if (Edit.Size > kHiiMaxPackageLength) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (Own == &Made) {
    // Adding the package may move the others: find them again after it.
    List->Packages.push_back(std::move(Made));
    Targets = StringPackages(*List);
    Own = Targets.back();
  }
  for (std::size_t Index = 0; Index < Targets.size(); Index++) {
    Commit(*Targets[Index], Edits[Index], Next);
  }
  if (NameToo) {
    Own->Strings.LanguageName = (EFI_STRING_ID)(Id + 1);
  }
  *StringId = (EFI_STRING_ID)Id;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::GetString(const CHAR8 *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, CHAR16 *String,
                                  UINTN *StringSize, EFI_FONT_INFO **FontInfo) {
  if (Language == nullptr || StringSize == nullptr || (*StringSize > 0 && String == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiPackage *Own = this->Language(*List, Language);
  const HiiStringPackageInfo *Package = Own ? &Own->Strings : nullptr;
  auto Found = Package ? Package->Strings.find(StringId) : std::map<EFI_STRING_ID, HiiStringEntry>::const_iterator{};
  if (Package == nullptr || Found == Package->Strings.end()) {
    for (HiiPackage *Other : StringPackages(*List)) {
      if (Other->Strings.Strings.count(StringId) != 0) {
        return EFI_INVALID_LANGUAGE;
      }
    }
    return EFI_NOT_FOUND;
  }
  const HiiStringEntry &Entry = Found->second;
  EFI_STATUS Status = CopyOut(Entry.Text.c_str(), (Entry.Text.size() + 1) * sizeof(CHAR16), String, StringSize);
  if (EFI_ERROR(Status) || FontInfo == nullptr) {
    return Status;
  }
  *FontInfo = nullptr;
  auto Font = Entry.HasFont ? Package->Fonts.find(Entry.FontId) : Package->Fonts.end();
  if (Font == Package->Fonts.end()) {
    return EFI_SUCCESS;
  }
  // Size and style, then the name: the block's layout is the structure's
  // with the style moved first.
  const std::vector<UINT8> &Bytes = Font->second;
  UINTN Size = OFFSET_OF(EFI_FONT_INFO, FontName) + (Bytes.size() - 6);
  VOID *Made = nullptr;
  if (EFI_ERROR(Machine::Current().BootServices()->AllocatePool(EfiBootServicesData, Size, &Made))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Info = static_cast<EFI_FONT_INFO *>(Made);
  std::memcpy(&Info->FontSize, Bytes.data(), 2);
  std::memcpy(&Info->FontStyle, Bytes.data() + 2, 4);
  std::memcpy(Info->FontName, Bytes.data() + 6, Bytes.size() - 6);
  *FontInfo = Info;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::SetString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                  const CHAR16 *String, const EFI_FONT_INFO *FontInfo) {
  if (Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Any id the list has given out may be set in any of its languages.
  HiiPackage *Package = this->Language(*List, Language);
  if (Package == nullptr || StringId == 0 || StringId >= NextListId(*List)) {
    return EFI_NOT_FOUND;
  }
  StagedEdit Edit;
  HiiStringEntry Entry;
  Entry.Text = String;
  if (!StageFont(Package->Strings, FontInfo, Entry, Edit.Fonts)) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 End = std::max<UINT32>(Package->Strings.NextStringId, (UINT32)StringId + 1);
  Edit.Size = SizeWith(*Package, StringId, Entry, End, Edit.Fonts);
  if (Edit.Size > kHiiMaxPackageLength) {
    return EFI_OUT_OF_RESOURCES;
  }
  Edit.Strings.emplace(StringId, std::move(Entry));
  // The new text takes the old one's place.
  Package->Strings.Strings.erase(StringId);
  Commit(*Package, Edit, End);
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *LanguagesSize) {
  if (LanguagesSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<HiiPackage *> Packages = StringPackages(*List);
  if (Packages.empty()) {
    return EFI_NOT_FOUND;
  }
  std::string Joined;
  for (HiiPackage *Package : Packages) {
    if (!Joined.empty()) {
      Joined += ';';
    }
    Joined += Primary(Package->Strings.Language);
  }
  return CopyOut(Joined.c_str(), Joined.size() + 1, Languages, LanguagesSize);
}

EFI_STATUS HiiDatabase::GetSecondaryLanguages(EFI_HII_HANDLE Handle, const CHAR8 *PrimaryLanguage,
                                              CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize) {
  if (PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiPackage *Package = this->Language(*List, PrimaryLanguage);
  if (Package == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  const std::string &Tag = Package->Strings.Language;
  std::size_t Separator = Tag.find(';');
  std::string Secondary = Separator == std::string::npos ? std::string() : Tag.substr(Separator + 1);
  return CopyOut(Secondary.c_str(), Secondary.size() + 1, SecondaryLanguages, SecondaryLanguagesSize);
}

}  // namespace Host
