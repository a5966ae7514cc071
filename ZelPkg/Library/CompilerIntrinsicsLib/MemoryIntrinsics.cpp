// The compiler may turn structure copies and clears into calls of memcpy,
// memmove and memset even in freestanding code; every image supplies its own.
// Byte loops on purpose: these only back compiler-generated calls, while the
// firmware's own copies go through the memory library's fast routines.
#include <Base.h>

extern "C" {

VOID *memcpy(VOID *Destination, CONST VOID *Source, size_t Length) {
  volatile UINT8 *To = (volatile UINT8 *)Destination;
  CONST UINT8 *From = (CONST UINT8 *)Source;
  while (Length-- != 0) {
    *To++ = *From++;
  }
  return Destination;
}

VOID *memmove(VOID *Destination, CONST VOID *Source, size_t Length) {
  volatile UINT8 *To = (volatile UINT8 *)Destination;
  CONST UINT8 *From = (CONST UINT8 *)Source;
  if (To <= From || To >= From + Length) {
    while (Length-- != 0) {
      *To++ = *From++;
    }
  } else {
    while (Length-- != 0) {
      To[Length] = From[Length];
    }
  }
  return Destination;
}

VOID *memset(VOID *Buffer, int Value, size_t Length) {
  volatile UINT8 *To = (volatile UINT8 *)Buffer;
  while (Length-- != 0) {
    *To++ = (UINT8)Value;
  }
  return Buffer;
}

int memcmp(CONST VOID *First, CONST VOID *Second, size_t Length) {
  CONST UINT8 *Left = (CONST UINT8 *)First;
  CONST UINT8 *Right = (CONST UINT8 *)Second;
  for (; Length != 0; Length--, Left++, Right++) {
    if (*Left != *Right) {
      return (int)*Left - (int)*Right;
    }
  }
  return 0;
}

}  // extern "C"
