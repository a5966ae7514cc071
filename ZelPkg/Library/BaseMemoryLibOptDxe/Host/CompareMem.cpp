// Compare 8 bytes at a time (the host reads words at any address), then
// find the differing byte within the first unequal word.
#include "../MemLibInternals.h"

namespace {
typedef UINT64 __attribute__((aligned(1))) UNALIGNED_UINT64;
}  // namespace

INTN InternalMemCompareMem(CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length) {
  CONST UINT8 *Left = (CONST UINT8 *)DestinationBuffer;
  CONST UINT8 *Right = (CONST UINT8 *)SourceBuffer;
  for (; Length >= 8; Length -= 8) {
    if (*(CONST UNALIGNED_UINT64 *)Left != *(CONST UNALIGNED_UINT64 *)Right) {
      break;
    }
    Left += 8;
    Right += 8;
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
