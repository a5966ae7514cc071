// Sample devices for the shell's driver-model commands, added to a machine
// on request (zelhost --driver-samples, or a test that makes one):
// - a sample bus controller (VenHw path) with HII configuration access and a
//   package list added for it, so the HII database gives the list the
//   controller's device-path package;
// - its bus driver on a builtin image, which has no Unload, making two
//   children (Ctrl(0) and Ctrl(1) under the bus);
// - the driver's configuration (both forms) asking for each action: setting
//   options without a controller asks for a platform restart, on the bus
//   for none, on child 0 for a stop and on child 1 for a controller
//   restart; forcing defaults of type 0 to 3 asks for that action number;
//   the options of child 1 are invalid;
// - its diagnostics (both forms), which pass the standard test on the bus
//   and fail it on the children, fail every extended test and refuse the
//   manufacturing one.
#pragma once

#include <HostPkg/Machine.h>

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <memory>
#include <vector>

namespace Host {

class DriverSamples {
 public:
  static constexpr UINT32 kBindingVersion = 0x21;
  static constexpr std::size_t kChildren = 2;

  explicit DriverSamples(Machine &Owner);
  ~DriverSamples();
  DriverSamples(const DriverSamples &) = delete;
  DriverSamples &operator=(const DriverSamples &) = delete;

  // Makes the bus controller, adds its package list, installs the driver
  // and connects it. Throws std::runtime_error when the machine refuses.
  void Start();

  EFI_HANDLE Bus() const { return Bus_; }
  EFI_HANDLE DriverImage() const;
  // The children alive now, in the order they were made.
  std::vector<EFI_HANDLE> Children() const;
  EFI_HII_HANDLE PackageList() const { return PackageList_; }

  class Driver;

 private:
  Machine &Machine_;
  std::vector<UINT8> BusPath_;
  EFI_HANDLE Bus_ = nullptr;
  EFI_HII_HANDLE PackageList_ = nullptr;
  std::unique_ptr<Driver> Driver_;
  struct ConfigAccess;
  std::unique_ptr<ConfigAccess> Access_;
};

}  // namespace Host
