// One trim for the command-line preparation and the argument splitter, so
// that both agree on where a line's text starts and ends.
#include "ShellBlanks.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

BOOLEAN IsBlankOrTab(IN CHAR16 Char) {
  return Char == u' ' || Char == u'\t';
}

VOID TrimBlanksAndTabs(IN OUT CHAR16 *Text) {
  UINTN Skip = 0;
  while (IsBlankOrTab(Text[Skip])) {
    Skip++;
  }
  UINTN Length = StrLen(Text + Skip);
  if (Skip != 0) {
    CopyMem(Text, Text + Skip, (Length + 1) * sizeof(CHAR16));
  }
  while (Length != 0 && IsBlankOrTab(Text[Length - 1])) {
    Text[--Length] = 0;
  }
}
