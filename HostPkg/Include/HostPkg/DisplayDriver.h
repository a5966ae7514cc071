// The display controller's driver: a driver-binding driver on a builtin
// image "DisplayDriver" that manages the graphics output controller
// (opened by driver through ConnectController), with component names,
// configuration and diagnostics in both forms (RFC 4646 "en" and the older
// ISO 639-2 "eng"), and the UEFI revision it was written for.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverDiagnostics.h>

#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverConfiguration2.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/DriverSupportedEfiVersion.h>
#include <Protocol/GraphicsOutput.h>

namespace Host {

class DisplayDriver {
 public:
  static constexpr UINT32 kBindingVersion = 0x10;

  explicit DisplayDriver(Machine &Owner);
  ~DisplayDriver();
  DisplayDriver(const DisplayDriver &) = delete;
  DisplayDriver &operator=(const DisplayDriver &) = delete;

  // Registers the image with its protocols and connects Controller.
  void Start(EFI_HANDLE Controller);

  EFI_HANDLE ImageHandle() const { return Image_; }
  // The controller the driver manages now, or nullptr.
  EFI_HANDLE Managed() const { return Managed_; }

 private:
  // Each protocol with its way back to the driver.
  template <typename Protocol>
  struct With {
    Protocol Interface;
    DisplayDriver *Self;
  };
  template <typename Protocol>
  static DisplayDriver *From(Protocol *This) {
    return This == nullptr ? nullptr : reinterpret_cast<With<Protocol> *>(This)->Self;
  }
  // EFI_SUCCESS when the request is about the managed controller itself in
  // a language of Languages (the asking protocol's own).
  EFI_STATUS CheckRequest(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language, const CHAR8 *Languages) const;

  static EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                     EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
  static EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
  static EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                                       EFI_HANDLE *ChildHandleBuffer);
  // Each member serves both forms of its protocol.
  template <typename Protocol>
  static EFI_STATUS EFIAPI GetDriverName(Protocol *This, CHAR8 *Language, CHAR16 **DriverName);
  template <typename Protocol>
  static EFI_STATUS EFIAPI GetControllerName(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                                             CHAR16 **ControllerName);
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

  Machine &Machine_;
  EFI_HANDLE Image_ = nullptr;
  EFI_HANDLE Managed_ = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop_ = nullptr;
  bool Installed_ = false;
  With<EFI_DRIVER_BINDING_PROTOCOL> Binding_{};
  With<EFI_COMPONENT_NAME2_PROTOCOL> Names_{};
  With<EFI_DRIVER_CONFIGURATION2_PROTOCOL> Configuration_{};
  With<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL> Diagnostics_{};
  With<EFI_COMPONENT_NAME_PROTOCOL> OlderNames_{};
  With<EFI_DRIVER_CONFIGURATION_PROTOCOL> OlderConfiguration_{};
  With<EFI_DRIVER_DIAGNOSTICS_PROTOCOL> OlderDiagnostics_{};
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL Version_{};
};

}  // namespace Host
