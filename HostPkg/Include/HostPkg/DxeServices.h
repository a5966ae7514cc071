// The DXE services table as a configuration table. The machine has no
// firmware volumes and no driver dispatcher, so Dispatch answers that there
// was nothing to run; the memory and I/O space services are not offered.
#pragma once

#include <HostPkg/Machine.h>

#include <Pi/PiDxeServices.h>

namespace Host {

class DxeServicesTable {
 public:
  explicit DxeServicesTable(Machine &Owner);
  ~DxeServicesTable();
  DxeServicesTable(const DxeServicesTable &) = delete;
  DxeServicesTable &operator=(const DxeServicesTable &) = delete;

  // Installs the table as a configuration table.
  void Start();

  EFI_DXE_SERVICES *Table() { return &Table_; }

 private:
  Machine &Machine_;
  EFI_DXE_SERVICES Table_{};
  bool Installed_ = false;
};

}  // namespace Host
