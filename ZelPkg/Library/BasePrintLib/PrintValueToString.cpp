// Numbers to digits, for the print engine and for UnicodeValueToString.
#include "PrintLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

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

UINTN EFIAPI InternalPrintConvertValueToString(IN OUT CHAR8 *Buffer, IN UINTN Flags, IN INT64 Value, IN UINTN Width,
                                               IN UINTN Increment) {
  ASSERT_NOT_NULL(Buffer);
  ASSERT(Width < MAXIMUM_VALUE_CHARACTERS);
  ASSERT((Flags & ~(LEFT_JUSTIFY | COMMA_TYPE | PREFIX_ZERO | RADIX_HEX)) == 0);
  ASSERT((Flags & (COMMA_TYPE | RADIX_HEX)) != (COMMA_TYPE | RADIX_HEX));
  if (Width == 0 || (Flags & COMMA_TYPE) != 0) {
    Flags &= ~(UINTN)PREFIX_ZERO;
  }
  if (Width == 0) {
    Width = MAXIMUM_VALUE_CHARACTERS - 1;
  }
  CHAR8 *Output = Buffer;
  CHAR8 *EndBuffer = Buffer + Width * Increment;
  UINT64 Magnitude = (UINT64)Value;
  if ((Flags & RADIX_HEX) == 0 && Value < 0) {
    Output = InternalPrintFillBuffer(Output, EndBuffer, 1, '-', (INTN)Increment);
    Magnitude = 0 - Magnitude;
    Width--;
  }
  CHAR8 Digits[MAXIMUM_VALUE_CHARACTERS];
  CHAR8 *Digit = InternalPrintValueToString(Digits, Magnitude, (Flags & RADIX_HEX) != 0 ? 16 : 10);
  UINTN Count = (UINTN)(Digit - Digits);
  if ((Flags & PREFIX_ZERO) != 0 && Count < Width) {
    Output = InternalPrintFillBuffer(Output, EndBuffer, (INTN)(Width - Count), '0', (INTN)Increment);
  }
  // The digits run from the most significant, the terminator in Digits[0]
  // behind them; a comma follows every group of three counted from the right.
  for (UINTN Left = Count; Left > 0; Left--, Digit--) {
    Output = InternalPrintFillBuffer(Output, EndBuffer, 1, *Digit, (INTN)Increment);
    if ((Flags & COMMA_TYPE) != 0 && Left > 1 && (Left - 1) % 3 == 0) {
      Output = InternalPrintFillBuffer(Output, EndBuffer, 1, ',', (INTN)Increment);
    }
  }
  InternalPrintFillBuffer(Output, Output + Increment, 1, 0, (INTN)Increment);
  return (UINTN)(Output - Buffer) / Increment;
}

UINTN EFIAPI UnicodeValueToString(IN OUT CHAR16 *Buffer, IN UINTN Flags, IN INT64 Value, IN UINTN Width) {
  ASSERT(((UINTN)Buffer & 1) == 0);
  return InternalPrintConvertValueToString((CHAR8 *)Buffer, Flags, Value, Width, sizeof(CHAR16));
}
