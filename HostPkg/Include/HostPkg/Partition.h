// Partition children (MBR and GPT) of the machine's disks.
//
// Each whole disk's table is read once at start; every partition it lists
// becomes a child handle of the disk with block I/O over just that
// partition and the disk's device path plus HD(n,MBR,0xSIG,start,size) or
// HD(n,GPT,guid,start,size). The child holds the disk's block I/O open
// BY_CHILD_CONTROLLER, so the handle database shows the tree. A table that
// fails any check gives no children at all.
#pragma once

#include <HostPkg/Machine.h>

#include <memory>
#include <vector>

namespace Host {

namespace Partition {
class PartitionBlockIo;
}

class PartitionDevices {
 public:
  explicit PartitionDevices(Machine &Owner);
  ~PartitionDevices();
  PartitionDevices(const PartitionDevices &) = delete;
  PartitionDevices &operator=(const PartitionDevices &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

 private:
  struct Child;
  void AddChildren(EFI_HANDLE Disk);

  Machine &Machine_;
  std::vector<std::unique_ptr<Child>> Children_;
};

}  // namespace Host
