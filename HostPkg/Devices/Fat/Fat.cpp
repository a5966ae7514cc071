// The FAT driver: one mounted volume per block I/O handle that holds one.
#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/Fat.h>
#include <HostPkg/FatVolume.h>

#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <map>
#include <vector>

namespace Host {

namespace {

// Mounts FAT volumes found on block I/O handles and publishes each as a simple file system on the
// same handle. DeviceOver wraps the block I/O protocol in the callbacks a volume works through;
// Accepts mounts a trial volume with them, and AddChildren mounts the one that is kept. StopDevice
// withdraws it again. Volumes_ owns what is mounted, by controller, and Retired_ what was stopped
// with files open. FatDevices owns the driver and does no more than install and remove it.
Fat::Device DeviceOver(Machine &Owner, EFI_BLOCK_IO_PROTOCOL *Io) {
  Fat::Device Medium;
  const EFI_BLOCK_IO_MEDIA &Media = *Io->Media;
  UINT32 MediaId = Media.MediaId;
  UINT32 BlockSize = Media.BlockSize;
  Medium.BlockSize = BlockSize;
  // LastBlock is an address, not a count: a last block of 2879 means 2880 blocks.
  Medium.Blocks = Media.LastBlock + 1;
  Medium.ReadOnly = Media.ReadOnly;
  // The values are captured by copy, as the callback outlives this function. Sending the media id
  // from mount time lets the device refuse the call once the medium has changed. Count is in
  // blocks, so 4 blocks of 512 ask for 2048 bytes.
  Medium.Read = [Io, MediaId, BlockSize](UINT64 Lba, UINTN Count, UINT8 *Buffer) {
    return Io->ReadBlocks(Io, MediaId, Lba, Count * BlockSize, Buffer) == EFI_SUCCESS;
  };
  Medium.Write = [Io, MediaId, BlockSize](UINT64 Lba, UINTN Count, const UINT8 *Buffer) {
    return Io->WriteBlocks(Io, MediaId, Lba, Count * BlockSize, const_cast<UINT8 *>(Buffer)) == EFI_SUCCESS;
  };
  Medium.Flush = [Io] { return Io->FlushBlocks(Io) == EFI_SUCCESS; };
  EFI_RUNTIME_SERVICES *Runtime = Owner.RuntimeServices();
  Medium.Now = [Runtime] {
    EFI_TIME Now{};
    if (Runtime->GetTime(&Now, nullptr) != EFI_SUCCESS) {
      // A failed clock read gives an all-zero time instead of whatever was partly filled in.
      Now = EFI_TIME{};
    }
    // FAT keeps local time without a zone.
    Now.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
    return Now;
  };
  return Medium;
}

}  // namespace

class FatDevices::Driver : public BuiltinDriver {
 public:
  static constexpr UINT32 kVersion = 0x10;
  explicit Driver(Machine &Owner)
      : BuiltinDriver(Owner, "FatDriver", u"Zel FAT File System Driver", kVersion, &gEfiBlockIoProtocolGuid) {}
  // Must run while Volumes_ and Retired_ still exist, since installed protocols and open files
  // point into them.
  ~Driver() override { Remove(); }

 protected:
  // A handle that already has a file system (a folder volume) is not ours.
  bool Claims(EFI_HANDLE Controller) override {
    VOID *Existing = nullptr;
    // This also turns down a controller on which this driver has already put its own volume.
    return BootServices()->HandleProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &Existing) != EFI_SUCCESS;
  }

  EFI_STATUS Accepts(EFI_HANDLE, VOID *Interface) override {
    auto *Io = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
    // DeviceOver reads through Media, so a null one has to be caught first.
    if (Io->Media == nullptr || !Io->Media->MediaPresent) {
      return EFI_UNSUPPORTED;
    }
    // The trial volume is dropped on return; any failure to mount it counts as unsupported.
    std::unique_ptr<Fat::Volume> Probe;
    return EFI_ERROR(Fat::Volume::Create(DeviceOver(Machine_, Io), Probe)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
  }

  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) override {
    auto *Io = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
    std::unique_ptr<Fat::Volume> Mounted;
    EFI_STATUS Status = Fat::Volume::Create(DeviceOver(Machine_, Io), Mounted);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    EFI_HANDLE Handle = Controller;
    Status = BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiSimpleFileSystemProtocolGuid,
                                                               Mounted->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Moving the pointer leaves the volume where it is, so the protocol installed above stays
    // valid. On the earlier returns the local pointer frees the volume and the map is not touched.
    Volumes_[Controller] = std::move(Mounted);
    return EFI_SUCCESS;
  }

  EFI_STATUS RemoveChild(EFI_HANDLE, EFI_HANDLE) override { return EFI_INVALID_PARAMETER; }

  EFI_STATUS StopDevice(EFI_HANDLE Controller) override {
    auto Found = Volumes_.find(Controller);
    // Stopping a controller without a volume succeeds, as there is nothing to undo.
    if (Found == Volumes_.end()) {
      return EFI_SUCCESS;
    }
    EFI_STATUS Status = BootServices()->UninstallMultipleProtocolInterfaces(
        Controller, &gEfiSimpleFileSystemProtocolGuid, Found->second->Protocol(), nullptr);
    // If the protocol cannot be withdrawn, the volume stays mounted and owned as before.
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Handles still open keep their volume until the driver goes; they
    // fail from now on, as the disk may go away under them.
    if (Found->second->OpenFiles() != 0) {
      // Written out before the detach, after which the open handles fail.
      Found->second->Sync();
      Found->second->Detach();
      Retired_.push_back(std::move(Found->second));
    }
    // For a retired volume the entry is null by now, so this frees only the map slot; otherwise it
    // destroys the volume.
    Volumes_.erase(Found);
    return EFI_SUCCESS;
  }

  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    return Child == nullptr && Manages(Controller) ? u"Zel FAT Volume" : nullptr;
  }

 private:
  std::map<EFI_HANDLE, std::unique_ptr<Fat::Volume>> Volumes_;
  // Nothing is taken out of here, so it grows with every stop that finds files open.
  std::vector<std::unique_ptr<Fat::Volume>> Retired_;
};

FatDevices::FatDevices(Machine &Owner) : Machine_(Owner) {}

FatDevices::~FatDevices() {
  if (Driver_) {
    Driver_->Remove();
  }
  Driver_.reset();
}

void FatDevices::Start() {
  Driver_ = std::make_unique<Driver>(Machine_);
  Driver_->Install();
}

EFI_HANDLE FatDevices::DriverHandle() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

}  // namespace Host
