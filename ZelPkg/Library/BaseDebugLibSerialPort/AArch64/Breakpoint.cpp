#include "../DebugLibInternals.h"

// The breakpoint an attached debugger takes: the supervisor call with the
// immediate 0xDBDB.
VOID InternalDebugBreakpoint(VOID) {
  __asm__ volatile("svc #0xdbdb");
}
