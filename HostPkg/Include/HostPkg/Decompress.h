// The decompress protocol on the machine's service handle, serving the tree's
// bounded decoder of the UEFI compressed format: a damaged stream is
// refused, never read or written past its bounds.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/Decompress.h>

namespace Host {

class DecompressDevice {
 public:
  explicit DecompressDevice(Machine &Owner);
  ~DecompressDevice();
  DecompressDevice(const DecompressDevice &) = delete;
  DecompressDevice &operator=(const DecompressDevice &) = delete;

  // Installs the protocol on Handle, which outlives this.
  void Start(EFI_HANDLE Handle);

 private:
  Machine &Machine_;
  EFI_DECOMPRESS_PROTOCOL Protocol_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
