// The emulated machine cannot wait for a debugger: the dead loop stops the
// run through the machine-control device, so a failed assertion ends a run
// (or a test sees it) instead of hanging it.
#include <HostMmio.h>
#include <Library/DebugLib.h>

VOID EFIAPI CpuDeadLoop(VOID) {
  HostMmioWrite32(HOST_MACHINE_CONTROL_BASE + HOST_MACHINE_CONTROL_STOP, HOST_STOP_CODE_DEAD_LOOP);
  // A machine without the device gets the loop real hardware has.
  for (volatile UINTN Index = 0; Index == 0;) {
  }
}
