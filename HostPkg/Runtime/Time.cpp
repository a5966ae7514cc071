// Placeholder until the component is written.
#include <HostPkg/Time.h>

namespace Host {

TimeServices::TimeServices(Machine &Owner) : Machine_(Owner) {}
TimeServices::~TimeServices() = default;
void TimeServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
