// Placeholder until the component is written.
#include <HostPkg/Partition.h>

namespace Host {

PartitionDevices::PartitionDevices(Machine &Owner) : Machine_(Owner) {}
PartitionDevices::~PartitionDevices() = default;
void PartitionDevices::Start() {}

}  // namespace Host
