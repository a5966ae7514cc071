#include <Library/DebugLib.h>

// Only a debugger that sets the index ends the loop.
VOID EFIAPI CpuDeadLoop(VOID) {
  for (volatile UINTN Index = 0; Index == 0;) {
  }
}
