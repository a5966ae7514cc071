// UEFI variables, persisted atomically in the machine folder.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class VariableStore {
 public:
  explicit VariableStore(Machine &Owner);
  ~VariableStore();
  VariableStore(const VariableStore &) = delete;
  VariableStore &operator=(const VariableStore &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

 private:
  Machine &Machine_;
};

}  // namespace Host
