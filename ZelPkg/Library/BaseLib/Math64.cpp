// 64-bit shifts, multiplication and division. The public routines check
// their preconditions; the workers do the arithmetic, which is a single
// instruction on this processor.
#include "BaseLibInternals.h"

// Splits 64-bit arithmetic into public routines, which assert on shift counts and divisors, and
// workers, which compute without checking. A direct caller of a worker must itself keep counts
// below 64 and divisors nonzero, because C++ leaves the other cases undefined. Products keep their
// low 64 bits, and quotients round down.
UINT64 EFIAPI InternalMathLShiftU64(IN UINT64 Operand, IN UINTN Count) {
  return Operand << Count;
}

UINT64 EFIAPI InternalMathRShiftU64(IN UINT64 Operand, IN UINTN Count) {
  return Operand >> Count;
}

UINT64 EFIAPI InternalMathMultU64x32(IN UINT64 Multiplicand, IN UINT32 Multiplier) {
  return Multiplicand * Multiplier;
}

UINT64 EFIAPI InternalMathMultU64x64(IN UINT64 Multiplicand, IN UINT64 Multiplier) {
  return Multiplicand * Multiplier;
}

UINT64 EFIAPI InternalMathDivU64x32(IN UINT64 Dividend, IN UINT32 Divisor) {
  return Dividend / Divisor;
}

// The remainder is smaller than the 32-bit divisor, so the cast loses nothing.
UINT32 EFIAPI InternalMathModU64x32(IN UINT64 Dividend, IN UINT32 Divisor) {
  return (UINT32)(Dividend % Divisor);
}

// The quotient is returned whether or not a remainder is wanted: 17 by 5 returns 3 and stores 2.
UINT64 EFIAPI InternalMathDivRemU64x32(IN UINT64 Dividend, IN UINT32 Divisor, OUT UINT32 *Remainder OPTIONAL) {
  if (Remainder != NULL) {
    *Remainder = (UINT32)(Dividend % Divisor);
  }
  return Dividend / Divisor;
}

// The divisor may exceed 32 bits, so the remainder needs all 64.
UINT64 EFIAPI InternalMathDivRemU64x64(IN UINT64 Dividend, IN UINT64 Divisor, OUT UINT64 *Remainder OPTIONAL) {
  if (Remainder != NULL) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

UINT64 EFIAPI LShiftU64(IN UINT64 Operand, IN UINTN Count) {
  ASSERT(Count < 64);
  return InternalMathLShiftU64(Operand, Count);
}

UINT64 EFIAPI RShiftU64(IN UINT64 Operand, IN UINTN Count) {
  ASSERT(Count < 64);
  return InternalMathRShiftU64(Operand, Count);
}

// Overflow is not reported; the product wraps, so 2^63 times 2 gives 0.
UINT64 EFIAPI MultU64x32(IN UINT64 Multiplicand, IN UINT32 Multiplier) {
  return InternalMathMultU64x32(Multiplicand, Multiplier);
}

UINT64 EFIAPI MultU64x64(IN UINT64 Multiplicand, IN UINT64 Multiplier) {
  return InternalMathMultU64x64(Multiplicand, Multiplier);
}

UINT64 EFIAPI DivU64x32(IN UINT64 Dividend, IN UINT32 Divisor) {
  // The assertion is the only answer to a zero divisor, as there is no status to return.
  ASSERT(Divisor != 0);
  return InternalMathDivU64x32(Dividend, Divisor);
}

UINT32 EFIAPI ModU64x32(IN UINT64 Dividend, IN UINT32 Divisor) {
  ASSERT(Divisor != 0);
  return InternalMathModU64x32(Dividend, Divisor);
}

UINT64 EFIAPI DivU64x32Remainder(IN UINT64 Dividend, IN UINT32 Divisor, OUT UINT32 *Remainder OPTIONAL) {
  ASSERT(Divisor != 0);
  return InternalMathDivRemU64x32(Dividend, Divisor, Remainder);
}

UINT64 EFIAPI DivU64x64Remainder(IN UINT64 Dividend, IN UINT64 Divisor, OUT UINT64 *Remainder OPTIONAL) {
  ASSERT(Divisor != 0);
  return InternalMathDivRemU64x64(Dividend, Divisor, Remainder);
}
