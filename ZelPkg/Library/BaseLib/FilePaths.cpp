// In-place editing of "\"-separated shell paths such as fs0:\a\b.
#include "BaseLibInternals.h"

#include <Library/BaseMemoryLib.h>

namespace {

// Where PathRemoveLastElement cuts: right after the last '\' that is followed
// by more text, or after the last ':' followed by an element; NULL if nowhere.
CHAR16 *LastElement(CHAR16 *Path) {
  CHAR16 *Cut = NULL;
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if (*Walker == u'\\' && Walker[1] != 0) {
      Cut = Walker + 1;
    } else if (*Walker == u':' && Walker[1] != u'\\' && Walker[1] != 0) {
      Cut = Walker + 1;
    }
  }
  return Cut;
}

// Moves the string at Source (terminator included) to Destination; the two
// may overlap.
VOID MoveString(CHAR16 *Destination, CONST CHAR16 *Source) {
  CopyMem(Destination, Source, StrSize(Source));
}

}  // namespace

BOOLEAN EFIAPI PathRemoveLastElement(IN OUT CHAR16 *Path) {
  if (Path == NULL) {
    return FALSE;
  }
  CHAR16 *Cut = LastElement(Path);
  if (Cut == NULL) {
    return FALSE;
  }
  *Cut = 0;
  return TRUE;
}

CHAR16 *EFIAPI PathNormalize(IN OUT CHAR16 *Path) {
  if (Path == NULL) {
    return NULL;
  }

  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if (*Walker == u'/') {
      *Walker = u'\\';
    }
  }

  // "\.\" becomes "\". The text before a removal is unchanged and the '\'
  // at the removal point stays, so the next search can start there.
  for (CHAR16 *Dot = StrStr(Path, u"\\.\\"); Dot != NULL; Dot = StrStr(Dot, u"\\.\\")) {
    MoveString(Dot, Dot + 2);
  }

  UINTN Length = StrLen(Path);
  if (Length >= 2 && Path[Length - 2] == u'\\' && Path[Length - 1] == u'.') {
    Path[Length - 1] = 0;
  }

  // Each "\.." element takes the one element before it away. The separator
  // after the ".." goes with it: keeping it would leave "\\" in front of a
  // following "..", which would then find no element to remove. The first
  // "\.." followed by other text ends the loop.
  for (CHAR16 *Up = StrStr(Path, u"\\.."); Up != NULL && (Up[3] == u'\\' || Up[3] == 0);) {
    CHAR16 *Rest = (Up[3] == 0) ? Up + 3 : Up + 4;
    Up[1] = 0;
    CHAR16 *End = LastElement(Path);
    if (End == NULL) {
      End = Up + 1;
    }
    MoveString(End, Rest);
    // Nothing before End changed and End follows a '\' or ':', so a new
    // first "\.." can start no earlier than the character before End.
    Up = StrStr(End - 1, u"\\..");
  }

  // A run of separators becomes one.
  CHAR16 *Write = Path;
  for (CHAR16 *Read = Path; *Read != 0; Read++) {
    if (*Read == u'\\' && Write > Path && Write[-1] == u'\\') {
      continue;
    }
    *Write++ = *Read;
  }
  *Write = 0;
  return Path;
}
