// The string protocol over the database's string packages: ids belong to a
// package list (a new id is given out in every language of it), texts to a
// language. Font information is not kept: the console draws every string
// in its one font.
#include <Library/BaseLib.h>
#include <Library/HiiDatabaseLib.h>

#include "HiiDatabaseInternal.h"
#include "StringPackage.h"

namespace {

// The primary tag of a language entry ends at its first ';'.
UINTN PrimaryLength(CONST CHAR8 *Tag) {
  UINTN Length = 0;
  while (Tag[Length] != '\0' && Tag[Length] != ';') {
    Length++;
  }
  return Length;
}

// RFC 4646 tags compare without regard to case.
BOOLEAN SameTag(CONST CHAR8 *Stored, CONST CHAR8 *Wanted) {
  // The wanted tag must be exactly as long as the stored primary tag, and looking one character
  // past that length is enough to tell. With "fr-FR;fr-CA" stored, Length is 5: "fr" gives 2 and
  // the whole entry gives 6, so both are refused.
  const UINTN Length = PrimaryLength(Stored);
  if (AsciiStrnLenS(Wanted, Length + 1) != Length) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (InternalCharToUpper((CHAR16)Stored[Index]) != InternalCharToUpper((CHAR16)Wanted[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN IsStringPackage(CONST UINT8 *Package) {
  return HiiPackageTypeAt(Package) == EFI_HII_PACKAGE_STRINGS;
}

// Gives the first string package whose primary tag matches, or NULL. The pointer is the one the
// walk hands out, not a copy, so NewString and SetString can recognise the package by address
// while the list is rewritten.
CONST UINT8 *LanguagePackage(CONST HII_LIST_RECORD *List, CONST CHAR8 *Language) {
  CONST UINT8 *Found = NULL;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    // The walk has no early stop, so the test on Found keeps a later package of the same language
    // from replacing the first.
    if (Found == NULL && IsStringPackage(Package) && SameTag(StringPackageLanguage(Package), Language)) {
      Found = Package;
    }
  });
  return Found;
}

// The highest next id over all languages, so that a new id is free in every one of them: if
// English reaches 9 and French 1, the answer is 10. It starts at 1 because 0 is not a valid id,
// and is 32 bits wide so that a full package can answer 0x10000 without wrapping.
UINT32 NextListId(CONST HII_LIST_RECORD *List) {
  UINT32 Next = 1;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    if (IsStringPackage(Package)) {
      const UINT32 After = StringPackageNextId(Package);
      Next = After > Next ? After : Next;
    }
  });
  return Next;
}

// Copies Size bytes with their terminator when the caller's buffer holds
// them, as every HII getter does.
EFI_STATUS CopyOut(CONST VOID *Text, UINTN Needed, VOID *Buffer, UINTN *Size) {
  // The size is tested before the buffer, so a caller may ask for the size with a NULL buffer and
  // a size of 0.
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Buffer, Text, Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NewString(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                            OUT EFI_STRING_ID *StringId, IN CONST CHAR8 *Language,
                            IN CONST CHAR16 *LanguageName OPTIONAL, IN CONST EFI_STRING String,
                            IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL) {
  if (StringId == NULL || Language == NULL || String == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageList);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  // Taken once, before anything is edited, and kept at 32 bits until the range check below has
  // passed.
  const UINT32 Id = NextListId(List);
  CONST UINT8 *Own = LanguagePackage(List, Language);
  // A language the list lacks gets a package of its own, appended.
  Zel::PoolPtr<UINT8> Made;
  if (Own == NULL) {
    EFI_STATUS Status = StringPackageMake(Language, Made.Out());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The language name is stored only when the caller gives one and the package has none yet. It
  // takes the id after the string's, and only in this language's package.
  const BOOLEAN NameToo = LanguageName != NULL && (Own == NULL || StringPackageLanguageName(Own) == 0);
  // Ids are 16 bits wide. Id 0xFFFF still fits alone, but with a name the second id would be
  // 0x10000 and the call is refused before any edit.
  if (Id + (NameToo ? 1 : 0) > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The language's own package, edited first so that its language name
  // can follow the string.
  auto EditOwn = [&](CONST UINT8 *Package, UINT8 **Out) {
    EFI_STATUS Status = StringPackageSet(Package, (EFI_STRING_ID)Id, String, Out);
    if (EFI_ERROR(Status) || !NameToo) {
      return Status;
    }
    // WithString takes over the first edit, and *Out is cleared so that a failure of the second
    // edit does not leave the caller holding the intermediate copy.
    Zel::PoolPtr<UINT8> WithString(*Out);
    *Out = NULL;
    Status = StringPackageSet(WithString.Get(), (EFI_STRING_ID)(Id + 1), LanguageName, Out);
    if (!EFI_ERROR(Status)) {
      // The header is changed in the new copy only once the name's text is in it, so it never
      // names an id without a text.
      StringPackageSetLanguageName(*Out, (EFI_STRING_ID)(Id + 1));
    }
    return Status;
  };
  Zel::PoolPtr<UINT8> MadeEdited;
  // A new language's package is finished before the list is touched, so a failure here returns
  // with the list as it was.
  if (Made) {
    EFI_STATUS Status = EditOwn(Made.Get(), MadeEdited.Out());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Own is edited with the string and perhaps its name, and other languages get the same string
  // under the same id, so the id can be read in each. MadeEdited is empty when the language
  // already had a package, and then nothing is appended.
  EFI_STATUS Status = HiiRewriteList(
      List,
      [&](CONST UINT8 *Package, UINT8 **Out) {
        if (!IsStringPackage(Package)) {
          return EFI_SUCCESS;
        }
        if (Package == Own) {
          return EditOwn(Package, Out);
        }
        return StringPackageSet(Package, (EFI_STRING_ID)Id, String, Out);
      },
      MadeEdited.Get());
  if (!EFI_ERROR(Status)) {
    *StringId = (EFI_STRING_ID)Id;
  }
  return Status;
}

EFI_STATUS EFIAPI GetString(IN CONST EFI_HII_STRING_PROTOCOL *This, IN CONST CHAR8 *Language,
                            IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId, OUT EFI_STRING String,
                            IN OUT UINTN *StringSize, OUT EFI_FONT_INFO **StringFontInfo OPTIONAL) {
  // A NULL String is accepted only with a size of 0, which is how a caller asks for the size.
  if (Language == NULL || StringSize == NULL || (*StringSize > 0 && String == NULL) || StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageList);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  STRING_TEXT Text;
  CONST UINT8 *Package = LanguagePackage(List, Language);
  // A language without a package and a package without the id take the same path. Which error
  // results depends on whether another language has a text for the id.
  if (Package == NULL || EFI_ERROR(StringPackageFind(Package, StringId, &Text))) {
    // The id has a text, only not in this language.
    BOOLEAN Elsewhere = FALSE;
    HiiForEachPackage(List, [&](CONST UINT8 *Other) {
      Elsewhere |= IsStringPackage(Other) && !EFI_ERROR(StringPackageFind(Other, StringId, &Text));
    });
    return Elsewhere ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  // Counted in characters of the found text, so single-byte SCSU text also needs two bytes each:
  // "Main" needs (4 + 1) * 2 = 10.
  const UINTN Needed = (StringTextLength(Text) + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  StringTextCopy(Text, String);
  *StringSize = Needed;
  if (StringFontInfo != NULL) {
    *StringFontInfo = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetString(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                            IN EFI_STRING_ID StringId, IN CONST CHAR8 *Language, IN CONST EFI_STRING String,
                            IN CONST EFI_FONT_INFO *StringFontInfo OPTIONAL) {
  if (Language == NULL || String == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageList);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  // Any id the list has given out may be set in any of its languages.
  CONST UINT8 *Own = LanguagePackage(List, Language);
  // The limit is the list's next id, not the package's own. If English reaches 9, id 8 may be set
  // in a French package that ends at 1; StringPackageSet bridges the gap with skip blocks.
  if (Own == NULL || StringId == 0 || StringId >= NextListId(List)) {
    return EFI_NOT_FOUND;
  }
  return HiiRewriteList(
      List,
      [&](CONST UINT8 *Package, UINT8 **Out) {
        // Success with *Out left alone means no edit for packages of other languages.
        return Package == Own ? StringPackageSet(Package, StringId, String, Out) : EFI_SUCCESS;
      },
      NULL);
}

EFI_STATUS EFIAPI GetLanguages(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                               IN OUT CHAR8 *Languages, IN OUT UINTN *LanguagesSize) {
  if (LanguagesSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageList);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  // "tag;tag;...", the primary tags in package order, and a terminator.
  UINTN Needed = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    if (IsStringPackage(Package)) {
      // The extra byte is the ';' after a tag or, for the last one, the terminator: "en-US;fr-FR"
      // needs 6 + 6 = 12.
      Needed += PrimaryLength(StringPackageLanguage(Package)) + 1;
    }
  });
  if (Needed == 0) {
    return EFI_NOT_FOUND;
  }
  if (*LanguagesSize < Needed) {
    *LanguagesSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Languages == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Used = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    if (IsStringPackage(Package)) {
      CONST CHAR8 *Tag = StringPackageLanguage(Package);
      // The separator goes in front of each later tag, so none trails. For "en-US;fr-FR", Used
      // runs 5, 6, 11 and the terminator lands in the twelfth byte.
      if (Used != 0) {
        Languages[Used++] = ';';
      }
      CopyMem(Languages + Used, Tag, PrimaryLength(Tag));
      Used += PrimaryLength(Tag);
    }
  });
  Languages[Used] = '\0';
  *LanguagesSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSecondaryLanguages(IN CONST EFI_HII_STRING_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                        IN CONST CHAR8 *PrimaryLanguage, IN OUT CHAR8 *SecondaryLanguages,
                                        IN OUT UINTN *SecondaryLanguagesSize) {
  if (PrimaryLanguage == NULL || SecondaryLanguagesSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageList);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  CONST UINT8 *Package = LanguagePackage(List, PrimaryLanguage);
  if (Package == NULL) {
    return EFI_INVALID_LANGUAGE;
  }
  CONST CHAR8 *Tag = StringPackageLanguage(Package);
  // Points at the ';' or, when the entry has no secondary tags, at the terminator. "fr-FR;fr-CA"
  // gives "fr-CA" with size 6, and a lone "en-US" gives an empty string with size 1.
  CONST CHAR8 *Secondary = Tag + PrimaryLength(Tag);
  if (*Secondary == ';') {
    Secondary++;
  }
  return CopyOut(Secondary, AsciiStrLen(Secondary) + 1, SecondaryLanguages, SecondaryLanguagesSize);
}

}  // namespace

// The initializer is positional, so the functions must stay in the order of the protocol's
// members.
EFI_HII_STRING_PROTOCOL gZelHiiString = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};
