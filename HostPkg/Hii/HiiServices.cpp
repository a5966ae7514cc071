// Placeholder until the component is written.
#include <HostPkg/Hii.h>

namespace Host {

HiiServices::HiiServices(Machine &Owner) : Machine_(Owner) {}
HiiServices::~HiiServices() = default;
void HiiServices::Start() {}

}  // namespace Host
