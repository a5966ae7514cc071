// Binding trampolines and component names shared by HostPkg's drivers.
#include <HostPkg/BuiltinDriver.h>

#include <HostPkg/Images.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

CHAR8 gIso639Languages[] = "eng";
CHAR8 gRfc4646Languages[] = "en";

bool SameText(const CHAR8 *Left, const CHAR8 *Right) {
  return Left != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(Left), reinterpret_cast<const char *>(Right)) == 0;
}

}  // namespace

BuiltinDriver::BuiltinDriver(Machine &Owner, std::string ImageName, std::u16string DriverName, UINT32 Version)
    : Machine_(Owner), ImageName_(std::move(ImageName)), DriverName_(std::move(DriverName)) {
  Binding_.Interface = {BindingSupported, BindingStart, BindingStop, Version, nullptr, nullptr};
  Binding_.Self = this;
  Name_.Interface = {GetDriverName<EFI_COMPONENT_NAME_PROTOCOL>, GetControllerName<EFI_COMPONENT_NAME_PROTOCOL>,
                     gIso639Languages};
  Name_.Self = this;
  Name2_.Interface = {GetDriverName<EFI_COMPONENT_NAME2_PROTOCOL>, GetControllerName<EFI_COMPONENT_NAME2_PROTOCOL>,
                      gRfc4646Languages};
  Name2_.Self = this;
}

BuiltinDriver::~BuiltinDriver() = default;

void BuiltinDriver::Install() {
  Image_ = Machine_.Images().RegisterBuiltinImage(ImageName_);
  if (Image_ == nullptr) {
    throw std::runtime_error(ImageName_ + ": cannot register the driver image");
  }
  Binding_.Interface.ImageHandle = Image_;
  Binding_.Interface.DriverBindingHandle = Image_;
  if (BootServices()->InstallMultipleProtocolInterfaces(
          &Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface, &gEfiComponentNameProtocolGuid,
          &Name_.Interface, &gEfiComponentName2ProtocolGuid, &Name2_.Interface, nullptr) != EFI_SUCCESS) {
    throw std::runtime_error(ImageName_ + ": cannot install the driver protocols");
  }
  Installed_ = true;
}

void BuiltinDriver::Remove() {
  EFI_BOOT_SERVICES *Services = BootServices();
  // Newest first, so that children go before the controllers they hang off.
  while (!Controllers_.empty()) {
    EFI_HANDLE Controller = Controllers_.back();
    if (Services->DisconnectController(Controller, Image_, nullptr) != EFI_SUCCESS || Manages(Controller)) {
      // A driver that cannot stop still must not leave a stale record.
      Controllers_.pop_back();
    }
  }
  if (Installed_) {
    Services->UninstallMultipleProtocolInterfaces(Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface,
                                                  &gEfiComponentNameProtocolGuid, &Name_.Interface,
                                                  &gEfiComponentName2ProtocolGuid, &Name2_.Interface, nullptr);
    Installed_ = false;
  }
}

EFI_STATUS BuiltinDriver::Connect(EFI_HANDLE Controller, BOOLEAN Recursive) {
  EFI_HANDLE Drivers[] = {Image_, nullptr};
  return BootServices()->ConnectController(Controller, Drivers, nullptr, Recursive);
}

bool BuiltinDriver::Manages(EFI_HANDLE Controller) const {
  return std::find(Controllers_.begin(), Controllers_.end(), Controller) != Controllers_.end();
}

EFI_STATUS BuiltinDriver::LinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child) {
  VOID *Interface = nullptr;
  return BootServices()->OpenProtocol(Parent, Guid, &Interface, Image_, Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

void BuiltinDriver::UnlinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child) {
  BootServices()->CloseProtocol(Parent, Guid, Image_, Child);
}

EFI_STATUS EFIAPI BuiltinDriver::BindingSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                                  EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Self->Supported(Controller, RemainingDevicePath);
}

EFI_STATUS EFIAPI BuiltinDriver::BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->Manages(Controller)) {
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = Self->Start(Controller, RemainingDevicePath);
  if (!EFI_ERROR(Status)) {
    Self->Controllers_.push_back(Controller);
  }
  return Status;
}

EFI_STATUS EFIAPI BuiltinDriver::BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                             UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || (NumberOfChildren > 0 && ChildHandleBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Self->Manages(Controller)) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Self->Stop(Controller, NumberOfChildren, ChildHandleBuffer);
  if (!EFI_ERROR(Status) && NumberOfChildren == 0) {
    auto &List = Self->Controllers_;
    List.erase(std::remove(List.begin(), List.end(), Controller), List.end());
  }
  return Status;
}

template <typename Protocol>
bool BuiltinDriver::Speaks(Protocol *This, const CHAR8 *Language) {
  return SameText(Language, This->SupportedLanguages);
}

template <typename Protocol>
EFI_STATUS EFIAPI BuiltinDriver::GetDriverName(Protocol *This, CHAR8 *Language, CHAR16 **DriverName) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Speaks(This, Language)) {
    return EFI_UNSUPPORTED;
  }
  // The caller must not change the text; the protocol's type is not const.
  *DriverName = const_cast<CHAR16 *>(Self->DriverName_.c_str());
  return EFI_SUCCESS;
}

template <typename Protocol>
EFI_STATUS EFIAPI BuiltinDriver::GetControllerName(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                   CHAR8 *Language, CHAR16 **ControllerName) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ControllerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Speaks(This, Language)) {
    return EFI_UNSUPPORTED;
  }
  const CHAR16 *Name = Self->NameOf(Controller, Child);
  if (Name == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *ControllerName = const_cast<CHAR16 *>(Name);
  return EFI_SUCCESS;
}

}  // namespace Host
