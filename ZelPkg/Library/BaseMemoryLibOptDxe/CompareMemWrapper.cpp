/*
 * Screens the arguments of a memory comparison, answers the trivial cases itself and leaves the
 * rest to the processor-specific routine.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

INTN EFIAPI CompareMem(IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length) {
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return 0;
  }
  ASSERT(DestinationBuffer != NULL);
  ASSERT(SourceBuffer != NULL);
  // Length is not 0 here, so Length - 1 cannot wrap; it is the offset of the last byte.
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)DestinationBuffer));
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)SourceBuffer));
  return InternalMemCompareMem(DestinationBuffer, SourceBuffer, Length);
}
