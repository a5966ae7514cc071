// Byte-order reversal, for big-endian fields such as network headers and
// device-tree cells.
#include "BaseLibInternals.h"

// Reverses bytes by halves: each wider swap reverses its two halves with the next narrower one and
// exchanges them, down to the pair of 8-bit shifts.
UINT16 EFIAPI SwapBytes16(IN UINT16 Value) {
  return (UINT16)((Value << 8) | (Value >> 8));
}

UINT32 EFIAPI SwapBytes32(IN UINT32 Value) {
  // For 0x12345678, 0x5678 becomes 0x7856 and moves up, 0x1234 becomes 0x3412: 0x78563412.
  UINT32 LowerBytes = SwapBytes16((UINT16)Value);
  UINT32 HigherBytes = SwapBytes16((UINT16)(Value >> 16));
  return (LowerBytes << 16) | HigherBytes;
}

UINT64 EFIAPI InternalMathSwapBytes64(IN UINT64 Operand) {
  UINT64 LowerBytes = SwapBytes32((UINT32)Operand);
  UINT64 HigherBytes = SwapBytes32((UINT32)(Operand >> 32));
  return (LowerBytes << 32) | HigherBytes;
}

UINT64 EFIAPI SwapBytes64(IN UINT64 Value) {
  return InternalMathSwapBytes64(Value);
}
