// Placeholder until the component is written.
#include <HostPkg/Clock.h>

namespace Host {

Clock::Clock(Machine &Owner) : Machine_(Owner) {}
Clock::~Clock() = default;
UINT64 Clock::Now() const { return 0; }

}  // namespace Host
