// The partition children of the machine's whole disks.
#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/Images.h>
#include <HostPkg/Partition.h>
#include <HostPkg/PartitionBlockIo.h>
#include <HostPkg/PartitionTable.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

// Publishes the partitions found on whole disks as child handles, each with its own device path
// and block I/O. The nested Driver decides which controllers qualify and hands the work to
// PartitionDevices, whose Children_ owns one record per partition. The installed protocols point
// into that record, so it must outlive them. Start has to come before children are added or
// removed, because both use the driver's image handle as the agent.
struct PartitionDevices::Child {
  std::unique_ptr<Partition::PartitionBlockIo> Blocks;
  std::vector<UINT8> Path;
  EFI_HANDLE Disk = nullptr;
  EFI_HANDLE Handle = nullptr;
  const CHAR16 *Name = nullptr;
};

// Whole disks' driver: its children are the partitions.
class PartitionDevices::Driver : public BuiltinDriver {
 public:
  static constexpr UINT32 kVersion = 0x10;
  explicit Driver(PartitionDevices &Owner)
      : BuiltinDriver(Owner.Machine_, "PartitionDriver", u"Zel Partition Driver", kVersion, &gEfiBlockIoProtocolGuid),
        Partitions_(Owner) {}
  // Called while this class is still whole: from the base destructor a virtual call would no
  // longer reach RemoveChild below.
  ~Driver() override { Remove(); }

 protected:
  // A disk needs a device path because each child's path is built by extending it.
  bool Claims(EFI_HANDLE Controller) override {
    VOID *Path = nullptr;
    return BootServices()->HandleProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path) == EFI_SUCCESS;
  }

  // Partitions themselves (a folder volume is one) hold no further table.
  EFI_STATUS Accepts(EFI_HANDLE, VOID *Interface) override {
    const EFI_BLOCK_IO_PROTOCOL *Io = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
    // PartitionBlockIo sets LogicalPartition on the children made here, so the driver turns down
    // its own partitions. The null test comes first, as the other two read through Media.
    return Io->Media == nullptr || Io->Media->LogicalPartition || !Io->Media->MediaPresent ? EFI_UNSUPPORTED
                                                                                           : EFI_SUCCESS;
  }

  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) override {
    return Partitions_.AddChildren(Controller, static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface));
  }

  EFI_STATUS RemoveChild(EFI_HANDLE, EFI_HANDLE Child) override { return Partitions_.RemoveChild(Child); }

  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override {
    if (!Manages(Controller)) {
      return nullptr;
    }
    if (Child == nullptr) {
      return u"Zel Partitioned Disk";
    }
    for (const auto &Part : Partitions_.Children_) {
      // Both must match: a child asked about under another disk gets no name.
      if (Part->Handle == Child && Part->Disk == Controller) {
        return Part->Name;
      }
    }
    return nullptr;
  }

 private:
  PartitionDevices &Partitions_;
};

namespace {

// The bytes of a device path before its end node. The path is the storage
// component's own, but a zero-length node still ends the walk.
std::vector<UINT8> PathWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Node = Start;
  for (;;) {
    // The length is stored low byte first: 2A 00 is 42, the size of a hard drive node. Either kind
    // of end node stops the walk, so only the first instance of a multi-instance path is kept.
    UINT16 Length = UINT16(Node[2] | Node[3] << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Node += Length;
  }
  return std::vector<UINT8>(Start, Node);
}

// The disk's path, a hard drive node for the partition, then a fresh end node. A disk path of 30
// bytes before its end gives 30 + 42 + 4 = 76 bytes.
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
  // The driver's Stop removes the children; it needs Driver_.
  if (Driver_) {
    // Remove has to run before the reset: unique_ptr clears its pointer before it deletes the
    // object, so RemoveChild, reached from ~Driver, would find Driver_ null.
    Driver_->Remove();
  }
  Driver_.reset();
}

void PartitionDevices::Start() {
  // Driver_ is set before Install, so that an AddChildren call made during it can already ask for
  // the agent handle.
  Driver_ = std::make_unique<Driver>(*this);
  Driver_->Install();
}

// Null until Start has run.
EFI_HANDLE PartitionDevices::DriverHandle() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

EFI_STATUS PartitionDevices::AddChildren(EFI_HANDLE Disk, EFI_BLOCK_IO_PROTOCOL *Io) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_DEVICE_PATH_PROTOCOL *DiskPath = nullptr;
  if (BootServices->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&DiskPath)) !=
      EFI_SUCCESS) {
    return EFI_UNSUPPORTED;
  }
  const EFI_BLOCK_IO_MEDIA &Media = *Io->Media;
  // The table reader counts in blocks, block I/O in bytes: 2 blocks of 512 become a 1024-byte
  // read.
  auto Reader = [&](UINT64 Lba, UINT64 Blocks, UINT8 *Buffer) {
    return Io->ReadBlocks(Io, Media.MediaId, Lba, Blocks * Media.BlockSize, Buffer) == EFI_SUCCESS;
  };
  Partition::Table Found = Partition::ReadTable(Media.BlockSize, Media.LastBlock, Reader);
  if (Found.Partitions.empty()) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Agent = Driver_->ImageHandle();
  // Only the children completed in this call, so a failure takes back these and leaves other
  // disks' children alone.
  std::vector<EFI_HANDLE> Made;
  EFI_STATUS Status = EFI_SUCCESS;
  for (const Partition::Found &Part : Found.Partitions) {
    auto Record = std::make_unique<Child>();
    Record->Blocks = std::make_unique<Partition::PartitionBlockIo>(Io, Part.Start, Part.Size);
    Record->Path = ChildPath(DiskPath, Part);
    Record->Disk = Disk;
    Record->Name = Part.SignatureType == SIGNATURE_TYPE_GUID ? u"Zel GPT Partition" : u"Zel MBR Partition";
    // Record->Handle is still null here, which makes the call create a new handle and store it
    // there.
    Status = BootServices->InstallMultipleProtocolInterfaces(&Record->Handle, &gEfiDevicePathProtocolGuid,
                                                             Record->Path.data(), &gEfiBlockIoProtocolGuid,
                                                             Record->Blocks->Protocol(), nullptr);
    if (EFI_ERROR(Status)) {
      break;
    }
    VOID *Opened = nullptr;
    // Records the child as a user of the disk's block I/O, which ties the two handles together as
    // parent and child.
    Status = BootServices->OpenProtocol(Disk, &gEfiBlockIoProtocolGuid, &Opened, Agent, Record->Handle,
                                        EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(Status)) {
      // The record is freed on leaving the loop, so its protocols must come off the handle first.
      BootServices->UninstallMultipleProtocolInterfaces(Record->Handle, &gEfiDevicePathProtocolGuid,
                                                        Record->Path.data(), &gEfiBlockIoProtocolGuid,
                                                        Record->Blocks->Protocol(), nullptr);
      break;
    }
    Made.push_back(Record->Handle);
    // The move passes on only the pointer; the path bytes and block interface keep the addresses
    // that were installed.
    Children_.push_back(std::move(Record));
  }
  if (EFI_ERROR(Status)) {
    for (EFI_HANDLE Handle : Made) {
      RemoveChild(Handle);
    }
  }
  return Status;
}

// Undoes AddChildren for one child: the link to the disk is closed, the protocols are uninstalled,
// and only then is the record freed. An unknown handle gives EFI_INVALID_PARAMETER.
EFI_STATUS PartitionDevices::RemoveChild(EFI_HANDLE Handle) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_HANDLE Agent = Driver_->ImageHandle();
  for (auto Each = Children_.begin(); Each != Children_.end(); ++Each) {
    Child &Part = **Each;
    if (Part.Handle != Handle) {
      continue;
    }
    BootServices->CloseProtocol(Part.Disk, &gEfiBlockIoProtocolGuid, Agent, Part.Handle);
    if (EFI_ERROR(BootServices->UninstallMultipleProtocolInterfaces(Part.Handle, &gEfiDevicePathProtocolGuid,
                                                                    Part.Path.data(), &gEfiBlockIoProtocolGuid,
                                                                    Part.Blocks->Protocol(), nullptr))) {
      // The protocols are still installed and point into the record, so the record stays and the
      // link to the disk is opened again.
      VOID *Opened = nullptr;
      BootServices->OpenProtocol(Part.Disk, &gEfiBlockIoProtocolGuid, &Opened, Agent, Part.Handle,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return EFI_DEVICE_ERROR;
    }
    // The erase invalidates the iterator, so the loop must end here.
    Children_.erase(Each);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace Host
