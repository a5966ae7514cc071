// The HII database, string, configuration-routing, font and image protocols.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class HiiServices {
 public:
  explicit HiiServices(Machine &Owner);
  ~HiiServices();
  HiiServices(const HiiServices &) = delete;
  HiiServices &operator=(const HiiServices &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
