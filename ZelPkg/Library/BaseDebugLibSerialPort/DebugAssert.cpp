/*
 * Formats a failed check on the stack, writes it to the serial port, then stops, or returns to the
 * caller when PcdDebugFeatureMask has neither stop bit.
 */
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>

#include "DebugLibInternals.h"

VOID EFIAPI DebugAssert(IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description) {
  CHAR8 Buffer[kMaxDebugMessageLength];
  AsciiSPrint(Buffer, sizeof(Buffer), "ASSERT [%a] %a(%d): %a\n", gEfiCallerBaseName, FileName, (UINT32)LineNumber,
              Description);
  // Written directly, not through DebugPrint, so the print level cannot suppress it.
  SerialPortWrite((UINT8 *)Buffer, AsciiStrLen(Buffer));

  // The breakpoint wins when the build asks for both.
  if ((PcdGet8(PcdDebugFeatureMask) & kDebugAssertBreakpointEnabled) != 0) {
    InternalDebugBreakpoint();
  } else if ((PcdGet8(PcdDebugFeatureMask) & kDebugAssertDeadLoopEnabled) != 0) {
    CpuDeadLoop();
  }
}
