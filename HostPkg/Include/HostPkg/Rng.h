// The RNG protocol on the machine's service handle, backed by the host
// kernel's getrandom: the raw algorithm only, bytes as the kernel gives
// them.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/Rng.h>

namespace Host {

class RngDevice {
 public:
  explicit RngDevice(Machine &Owner);
  ~RngDevice();
  RngDevice(const RngDevice &) = delete;
  RngDevice &operator=(const RngDevice &) = delete;

  // Installs the protocol on Handle, which outlives this.
  void Start(EFI_HANDLE Handle);
  // Takes the protocol away, for tests of firmware without one.
  void Stop();

 private:
  Machine &Machine_;
  EFI_RNG_PROTOCOL Protocol_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
