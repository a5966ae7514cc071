// The RAM disk protocol: a memory range registered as a disk gets a handle
// of its own, ParentDevicePath/RamDisk(Start,End,Type,Instance), with a
// block I/O of 512-byte blocks over that memory, and is connected so its
// partitions and file systems appear; unregistering its path disconnects
// and removes it. The memory stays the caller's. Added with the machine's
// load-file devices (MachineConfig::LoadFileImages), which register the
// disks they deliver through it.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/RamDisk.h>

#include <memory>
#include <vector>

namespace Host {

class RamDiskService {
 public:
  static constexpr UINT32 kBlockSize = 512;

  explicit RamDiskService(Machine &Owner);
  ~RamDiskService();
  RamDiskService(const RamDiskService &) = delete;
  RamDiskService &operator=(const RamDiskService &) = delete;

  // Installs the protocol on a handle of its own.
  void Start();

  EFI_RAM_DISK_PROTOCOL *Protocol() { return &Interface_.Protocol; }
  // The handles of the disks registered now.
  std::vector<EFI_HANDLE> Disks() const;

  struct Disk;

 private:
  static RamDiskService &Current();
  static EFI_STATUS EFIAPI Register(UINT64 Base, UINT64 Size, EFI_GUID *Type, EFI_DEVICE_PATH_PROTOCOL *Parent,
                                    EFI_DEVICE_PATH_PROTOCOL **DevicePath);
  static EFI_STATUS EFIAPI Unregister(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

  struct Interface {
    EFI_RAM_DISK_PROTOCOL Protocol;
    RamDiskService *Self;
  };
  Machine &Machine_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
  UINT16 NextInstance_ = 0;
  std::vector<std::unique_ptr<Disk>> Disks_;
};

}  // namespace Host
