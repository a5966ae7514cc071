// The machine's clock: real time for interactive runs, a virtual clock for
// tests in which waiting advances time instantly and deterministically.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class Clock {
 public:
  explicit Clock(Machine &Owner);
  ~Clock();

  // Nanoseconds since the machine started.
  UINT64 Now() const;

 private:
  Machine &Machine_;
};

}  // namespace Host
