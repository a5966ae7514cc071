// Binding trampolines and component names shared by HostPkg's drivers.
#include <HostPkg/BuiltinDriver.h>

#include <HostPkg/Images.h>

#include <algorithm>
#include <stdexcept>

namespace Host {

// Carries what UEFI drivers built on this class share: the image registration, the binding and
// name protocols, and the list of controllers being managed. Install must come first, since its
// image handle identifies the driver in later opens, closes and connects. The firmware then calls
// BindingSupported, BindingStart and BindingStop, which find the object from the protocol pointer
// and pass to SupportedOn, StartOn and StopOn; these in turn use driver-specific hooks such as
// Claims, AddChildren and RemoveChild. Remove disconnects the controllers before it uninstalls the
// protocols.
BuiltinDriver::BuiltinDriver(Machine &Owner, std::string ImageName, std::u16string DriverName, UINT32 Version,
                             EFI_GUID *ControllerProtocol)
    : Machine_(Owner),
      ImageName_(std::move(ImageName)),
      DriverName_(std::move(DriverName)),
      ControllerProtocol_(ControllerProtocol) {
  Binding_.Interface = {BindingSupported, BindingStart, BindingStop, Version, nullptr, nullptr};
  Binding_.Self = this;
  Name_.Interface = {GetDriverName<EFI_COMPONENT_NAME_PROTOCOL>, GetControllerName<EFI_COMPONENT_NAME_PROTOCOL>,
                     gIso639English};
  Name_.Self = this;
  Name2_.Interface = {GetDriverName<EFI_COMPONENT_NAME2_PROTOCOL>, GetControllerName<EFI_COMPONENT_NAME2_PROTOCOL>,
                      gRfc4646English};
  Name2_.Self = this;
}

// Does not call Remove: by now the derived part is gone, and with it the overrides that Remove
// needs. A derived class has to call Remove from its own destructor.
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
  // On failure the base protocols come off here, because Installed_ is still false and Remove
  // would skip them.
  if (InstallExtras() != EFI_SUCCESS) {
    UninstallBase();
    throw std::runtime_error(ImageName_ + ": cannot install the driver's other protocols");
  }
  Installed_ = true;
}

void BuiltinDriver::UninstallBase() {
  BootServices()->UninstallMultipleProtocolInterfaces(Image_, &gEfiDriverBindingProtocolGuid, &Binding_.Interface,
                                                      &gEfiComponentNameProtocolGuid, &Name_.Interface,
                                                      &gEfiComponentName2ProtocolGuid, &Name2_.Interface, nullptr);
}

void BuiltinDriver::Remove() {
  EFI_BOOT_SERVICES *Services = BootServices();
  // Newest first, so that children go before the controllers they hang off.
  while (!Controllers_.empty()) {
    // A successful disconnect reaches BindingStop, which erases the record and so shortens the
    // list.
    EFI_HANDLE Controller = Controllers_.back();
    if (Services->DisconnectController(Controller, Image_, nullptr) != EFI_SUCCESS || Manages(Controller)) {
      // A driver that cannot stop still must not leave a stale record.
      Controllers_.pop_back();
    }
  }
  if (Installed_) {
    // Reverse of the order in Install.
    UninstallExtras();
    UninstallBase();
    Installed_ = false;
  }
}

EFI_STATUS BuiltinDriver::Connect(EFI_HANDLE Controller, BOOLEAN Recursive) {
  // The list ends with a null handle. It makes the firmware offer the controller to this driver
  // first.
  EFI_HANDLE Drivers[] = {Image_, nullptr};
  return BootServices()->ConnectController(Controller, Drivers, nullptr, Recursive);
}

bool BuiltinDriver::Manages(EFI_HANDLE Controller) const {
  return std::find(Controllers_.begin(), Controllers_.end(), Controller) != Controllers_.end();
}

EFI_STATUS BuiltinDriver::LinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child) {
  VOID *Interface = nullptr;
  // Opening the parent on the child's behalf records the link between them in the handle database.
  // The returned interface is not used.
  return BootServices()->OpenProtocol(Parent, Guid, &Interface, Image_, Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

void BuiltinDriver::UnlinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child) {
  BootServices()->CloseProtocol(Parent, Guid, Image_, Child);
}

EFI_STATUS BuiltinDriver::Accepts(EFI_HANDLE, VOID *) {
  return EFI_SUCCESS;
}

EFI_STATUS BuiltinDriver::StopDevice(EFI_HANDLE) {
  return EFI_SUCCESS;
}

EFI_STATUS BuiltinDriver::OpenController(EFI_HANDLE Controller, VOID **Interface) {
  // Opening by driver claims the controller: another driver's open of this kind is refused until
  // CloseController, and a second one by this driver reports that it has already started.
  return BootServices()->OpenProtocol(Controller, ControllerProtocol_, Interface, Image_, Controller,
                                      EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS BuiltinDriver::CloseController(EFI_HANDLE Controller) {
  return BootServices()->CloseProtocol(Controller, ControllerProtocol_, Image_, Controller);
}

EFI_STATUS BuiltinDriver::SupportedOn(EFI_HANDLE Controller) {
  if (!Claims(Controller)) {
    return EFI_UNSUPPORTED;
  }
  // A managed controller is still open by driver, so the trial open below would fail. A driver
  // that makes children on request must answer yes here to be asked for more of them.
  if (MakesChildrenOnRequest() && Manages(Controller)) {
    return EFI_SUCCESS;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = OpenController(Controller, &Interface);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = Accepts(Controller, Interface);
  // The open was only a trial. Left in place, it would make the open in StartOn fail.
  CloseController(Controller);
  return Status;
}

EFI_STATUS BuiltinDriver::StartOn(EFI_HANDLE Controller) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = OpenController(Controller, &Interface);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // On success the controller stays open, and StopOn closes it later.
  Status = AddChildren(Controller, Interface);
  if (EFI_ERROR(Status)) {
    CloseController(Controller);
  }
  return Status;
}

EFI_STATUS BuiltinDriver::AddChildrenAgain(EFI_HANDLE Controller) {
  VOID *Interface = nullptr;
  // The open made by StartOn still stands, so the interface is only looked up, not opened by
  // driver again.
  EFI_STATUS Status = BootServices()->HandleProtocol(Controller, ControllerProtocol_, &Interface);
  return Status == EFI_SUCCESS ? AddChildren(Controller, Interface) : Status;
}

EFI_STATUS BuiltinDriver::StopOn(EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer) {
  // The firmware stops a bus driver in two steps, first with the children to remove, then with a
  // count of zero for the controller itself. If the device refuses to stop, the controller stays
  // open and on the list.
  if (NumberOfChildren == 0) {
    EFI_STATUS Status = StopDevice(Controller);
    return EFI_ERROR(Status) ? Status : CloseController(Controller);
  }
  bool Failed = false;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    // The |= operator does not short-circuit, so one child that fails does not keep the rest from
    // being removed.
    Failed |= EFI_ERROR(RemoveChild(Controller, ChildHandleBuffer[Index]));
  }
  return Failed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Unless a driver makes children on request, every child is made at once:
// a bus driver may ignore the remaining path.
EFI_STATUS EFIAPI BuiltinDriver::BindingSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                                  EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Lent to the hooks for this one call and cleared afterwards, so that no pointer to the caller's
  // path is kept.
  Self->Remaining_ = RemainingDevicePath;
  EFI_STATUS Status = Self->SupportedOn(Controller);
  Self->Remaining_ = nullptr;
  return Status;
}

EFI_STATUS EFIAPI BuiltinDriver::BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const bool Started = Self->Manages(Controller);
  if (Started && !Self->MakesChildrenOnRequest()) {
    return EFI_ALREADY_STARTED;
  }
  Self->Remaining_ = RemainingDevicePath;
  EFI_STATUS Status = Started ? Self->AddChildrenAgain(Controller) : Self->StartOn(Controller);
  Self->Remaining_ = nullptr;
  // The controller is already on the list, and a second entry must not be added.
  if (Started) {
    return Status;
  }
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
  EFI_STATUS Status = Self->StopOn(Controller, NumberOfChildren, ChildHandleBuffer);
  // Removing children leaves the controller managed. Only the final call, with a count of zero,
  // takes it off the list.
  if (!EFI_ERROR(Status) && NumberOfChildren == 0) {
    auto &List = Self->Controllers_;
    List.erase(std::remove(List.begin(), List.end(), Controller), List.end());
  }
  return Status;
}

// One body serves both name protocols, which differ here in the type of This and in the language
// format set by the constructor.
template <typename Protocol>
EFI_STATUS EFIAPI BuiltinDriver::GetDriverName(Protocol *This, CHAR8 *Language, CHAR16 **DriverName) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return AnswerName(This, Language, Self->DriverName_.c_str(), DriverName);
}

template <typename Protocol>
EFI_STATUS EFIAPI BuiltinDriver::GetControllerName(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                   CHAR8 *Language, CHAR16 **ControllerName) {
  BuiltinDriver *Self = From(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ControllerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // NameOf may give null for handles the driver has no name for, and AnswerName receives that as
  // it is.
  return AnswerName(This, Language, Self->NameOf(Controller, Child), ControllerName);
}

}  // namespace Host
