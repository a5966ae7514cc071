// Strings of the HII database: ids per package list, text per language.
#include <HostPkg/HiiDatabase.h>
#include <HostPkg/Machine.h>

#include <algorithm>
#include <cstring>

namespace Host {

namespace {

constexpr UINT32 kMaxPackageLength = 0xFFFFFF;

std::string Primary(const std::string &Tag) {
  return Tag.substr(0, Tag.find(';'));
}

// RFC 4646 tags compare without regard to case.
bool SameTag(const std::string &A, const char *B) {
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

std::vector<HiiStringPackageInfo *> StringPackages(HiiPackageList &List) {
  std::vector<HiiStringPackageInfo *> Found;
  for (HiiPackage &Package : List.Packages) {
    if (Package.Type == EFI_HII_PACKAGE_STRINGS) {
      Found.push_back(&Package.Strings);
    }
  }
  return Found;
}

// The id after the highest one any language of the list uses or reserves.
UINT32 NextListId(HiiPackageList &List) {
  UINT32 Next = 1;
  for (HiiStringPackageInfo *Package : StringPackages(List)) {
    Next = std::max(Next, Package->NextStringId);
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

// Gives the string the font, reusing a font block that describes the same
// font; false when all 256 font ids are taken.
bool AttachFont(HiiStringPackageInfo &Package, HiiStringEntry &Entry, const EFI_FONT_INFO *Info) {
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
      Package.Fonts[(UINT8)Id] = std::move(Bytes);
      Entry.HasFont = true;
      Entry.FontId = (UINT8)Id;
      return true;
    }
  }
  return false;
}

bool Fits(const HiiStringPackageInfo &Package) {
  return BuildHiiStringPackage(Package).size() <= kMaxPackageLength;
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

HiiStringPackageInfo *HiiDatabase::Language(HiiPackageList &List, const CHAR8 *Tag) {
  for (HiiStringPackageInfo *Package : StringPackages(List)) {
    if (SameTag(Primary(Package->Language), reinterpret_cast<const char *>(Tag))) {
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
  // Work on copies so that a failure leaves every language as it was.
  std::vector<HiiStringPackageInfo *> Targets = StringPackages(*List);
  std::vector<HiiStringPackageInfo> Edited;
  for (HiiStringPackageInfo *Package : Targets) {
    Edited.push_back(*Package);
  }
  HiiStringPackageInfo *Own = this->Language(*List, Language);
  std::size_t OwnIndex = Edited.size();
  for (std::size_t Index = 0; Index < Targets.size(); Index++) {
    if (Targets[Index] == Own) {
      OwnIndex = Index;
    }
  }
  if (Own == nullptr) {
    HiiStringPackageInfo Made;
    Made.Language = reinterpret_cast<const char *>(Language);
    Edited.push_back(std::move(Made));
  }
  bool NameToo = LanguageName != nullptr && Edited[OwnIndex].LanguageName == 0;
  UINT32 Next = Id + (NameToo ? 2 : 1);
  if (Next - 1 > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (HiiStringPackageInfo &Package : Edited) {
    HiiStringEntry Entry;
    Entry.Text = String;
    if (!AttachFont(Package, Entry, FontInfo)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Package.Strings[(EFI_STRING_ID)Id] = std::move(Entry);
    Package.NextStringId = Next;
  }
  if (NameToo) {
    Edited[OwnIndex].Strings[(EFI_STRING_ID)(Id + 1)].Text = LanguageName;
    Edited[OwnIndex].LanguageName = (EFI_STRING_ID)(Id + 1);
  }
  for (const HiiStringPackageInfo &Package : Edited) {
    if (!Fits(Package)) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (std::size_t Index = 0; Index < Targets.size(); Index++) {
    *Targets[Index] = std::move(Edited[Index]);
  }
  if (Own == nullptr) {
    HiiPackage Package;
    Package.Type = EFI_HII_PACKAGE_STRINGS;
    Package.Strings = std::move(Edited.back());
    List->Packages.push_back(std::move(Package));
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
  HiiStringPackageInfo *Package = this->Language(*List, Language);
  auto Found = Package ? Package->Strings.find(StringId) : std::map<EFI_STRING_ID, HiiStringEntry>::iterator{};
  if (Package == nullptr || Found == Package->Strings.end()) {
    for (HiiStringPackageInfo *Other : StringPackages(*List)) {
      if (Other->Strings.count(StringId) != 0) {
        return EFI_INVALID_LANGUAGE;
      }
    }
    return EFI_NOT_FOUND;
  }
  const HiiStringEntry &Entry = Found->second;
  std::u16string Text = Entry.Text;
  EFI_STATUS Status = CopyOut(Text.c_str(), (Text.size() + 1) * sizeof(CHAR16), String, StringSize);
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
  HiiStringPackageInfo *Package = this->Language(*List, Language);
  if (Package == nullptr || StringId == 0 || StringId >= NextListId(*List)) {
    return EFI_NOT_FOUND;
  }
  HiiStringPackageInfo Edited = *Package;
  HiiStringEntry Entry;
  Entry.Text = String;
  if (!AttachFont(Edited, Entry, FontInfo)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Edited.Strings[StringId] = std::move(Entry);
  Edited.NextStringId = std::max<UINT32>(Edited.NextStringId, (UINT32)StringId + 1);
  if (!Fits(Edited)) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Package = std::move(Edited);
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
  std::vector<HiiStringPackageInfo *> Packages = StringPackages(*List);
  if (Packages.empty()) {
    return EFI_NOT_FOUND;
  }
  std::string Joined;
  for (HiiStringPackageInfo *Package : Packages) {
    if (!Joined.empty()) {
      Joined += ';';
    }
    Joined += Primary(Package->Language);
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
  HiiStringPackageInfo *Package = this->Language(*List, PrimaryLanguage);
  if (Package == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  std::size_t Separator = Package->Language.find(';');
  std::string Secondary = Separator == std::string::npos ? std::string() : Package->Language.substr(Separator + 1);
  return CopyOut(Secondary.c_str(), Secondary.size() + 1, SecondaryLanguages, SecondaryLanguagesSize);
}

}  // namespace Host
