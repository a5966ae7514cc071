// The processor-specific routines behind the checked memory wrappers. They
// trust their arguments: the wrappers have checked them and handle Length 0.
#pragma once

#include <Base.h>

// memmove semantics: forward unless the destination starts inside the source.
VOID *InternalMemCopyMem(VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length);
VOID *InternalMemSetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *InternalMemSetMem16(VOID *Buffer, UINTN Count, UINT16 Value);
VOID *InternalMemZeroMem(VOID *Buffer, UINTN Length);
INTN InternalMemCompareMem(CONST VOID *DestinationBuffer, CONST VOID *SourceBuffer, UINTN Length);

// Word loops must stay loops: an optimiser that recognises one as a copy or
// fill would call memcpy or memset, which in an image is the byte-wise
// compiler support routine (or, worse, this library again). Passing the
// pointer through an empty asm hides the pattern without costing a memory
// access.
#define MEM_LOOP_BARRIER(Pointer) __asm__("" : "+r"(Pointer))

// Words made of the same byte or the same 16-bit value.
inline constexpr UINT64 kBytePattern = 0x0101010101010101ULL;
inline constexpr UINT64 kHalfwordPattern = 0x0001000100010001ULL;
