// The generic timer's registers on the machine's clock, and the exported
// hook that reads them.
#include <HostPkg/SystemRegisters.h>

#include <HostPkg/Clock.h>
#include <HostPkg/Machine.h>

#include <HostSystemRegisters.h>

#include <cstdio>
#include <cstdlib>

namespace Host {

namespace {

// The physical count: the clock's nanoseconds are the ticks. Reading it on
// the virtual clock costs time, as reading it on hardware does.
UINT64 PhysicalCount() {
  Clock &Time = Machine::Current().Time();
  if (Time.IsVirtual()) {
    Time.AdvanceTo(Time.Now() + kCounterReadNanoseconds);
  }
  static_assert(kGenericTimerFrequency == 1000000000, "one tick per nanosecond");
  return Time.Now();
}

// Neither timer is ever programmed here: compare values 0, controls off, no
// virtual offset.
constexpr UINT64 kCompareValue = 0;
constexpr UINT64 kTimerControl = 0;
constexpr UINT64 kVirtualOffset = 0;
constexpr UINT64 kKernelControl = 0;

// The timer value register reads the low 32 bits of compare value minus count.
UINT64 TimerValue(UINT64 Count) {
  return static_cast<UINT32>(kCompareValue - Count);
}

[[noreturn]] void Undefined(UINT32 Encoding) {
  char Text[96];
  std::snprintf(Text, sizeof(Text), "undefined instruction: read of system register 0x%04X", Encoding);
  if (!Machine::Exists()) {
    std::fprintf(stderr, "zelhost: %s with no machine running\n", Text);
    std::abort();
  }
  Machine::Current().Terminate(2, Text);
}

UINT64 Read(UINT32 Encoding) {
  switch (Encoding) {
    case HOST_SYSREG_CNTFRQ_EL0:
      return kGenericTimerFrequency;
    case HOST_SYSREG_CNTPCT_EL0:
      return PhysicalCount();
    case HOST_SYSREG_CNTVCT_EL0:
      return PhysicalCount() - kVirtualOffset;
    case HOST_SYSREG_CNTKCTL_EL1:
      return kKernelControl;
    case HOST_SYSREG_CNTP_TVAL_EL0:
      return TimerValue(PhysicalCount());
    case HOST_SYSREG_CNTV_TVAL_EL0:
      return TimerValue(PhysicalCount() - kVirtualOffset);
    case HOST_SYSREG_CNTP_CTL_EL0:
    case HOST_SYSREG_CNTV_CTL_EL0:
      return kTimerControl;
    case HOST_SYSREG_CNTP_CVAL_EL0:
    case HOST_SYSREG_CNTV_CVAL_EL0:
      return kCompareValue;
    case HOST_SYSREG_CNTVOFF_EL2:
      return kVirtualOffset;
    default:
      Undefined(Encoding);
  }
}

}  // namespace

}  // namespace Host

// Exported to images through zelhost's dynamic list.
extern "C" __attribute__((visibility("default"))) UINT64 HostSystemRegisterRead(UINT32 Encoding) {
  return Host::Read(Encoding);
}
