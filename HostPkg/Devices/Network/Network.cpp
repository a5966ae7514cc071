// Placeholder until the component is written.
#include <HostPkg/Network.h>

namespace Host {

NetworkDevice::NetworkDevice(Machine &Owner) : Machine_(Owner) {}
NetworkDevice::~NetworkDevice() = default;
void NetworkDevice::Start() {}

}  // namespace Host
