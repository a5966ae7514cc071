// Pool and page memory with a memory map, pool tracked per image.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class MemoryServices {
 public:
  explicit MemoryServices(Machine &Owner);
  ~MemoryServices();
  MemoryServices(const MemoryServices &) = delete;
  MemoryServices &operator=(const MemoryServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
