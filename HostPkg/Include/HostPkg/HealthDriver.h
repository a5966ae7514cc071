// A sample driver with the driver-health protocol, for the boot manager's
// repair: it manages one controller of its own (VenHw(kControllerGuid))
// whose trouble the test chooses, and counts what was done about it.
//   Repair         repair required; one Repair (progress 1/2, 2/2) heals it
//   NeverRepaired  repair required; Repair succeeds but changes nothing
//   Configure      configuration required, until a form browser shows its form
//   Reconnect      reconnect required; stopping and starting the driver heals it
//   Reboot         reboot required
// The machine does not start it; tests do.
#pragma once

#include <HostPkg/BuiltinDriver.h>

#include <Protocol/DriverHealth.h>

namespace Host {

class HealthDriver : public BuiltinDriver {
 public:
  static constexpr EFI_GUID kControllerGuid = {
      0x8d07bad2, 0x0d72, 0x473b, {0x8e, 0xd4, 0x50, 0x28, 0x1f, 0x5c, 0x93, 0xe5}};
  enum class Trouble { Repair, NeverRepaired, Configure, Reconnect, Reboot };

  HealthDriver(Machine &Owner, Trouble Kind);
  ~HealthDriver() override;

  // Makes the controller, installs the driver and connects it.
  void Start();

  EFI_HANDLE Controller() const { return Controller_; }
  EFI_DRIVER_HEALTH_STATUS Status() const { return Status_; }
  UINTN Repairs() const { return Repairs_; }
  UINTN Starts() const { return Starts_; }

 protected:
  bool Claims(EFI_HANDLE Controller) override { return Controller == Controller_; }
  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) override;
  EFI_STATUS RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Child) override;
  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override;
  EFI_STATUS InstallExtras() override;
  void UninstallExtras() override;

 private:
  static EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                           EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                           EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList, EFI_HII_HANDLE *FormHiiHandle);
  static EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify);

  Trouble Kind_;
  EFI_DRIVER_HEALTH_STATUS Status_;
  EFI_HANDLE Controller_ = nullptr;
  std::vector<UINT8> Path_;
  UINTN Repairs_ = 0;
  UINTN Starts_ = 0;
  WithDriver<EFI_DRIVER_HEALTH_PROTOCOL, HealthDriver> Health_{};
};

}  // namespace Host
