// Placeholder until the component is written.
#include <HostPkg/Serial.h>

namespace Host {

SerialDevice::SerialDevice(Machine &Owner) : Machine_(Owner) {}
SerialDevice::~SerialDevice() = default;
void SerialDevice::Start() {}

}  // namespace Host
