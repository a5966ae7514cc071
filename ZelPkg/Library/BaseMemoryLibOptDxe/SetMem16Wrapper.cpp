/*
 * Fills a buffer with a repeated 16-bit value: Length arrives in bytes, but the internal routine
 * takes a count of elements.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

VOID *EFIAPI SetMem16(OUT VOID *Buffer, IN UINTN Length, IN UINT16 Value) {
  if (Length == 0) {
    return Buffer;
  }
  ASSERT(Buffer != NULL);
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)Buffer));
  ASSERT(((UINTN)Buffer & 1) == 0);
  ASSERT((Length & 1) == 0);
  return InternalMemSetMem16(Buffer, Length / 2, Value);
}
