// The machine's system registers behind the exported HostSystemRegisterRead
// hook (HostSystemRegisters.h): the generic timer, counting on the
// machine's clock. Reading a register the machine does not model stops the
// run, as an undefined instruction would.
//
// The counter runs at kGenericTimerFrequency from 0 when the machine starts.
// On the virtual clock every read of a counter moves time on by
// kCounterReadNanoseconds, so firmware that waits by watching the counter
// gets there instead of spinning forever.
#pragma once

#include <Base.h>

namespace Host {

constexpr UINT64 kGenericTimerFrequency = 1000000000;  // Hz: one tick per nanosecond
constexpr UINT64 kCounterReadNanoseconds = 1000;

}  // namespace Host
