// The display controller's driver and the protocols the driver model and
// the shell's driver commands use.
#include <HostPkg/DisplayDriver.h>

#include <Protocol/EdidDiscovered.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Manages a single display controller through BuiltinDriver's binding and adds configuration,
// diagnostics and supported-version protocols to the driver's image. Start installs and connects;
// the base class then calls Claims, which looks for a monitor's EDID, and AddChildren, which keeps
// the graphics output pointer. The configuration and diagnostics entry points are templates, so
// the newer and older form of each protocol share one body. They check their pointers first and
// then let CheckRequest turn away handles other than the managed controller.
constexpr CHAR16 kDriverName[] = u"Zel Display Driver";
constexpr CHAR16 kControllerName[] = u"Zel Display Controller";
// An array and not a pointer, so that sizeof gives the size in bytes with the terminator: 33
// characters make 34 * 2 = 68.
constexpr CHAR16 kPassed[] = u"Frame buffer pattern test passed.";

}  // namespace

// The graphics output protocol named here is what the base class opens by driver and hands to
// AddChildren.
DisplayDriver::DisplayDriver(Machine &Owner)
    : BuiltinDriver(Owner, "DisplayDriver", kDriverName, kBindingVersion, &gEfiGraphicsOutputProtocolGuid) {
  using Config2 = EFI_DRIVER_CONFIGURATION2_PROTOCOL;
  using Config1 = EFI_DRIVER_CONFIGURATION_PROTOCOL;
  // The newer protocols take RFC 4646 language codes such as "en", the older ones ISO 639-2 codes
  // such as "eng", so each must be paired with its own language string.
  Configuration_.Interface = {SetOptions<Config2>, OptionsValid<Config2>, ForceDefaults<Config2>, gRfc4646English};
  Configuration_.Self = this;
  Diagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>, gRfc4646English};
  Diagnostics_.Self = this;
  OlderConfiguration_.Interface = {SetOptions<Config1>, OptionsValid<Config1>, ForceDefaults<Config1>, gIso639English};
  OlderConfiguration_.Self = this;
  OlderDiagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS_PROTOCOL>, gIso639English};
  OlderDiagnostics_.Self = this;
  Version_ = {sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL), EFI_SYSTEM_TABLE_REVISION};
}

DisplayDriver::~DisplayDriver() {
  // Must run here, while UninstallExtras and the other overrides can still be reached.
  Remove();
}

void DisplayDriver::Start(EFI_HANDLE Controller) {
  Install();
  // A successful connect does not prove that this driver took the controller, so that is checked
  // as well.
  if (Connect(Controller) != EFI_SUCCESS || Managed() == nullptr) {
    throw std::runtime_error("display driver: cannot manage the display controller");
  }
}

EFI_STATUS DisplayDriver::InstallExtras() {
  EFI_HANDLE Image = ImageHandle();
  // The call installs all five protocols or none, so a failure leaves nothing for the base class
  // to undo but its own three. It takes a pointer to the handle, hence the local copy.
  return BootServices()->InstallMultipleProtocolInterfaces(
      &Image, &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface, &gEfiDriverDiagnostics2ProtocolGuid,
      &Diagnostics_.Interface, &gEfiDriverSupportedEfiVersionProtocolGuid, &Version_,
      &gEfiDriverConfigurationProtocolGuid, &OlderConfiguration_.Interface, &gEfiDriverDiagnosticsProtocolGuid,
      &OlderDiagnostics_.Interface, nullptr);
}

void DisplayDriver::UninstallExtras() {
  // The pairs must match those in InstallExtras. The call removes all or nothing, so a single
  // wrong pair would leave the others installed.
  BootServices()->UninstallMultipleProtocolInterfaces(
      ImageHandle(), &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface,
      &gEfiDriverDiagnostics2ProtocolGuid, &Diagnostics_.Interface, &gEfiDriverSupportedEfiVersionProtocolGuid,
      &Version_, &gEfiDriverConfigurationProtocolGuid, &OlderConfiguration_.Interface,
      &gEfiDriverDiagnosticsProtocolGuid, &OlderDiagnostics_.Interface, nullptr);
}

// A display controller has graphics output and a monitor's EDID.
bool DisplayDriver::Claims(EFI_HANDLE Controller) {
  // This kind of open only asks whether the protocol is present: no interface is returned and
  // nothing has to be closed. Graphics output is covered by the base class's own open.
  return BootServices()->OpenProtocol(Controller, &gEfiEdidDiscoveredProtocolGuid, nullptr, ImageHandle(), Controller,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL) == EFI_SUCCESS;
}

EFI_STATUS DisplayDriver::AddChildren(EFI_HANDLE, VOID *Interface) {
  // BindingStart lists the controller only after this returns, so nothing is managed yet during
  // the first start. For a second display the error makes StartOn close the controller again.
  if (Managed() != nullptr) {
    // One display only.
    return EFI_ALREADY_STARTED;
  }
  // Kept for RunDiagnostics, which CheckRequest lets through only for the managed controller.
  Gop_ = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

// The driver makes no children.
EFI_STATUS DisplayDriver::RemoveChild(EFI_HANDLE, EFI_HANDLE) {
  return EFI_INVALID_PARAMETER;
}

const CHAR16 *DisplayDriver::NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const {
  return Controller == Managed() && Child == nullptr ? kControllerName : nullptr;
}

EFI_STATUS DisplayDriver::CheckRequest(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language,
                                       const CHAR8 *Languages) const {
  // The driver makes no children.
  if (Controller == nullptr || Controller != Managed() || Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  return SpeaksLanguage(Language, Languages) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::SetOptions(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                                            EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  DisplayDriver *Self = DriverOf<DisplayDriver>(This);
  if (Self == nullptr || Controller == nullptr || ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, Language, This->SupportedLanguages);
  if (Status == EFI_SUCCESS) {
    // The display has nothing to set up: the options are always complete.
    *ActionRequired = EfiDriverConfigurationActionNone;
  }
  return Status;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::OptionsValid(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child) {
  DisplayDriver *Self = DriverOf<DisplayDriver>(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The call has no language argument, so the protocol's own list is passed in its place.
  return Self->CheckRequest(Controller, Child, This->SupportedLanguages, This->SupportedLanguages);
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::ForceDefaults(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                               UINT32 DefaultType,
                                               EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  DisplayDriver *Self = DriverOf<DisplayDriver>(This);
  if (Self == nullptr || Controller == nullptr || ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, This->SupportedLanguages, This->SupportedLanguages);
  // The handles are checked before the type, so a foreign controller is turned away whatever
  // defaults are asked for.
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Only the safe defaults exist, and they are what the display runs with.
  if (DefaultType != EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS) {
    return EFI_UNSUPPORTED;
  }
  *ActionRequired = EfiDriverConfigurationActionNone;
  return EFI_SUCCESS;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::RunDiagnostics(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, CHAR8 *Language,
                                                EFI_GUID **ErrorType, UINTN *BufferSize, CHAR16 **Buffer) {
  DisplayDriver *Self = DriverOf<DisplayDriver>(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ErrorType == nullptr ||
      BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, Language, This->SupportedLanguages);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Only the standard test exists; the extended and manufacturing types are refused.
  if (DiagnosticType != EfiDriverDiagnosticTypeStandard) {
    return EFI_UNSUPPORTED;
  }
  // Write a pattern to the first pixel, read it back, then restore it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Self->Gop_;
  // The bytes are blue, green, red and reserved. The comparison covers all four, so the pixel read
  // back must have 0 in the reserved byte too.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Saved{}, Pattern{0x55, 0xAA, 0x5A, 0}, Seen{};
  // The || chain runs the steps in order and stops at the first that fails. The comparison comes
  // last, so the saved pixel is already back when a mismatch is reported. A one-pixel fill takes
  // its colour from the buffer, which is why it can also do the restoring.
  if (Gop->Blt(Gop, &Saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Pattern, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Seen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Saved, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      std::memcmp(&Seen, &Pattern, sizeof(Seen)) != 0) {
    return EFI_DEVICE_ERROR;
  }
  VOID *Text = nullptr;
  // The caller frees the message with FreePool, so it gets a pool copy and not the constant.
  if (Self->BootServices()->AllocatePool(EfiBootServicesData, sizeof(kPassed), &Text) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Text, kPassed, sizeof(kPassed));
  *ErrorType = nullptr;
  *BufferSize = sizeof(kPassed);
  *Buffer = static_cast<CHAR16 *>(Text);
  return EFI_SUCCESS;
}

}  // namespace Host
