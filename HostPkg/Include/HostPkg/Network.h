// The machine's network interface (simple network protocol).
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class NetworkDevice {
 public:
  explicit NetworkDevice(Machine &Owner);
  ~NetworkDevice();
  NetworkDevice(const NetworkDevice &) = delete;
  NetworkDevice &operator=(const NetworkDevice &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
