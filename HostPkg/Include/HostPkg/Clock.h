// The machine's clock: real time for interactive runs, a virtual clock for
// tests in which waiting advances time instantly and deterministically.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

// The host's monotonic time, whatever the machine's clock does: live network
// peers and the user-mode network's own timers run on it.
UINT64 MonotonicNanoseconds();

class Clock {
 public:
  explicit Clock(Machine &Owner);
  ~Clock();
  Clock(const Clock &) = delete;
  Clock &operator=(const Clock &) = delete;

  // Nanoseconds since the machine started.
  UINT64 Now() const;

  // True when time moves only through AdvanceTo (MachineConfig.VirtualClock).
  bool IsVirtual() const { return Virtual_; }

  // Moves the virtual clock forward to Nanoseconds; earlier times and the
  // real clock are left alone, so time never runs backwards.
  void AdvanceTo(UINT64 Nanoseconds);

 private:
  bool Virtual_;
  UINT64 VirtualNow_ = 0;
  UINT64 RealStart_ = 0;
};

}  // namespace Host
