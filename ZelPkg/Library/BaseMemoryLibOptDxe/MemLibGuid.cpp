/*
 * Copies and compares GUIDs as sizeof(GUID) raw bytes, calling the internal memory routines
 * directly, so the null checks are made here.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

GUID *EFIAPI CopyGuid(OUT GUID *DestinationGuid, IN CONST GUID *SourceGuid) {
  ASSERT(DestinationGuid != NULL);
  ASSERT(SourceGuid != NULL);
  InternalMemCopyMem(DestinationGuid, SourceGuid, sizeof(GUID));
  return DestinationGuid;
}

BOOLEAN EFIAPI CompareGuid(IN CONST GUID *Guid1, IN CONST GUID *Guid2) {
  ASSERT(Guid1 != NULL);
  ASSERT(Guid2 != NULL);
  // The sign of the difference is dropped; one unequal byte is enough for FALSE.
  return InternalMemCompareMem(Guid1, Guid2, sizeof(GUID)) == 0 ? TRUE : FALSE;
}

BOOLEAN EFIAPI GuidIsZero(IN CONST GUID *Guid) {
  ASSERT(Guid != NULL);
  // The empty braces zero each field, giving the all-zero operand to compare with.
  static constexpr GUID kZero = {};
  return InternalMemCompareMem(Guid, &kZero, sizeof(GUID)) == 0 ? TRUE : FALSE;
}
