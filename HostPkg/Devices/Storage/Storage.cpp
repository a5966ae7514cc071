// The storage devices of the machine: handles, device paths and topology.
#include <HostPkg/Storage.h>
#include <HostPkg/DevicePathBytes.h>

#include <HostPkg/StorageBlockIo.h>
#include <HostPkg/StorageFolderVolume.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Host {

struct StorageDevices::Device {
  std::unique_ptr<Storage::FolderVolume> Volume;  // none for a disk
  std::unique_ptr<Storage::BlockDevice> Blocks;
  std::vector<UINT8> SataPath;  // a volume's disk; a disk's own path is Path
  std::vector<UINT8> Path;
  EFI_HANDLE SataHandle = nullptr;
  EFI_HANDLE Handle = nullptr;
};

namespace {

std::vector<UINT8> WithEnd(std::vector<UINT8> Path) {
  EFI_DEVICE_PATH_PROTOCOL End{
      END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {static_cast<UINT8>(END_DEVICE_PATH_LENGTH), 0}};
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&End);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(End));
  return Path;
}

std::vector<UINT8> WithoutEnd(const std::vector<UINT8> &Path) {
  return std::vector<UINT8>(Path.begin(), Path.end() - END_DEVICE_PATH_LENGTH);
}

std::vector<UINT8> SataPath(const std::vector<UINT8> &Controller, UINT16 Port) {
  std::vector<UINT8> Path = WithoutEnd(Controller);
  SATA_DEVICE_PATH Sata{};
  Sata.HBAPortNumber = Port;
  Sata.PortMultiplierPortNumber = 0xFFFF;  // directly attached
  Sata.Lun = 0;
  AppendNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, Sata);
  return WithEnd(std::move(Path));
}

// A GUID that stays the same for the same folder across runs: two FNV-1a
// hashes of the canonical path, marked as an RFC 9562 version-8 GUID.
void FolderGuid(const std::string &Folder, UINT8 (&Guid)[16]) {
  for (int Half = 0; Half < 2; Half++) {
    UINT64 Hash = Half == 0 ? 0xcbf29ce484222325ULL : 0x84222325cbf29ce4ULL;
    for (unsigned char Byte : Folder) {
      Hash = (Hash ^ Byte) * 0x100000001b3ULL;
    }
    std::memcpy(Guid + Half * 8, &Hash, sizeof(Hash));
  }
  // Byte 7 holds the high byte of Data3, which carries the version.
  Guid[7] = static_cast<UINT8>((Guid[7] & 0x0F) | 0x80);
  Guid[8] = static_cast<UINT8>((Guid[8] & 0x3F) | 0x80);
}

}  // namespace

StorageDevices::StorageDevices(Machine &Owner) : Machine_(Owner) {}

StorageDevices::~StorageDevices() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  for (auto Each = Devices_.rbegin(); Each != Devices_.rend(); ++Each) {
    Device &Dev = **Each;
    if (Dev.Volume) {
      BootServices->UninstallMultipleProtocolInterfaces(Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(),
                                                        &gEfiSimpleFileSystemProtocolGuid, Dev.Volume->FileSystem(),
                                                        &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(), nullptr);
      BootServices->UninstallMultipleProtocolInterfaces(Dev.SataHandle, &gEfiDevicePathProtocolGuid,
                                                        Dev.SataPath.data(), nullptr);
    } else {
      BootServices->UninstallMultipleProtocolInterfaces(Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(),
                                                        &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(), nullptr);
    }
  }
  for (auto Level = OwnLevels_.rbegin(); Level != OwnLevels_.rend(); ++Level) {
    BootServices->UninstallMultipleProtocolInterfaces(Level->first, &gEfiDevicePathProtocolGuid, Level->second,
                                                      nullptr);
  }
}

void StorageDevices::Start() {
  for (const std::string &Entry : Machine_.Config().Volumes) {
    bool ReadOnly = Entry.size() > 3 && Entry.compare(Entry.size() - 3, 3, ":ro") == 0;
    AddVolume(ReadOnly ? Entry.substr(0, Entry.size() - 3) : Entry, ReadOnly);
  }
  for (const std::string &File : Machine_.Config().Disks) {
    AddDisk(File);
  }
}

EFI_HANDLE StorageDevices::InstallPath(std::vector<UINT8> &Path) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Another component may have made this level already: share its handle.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_HANDLE Handle = nullptr;
  if (BootServices->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle) == EFI_SUCCESS &&
      Remaining->Type == END_DEVICE_PATH_TYPE) {
    return Handle;
  }
  Handle = nullptr;
  EFI_STATUS Status =
      BootServices->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Path.data(), nullptr);
  if (EFI_ERROR(Status)) {
    throw std::runtime_error("storage: cannot create a controller handle");
  }
  OwnLevels_.emplace_back(Handle, Path.data());
  return Handle;
}

void StorageDevices::MakeController() {
  if (ControllerHandle_ != nullptr) {
    return;
  }
  std::vector<UINT8> Root;
  ACPI_HID_DEVICE_PATH Bridge{};
  Bridge.HID = EISA_PNP_ID(0x0A03);
  Bridge.UID = 0;
  AppendNode(Root, ACPI_DEVICE_PATH, ACPI_DP, Bridge);
  RootPath_ = WithEnd(Root);
  PCI_DEVICE_PATH Sata{};
  Sata.Function = kSataPciFunction;
  Sata.Device = kSataPciDevice;
  AppendNode(Root, HARDWARE_DEVICE_PATH, HW_PCI_DP, Sata);
  ControllerPath_ = WithEnd(std::move(Root));
  RootHandle_ = InstallPath(RootPath_);
  ControllerHandle_ = InstallPath(ControllerPath_);
}

EFI_HANDLE StorageDevices::AddVolume(const std::string &Folder, bool ReadOnly) {
  auto Dev = std::make_unique<Device>();
  Dev->Volume = Storage::FolderVolume::Create(Folder, ReadOnly);
  UINT64 Blocks = Dev->Volume->VolumeSize() / Storage::BlockDevice::kBlockSize;
  if (Blocks == 0) {
    Blocks = 1;
  }
  Dev->Blocks = Storage::BlockDevice::FolderPartition(Blocks, ReadOnly, NextMediaId_++);
  MakeController();
  Dev->SataPath = SataPath(ControllerPath_, NextPort_++);
  std::vector<UINT8> Path = WithoutEnd(Dev->SataPath);
  HARDDRIVE_DEVICE_PATH Partition{};
  Partition.PartitionNumber = 1;
  Partition.PartitionStart = kPartitionStart;
  Partition.PartitionSize = Blocks;
  FolderGuid(Dev->Volume->Folder(), Partition.Signature);
  Partition.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  Partition.SignatureType = SIGNATURE_TYPE_GUID;
  AppendNode(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Partition);
  Dev->Path = WithEnd(std::move(Path));

  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_STATUS Status = BootServices->InstallMultipleProtocolInterfaces(&Dev->SataHandle, &gEfiDevicePathProtocolGuid,
                                                                      Dev->SataPath.data(), nullptr);
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(
        &Dev->Handle, &gEfiDevicePathProtocolGuid, Dev->Path.data(), &gEfiSimpleFileSystemProtocolGuid,
        Dev->Volume->FileSystem(), &gEfiBlockIoProtocolGuid, Dev->Blocks->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      BootServices->UninstallMultipleProtocolInterfaces(Dev->SataHandle, &gEfiDevicePathProtocolGuid,
                                                        Dev->SataPath.data(), nullptr);
    }
  }
  if (EFI_ERROR(Status)) {
    throw std::runtime_error("volume folder '" + Folder + "': cannot create its handles");
  }
  Devices_.push_back(std::move(Dev));
  return Devices_.back()->Handle;
}

EFI_HANDLE StorageDevices::AddDisk(const std::string &File) {
  auto Dev = std::make_unique<Device>();
  Dev->Blocks = Storage::BlockDevice::OpenImage(File, NextMediaId_++);
  MakeController();
  Dev->Path = SataPath(ControllerPath_, NextPort_++);
  EFI_STATUS Status = Machine_.BootServices()->InstallMultipleProtocolInterfaces(
      &Dev->Handle, &gEfiDevicePathProtocolGuid, Dev->Path.data(), &gEfiBlockIoProtocolGuid, Dev->Blocks->Protocol(),
      nullptr);
  if (EFI_ERROR(Status)) {
    throw std::runtime_error("disk image '" + File + "': cannot create its handle");
  }
  Devices_.push_back(std::move(Dev));
  return Devices_.back()->Handle;
}

EFI_HANDLE StorageDevices::FindVolume(const std::string &HostPath, std::u16string *PathInVolume) const {
  char *Canonical = realpath(HostPath.c_str(), nullptr);
  if (Canonical == nullptr) {
    return nullptr;
  }
  std::string Path(Canonical);
  std::free(Canonical);
  const Device *Best = nullptr;
  for (const auto &Dev : Devices_) {
    if (!Dev->Volume) {
      continue;
    }
    const std::string &Folder = Dev->Volume->Folder();
    bool Inside = Path == Folder ||
                  (Path.compare(0, Folder.size(), Folder) == 0 && (Folder == "/" || Path[Folder.size()] == '/'));
    if (Inside && (Best == nullptr || Folder.size() > Best->Volume->Folder().size())) {
      Best = Dev.get();
    }
  }
  if (Best == nullptr) {
    return nullptr;
  }
  if (PathInVolume != nullptr) {
    std::string Rest = Path.substr(Best->Volume->Folder().size());
    if (Rest.empty() || Rest[0] != '/') {
      Rest.insert(Rest.begin(), '/');
    }
    std::replace(Rest.begin(), Rest.end(), '/', '\\');
    if (!Storage::Utf8ToUcs2(Rest, *PathInVolume)) {
      return nullptr;  // a name the volume cannot show
    }
  }
  return Best->Handle;
}

}  // namespace Host
