// zelhost: the emulated UEFI machine as a program.
#include <HostPkg/Machine.h>

int main() {
  Host::MachineConfig Config;
  Host::Machine Machine(Config);
  return Machine.Boot();
}
