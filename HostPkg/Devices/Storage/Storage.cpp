// Placeholder until the component is written.
#include <HostPkg/Storage.h>

namespace Host {

StorageDevices::StorageDevices(Machine &Owner) : Machine_(Owner) {}
StorageDevices::~StorageDevices() = default;
void StorageDevices::Start() {}

}  // namespace Host
