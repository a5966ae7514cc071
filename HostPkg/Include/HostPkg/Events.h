// Events, event groups, timers and task priority levels.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class EventServices {
 public:
  explicit EventServices(Machine &Owner);
  ~EventServices();
  EventServices(const EventServices &) = delete;
  EventServices &operator=(const EventServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
