// Volumes over host folders and block devices over image files.
//
// The devices sit where a real machine has them: a PCI root bridge
// PciRoot(0x0), a SATA controller function Pci(0x1F,0x2) under it and one
// Sata(port,0xFFFF,0) device per volume and disk, ports numbered in the
// order the devices are added (the configured volumes, then the disks). A
// disk's handle carries block I/O and disk information (ATA identify data
// of model "ZEL SATA DISK", or "ZEL REMOVABLE DISK" for an image given with
// ":removable", whose medium is removable, and serial number "ZELD" and the
// port in four digits); a folder volume's handle is the one
// partition HD(1,GPT,<GUID from the folder path>,...) of its SATA device
// and carries the simple file system and block I/O. The root bridge, the
// controller and a volume's SATA device get handles with only their device
// paths, so that LocateDevicePath finds every level.
//
// The devices come from a driver, as on a real machine: the builtin image
// "StorageDriver" binds to the SATA controller (its device path opened
// BY_DRIVER) and makes the SATA devices as its children, each holding the
// controller's device path BY_CHILD_CONTROLLER; a folder volume's partition
// is the child of its SATA device the same way. DisconnectController of the
// controller removes them all; a reconnect makes them again, with the same
// device paths and the same volumes behind them.
#pragma once

#include <HostPkg/Machine.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Host {

namespace Storage {
class FolderVolume;
class BlockDevice;
}  // namespace Storage

class StorageDevices {
 public:
  static constexpr UINT8 kSataPciDevice = 0x1F;
  static constexpr UINT8 kSataPciFunction = 0x2;
  // First block of a folder volume's partition on its (virtual) disk.
  static constexpr UINT64 kPartitionStart = 2048;

  explicit StorageDevices(Machine &Owner);
  ~StorageDevices();
  StorageDevices(const StorageDevices &) = delete;
  StorageDevices &operator=(const StorageDevices &) = delete;

  // Creates the device handles once the core services exist: each
  // MachineConfig.Volumes entry ("DIR", or "DIR:ro" for a read-only
  // volume), then each MachineConfig.Disks entry ("IMAGE", with
  // ":removable" for a removable medium, then ":fail-writes-after=N" for a
  // disk whose write request past N blocks fails once, see
  // BlockDevice::FailWritesAfter). Throws
  // std::runtime_error for a folder or image that cannot be used.
  void Start();

  // Adds a host folder as one more volume and returns its handle (the boot
  // flow adds the folder of a boot file that lies outside every volume).
  EFI_HANDLE AddVolume(const std::string &Folder, bool ReadOnly);

  // The handle of the volume whose folder holds HostPath (the innermost
  // one when folders nest), with the file's path inside the volume
  // ("\EFI\BOOT\APP.EFI"); nullptr when no volume holds it.
  EFI_HANDLE FindVolume(const std::string &HostPath, std::u16string *PathInVolume = nullptr) const;

  // Swaps the medium of the disk whose block I/O is on Handle for another
  // (a new MediaId); false when Handle is no disk of this component.
  bool ChangeMedium(EFI_HANDLE Handle);

  // The storage driver's image handle and the SATA controller it binds to
  // (nullptr before the first device).
  EFI_HANDLE DriverHandle() const;
  EFI_HANDLE ControllerHandle() const { return ControllerHandle_; }

 private:
  struct Device;
  class Driver;
  // The handles of one device, made by the driver; Destroy undoes Create.
  EFI_STATUS CreateChild(Device &Dev);
  EFI_STATUS DestroyChild(Device &Dev);
  // Makes the device's handles now when the driver runs, else connects.
  void Attach(Device &Dev, const std::string &What);
  Device *ByTop(EFI_HANDLE Handle) const;
  // The root bridge and controller handles, made with the first device.
  void MakeController();
  EFI_HANDLE InstallPath(std::vector<UINT8> &Path);
  EFI_HANDLE AddDisk(const std::string &File);

  Machine &Machine_;
  std::vector<UINT8> RootPath_;
  std::vector<UINT8> ControllerPath_;
  EFI_HANDLE RootHandle_ = nullptr;
  EFI_HANDLE ControllerHandle_ = nullptr;
  std::vector<std::pair<EFI_HANDLE, VOID *>> OwnLevels_;  // levels this component made, with their paths
  std::vector<std::unique_ptr<Device>> Devices_;
  std::unique_ptr<Driver> Driver_;
  UINT16 NextPort_ = 0;
  UINT32 NextMediaId_ = 1;
};

}  // namespace Host
