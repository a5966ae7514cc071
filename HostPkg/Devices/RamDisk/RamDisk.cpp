// RAM disks: registration, the block I/O over their memory, removal.
#include <HostPkg/RamDisk.h>

#include <HostPkg/DevicePathBytes.h>
#include <HostPkg/StorageBlockIo.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

// Turns a caller's memory range into a block device that lives from Register to Unregister or to
// the end of the service. Register builds a Disk record, gives it a device path and block I/O on a
// new handle and keeps it in Disks_; reads and writes then become plain copies within the range.
// Firmware holds pointers into the record's path, media and protocol, so the record stays at one
// heap address and may be freed only after those protocols are uninstalled. The range itself is
// never freed here.
struct RamDiskService::Disk {
  UINT8 *Memory = nullptr;
  std::vector<UINT8> Path;
  EFI_HANDLE Handle = nullptr;
  EFI_BLOCK_IO_MEDIA Media{};
  struct {
    EFI_BLOCK_IO_PROTOCOL Protocol;
    Disk *Self;
  } BlockIo{};

  // Works because Protocol is the first member of BlockIo, so both have the same address; Self
  // then leads back to the record.
  static Disk &From(EFI_BLOCK_IO_PROTOCOL *This) { return *reinterpret_cast<decltype(BlockIo) *>(This)->Self; }

  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
  // Writes reach the memory at once, so nothing is left to flush.
  static EFI_STATUS EFIAPI Flush(EFI_BLOCK_IO_PROTOCOL *) { return EFI_SUCCESS; }

  static EFI_STATUS Transfer(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer,
                             bool Write) {
    if (This == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Disk &Self = From(This);
    EFI_STATUS Status = Storage::CheckBlockIoRequest(Self.Media, MediaId, Lba, Size, Buffer);
    // A zero-length request that passes the check succeeds without touching the buffer.
    if (EFI_ERROR(Status) || Size == 0) {
      return Status;
    }
    UINT8 *At = Self.Memory + Lba * kBlockSize;
    if (Write) {
      std::memcpy(At, Buffer, Size);
    } else {
      std::memcpy(Buffer, At, Size);
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Read(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
    return Transfer(This, MediaId, Lba, Size, Buffer, false);
  }
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                                       VOID *Buffer) {
    return Transfer(This, MediaId, Lba, Size, Buffer, true);
  }
};

namespace {

// Counts the bytes up to and including the first end node. Zero reports a malformed path: a node
// length below the header size could otherwise keep the walk from advancing.
UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Size = 0;
  while (Bytes[Size] != END_DEVICE_PATH_TYPE) {
    const UINTN Length = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Size += Length;
  }
  return Size + END_DEVICE_PATH_LENGTH;
}

}  // namespace

RamDiskService::RamDiskService(Machine &Owner) : Machine_(Owner) {
  Interface_.Protocol = {Register, Unregister};
  Interface_.Self = this;
}

RamDiskService::~RamDiskService() {
  EFI_BOOT_SERVICES *Services = Machine_.BootServices();
  // Drivers are disconnected first, as they may still be using the block I/O that is about to go.
  for (const std::unique_ptr<Disk> &Each : Disks_) {
    Services->DisconnectController(Each->Handle, nullptr, nullptr);
    Services->UninstallMultipleProtocolInterfaces(Each->Handle, &gEfiDevicePathProtocolGuid, Each->Path.data(),
                                                  &gEfiBlockIoProtocolGuid, &Each->BlockIo.Protocol, nullptr);
  }
  if (Handle_ != nullptr) {
    Services->UninstallMultipleProtocolInterfaces(Handle_, &gEfiRamDiskProtocolGuid, &Interface_.Protocol, nullptr);
  }
}

// Handle_ is null on the first call, so the install creates a new handle; the destructor uses it
// to tell whether there is anything to remove.
void RamDiskService::Start() {
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle_, &gEfiRamDiskProtocolGuid,
                                                                 &Interface_.Protocol, nullptr) != EFI_SUCCESS) {
    throw std::runtime_error("ram disk: cannot install the protocol");
  }
}

std::vector<EFI_HANDLE> RamDiskService::Disks() const {
  std::vector<EFI_HANDLE> Handles;
  for (const std::unique_ptr<Disk> &Each : Disks_) {
    Handles.push_back(Each->Handle);
  }
  return Handles;
}

// Register and Unregister receive no protocol pointer, so the service has to be found through the
// current machine.
RamDiskService &RamDiskService::Current() {
  return *Machine::Current().RamDisks();
}

EFI_STATUS EFIAPI RamDiskService::Register(UINT64 Base, UINT64 Size, EFI_GUID *Type, EFI_DEVICE_PATH_PROTOCOL *Parent,
                                           EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  // The last test refuses ranges that wrap: base 0xFFFFFFFFFFFFF000 with size 0x2000 would end at
  // 0xFFF, while size 0x1000 ends on the top address and is accepted.
  if (Base == 0 || Size < kBlockSize || Type == nullptr || DevicePath == nullptr || Base + Size - 1 < Base) {
    return EFI_INVALID_PARAMETER;
  }
  RamDiskService &Self = Current();
  // Without a parent the size counts as a lone end node, which keeps zero free to mean a malformed
  // parent.
  const UINTN ParentSize = Parent == nullptr ? END_DEVICE_PATH_LENGTH : PathSize(Parent);
  if (ParentSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the start address is compared, so one base cannot be registered twice even with another
  // size.
  for (const std::unique_ptr<Disk> &Each : Self.Disks_) {
    if (reinterpret_cast<UINT64>(Each->Memory) == Base) {
      return EFI_ALREADY_STARTED;
    }
  }
  auto New = std::make_unique<Disk>();
  New->Memory = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Base));
  if (Parent != nullptr) {
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Parent);
    // The parent's end node is dropped so that the RAM disk node can follow its last real node.
    New->Path.assign(Bytes, Bytes + ParentSize - END_DEVICE_PATH_LENGTH);
  }
  MEDIA_RAM_DISK_DEVICE_PATH Node{};
  // The ending address is inclusive: base 0x100000 with size 0x1000 ends at 0x100FFF.
  const UINT64 End = Base + Size - 1;
  std::memcpy(Node.StartingAddr, &Base, sizeof(Base));
  std::memcpy(Node.EndingAddr, &End, sizeof(End));
  Node.TypeGuid = *Type;
  // The number is used up even if a later step fails, so instance numbers can have gaps.
  Node.Instance = Self.NextInstance_++;
  AppendNode(New->Path, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, Node);
  AppendEnd(New->Path);
  New->Media.MediaId = 1;
  New->Media.MediaPresent = TRUE;
  New->Media.BlockSize = kBlockSize;
  New->Media.IoAlign = 0;
  // The division drops a partial block at the end: two and a half blocks give a last block of 1.
  New->Media.LastBlock = Size / kBlockSize - 1;
  New->BlockIo.Protocol = {
      EFI_BLOCK_IO_PROTOCOL_REVISION, &New->Media, Disk::Reset, Disk::Read, Disk::WriteBlocks, Disk::Flush};
  New->BlockIo.Self = New.get();
  EFI_BOOT_SERVICES *Services = Self.Machine_.BootServices();
  VOID *Copy = nullptr;
  // The caller's copy of the path is allocated before the install, so running out of memory leaves
  // no protocols to undo.
  if (Services->AllocatePool(EfiBootServicesData, New->Path.size(), &Copy) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status =
      Services->InstallMultipleProtocolInterfaces(&New->Handle, &gEfiDevicePathProtocolGuid, New->Path.data(),
                                                  &gEfiBlockIoProtocolGuid, &New->BlockIo.Protocol, nullptr);
  if (Status != EFI_SUCCESS) {
    Services->FreePool(Copy);
    return Status;
  }
  std::memcpy(Copy, New->Path.data(), New->Path.size());
  *DevicePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy);
  // Saved now because the move leaves New null. The disk joins Disks_ before drivers connect, and
  // the result of connecting does not affect the registration.
  EFI_HANDLE Handle = New->Handle;
  Self.Disks_.push_back(std::move(New));
  Services->ConnectController(Handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RamDiskService::Unregister(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RamDiskService &Self = Current();
  // A malformed path has size 0 and matches no disk, since stored paths hold at least an end node.
  const UINTN Size = PathSize(DevicePath);
  for (auto It = Self.Disks_.begin(); It != Self.Disks_.end(); ++It) {
    Disk &Each = **It;
    if (Size != Each.Path.size() || std::memcmp(DevicePath, Each.Path.data(), Size) != 0) {
      continue;
    }
    EFI_BOOT_SERVICES *Services = Self.Machine_.BootServices();
    Services->DisconnectController(Each.Handle, nullptr, nullptr);
    EFI_STATUS Status =
        Services->UninstallMultipleProtocolInterfaces(Each.Handle, &gEfiDevicePathProtocolGuid, Each.Path.data(),
                                                      &gEfiBlockIoProtocolGuid, &Each.BlockIo.Protocol, nullptr);
    // If the protocols cannot be removed, the record must stay, because the handle still points
    // into it.
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    Self.Disks_.erase(It);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace Host
