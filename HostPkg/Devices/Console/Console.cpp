// Placeholder until the component is written.
#include <HostPkg/Console.h>

namespace Host {

ConsoleDevice::ConsoleDevice(Machine &Owner) : Machine_(Owner) {}
ConsoleDevice::~ConsoleDevice() = default;
void ConsoleDevice::Start() {}

}  // namespace Host
