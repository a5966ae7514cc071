// Partition children (MBR and GPT) of the machine's disks.
//
// The builtin image "PartitionDriver" binds to whole disks (block I/O that
// is no logical partition, opened BY_DRIVER) when ConnectController offers
// them, as the machine's connect-all at start does. Start reads the disk's
// table; every partition it lists becomes a child handle of the disk with
// block I/O over just that partition and the disk's device path plus
// HD(n,MBR,0xSIG,start,size) or HD(n,GPT,guid,start,size). The child holds
// the disk's block I/O open BY_CHILD_CONTROLLER, so the handle database
// shows the tree. A table that fails any check gives no children at all,
// and the driver does not start on that disk.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/BlockIo.h>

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

  // Installs the driver; the machine's connect-all makes the children.
  void Start();

  EFI_HANDLE DriverHandle() const;

 private:
  struct Child;
  class Driver;
  // Makes the children of Disk, whose block I/O is Io.
  EFI_STATUS AddChildren(EFI_HANDLE Disk, EFI_BLOCK_IO_PROTOCOL *Io);
  EFI_STATUS RemoveChild(EFI_HANDLE Handle);

  Machine &Machine_;
  std::vector<std::unique_ptr<Child>> Children_;
  std::unique_ptr<Driver> Driver_;
};

}  // namespace Host
