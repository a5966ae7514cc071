/*
 * Checks that both ranges fit the address space, then passes the copy to the processor-specific
 * routine, which copes with overlap.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

VOID *EFIAPI CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length) {
  if (Length == 0) {
    return DestinationBuffer;
  }
  // Comparing the last byte's offset lets a buffer end exactly at MAX_ADDRESS.
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)DestinationBuffer));
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)SourceBuffer));
  if (DestinationBuffer == SourceBuffer) {
    return DestinationBuffer;
  }
  return InternalMemCopyMem(DestinationBuffer, SourceBuffer, Length);
}
