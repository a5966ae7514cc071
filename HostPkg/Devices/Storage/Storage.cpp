// The storage devices of the machine: handles, device paths and topology.
#include <HostPkg/Storage.h>
#include <HostPkg/DevicePathBytes.h>

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/StorageBlockIo.h>
#include <HostPkg/StorageDiskInfo.h>
#include <HostPkg/StorageFolderVolume.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace Host {

// Gives folder volumes and disk images their handles and protocols below one SATA controller.
// Start installs the driver; AddVolume and AddDisk then each build a record and pass it to Attach,
// which connects the driver or, if it already manages the controller, creates the child directly.
// CreateChild and DestroyChild install and remove a device's protocols, and a null Top() marks a
// device that has no handles at present. Installed interfaces point into the record's own buffers,
// so a record must outlive its handles and its paths must not change while installed.
struct StorageDevices::Device {
  std::unique_ptr<Storage::FolderVolume> Volume;  // none for a disk
  std::unique_ptr<Storage::BlockDevice> Blocks;
  std::unique_ptr<Storage::AtaDiskInfo> Info;  // a disk's identify data
  std::vector<UINT8> SataPath;                 // a volume's disk; a disk's own path is Path
  std::vector<UINT8> Path;
  // A disk uses Handle alone. A volume has two levels: SataHandle for the drive and Handle for the
  // partition below it.
  EFI_HANDLE SataHandle = nullptr;
  EFI_HANDLE Handle = nullptr;
  // The handle that is the controller's child: the SATA device.
  EFI_HANDLE Top() const { return Volume ? SataHandle : Handle; }
};

// The SATA controller's driver: its children are the devices' handles.
class StorageDevices::Driver : public BuiltinDriver {
 public:
  static constexpr UINT32 kVersion = 0x10;
  explicit Driver(StorageDevices &Owner)
      : BuiltinDriver(Owner.Machine_, "StorageDriver", u"Zel SATA Storage Driver", kVersion,
                      &gEfiDevicePathProtocolGuid),
        Storage_(Owner) {}
  // Removal has to happen here, because in the base class's destructor virtual calls no longer
  // reach this class's RemoveChild.
  ~Driver() override { Remove(); }

 protected:
  bool Claims(EFI_HANDLE Controller) override { return Controller == Storage_.ControllerHandle_; }

  EFI_STATUS AddChildren(EFI_HANDLE, VOID *) override {
    EFI_STATUS Status = EFI_SUCCESS;
    for (auto &Dev : Storage_.Devices_) {
      // Devices that already have handles are passed over, so a repeated call only fills in the
      // missing ones.
      if (Dev->Top() == nullptr) {
        Status = Storage_.CreateChild(*Dev);
        if (EFI_ERROR(Status)) {
          break;
        }
      }
    }
    // The rollback takes every device that has handles, including those made by earlier calls, and
    // the caller still gets the status of the creation that failed.
    if (EFI_ERROR(Status)) {
      for (auto &Dev : Storage_.Devices_) {
        if (Dev->Top() != nullptr) {
          Storage_.DestroyChild(*Dev);
        }
      }
    }
    return Status;
  }

  EFI_STATUS RemoveChild(EFI_HANDLE, EFI_HANDLE Child) override {
    // Only top handles are found here. A volume's partition handle is not a child of the
    // controller and ends in EFI_INVALID_PARAMETER.
    Device *Dev = Storage_.ByTop(Child);
    return Dev == nullptr ? EFI_INVALID_PARAMETER : Storage_.DestroyChild(*Dev);
  }

  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    // Asks about the SATA controller rather than the Controller argument, because Controller may
    // also be a volume's SATA device, as in the loop below.
    if (!Manages(Storage_.ControllerHandle_)) {
      return nullptr;
    }
    if (Controller == Storage_.ControllerHandle_) {
      if (Child == nullptr) {
        return u"Zel SATA Controller";
      }
      const Device *Dev = Storage_.ByTop(Child);
      if (Dev != nullptr) {
        return Dev->Volume ? u"Zel SATA Folder Disk" : u"Zel SATA Disk Image";
      }
      return nullptr;
    }
    // A folder volume's partition hangs off its SATA device.
    for (const auto &Dev : Storage_.Devices_) {
      if (Dev->Volume && Controller == Dev->SataHandle && Child != nullptr && Child == Dev->Handle) {
        return u"Zel Folder Volume";
      }
    }
    return nullptr;
  }

 private:
  StorageDevices &Storage_;
};

namespace {

std::vector<UINT8> WithEnd(std::vector<UINT8> Path) {
  AppendEnd(Path);
  return Path;
}

std::vector<UINT8> WithoutEnd(const std::vector<UINT8> &Path) {
  // The path must end with an end node; its bytes are cut off without a look at them.
  return std::vector<UINT8>(Path.begin(), Path.end() - END_DEVICE_PATH_LENGTH);
}

std::vector<UINT8> SataPath(const std::vector<UINT8> &Controller, UINT16 Port) {
  // The end node has to go before a node is appended, since readers of the path would stop at it.
  std::vector<UINT8> Path = WithoutEnd(Controller);
  SATA_DEVICE_PATH Sata{};
  Sata.HBAPortNumber = Port;
  Sata.PortMultiplierPortNumber = 0xFFFF;  // directly attached
  Sata.Lun = 0;
  AppendNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, Sata);
  return WithEnd(std::move(Path));
}

// A GUID that stays the same for the same machine set-up: two FNV-1a
// hashes of the volume's port and its folder's last name (not the whole
// path, so that the same set-up in another temporary folder shows the same
// map), marked as an RFC 9562 version-8 GUID.
void FolderGuid(UINT16 Port, const std::string &Folder, UINT8 (&Guid)[16]) {
  std::string Name = std::filesystem::path(Folder).lexically_normal().filename().string();
  // A trailing slash leaves filename() empty: for "/srv/esp/" the parent path is "/srv/esp" and
  // the name becomes "esp". For "/" the name stays empty and the port alone tells the keys apart.
  if (Name.empty()) {
    Name = std::filesystem::path(Folder).lexically_normal().parent_path().filename().string();
  }
  const std::string Key = std::to_string(Port) + "/" + Name;
  for (int Half = 0; Half < 2; Half++) {
    // The second start value is the first with its 32-bit halves swapped. Each hash step is
    // reversible, so different starts give different halves for the same key.
    UINT64 Hash = Half == 0 ? 0xcbf29ce484222325ULL : 0x84222325cbf29ce4ULL;
    for (unsigned char Byte : Key) {
      Hash = (Hash ^ Byte) * 0x100000001b3ULL;
    }
    std::memcpy(Guid + Half * 8, &Hash, sizeof(Hash));
  }
  // Byte 7 holds the high byte of Data3, which carries the version.
  Guid[7] = static_cast<UINT8>((Guid[7] & 0x0F) | 0x80);
  // The top two bits become 10, the RFC variant, and the low six are kept: 0xFF turns into 0xBF.
  Guid[8] = static_cast<UINT8>((Guid[8] & 0x3F) | 0x80);
}

// Strips a trailing ":fail-writes-after=N" from a disk entry and returns N.
std::optional<UINT64> TakeFailWritesOption(std::string &Entry) {
  static constexpr std::string_view kOption = ":fail-writes-after=";
  const size_t At = Entry.rfind(kOption);
  if (At == std::string::npos) {
    return std::nullopt;
  }
  const std::string Count = Entry.substr(At + kOption.size());
  char *End = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // taken for a failure.
  errno = 0;
  const unsigned long long Blocks = std::strtoull(Count.c_str(), &End, 10);
  // strtoull by itself would skip blanks and take a sign, turning "-1" into a huge count, hence
  // the digit test. The test of End refuses trailing text such as "8x".
  if (Count.empty() || !std::isdigit(static_cast<unsigned char>(Count[0])) || *End != '\0' || errno == ERANGE) {
    throw std::runtime_error("disk image '" + Entry + "': fail-writes-after wants a number of blocks");
  }
  Entry.erase(At);
  return Blocks;
}

// The disk entry of a removable drive with no medium in it.
constexpr std::string_view kEmptyDrive = "no-media";

// Strips a trailing ":block-size=N" from a disk entry and returns N.
UINT32 TakeBlockSizeOption(std::string &Entry) {
  static constexpr std::string_view kOption = ":block-size=";
  const size_t At = Entry.rfind(kOption);
  if (At == std::string::npos) {
    return Storage::BlockDevice::kBlockSize;
  }
  const std::string Size = Entry.substr(At + kOption.size());
  // The text is compared, not the number, so "0512" is refused and the stoul below can only meet
  // one of the two accepted spellings.
  if (Size != "512" && Size != "4096") {
    throw std::runtime_error("disk image '" + Entry + "': block-size is 512 or 4096");
  }
  Entry.erase(At);
  return static_cast<UINT32>(std::stoul(Size));
}

// Strips a trailing ":removable" from a disk entry; true when it was there.
bool TakeRemovableOption(std::string &Entry) {
  static constexpr std::string_view kOption = ":removable";
  // With "<=" an entry that is nothing but ":removable" is kept whole instead of becoming an empty
  // file name.
  if (Entry.size() <= kOption.size() || Entry.compare(Entry.size() - kOption.size(), kOption.size(), kOption) != 0) {
    return false;
  }
  Entry.erase(Entry.size() - kOption.size());
  return true;
}

}  // namespace

StorageDevices::StorageDevices(Machine &Owner) : Machine_(Owner) {}

StorageDevices::~StorageDevices() {
  // The driver's Stop takes the devices' handles away; it needs Driver_.
  if (Driver_) {
    Driver_->Remove();
  }
  Driver_.reset();
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Goes in reverse order of creation, so the controller leaves before its root. Levels shared
  // with another component were not recorded and stay installed.
  for (auto Level = OwnLevels_.rbegin(); Level != OwnLevels_.rend(); ++Level) {
    BootServices->UninstallMultipleProtocolInterfaces(Level->first, &gEfiDevicePathProtocolGuid, Level->second,
                                                      nullptr);
  }
}

EFI_HANDLE StorageDevices::DriverHandle() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

bool StorageDevices::ChangeMedium(EFI_HANDLE Handle) {
  // ByTop finds a disk only while it has its handle, so this returns false for a disk the driver
  // has removed, as it does for a folder volume.
  Device *Dev = ByTop(Handle);
  if (Dev == nullptr || Dev->Volume) {
    return false;
  }
  Dev->Blocks->ChangeMedium();
  return true;
}

StorageDevices::Device *StorageDevices::ByTop(EFI_HANDLE Handle) const {
  for (const auto &Dev : Devices_) {
    // Devices without handles have a null Top(), so without the null test a null Handle would
    // match the first of them.
    if (Handle != nullptr && Dev->Top() == Handle) {
      return Dev.get();
    }
  }
  return nullptr;
}

void StorageDevices::Start() {
  // The driver comes before the devices, because Attach makes handles only when Driver_ is set.
  Driver_ = std::make_unique<Driver>(*this);
  Driver_->Install();
  for (const std::string &Entry : Machine_.Config().Volumes) {
    // "/srv/esp:ro" becomes the folder "/srv/esp", read-only. The size test leaves a bare ":ro" as
    // a folder name.
    bool ReadOnly = Entry.size() > 3 && Entry.compare(Entry.size() - 3, 3, ":ro") == 0;
    AddVolume(ReadOnly ? Entry.substr(0, Entry.size() - 3) : Entry, ReadOnly);
  }
  // Disks follow the volumes and so get later ports. Changing this order would change device paths
  // and disk serials.
  for (const std::string &File : Machine_.Config().Disks) {
    AddDisk(File);
  }
}

// Path is taken by reference because its buffer becomes the installed interface: the caller must
// keep it alive and unmodified until the destructor uninstalls it.
EFI_HANDLE StorageDevices::InstallPath(std::vector<UINT8> &Path) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // Another component may have made this level already: share its handle.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_HANDLE Handle = nullptr;
  // LocateDevicePath also succeeds when only the front part of the path has a handle. Only when
  // Remaining has moved on to the end node was the whole path matched.
  if (BootServices->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle) == EFI_SUCCESS &&
      Remaining->Type == END_DEVICE_PATH_TYPE) {
    return Handle;
  }
  // A partial match has left an upper level's handle here. Null makes the install create a new
  // handle instead of adding to that one.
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
  AppendPciRoot(Root);
  // The paths are stored in members before they are installed, as InstallPath hands out pointers
  // to their bytes.
  RootPath_ = WithEnd(std::move(Root));
  std::vector<UINT8> Controller;
  AppendPciFunction(Controller, kSataPciDevice, kSataPciFunction);
  ControllerPath_ = WithEnd(std::move(Controller));
  RootHandle_ = InstallPath(RootPath_);
  ControllerHandle_ = InstallPath(ControllerPath_);
}

EFI_HANDLE StorageDevices::AddVolume(const std::string &Folder, bool ReadOnly) {
  auto Dev = std::make_unique<Device>();
  Dev->Volume = Storage::FolderVolume::Create(Folder, ReadOnly);
  UINT64 Blocks = Dev->Volume->VolumeSize() / Storage::BlockDevice::kBlockSize;
  // A volume smaller than one block still gets a partition of one block, so that neither the block
  // device nor the path shows a size of zero.
  if (Blocks == 0) {
    Blocks = 1;
  }
  Dev->Blocks = Storage::BlockDevice::FolderPartition(Blocks, ReadOnly, NextMediaId_++);
  MakeController();
  // Kept because the next line advances NextPort_, and the GUID must be made from the same port as
  // the path.
  const UINT16 Port = NextPort_;
  Dev->SataPath = SataPath(ControllerPath_, NextPort_++);
  std::vector<UINT8> Path = WithoutEnd(Dev->SataPath);
  HARDDRIVE_DEVICE_PATH Partition{};
  Partition.PartitionNumber = 1;
  Partition.PartitionStart = kPartitionStart;
  Partition.PartitionSize = Blocks;
  FolderGuid(Port, Dev->Volume->Folder(), Partition.Signature);
  Partition.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  Partition.SignatureType = SIGNATURE_TYPE_GUID;
  AppendNode(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Partition);
  Dev->Path = WithEnd(std::move(Path));

  // The record must be in the list before Attach, since a connect makes handles for what it finds
  // in Devices_.
  Devices_.push_back(std::move(Dev));
  Attach(*Devices_.back(), "volume folder '" + Folder + "'");
  return Devices_.back()->Handle;
}

EFI_HANDLE StorageDevices::AddDisk(const std::string &Entry) {
  std::string File = Entry;
  // Options are taken off from the end, so they must be written in the reverse of this order:
  // "disk.img:removable:block-size=4096:fail-writes-after=8". With ":removable" last, the count
  // would read "8:removable" and throw.
  std::optional<UINT64> FailAfter = TakeFailWritesOption(File);
  const UINT32 BlockSize = TakeBlockSizeOption(File);
  const bool Removable = TakeRemovableOption(File);
  auto Dev = std::make_unique<Device>();
  // The comparison sees the entry without its options. An empty drive takes no block size, so that
  // option has no effect on it.
  Dev->Blocks = File == kEmptyDrive ? Storage::BlockDevice::EmptyDrive(NextMediaId_++)
                                    : Storage::BlockDevice::OpenImage(File, NextMediaId_++, BlockSize);
  if (FailAfter) {
    Dev->Blocks->FailWritesAfter(*FailAfter);
  }
  if (Removable) {
    Dev->Blocks->MarkRemovable();
  }
  char Serial[16];
  // Port 3 gives "ZELD0003". NextPort_ is advanced only below, so the serial and the path carry
  // the same port.
  std::snprintf(Serial, sizeof(Serial), "ZELD%04u", static_cast<unsigned>(NextPort_));
  Dev->Info = std::make_unique<Storage::AtaDiskInfo>(Removable ? "ZEL REMOVABLE DISK" : "ZEL SATA DISK", Serial);
  MakeController();
  Dev->Path = SataPath(ControllerPath_, NextPort_++);
  Devices_.push_back(std::move(Dev));
  Attach(*Devices_.back(), "disk image '" + File + "'");
  return Devices_.back()->Handle;
}

// Dev must be the last element of Devices_, because a failure removes the last one. After that Dev
// no longer exists, which is why the message is built from What alone.
void StorageDevices::Attach(Device &Dev, const std::string &What) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Driver_ && Driver_->Manages(ControllerHandle_)) {
    Status = CreateChild(Dev);
  } else if (Driver_) {
    Status = Driver_->Connect(ControllerHandle_);
  }
  // The null test catches a connect that reports success without having made this device's
  // handles. Without a driver the record simply stays, with no handles.
  if (EFI_ERROR(Status) || (Driver_ && Dev.Top() == nullptr)) {
    // The record goes too: a device without handles is no device.
    Devices_.pop_back();
    throw std::runtime_error(What + ": cannot create its handles");
  }
}

EFI_STATUS StorageDevices::CreateChild(Device &Dev) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_HANDLE Image = Driver_->ImageHandle();
  VOID *Opened = nullptr;
  if (!Dev.Volume) {
    EFI_STATUS Status = BootServices->InstallMultipleProtocolInterfaces(
        &Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(), &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(),
        &gEfiDiskInfoProtocolGuid, Dev.Info->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      // Handle must be null after a failure, because Top() takes any other value for a device that
      // is present.
      Dev.Handle = nullptr;
      return Status;
    }
    // This open records the new handle as a child of the controller. If it fails, the protocols
    // just installed are taken off again, so that no unlinked disk remains.
    Status = BootServices->OpenProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, &Opened, Image, Dev.Handle,
                                        EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(Status)) {
      BootServices->UninstallMultipleProtocolInterfaces(Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(),
                                                        &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(),
                                                        &gEfiDiskInfoProtocolGuid, Dev.Info->Protocol(), nullptr);
      Dev.Handle = nullptr;
    }
    return Status;
  }
  EFI_STATUS Status = BootServices->InstallMultipleProtocolInterfaces(&Dev.SataHandle, &gEfiDevicePathProtocolGuid,
                                                                      Dev.SataPath.data(), nullptr);
  if (EFI_ERROR(Status)) {
    Dev.SataHandle = nullptr;
    return Status;
  }
  Status = BootServices->OpenProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, &Opened, Image, Dev.SataHandle,
                                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (!EFI_ERROR(Status)) {
    Status = BootServices->InstallMultipleProtocolInterfaces(
        &Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(), &gEfiSimpleFileSystemProtocolGuid,
        Dev.Volume->FileSystem(), &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      Dev.Handle = nullptr;
    } else {
      Status = BootServices->OpenProtocol(Dev.SataHandle, &gEfiDevicePathProtocolGuid, &Opened, Image, Dev.Handle,
                                          EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
  }
  if (EFI_ERROR(Status)) {
    // DestroyChild copes with a half-built volume: with Handle still null it skips the partition
    // and removes just the SATA level. Its own result is dropped in favour of the first failure.
    DestroyChild(Dev);
  }
  return Status;
}

EFI_STATUS StorageDevices::DestroyChild(Device &Dev) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_HANDLE Image = Driver_->ImageHandle();
  VOID *Opened = nullptr;
  if (Dev.Volume && Dev.Handle != nullptr) {
    // The partition goes before the SATA device it hangs from. The link is closed while the child
    // handle is still valid, since a handle ends with its last protocol.
    BootServices->CloseProtocol(Dev.SataHandle, &gEfiDevicePathProtocolGuid, Image, Dev.Handle);
    if (EFI_ERROR(BootServices->UninstallMultipleProtocolInterfaces(
            Dev.Handle, &gEfiDevicePathProtocolGuid, Dev.Path.data(), &gEfiSimpleFileSystemProtocolGuid,
            Dev.Volume->FileSystem(), &gEfiBlockIoProtocolGuid, Dev.Blocks->Protocol(), nullptr))) {
      // Someone will not let go of the volume: it stays as it was.
      BootServices->OpenProtocol(Dev.SataHandle, &gEfiDevicePathProtocolGuid, &Opened, Image, Dev.Handle,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return EFI_DEVICE_ERROR;
    }
    Dev.Handle = nullptr;
  }
  EFI_HANDLE Top = Dev.Volume ? Dev.SataHandle : Dev.Handle;
  // A device without handles counts as removed, so a second call changes nothing and succeeds.
  if (Top == nullptr) {
    return EFI_SUCCESS;
  }
  BootServices->CloseProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, Image, Top);
  EFI_STATUS Status = Dev.Volume
                          ? BootServices->UninstallMultipleProtocolInterfaces(Top, &gEfiDevicePathProtocolGuid,
                                                                              Dev.SataPath.data(), nullptr)
                          : BootServices->UninstallMultipleProtocolInterfaces(
                                Top, &gEfiDevicePathProtocolGuid, Dev.Path.data(), &gEfiBlockIoProtocolGuid,
                                Dev.Blocks->Protocol(), &gEfiDiskInfoProtocolGuid, Dev.Info->Protocol(), nullptr);
  if (EFI_ERROR(Status)) {
    // A failed uninstall leaves the protocols in place, so the parent link closed above is opened
    // again to match.
    BootServices->OpenProtocol(ControllerHandle_, &gEfiDevicePathProtocolGuid, &Opened, Image, Top,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return EFI_DEVICE_ERROR;
  }
  (Dev.Volume ? Dev.SataHandle : Dev.Handle) = nullptr;
  return EFI_SUCCESS;
}

EFI_HANDLE StorageDevices::FindVolume(const std::string &HostPath, std::u16string *PathInVolume) const {
  // realpath resolves symbolic links and fails for a path that does not exist, so such a path
  // yields null. It allocates the result, which must be freed.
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
    // The separator test keeps "/srv/esp2" out of "/srv/esp". It stays within the string, because
    // a path that starts with the folder but differs from it is longer.
    bool Inside = Path == Folder ||
                  (Path.compare(0, Folder.size(), Folder) == 0 && (Folder == "/" || Path[Folder.size()] == '/'));
    // The deepest folder wins: with volumes on "/srv" and "/srv/esp", "/srv/esp/a" belongs to the
    // second.
    if (Inside && (Best == nullptr || Folder.size() > Best->Volume->Folder().size())) {
      Best = Dev.get();
    }
  }
  if (Best == nullptr) {
    return nullptr;
  }
  if (PathInVolume != nullptr) {
    std::string Rest = Path.substr(Best->Volume->Folder().size());
    // Below "/srv/esp", "/srv/esp/EFI/a.efi" leaves "/EFI/a.efi" and becomes "\EFI\a.efi". The
    // folder itself leaves nothing and a volume on "/" leaves no leading slash, so one is put in
    // front.
    if (Rest.empty() || Rest[0] != '/') {
      Rest.insert(Rest.begin(), '/');
    }
    std::replace(Rest.begin(), Rest.end(), '/', '\\');
    if (!Storage::Utf8ToUcs2(Rest, *PathInVolume)) {
      return nullptr;  // a name the volume cannot show
    }
  }
  // This is null as well while the driver has the volume's handles removed.
  return Best->Handle;
}

}  // namespace Host
