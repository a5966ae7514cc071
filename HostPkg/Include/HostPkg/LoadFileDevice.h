// A load-file device as a network boot device presents one: a handle with
// the load file protocol at VenHw(Zel load-file)/Ctrl(N), answering every
// request with a disk image file (the first call with the size and
// EFI_WARN_FILE_SYSTEM, which says "a disk image", the second with the
// bytes), which it then registers through the RAM disk protocol below its
// own path, as a boot from a network image server does. zelhost
// --load-file IMAGE (MachineConfig::LoadFileImages) adds one per image.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/LoadFile.h>

#include <string>
#include <vector>

namespace Host {

class LoadFileDevice {
 public:
  LoadFileDevice(Machine &Owner, UINT32 Number, std::string Image);
  ~LoadFileDevice();
  LoadFileDevice(const LoadFileDevice &) = delete;
  LoadFileDevice &operator=(const LoadFileDevice &) = delete;

  // Installs the path and the protocol; throws std::runtime_error when the
  // image cannot be read or the machine refuses the handle.
  void Start();

  EFI_HANDLE Handle() const { return Handle_; }
  // How many answers carried the image.
  UINTN Deliveries() const { return Deliveries_; }

 private:
  static EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);

  struct Interface {
    EFI_LOAD_FILE_PROTOCOL Protocol;
    LoadFileDevice *Self;
  };
  Machine &Machine_;
  UINT32 Number_;
  std::string Image_;
  std::vector<UINT8> Bytes_;
  std::vector<UINT8> Path_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
  UINTN Deliveries_ = 0;
};

}  // namespace Host
