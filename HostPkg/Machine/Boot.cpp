// Placeholder until the boot flow is written.
#include <HostPkg/Machine.h>

namespace Host {

int Machine::Boot() { return 1; }

}  // namespace Host
