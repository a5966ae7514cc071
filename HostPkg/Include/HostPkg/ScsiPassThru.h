// SCSI host adapters with the extended SCSI pass-thru protocol, each at
// PciRoot(0)/Pci(0x10,N), whose targets 0, 1, ... (LUN 0) are
// ScsiDiskModel units over disk images in memory. Tests put the SCSI bus
// and disk drivers on top of them.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/ScsiDiskModel.h>

#include <Protocol/ExtScsiPassThru.h>

#include <memory>
#include <vector>

namespace Host {

class ScsiPassThruDevice {
 public:
  explicit ScsiPassThruDevice(Machine &Owner);
  ~ScsiPassThruDevice();
  ScsiPassThruDevice(const ScsiPassThruDevice &) = delete;
  ScsiPassThruDevice &operator=(const ScsiPassThruDevice &) = delete;

  // A new adapter whose target i is Units[i]; returns its handle. A null
  // unit is an id where no device answers: listed, as a bus scan lists
  // every id, but each request to it times out.
  EFI_HANDLE AddAdapter(std::vector<std::shared_ptr<ScsiDiskModel>> Units);

  struct Adapter;

 private:
  Machine &Machine_;
  std::vector<std::unique_ptr<Adapter>> Adapters_;
};

}  // namespace Host
