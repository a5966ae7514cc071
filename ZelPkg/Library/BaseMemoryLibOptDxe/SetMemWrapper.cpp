/*
 * Fills a byte range; length zero returns early, so Length - 1 cannot wrap in the range check.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

VOID *EFIAPI SetMem(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
  ASSERT((Length - 1) <= (MAX_ADDRESS - (UINTN)Buffer));
  return InternalMemSetMem(Buffer, Length, Value);
}
