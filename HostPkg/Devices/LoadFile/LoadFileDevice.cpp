// The load-file device: hands out a disk image and registers it as a RAM
// disk below itself (see HostPkg/LoadFileDevice.h).
#include <HostPkg/LoadFileDevice.h>

#include <HostPkg/DevicePathBytes.h>

#include <Protocol/DevicePath.h>
#include <Protocol/RamDisk.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Host {

namespace {

// Reads a disk image into memory at Start and offers it through the load file protocol on a handle
// of its own. A caller first asks for the size and then calls again with a buffer; LoadFile copies
// the image there and registers that buffer as a virtual disk below Path_. The installed handle
// points into Path_ and Interface_, so the destructor uninstalls it before those members go.
constexpr EFI_GUID kLoadFileVendor = {0x5A454C4C, 0x6F61, 0x6446, {0x69, 0x6C, 0x65, 0x00, 0x00, 0x00, 0x00, 0x01}};

}  // namespace

LoadFileDevice::LoadFileDevice(Machine &Owner, UINT32 Number, std::string Image)
    : Machine_(Owner), Number_(Number), Image_(std::move(Image)) {
  Interface_.Protocol.LoadFile = LoadFile;
  Interface_.Self = this;
}

LoadFileDevice::~LoadFileDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(
        Handle_, &gEfiDevicePathProtocolGuid, Path_.data(), &gEfiLoadFileProtocolGuid, &Interface_.Protocol, nullptr);
  }
}

void LoadFileDevice::Start() {
  std::ifstream File(Image_, std::ios::binary);
  if (!File) {
    throw std::runtime_error("load file: cannot read " + Image_);
  }
  Bytes_.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  if (Bytes_.empty()) {
    throw std::runtime_error("load file: " + Image_ + " is empty");
  }
  VENDOR_DEVICE_PATH Vendor{};
  Vendor.Guid = kLoadFileVendor;
  AppendNode(Path_, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Vendor);
  CONTROLLER_DEVICE_PATH Controller{};
  Controller.ControllerNumber = Number_;
  // The vendor node is the same for each load-file device; the controller number keeps their paths
  // distinct.
  AppendNode(Path_, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, Controller);
  AppendEnd(Path_);
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                                 &gEfiLoadFileProtocolGuid, &Interface_.Protocol,
                                                                 nullptr) != EFI_SUCCESS) {
    Handle_ = nullptr;
    throw std::runtime_error("load file: the machine refused the device's handle");
  }
}

EFI_STATUS EFIAPI LoadFileDevice::LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN,
                                           UINTN *BufferSize, VOID *Buffer) {
  if (This == nullptr || FilePath == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LoadFileDevice &Self = *reinterpret_cast<Interface *>(This)->Self;
  const UINTN Size = Self.Bytes_.size();
  // A null or short buffer gets only the needed size: 4096 bytes offered for an 8192-byte image
  // leave the buffer untouched. The status equals that of a delivered disk, so the caller tells
  // the two apart by the size it offered.
  if (Buffer == nullptr || *BufferSize < Size) {
    *BufferSize = Size;
    return EFI_WARN_FILE_SYSTEM;
  }
  std::memcpy(Buffer, Self.Bytes_.data(), Size);
  *BufferSize = Size;
  EFI_RAM_DISK_PROTOCOL *RamDisk = nullptr;
  EFI_BOOT_SERVICES *Services = Self.Machine_.BootServices();
  EFI_STATUS Status = Services->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, reinterpret_cast<VOID **>(&RamDisk));
  if (Status != EFI_SUCCESS) {
    return EFI_UNSUPPORTED;
  }
  EFI_DEVICE_PATH_PROTOCOL *DiskPath = nullptr;
  // The disk is backed by the caller's Buffer, not by Bytes_, so that memory must stay allocated
  // while the disk is registered.
  Status = RamDisk->Register(reinterpret_cast<UINT64>(Buffer), Size, &gEfiVirtualDiskGuid,
                             reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Self.Path_.data()), &DiskPath);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Register allocates the path it returns and leaves freeing it to the caller.
  Services->FreePool(DiskPath);
  Self.Deliveries_++;
  return EFI_WARN_FILE_SYSTEM;
}

}  // namespace Host
