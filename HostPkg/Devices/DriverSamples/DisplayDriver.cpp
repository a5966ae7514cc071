// The display controller's driver and the protocols the driver model and
// the shell's driver commands use.
#include <HostPkg/DisplayDriver.h>

#include <HostPkg/Images.h>

#include <Protocol/EdidDiscovered.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

CHAR8 gLanguages[] = "en";
CHAR8 gIso639Languages[] = "eng";
CHAR16 gDriverName[] = u"Zel Display Driver";
CHAR16 gControllerName[] = u"Zel Display Controller";
constexpr CHAR16 kPassed[] = u"Frame buffer pattern test passed.";

// Each protocol names one language, so a list match is an exact match.
bool SpeaksLanguage(const CHAR8 *Language, const CHAR8 *Languages) {
  return Language != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(Language), reinterpret_cast<const char *>(Languages)) == 0;
}

}  // namespace

DisplayDriver::DisplayDriver(Machine &Owner) : Machine_(Owner) {
  Binding_.Interface = {Supported, BindingStart, BindingStop, kBindingVersion, nullptr, nullptr};
  Binding_.Self = this;
  using Names2 = EFI_COMPONENT_NAME2_PROTOCOL;
  using Names1 = EFI_COMPONENT_NAME_PROTOCOL;
  using Config2 = EFI_DRIVER_CONFIGURATION2_PROTOCOL;
  using Config1 = EFI_DRIVER_CONFIGURATION_PROTOCOL;
  Names_.Interface = {GetDriverName<Names2>, GetControllerName<Names2>, gLanguages};
  Names_.Self = this;
  Configuration_.Interface = {SetOptions<Config2>, OptionsValid<Config2>, ForceDefaults<Config2>, gLanguages};
  Configuration_.Self = this;
  Diagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>, gLanguages};
  Diagnostics_.Self = this;
  OlderNames_.Interface = {GetDriverName<Names1>, GetControllerName<Names1>, gIso639Languages};
  OlderNames_.Self = this;
  OlderConfiguration_.Interface = {SetOptions<Config1>, OptionsValid<Config1>, ForceDefaults<Config1>,
                                   gIso639Languages};
  OlderConfiguration_.Self = this;
  OlderDiagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS_PROTOCOL>, gIso639Languages};
  OlderDiagnostics_.Self = this;
  Version_ = {sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL), EFI_SYSTEM_TABLE_REVISION};
}

DisplayDriver::~DisplayDriver() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  if (Managed_ != nullptr) {
    BootServices->DisconnectController(Managed_, Image_, nullptr);
  }
  if (Installed_) {
    BootServices->UninstallMultipleProtocolInterfaces(
        Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface, &gEfiComponentName2ProtocolGuid, &Names_.Interface,
        &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface, &gEfiDriverDiagnostics2ProtocolGuid,
        &Diagnostics_.Interface, &gEfiDriverSupportedEfiVersionProtocolGuid, &Version_, nullptr);
    BootServices->UninstallMultipleProtocolInterfaces(
        Image_, &gEfiComponentNameProtocolGuid, &OlderNames_.Interface, &gEfiDriverConfigurationProtocolGuid,
        &OlderConfiguration_.Interface, &gEfiDriverDiagnosticsProtocolGuid, &OlderDiagnostics_.Interface, nullptr);
  }
}

void DisplayDriver::Start(EFI_HANDLE Controller) {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  Image_ = Machine_.Images().RegisterBuiltinImage("DisplayDriver");
  Binding_.Interface.ImageHandle = Image_;
  Binding_.Interface.DriverBindingHandle = Image_;
  if (BootServices->InstallMultipleProtocolInterfaces(
          &Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface, &gEfiComponentName2ProtocolGuid,
          &Names_.Interface, &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface,
          &gEfiDriverDiagnostics2ProtocolGuid, &Diagnostics_.Interface, &gEfiDriverSupportedEfiVersionProtocolGuid,
          &Version_, nullptr) != EFI_SUCCESS) {
    throw std::runtime_error("display driver: cannot install the driver protocols");
  }
  if (BootServices->InstallMultipleProtocolInterfaces(
          &Image_, &gEfiComponentNameProtocolGuid, &OlderNames_.Interface, &gEfiDriverConfigurationProtocolGuid,
          &OlderConfiguration_.Interface, &gEfiDriverDiagnosticsProtocolGuid, &OlderDiagnostics_.Interface,
          nullptr) != EFI_SUCCESS) {
    BootServices->UninstallMultipleProtocolInterfaces(
        Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface, &gEfiComponentName2ProtocolGuid, &Names_.Interface,
        &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface, &gEfiDriverDiagnostics2ProtocolGuid,
        &Diagnostics_.Interface, &gEfiDriverSupportedEfiVersionProtocolGuid, &Version_, nullptr);
    throw std::runtime_error("display driver: cannot install the older driver protocols");
  }
  Installed_ = true;
  EFI_HANDLE Drivers[] = {Image_, nullptr};
  if (BootServices->ConnectController(Controller, Drivers, nullptr, FALSE) != EFI_SUCCESS || Managed_ == nullptr) {
    throw std::runtime_error("display driver: cannot manage the display controller");
  }
}

EFI_STATUS EFIAPI DisplayDriver::Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                           EFI_DEVICE_PATH_PROTOCOL *) {
  DisplayDriver *Self = From(This);
  EFI_BOOT_SERVICES *BootServices = Self->Machine_.BootServices();
  // A display controller has graphics output and a monitor's EDID.
  if (BootServices->OpenProtocol(Controller, &gEfiEdidDiscoveredProtocolGuid, nullptr, Self->Image_, Controller,
                                 EFI_OPEN_PROTOCOL_TEST_PROTOCOL) != EFI_SUCCESS) {
    return EFI_UNSUPPORTED;
  }
  VOID *Gop = nullptr;
  EFI_STATUS Status = BootServices->OpenProtocol(Controller, &gEfiGraphicsOutputProtocolGuid, &Gop, Self->Image_,
                                                 Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  BootServices->CloseProtocol(Controller, &gEfiGraphicsOutputProtocolGuid, Self->Image_, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisplayDriver::BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                              EFI_DEVICE_PATH_PROTOCOL *) {
  DisplayDriver *Self = From(This);
  if (Self->Managed_ != nullptr) {
    // One display only.
    return EFI_ALREADY_STARTED;
  }
  VOID *Gop = nullptr;
  EFI_STATUS Status = Self->Machine_.BootServices()->OpenProtocol(
      Controller, &gEfiGraphicsOutputProtocolGuid, &Gop, Self->Image_, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Self->Managed_ = Controller;
  Self->Gop_ = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Gop);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisplayDriver::BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN,
                                             EFI_HANDLE *) {
  DisplayDriver *Self = From(This);
  if (Controller == nullptr || Controller != Self->Managed_) {
    return EFI_UNSUPPORTED;
  }
  Self->Machine_.BootServices()->CloseProtocol(Controller, &gEfiGraphicsOutputProtocolGuid, Self->Image_, Controller);
  Self->Managed_ = nullptr;
  Self->Gop_ = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS DisplayDriver::CheckRequest(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language,
                                       const CHAR8 *Languages) const {
  // The driver makes no children.
  if (Controller == nullptr || Controller != Managed_ || Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  return SpeaksLanguage(Language, Languages) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::GetDriverName(Protocol *This, CHAR8 *Language, CHAR16 **DriverName) {
  if (This == nullptr || Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!SpeaksLanguage(Language, This->SupportedLanguages)) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = gDriverName;
  return EFI_SUCCESS;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::GetControllerName(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                   CHAR8 *Language, CHAR16 **ControllerName) {
  DisplayDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ControllerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, Language, This->SupportedLanguages);
  if (Status == EFI_SUCCESS) {
    *ControllerName = gControllerName;
  }
  return Status;
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::SetOptions(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                                            EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  DisplayDriver *Self = From(This);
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
  DisplayDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Self->CheckRequest(Controller, Child, This->SupportedLanguages, This->SupportedLanguages);
}

template <typename Protocol>
EFI_STATUS EFIAPI DisplayDriver::ForceDefaults(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                               UINT32 DefaultType,
                                               EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  DisplayDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, This->SupportedLanguages, This->SupportedLanguages);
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
  DisplayDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ErrorType == nullptr ||
      BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Self->CheckRequest(Controller, Child, Language, This->SupportedLanguages);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (DiagnosticType != EfiDriverDiagnosticTypeStandard) {
    return EFI_UNSUPPORTED;
  }
  // Write a pattern to the first pixel, read it back, then restore it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Self->Gop_;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Saved{}, Pattern{0x55, 0xAA, 0x5A, 0}, Seen{};
  if (Gop->Blt(Gop, &Saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Pattern, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Seen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      Gop->Blt(Gop, &Saved, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0) != EFI_SUCCESS ||
      std::memcmp(&Seen, &Pattern, sizeof(Seen)) != 0) {
    return EFI_DEVICE_ERROR;
  }
  VOID *Text = nullptr;
  if (Self->Machine_.BootServices()->AllocatePool(EfiBootServicesData, sizeof(kPassed), &Text) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Text, kPassed, sizeof(kPassed));
  *ErrorType = nullptr;
  *BufferSize = sizeof(kPassed);
  *Buffer = static_cast<CHAR16 *>(Text);
  return EFI_SUCCESS;
}

}  // namespace Host
