// The string comparators: with case through StrCmp, without case through
// the collation protocol.
#include <Library/BaseLib.h>
#include <Library/SortLib.h>

#include "UefiSortLibInternal.h"

INTN EFIAPI StringNoCaseCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = InternalSortLibCollation();
  return Collation->StriColl(Collation, *(CHAR16 * CONST *)Buffer1, *(CHAR16 * CONST *)Buffer2);
}

INTN EFIAPI StringCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2) {
  return StrCmp(*(CONST CHAR16 * CONST *)Buffer1, *(CONST CHAR16 * CONST *)Buffer2);
}
