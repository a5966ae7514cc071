// The library's entry points: the buffer forms and the length count over
// the print engine.
#include "PrintLibInternal.h"

#include <Library/DebugLib.h>
#include <Library/PrintLib.h>

// Turns each print call into one InternalPrintEngine call whose flags choose the character widths
// of format and output. The UCS-2 form takes its size in bytes and halves it for the engine, so 11
// bytes become 5 characters, while the 8-bit form passes its size on unchanged. The variadic
// fronts open the argument list, hand it to the matching V form and close it once the result is
// saved.
UINTN EFIAPI UnicodeVSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                            IN VA_LIST Marker) {
  ASSERT(((UINTN)StartOfBuffer & 1) == 0);
  ASSERT(((UINTN)FormatString & 1) == 0);
  return InternalPrintEngine((CHAR8 *)StartOfBuffer, BufferSize >> 1, FORMAT_UNICODE | OUTPUT_UNICODE,
                             (CONST CHAR8 *)FormatString, Marker);
}

UINTN EFIAPI AsciiVSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                          IN VA_LIST Marker) {
  return InternalPrintEngine(StartOfBuffer, BufferSize, 0, FormatString, Marker);
}

UINTN EFIAPI SPrintLength(IN CONST CHAR16 *FormatString, IN VA_LIST Marker) {
  ASSERT(FormatString != NULL);
  ASSERT(((UINTN)FormatString & 1) == 0);
  // Count-only mode writes nothing, so NULL and 0 will do; the result leaves out the terminator,
  // which a caller sizing a buffer must add.
  return InternalPrintEngine(NULL, 0, COUNT_ONLY_NO_PRINT | FORMAT_UNICODE | OUTPUT_UNICODE,
                             (CONST CHAR8 *)FormatString, Marker);
}

UINTN EFIAPI ZelPrintLib::UnicodeSPrint(OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString,
                                        ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Result = UnicodeVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Result;
}

UINTN EFIAPI ZelPrintLib::AsciiSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString,
                                      ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Result = AsciiVSPrint(StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END(Marker);
  return Result;
}
