// The names the file explorer builds: paths joined and folded, and the
// types the filter compares.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "FileExplorer.h"

namespace {

// The end of the element that starts at Path[Start] (after its "\").
UINTN ElementEnd(IN CONST CHAR16 *Path, IN UINTN Start) {
  while (Path[Start] != u'\0' && Path[Start] != u'\\') {
    ++Start;
  }
  return Start;
}

BOOLEAN IsElement(IN CONST CHAR16 *Element, IN UINTN Length, IN CONST CHAR16 *Name) {
  return Length == StrLen(Name) && CompareMem(Element, Name, Length * sizeof(CHAR16)) == 0;
}

// Folds Path in place: a "." element followed by more of the path goes, and
// a ".." followed by more of the path takes exactly the element before it
// (none at the root). A last "." or ".." stays, as the directory it names.
VOID FoldPath(IN OUT CHAR16 *Path) {
  UINTN Read = 0, Write = 0;
  while (Path[Read] != u'\0') {
    if (Path[Read] != u'\\') {
      Path[Write++] = Path[Read++];
      continue;
    }
    const UINTN End = ElementEnd(Path, Read + 1);
    const UINTN Length = End - (Read + 1);
    if (Path[End] == u'\\' && IsElement(Path + Read + 1, Length, u".")) {
      Read = End;
      continue;
    }
    if (Path[End] == u'\\' && IsElement(Path + Read + 1, Length, u"..")) {
      while (Write > 0 && Path[--Write] != u'\\') {
      }
      Read = End;
      continue;
    }
    while (Read < End) {
      Path[Write++] = Path[Read++];
    }
  }
  if (Write == 0) {
    Path[Write++] = u'\\';
  }
  Path[Write] = u'\0';
}

CHAR16 LowerCase(IN CHAR16 Char) {
  return Char >= u'A' && Char <= u'Z' ? static_cast<CHAR16>(Char - u'A' + u'a') : Char;
}

BOOLEAN IsTypeCharacter(IN CHAR16 Char) {
  return (Char >= u'a' && Char <= u'z') || (Char >= u'0' && Char <= u'9') || Char == u'_' || Char == u'-';
}

}  // namespace

CHAR16 *AppendFileName(IN CONST CHAR16 *Str1, IN CONST CHAR16 *Str2) {
  const UINTN Size1 = StrSize(Str1), Size2 = StrSize(Str2);
  if (Size1 > MAX_UINTN - Size2 - sizeof(CHAR16)) {
    return NULL;
  }
  const UINTN Length = (Size1 + Size2 + sizeof(CHAR16)) / sizeof(CHAR16);
  auto *Joined = static_cast<CHAR16 *>(AllocateZeroPool(Length * sizeof(CHAR16)));
  if (Joined == NULL) {
    return NULL;
  }
  StrCpyS(Joined, Length, Str1);
  if (StrCmp(Str1, u"\\") != 0) {
    StrCatS(Joined, Length, u"\\");
  }
  StrCatS(Joined, Length, Str2);
  FoldPath(Joined);
  return Joined;
}

CONST CHAR16 *FileTypeOfName(IN CONST CHAR16 *Name) {
  for (UINTN Index = StrLen(Name); Index > 1; --Index) {
    if (Name[Index - 1] == u'.') {
      return Name + Index - 1;
    }
  }
  return NULL;
}

VOID ToLowerString(IN OUT CHAR16 *String) {
  for (; *String != u'\0'; ++String) {
    *String = LowerCase(*String);
  }
}

BOOLEAN IsWantedFileType(IN CONST CHAR16 *FileType, IN CONST CHAR16 *Name) {
  CONST CHAR16 *Type = FileTypeOfName(Name);
  if (FileType == NULL || Type == NULL) {
    return TRUE;
  }
  Zel::PoolPtr<CHAR16> Lower(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Type), Type)));
  if (!Lower) {
    return FALSE;
  }
  ToLowerString(Lower.Get());
  // A type matches only as a whole type of the filter: ".e" is not ".efi".
  const UINTN Length = StrLen(Lower.Get());
  for (CONST CHAR16 *At = StrStr(FileType, Lower.Get()); At != NULL; At = StrStr(At + 1, Lower.Get())) {
    if (!IsTypeCharacter(At[Length])) {
      return TRUE;
    }
  }
  return FALSE;
}
