// No debugger traps on the emulated machine: the breakpoint stops the run
// through the machine-control device with its own code.
#include <HostMmio.h>

#include "../DebugLibInternals.h"

VOID InternalDebugBreakpoint(VOID) {
  HostMmioWrite32(HOST_MACHINE_CONTROL_BASE + HOST_MACHINE_CONTROL_STOP, HOST_STOP_CODE_BREAKPOINT);
}
