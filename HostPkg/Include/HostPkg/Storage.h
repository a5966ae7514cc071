// Volumes over host folders and block devices over image files.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class StorageDevices {
 public:
  explicit StorageDevices(Machine &Owner);
  ~StorageDevices();
  StorageDevices(const StorageDevices &) = delete;
  StorageDevices &operator=(const StorageDevices &) = delete;

  // Creates the device handles once the core services exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
