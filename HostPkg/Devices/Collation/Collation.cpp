// Placeholder until the component is written.
#include <HostPkg/Collation.h>

namespace Host {

CollationDevice::CollationDevice(Machine &Owner) : Machine_(Owner) {}
CollationDevice::~CollationDevice() = default;
void CollationDevice::Start() {}

}  // namespace Host
