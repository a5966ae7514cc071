// Placeholder until the component is written.
#include <HostPkg/Variables.h>

namespace Host {

VariableStore::VariableStore(Machine &Owner) : Machine_(Owner) {}
VariableStore::~VariableStore() = default;
void VariableStore::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host
