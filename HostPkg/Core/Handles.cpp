// Placeholder until the component is written.
#include <HostPkg/Handles.h>

namespace Host {

HandleDatabase::HandleDatabase(Machine &Owner) : Machine_(Owner) {}
HandleDatabase::~HandleDatabase() = default;
void HandleDatabase::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
