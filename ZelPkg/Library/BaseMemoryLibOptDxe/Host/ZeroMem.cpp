// On the host a zero fill is an ordinary fill.
#include "../MemLibInternals.h"

VOID *InternalMemZeroMem(VOID *Buffer, UINTN Length) {
  return InternalMemSetMem(Buffer, Length, 0);
}
