/*
 * Filters a message by level, formats its variable arguments into a bounded stack buffer and
 * writes the text to the serial port.
 */
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>

#include "DebugLibInternals.h"

VOID EFIAPI DebugPrint(IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...) {
  ASSERT(Format != NULL);
  // A rejected level costs no formatting.
  if ((ErrorLevel & GetDebugPrintErrorLevel()) == 0) {
    return;
  }
  CHAR8 Buffer[kMaxDebugMessageLength];
  VA_LIST Marker;
  VA_START(Marker, Format);
  AsciiVSPrint(Buffer, sizeof(Buffer), Format, Marker);
  VA_END(Marker);
  // The length excludes the terminator, which is not sent.
  SerialPortWrite((UINT8 *)Buffer, AsciiStrLen(Buffer));
}
