// GetTime, SetTime, wakeup time and ResetSystem.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class TimeServices {
 public:
  explicit TimeServices(Machine &Owner);
  ~TimeServices();
  TimeServices(const TimeServices &) = delete;
  TimeServices &operator=(const TimeServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
