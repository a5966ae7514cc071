// Console input and output: the terminal, or the headless screen model with a key script and a transcript.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class ConsoleDevice {
 public:
  explicit ConsoleDevice(Machine &Owner);
  ~ConsoleDevice();
  ConsoleDevice(const ConsoleDevice &) = delete;
  ConsoleDevice &operator=(const ConsoleDevice &) = delete;

  // Creates the device handles once the core services exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
