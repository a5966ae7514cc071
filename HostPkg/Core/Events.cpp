// Placeholder until the component is written.
#include <HostPkg/Events.h>

namespace Host {

EventServices::EventServices(Machine &Owner) : Machine_(Owner) {}
EventServices::~EventServices() = default;
void EventServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
