// Which checks and messages are active: build-time constants of the image,
// so a disabled site costs nothing but its test.
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

#include "DebugLibInternals.h"

BOOLEAN EFIAPI DebugAssertEnabled(VOID) {
  return (PcdGet8(PcdDebugFeatureMask) & kDebugAssertEnabled) != 0 ? TRUE : FALSE;
}

BOOLEAN EFIAPI DebugPrintEnabled(VOID) {
  return (PcdGet8(PcdDebugFeatureMask) & kDebugPrintEnabled) != 0 ? TRUE : FALSE;
}

BOOLEAN EFIAPI DebugCodeEnabled(VOID) {
  return (PcdGet8(PcdDebugFeatureMask) & kDebugCodeEnabled) != 0 ? TRUE : FALSE;
}

BOOLEAN EFIAPI DebugPrintLevelEnabled(IN CONST UINTN ErrorLevel) {
  return (ErrorLevel & PcdGet32(PcdFixedDebugPrintLevel)) != 0 ? TRUE : FALSE;
}

UINT32 EFIAPI GetDebugPrintErrorLevel(VOID) {
  return PcdGet32(PcdDebugPrintLevel);
}
