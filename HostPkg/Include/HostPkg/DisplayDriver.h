// The display controller's driver: a driver-binding driver on a builtin
// image "DisplayDriver" that manages the graphics output controller
// (opened by driver through ConnectController), with component names,
// configuration and diagnostics in both forms (RFC 4646 "en" and the older
// ISO 639-2 "eng"), and the UEFI revision it was written for.
#pragma once

#include <HostPkg/BuiltinDriver.h>
#include <HostPkg/DriverProtocols.h>

#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverConfiguration2.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/DriverSupportedEfiVersion.h>
#include <Protocol/GraphicsOutput.h>

namespace Host {

class DisplayDriver : public BuiltinDriver {
 public:
  static constexpr UINT32 kBindingVersion = 0x10;

  explicit DisplayDriver(Machine &Owner);
  ~DisplayDriver() override;

  // Registers the image with its protocols and connects Controller.
  void Start(EFI_HANDLE Controller);

  // The controller the driver manages now, or nullptr.
  EFI_HANDLE Managed() const { return Controllers().empty() ? nullptr : Controllers().front(); }

 protected:
  bool Claims(EFI_HANDLE Controller) override;
  EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) override;
  EFI_STATUS RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Child) override;
  const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const override;
  EFI_STATUS InstallExtras() override;
  void UninstallExtras() override;

 private:
  // EFI_SUCCESS when the request is about the managed controller itself in
  // a language of Languages (the asking protocol's own).
  EFI_STATUS CheckRequest(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language, const CHAR8 *Languages) const;

  // Each member serves both forms of its protocol.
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

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop_ = nullptr;
  WithDriver<EFI_DRIVER_CONFIGURATION2_PROTOCOL, DisplayDriver> Configuration_{};
  WithDriver<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL, DisplayDriver> Diagnostics_{};
  WithDriver<EFI_DRIVER_CONFIGURATION_PROTOCOL, DisplayDriver> OlderConfiguration_{};
  WithDriver<EFI_DRIVER_DIAGNOSTICS_PROTOCOL, DisplayDriver> OlderDiagnostics_{};
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL Version_{};
};

}  // namespace Host
