// The PL011 UART model behind the HostMmio hooks, writing the serial log.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class SerialDevice {
 public:
  explicit SerialDevice(Machine &Owner);
  ~SerialDevice();
  SerialDevice(const SerialDevice &) = delete;
  SerialDevice &operator=(const SerialDevice &) = delete;

  // Creates the device handles once the core services exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
