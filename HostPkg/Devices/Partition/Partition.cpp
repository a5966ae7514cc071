// The partition children of the machine's whole disks.
#include <HostPkg/Images.h>
#include <HostPkg/Partition.h>
#include <HostPkg/PartitionBlockIo.h>
#include <HostPkg/PartitionTable.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

struct PartitionDevices::Child {
  std::unique_ptr<Partition::PartitionBlockIo> Blocks;
  std::vector<UINT8> Path;
  EFI_HANDLE Disk = nullptr;
  EFI_HANDLE Handle = nullptr;
};

namespace {

// The bytes of a device path before its end node. The path is the storage
// component's own, but a zero-length node still ends the walk.
std::vector<UINT8> PathWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Node = Start;
  for (;;) {
    UINT16 Length = UINT16(Node[2] | Node[3] << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Node += Length;
  }
  return std::vector<UINT8>(Start, Node);
}

std::vector<UINT8> ChildPath(const EFI_DEVICE_PATH_PROTOCOL *DiskPath, const Partition::Found &Part) {
  std::vector<UINT8> Path = PathWithoutEnd(DiskPath);
  HARDDRIVE_DEVICE_PATH Node{};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_HARDDRIVE_DP;
  Node.Header.Length[0] = sizeof(Node);
  Node.Header.Length[1] = 0;
  Node.PartitionNumber = Part.Number;
  Node.PartitionStart = Part.Start;
  Node.PartitionSize = Part.Size;
  std::memcpy(Node.Signature, Part.Signature, sizeof(Node.Signature));
  Node.MBRType = Part.MbrType;
  Node.SignatureType = Part.SignatureType;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Node);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(Node));
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  return Path;
}

}  // namespace

PartitionDevices::PartitionDevices(Machine &Owner) : Machine_(Owner) {}

PartitionDevices::~PartitionDevices() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_HANDLE Agent = Machine_.Images().PlatformImage();
  for (auto Each = Children_.rbegin(); Each != Children_.rend(); ++Each) {
    Child &Part = **Each;
    BootServices->CloseProtocol(Part.Disk, &gEfiBlockIoProtocolGuid, Agent, Part.Handle);
    BootServices->UninstallMultipleProtocolInterfaces(Part.Handle, &gEfiDevicePathProtocolGuid, Part.Path.data(),
                                                      &gEfiBlockIoProtocolGuid, Part.Blocks->Protocol(), nullptr);
  }
}

void PartitionDevices::Start() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (BootServices->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles) !=
      EFI_SUCCESS) {
    return;  // no block devices at all
  }
  std::vector<EFI_HANDLE> Disks(Handles, Handles + Count);
  BootServices->FreePool(Handles);
  for (EFI_HANDLE Disk : Disks) {
    AddChildren(Disk);
  }
}

void PartitionDevices::AddChildren(EFI_HANDLE Disk) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *DiskPath = nullptr;
  if (BootServices->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)) != EFI_SUCCESS ||
      BootServices->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&DiskPath)) !=
          EFI_SUCCESS) {
    return;
  }
  // Partitions themselves (a folder volume is one) hold no further table.
  const EFI_BLOCK_IO_MEDIA &Media = *Io->Media;
  if (Media.LogicalPartition || !Media.MediaPresent) {
    return;
  }
  auto Reader = [&](UINT64 Lba, UINT64 Blocks, UINT8 *Buffer) {
    return Io->ReadBlocks(Io, Media.MediaId, Lba, Blocks * Media.BlockSize, Buffer) == EFI_SUCCESS;
  };
  Partition::Table Found = Partition::ReadTable(Media.BlockSize, Media.LastBlock, Reader);
  EFI_HANDLE Agent = Machine_.Images().PlatformImage();
  for (const Partition::Found &Part : Found.Partitions) {
    auto Made = std::make_unique<Child>();
    Made->Blocks = std::make_unique<Partition::PartitionBlockIo>(Io, Part.Start, Part.Size);
    Made->Path = ChildPath(DiskPath, Part);
    Made->Disk = Disk;
    EFI_STATUS Status =
        BootServices->InstallMultipleProtocolInterfaces(&Made->Handle, &gEfiDevicePathProtocolGuid, Made->Path.data(),
                                                        &gEfiBlockIoProtocolGuid, Made->Blocks->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      throw std::runtime_error("partitions: cannot create a partition handle");
    }
    VOID *Opened = nullptr;
    Status = BootServices->OpenProtocol(Disk, &gEfiBlockIoProtocolGuid, &Opened, Agent, Made->Handle,
                                        EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(Status)) {
      BootServices->UninstallMultipleProtocolInterfaces(Made->Handle, &gEfiDevicePathProtocolGuid, Made->Path.data(),
                                                        &gEfiBlockIoProtocolGuid, Made->Blocks->Protocol(), nullptr);
      throw std::runtime_error("partitions: cannot link a partition to its disk");
    }
    Children_.push_back(std::move(Made));
  }
}

}  // namespace Host
