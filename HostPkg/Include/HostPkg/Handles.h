// The handle and protocol database, protocol notifies, the driver model and configuration tables.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class HandleDatabase {
 public:
  explicit HandleDatabase(Machine &Owner);
  ~HandleDatabase();
  HandleDatabase(const HandleDatabase &) = delete;
  HandleDatabase &operator=(const HandleDatabase &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
