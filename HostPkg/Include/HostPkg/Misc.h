// Stall, watchdog, monotonic count, CRC32, CopyMem and SetMem.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

// CRC32 of the UEFI specification (the IEEE 802.3 polynomial), as
// CalculateCrc32 computes it.
UINT32 Crc32(const void *Data, std::size_t Size);

class MiscServices {
 public:
  explicit MiscServices(Machine &Owner);
  ~MiscServices();
  MiscServices(const MiscServices &) = delete;
  MiscServices &operator=(const MiscServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
