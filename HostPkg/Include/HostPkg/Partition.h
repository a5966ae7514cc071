// Partition children (MBR and GPT) of the machine's disks.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class PartitionDevices {
 public:
  explicit PartitionDevices(Machine &Owner);
  ~PartitionDevices();
  PartitionDevices(const PartitionDevices &) = delete;
  PartitionDevices &operator=(const PartitionDevices &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

 private:
  Machine &Machine_;
};

}  // namespace Host
