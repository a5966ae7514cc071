// The emulated machine's memory-mapped I/O hooks, which the host machine
// (zelhost) exports to images beside the system-register hook
// (HostSystemRegisters.h). Only the host sources of the I/O library and of
// the dead loop use this header.
#pragma once

#include <Base.h>

extern "C" {
UINT8 HostMmioRead8(UINTN Address);
UINT16 HostMmioRead16(UINTN Address);
UINT32 HostMmioRead32(UINTN Address);
UINT64 HostMmioRead64(UINTN Address);
VOID HostMmioWrite8(UINTN Address, UINT8 Value);
VOID HostMmioWrite16(UINTN Address, UINT16 Value);
VOID HostMmioWrite32(UINTN Address, UINT32 Value);
VOID HostMmioWrite64(UINTN Address, UINT64 Value);
}

// The machine-control device of the emulated machine. A 32-bit write of a
// code to its stop register ends the run: firmware that would spin forever on
// real hardware (an assertion's dead loop) stops the machine instead, so no
// run can hang. The machine reports the code and exits with status 2, or a
// test sees a Host::MachineTerminated.
#define HOST_MACHINE_CONTROL_BASE 0x7FF90000u
#define HOST_MACHINE_CONTROL_STOP 0x00u
#define HOST_STOP_CODE_DEAD_LOOP 0xDEAD0001u
#define HOST_STOP_CODE_BREAKPOINT 0xDEAD0002u
