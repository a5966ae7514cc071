// Unicode collation, in its current and its older form.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class CollationDevice {
 public:
  explicit CollationDevice(Machine &Owner);
  ~CollationDevice();
  CollationDevice(const CollationDevice &) = delete;
  CollationDevice &operator=(const CollationDevice &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
