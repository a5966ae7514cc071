// The sample bus driver: a bus driver on a builtin image (no Unload) with
// two children, configuration that asks for each action and diagnostics
// that fail (see DriverSamples.h).
#pragma once

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/DriverProtocols.h>
#include <HostPkg/DriverSamples.h>

#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverConfiguration2.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>

#include <array>
#include <vector>

namespace Host {

class DriverSamples::Driver : public BuiltinDriver {
 public:
  // ChildBase is the bus's path without its end node.
  Driver(Machine &Owner, EFI_HANDLE Bus, std::vector<UINT8> ChildBase);
  ~Driver() override;

  std::vector<EFI_HANDLE> Children() const;

 protected:
  bool Claims(EFI_HANDLE Controller) override { return Controller == Bus_; }
  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) override;
  EFI_STATUS RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Child) override;
  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override;
  EFI_STATUS InstallExtras() override;
  void UninstallExtras() override;

 private:
  struct Child {
    EFI_HANDLE Handle = nullptr;
    std::vector<UINT8> Path;
  };
  // The index of Child among the children, kChildren for none (the bus),
  // -1 for a handle that is neither.
  int IndexOf(EFI_HANDLE Controller, EFI_HANDLE Child) const;

  template <typename Protocol>
  static EFI_STATUS EFIAPI SetOptions(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                                      EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
  template <typename Protocol>
  static EFI_STATUS EFIAPI OptionsValid(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child);
  template <typename Protocol>
  static EFI_STATUS EFIAPI ForceDefaults(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 DefaultType,
                                         EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
  template <typename Protocol>
  static EFI_STATUS EFIAPI RunDiagnostics(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                          EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, CHAR8 *Language,
                                          EFI_GUID **ErrorType, UINTN *BufferSize, CHAR16 **Buffer);

  EFI_HANDLE Bus_;
  std::vector<UINT8> ChildBase_;
  std::array<Child, kChildren> Children_;
  WithDriver<EFI_DRIVER_CONFIGURATION2_PROTOCOL, Driver> Configuration_{};
  WithDriver<EFI_DRIVER_CONFIGURATION_PROTOCOL, Driver> OlderConfiguration_{};
  WithDriver<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL, Driver> Diagnostics_{};
  WithDriver<EFI_DRIVER_DIAGNOSTICS_PROTOCOL, Driver> OlderDiagnostics_{};
};

}  // namespace Host
