/*
 * Zeroes a byte range; length zero returns before the null assertion, so a null buffer passes
 * then.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#include "MemLibInternals.h"

VOID *EFIAPI ZeroMem(OUT VOID *Buffer, IN UINTN Length) {
  if (Length == 0) {
    return Buffer;
  }
  ASSERT(Buffer != NULL);
  ASSERT(Length <= (MAX_ADDRESS - (UINTN)Buffer + 1));
  return InternalMemZeroMem(Buffer, Length);
}
