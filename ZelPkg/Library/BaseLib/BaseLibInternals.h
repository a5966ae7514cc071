// Routines and checks shared by the base library's own sources.
#pragma once

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

// A safe-string check: reported as an assertion, then answered with Status.
#define SAFE_STRING_CONSTRAINT_CHECK(Expression, Status) \
  do {                                                   \
    ASSERT(Expression);                                  \
    if (!(Expression)) {                                 \
      return (Status);                                   \
    }                                                    \
  } while (FALSE)

// Character classes.
BOOLEAN EFIAPI InternalIsDecimalDigit(IN CHAR16 Char);
BOOLEAN EFIAPI InternalIsHexDigit(IN CHAR16 Char);
UINTN EFIAPI InternalHexCharToUintn(IN CHAR16 Char);
BOOLEAN EFIAPI InternalAsciiIsDecimalDigit(IN CHAR8 Char);
BOOLEAN EFIAPI InternalAsciiIsHexDigit(IN CHAR8 Char);
CHAR8 EFIAPI InternalAsciiCharToUpper(IN CHAR8 Char);
UINTN EFIAPI InternalAsciiHexCharToUintn(IN CHAR8 Char);

// TRUE when the character ranges (sizes in characters) do not overlap.
BOOLEAN EFIAPI InternalSafeStringNoStrOverlap(IN CHAR16 *Str1, IN UINTN Size1, IN CHAR16 *Str2, IN UINTN Size2);

// The list consistency check; only ever called inside an assertion.
BOOLEAN EFIAPI InternalBaseLibIsNodeInList(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node,
                                           IN BOOLEAN VerifyNodeInList);

// Unchecked workers of the arithmetic routines.
UINT64 EFIAPI InternalMathLShiftU64(IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI InternalMathRShiftU64(IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI InternalMathMultU64x32(IN UINT64 Multiplicand, IN UINT32 Multiplier);
UINT64 EFIAPI InternalMathMultU64x64(IN UINT64 Multiplicand, IN UINT64 Multiplier);
UINT64 EFIAPI InternalMathDivU64x32(IN UINT64 Dividend, IN UINT32 Divisor);
UINT32 EFIAPI InternalMathModU64x32(IN UINT64 Dividend, IN UINT32 Divisor);
UINT64 EFIAPI InternalMathDivRemU64x32(IN UINT64 Dividend, IN UINT32 Divisor, OUT UINT32 *Remainder OPTIONAL);
UINT64 EFIAPI InternalMathDivRemU64x64(IN UINT64 Dividend, IN UINT64 Divisor, OUT UINT64 *Remainder OPTIONAL);
UINT64 EFIAPI InternalMathSwapBytes64(IN UINT64 Operand);
