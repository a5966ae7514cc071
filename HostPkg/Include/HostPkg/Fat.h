// FAT file systems on the machine's block devices.
//
// The builtin image "FatDriver" binds to block I/O handles (partitions, or
// whole disks without a partition table) whose first sector is a FAT boot
// sector that mounts, and installs EFI_SIMPLE_FILE_SYSTEM_PROTOCOL on the
// same handle, so that the shell maps it as FSn. The volume reads and
// writes through that block I/O only. Stop closes every file still open.
#pragma once

#include <HostPkg/Machine.h>

#include <memory>

namespace Host {

class FatDevices {
 public:
  explicit FatDevices(Machine &Owner);
  ~FatDevices();
  FatDevices(const FatDevices &) = delete;
  FatDevices &operator=(const FatDevices &) = delete;

  // Installs the driver; the machine's connect-all mounts the volumes.
  void Start();
  EFI_HANDLE DriverHandle() const;

 private:
  class Driver;
  Machine &Machine_;
  std::unique_ptr<Driver> Driver_;
};

}  // namespace Host
