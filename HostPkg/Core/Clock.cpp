// Real time comes from CLOCK_MONOTONIC, so a host clock change never makes
// firmware timers fire early or late.
#include <HostPkg/Clock.h>

#include <time.h>

namespace Host {

UINT64 MonotonicNanoseconds() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<UINT64>(Now.tv_sec) * 1000000000ULL + static_cast<UINT64>(Now.tv_nsec);
}

Clock::Clock(Machine &Owner) : Virtual_(Owner.Config().VirtualClock) {
  RealStart_ = MonotonicNanoseconds();
}

Clock::~Clock() = default;

UINT64 Clock::Now() const {
  return Virtual_ ? VirtualNow_ : MonotonicNanoseconds() - RealStart_;
}

void Clock::AdvanceTo(UINT64 Nanoseconds) {
  if (Virtual_ && Nanoseconds > VirtualNow_) {
    VirtualNow_ = Nanoseconds;
  }
}

}  // namespace Host
