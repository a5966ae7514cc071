// Blanks and tabs: what separates words on every shell line, and what the
// line preparation and the argument splitter trim off both ends.
#pragma once

#include <Uefi.h>

BOOLEAN IsBlankOrTab(IN CHAR16 Char);

// Removes blanks and tabs at both ends of Text, in place.
VOID TrimBlanksAndTabs(IN OUT CHAR16 *Text);
