// Compare 8 bytes at a time when both buffers sit at the same offset within
// their words (aligned loads only), then find the differing byte.
#include "../MemLibInternals.h"

INTN InternalMemCompareMem(CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length) {
  CONST UINT8 *Left = (CONST UINT8 *)DestinationBuffer;
  CONST UINT8 *Right = (CONST UINT8 *)SourceBuffer;
  if (Length >= 16 && (((UINTN)Left ^ (UINTN)Right) & 7) == 0) {
    for (; ((UINTN)Left & 7) != 0 && *Left == *Right; Length--) {
      Left++;
      Right++;
    }
    if (((UINTN)Left & 7) == 0) {
      for (; Length >= 8 && *(CONST UINT64 *)Left == *(CONST UINT64 *)Right; Length -= 8) {
        Left += 8;
        Right += 8;
      }
    }
  }
  for (; Length != 0; Length--) {
    if (*Left != *Right) {
      return (INTN)*Left - (INTN)*Right;
    }
    Left++;
    Right++;
  }
  return 0;
}
