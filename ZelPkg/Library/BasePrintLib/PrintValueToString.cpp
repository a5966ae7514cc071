// Number to digits for the print engine.
#include "PrintLibInternal.h"

#include <Library/BaseLib.h>

// Upper case only: no output of the engine has lower-case hex digits.
static constexpr CHAR8 mHexStr[] = "0123456789ABCDEF";

CHAR8 *EFIAPI InternalPrintValueToString(IN OUT CHAR8 *Buffer, IN UINT64 Value, IN UINTN Radix) {
  // The digits come out least significant first; the leading 0 marks where
  // a reader walking back from the returned address stops.
  *Buffer = 0;
  do {
    UINT32 Remainder;
    Value = DivU64x32Remainder(Value, (UINT32)Radix, &Remainder);
    *(++Buffer) = mHexStr[Remainder];
  } while (Value != 0);
  return Buffer;
}
