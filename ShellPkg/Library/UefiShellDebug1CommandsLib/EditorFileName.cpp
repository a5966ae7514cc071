// File names for the editors: which names they accept, and a fresh name
// for a new buffer.
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Checks a name by the length of its last component and then by its characters, and finds an
// unused numbered name by asking the shell about one candidate after another.
constexpr UINTN kMaxComponent = 255;

}  // namespace

BOOLEAN ShellDebug1IsValidFileNameChar(IN CHAR16 Char) {
  if (Char < 0x20) {
    return FALSE;
  }
  switch (Char) {
    case u'"':
    case u'*':
    case u'/':
    case u'<':
    case u'>':
    case u'?':
    case u'|':
      return FALSE;
    default:
      return TRUE;
  }
}

BOOLEAN ShellDebug1IsValidFileName(IN CONST CHAR16 *Name) {
  CONST UINTN Length = StrLen(Name);
  UINTN Component = 0;
  // Counts back from the end: "fs0:\a.txt" gives 5, while an empty name or one ending in a
  // separator gives 0 and is refused.
  while (Component < Length && Name[Length - 1 - Component] != u'\\' && Name[Length - 1 - Component] != u':') {
    ++Component;
  }
  if (Component == 0 || Component > kMaxComponent) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (!ShellDebug1IsValidFileNameChar(Name[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

CHAR16 *ShellDebug1GetDefaultFileName(IN CONST CHAR16 *Extension) {
  UINTN Counter = 0;
  do {
    CHAR16 *Name = CatSPrint(NULL, u"NewFile%Lu.%s", Counter, Extension);
    if (Name == NULL) {
      return NULL;
    }
    // Only EFI_NOT_FOUND counts as unused; any other result moves on to the next number. The
    // caller frees the returned name.
    if (ShellPathExists(Name) == EFI_NOT_FOUND) {
      return Name;
    }
    FreePool(Name);
    ++Counter;
  } while (Counter != 0);
  return NULL;
}
