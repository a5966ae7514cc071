// Placeholder until the component is written.
#include <HostPkg/Memory.h>

namespace Host {

MemoryServices::MemoryServices(Machine &Owner) : Machine_(Owner) {}
MemoryServices::~MemoryServices() = default;
void MemoryServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
