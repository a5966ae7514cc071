// The print engine and its helpers, behind the library's entry points.
#pragma once

#include <Base.h>

// Engine flags a caller chooses; every other bit is ignored.
#define FORMAT_UNICODE 0x100
#define OUTPUT_UNICODE 0x40
#define COUNT_ONLY_NO_PRINT 0x2000

// Numbers, GUIDs, times and unknown statuses are formatted here first.
#define MAXIMUM_VALUE_CHARACTERS 38

// BufferSize counts characters of the output width the flags choose; one is
// kept for the terminator. Returns the characters written, or in count-only
// mode the characters the format would produce (at most MAX_UINTN: widths
// and precisions saturate rather than wrap).
UINTN EFIAPI InternalPrintEngine(OUT CHAR8 *Buffer, IN UINTN BufferSize, IN UINTN Flags, IN CONST CHAR8 *Format,
                                 IN VA_LIST VaListMarker);

// The engine with the arguments given directly.
UINTN EFIAPI InternalSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN UINTN Flags, IN CONST CHAR8 *FormatString,
                            ...);

// Writes Character Length times, Increment bytes each (low byte first),
// never at or past EndBuffer; returns the new output position.
CHAR8 *EFIAPI InternalPrintFillBuffer(OUT CHAR8 *Buffer, IN CHAR8 *EndBuffer, IN INTN Length, IN UINTN Character,
                                      IN INTN Increment);

// Writes a 0, then the digits from the least significant on; returns the
// address of the most significant digit.
CHAR8 *EFIAPI InternalPrintValueToString(IN OUT CHAR8 *Buffer, IN UINT64 Value, IN UINTN Radix);

// UnicodeValueToString for characters of Increment bytes.
UINTN EFIAPI InternalPrintConvertValueToString(IN OUT CHAR8 *Buffer, IN UINTN Flags, IN INT64 Value, IN UINTN Width,
                                               IN UINTN Increment);

// The text of a status the table knows, NULL for any other value.
CONST CHAR8 *EFIAPI InternalPrintStatusString(IN RETURN_STATUS Status);
