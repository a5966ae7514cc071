// The driver-health sample driver.
#include <HostPkg/HealthDriver.h>

#include <HostPkg/DevicePathBytes.h>

#include <stdexcept>

namespace Host {

namespace {

// Publishes a driver that manages one controller of its own making and reports a chosen kind of
// trouble for it through the driver health protocol. Start makes the controller's handle, installs
// the driver and connects the two, in that order. Status_ is the state reported to callers: the
// constructor derives it from Kind_, and it turns healthy either in Repair or on a second
// AddChildren, depending on that kind. The static protocol functions find their object again from
// the protocol pointer.
constexpr CHAR16 kDriverName[] = u"Zel Health Sample Driver";
constexpr CHAR16 kControllerName[] = u"Zel Health Sample Controller";
constexpr UINT32 kVersion = 0x10;

// Repair and NeverRepaired start out alike and part only in the Repair function, which heals the
// first and not the second. A kind without a case here falls through to Failed.
EFI_DRIVER_HEALTH_STATUS FirstStatus(HealthDriver::Trouble Kind) {
  switch (Kind) {
    case HealthDriver::Trouble::Repair:
    case HealthDriver::Trouble::NeverRepaired:
      return EfiDriverHealthStatusRepairRequired;
    case HealthDriver::Trouble::Configure:
      return EfiDriverHealthStatusConfigurationRequired;
    case HealthDriver::Trouble::Reconnect:
      return EfiDriverHealthStatusReconnectRequired;
    case HealthDriver::Trouble::Reboot:
      return EfiDriverHealthStatusRebootRequired;
  }
  return EfiDriverHealthStatusFailed;
}

}  // namespace

HealthDriver::HealthDriver(Machine &Owner, Trouble Kind)
    : BuiltinDriver(Owner, "HealthDriver", kDriverName, kVersion, &gEfiDevicePathProtocolGuid),
      Kind_(Kind),
      Status_(FirstStatus(Kind)) {
  Health_.Interface = {GetHealthStatus, Repair};
  Health_.Self = this;
}

// The driver lets go before the controller's device path is taken away. Controller_ is null when
// Start made no handle, and the uninstall must name the same Path_ buffer that was installed.
HealthDriver::~HealthDriver() {
  Remove();
  if (Controller_ != nullptr) {
    BootServices()->UninstallMultipleProtocolInterfaces(Controller_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                        nullptr);
  }
}

// Call it once per object: the installed protocol points into Path_, so adding nodes later could
// move the buffer under it.
void HealthDriver::Start() {
  VENDOR_DEVICE_PATH Vendor{};
  Vendor.Guid = kControllerGuid;
  AppendNode(Path_, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Vendor);
  // The end node is four bytes, its length a little-endian 16-bit number: 4, then 0.
  Path_.insert(Path_.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
  // A null handle makes the boot services create a new one and store it in Controller_.
  if (EFI_ERROR(BootServices()->InstallMultipleProtocolInterfaces(&Controller_, &gEfiDevicePathProtocolGuid,
                                                                  Path_.data(), nullptr))) {
    throw std::runtime_error("health driver: cannot make its controller");
  }
  Install();
  if (EFI_ERROR(Connect(Controller_))) {
    throw std::runtime_error("health driver: cannot manage its controller");
  }
}

// The count goes up for every kind, as the increment stands left of the &&. With Reconnect, the
// first start makes it 1 and leaves the status alone; the second makes it 2 and sets healthy.
EFI_STATUS HealthDriver::AddChildren(EFI_HANDLE, VOID *) {
  // A restart is what a controller that asked for reconnecting needed.
  if (++Starts_ > 1 && Kind_ == Trouble::Reconnect) {
    Status_ = EfiDriverHealthStatusHealthy;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HealthDriver::RemoveChild(EFI_HANDLE, EFI_HANDLE) {
  return EFI_INVALID_PARAMETER;  // it makes no children
}

const CHAR16 *HealthDriver::NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const {
  return Controller == Controller_ && Child == nullptr ? kControllerName : nullptr;
}

EFI_STATUS HealthDriver::InstallExtras() {
  // The install call wants the address of a handle, so it gets a local copy; as that is not null,
  // no new handle is made.
  EFI_HANDLE Image = ImageHandle();
  return BootServices()->InstallMultipleProtocolInterfaces(&Image, &gEfiDriverHealthProtocolGuid, &Health_.Interface,
                                                           nullptr);
}

void HealthDriver::UninstallExtras() {
  BootServices()->UninstallMultipleProtocolInterfaces(ImageHandle(), &gEfiDriverHealthProtocolGuid, &Health_.Interface,
                                                      nullptr);
}

EFI_STATUS EFIAPI HealthDriver::GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller,
                                                EFI_HANDLE Child, EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList,
                                                EFI_HII_HANDLE *FormHiiHandle) {
  HealthDriver *Self = DriverOf<HealthDriver>(This);
  if (Self == nullptr || HealthStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Driver-wide, the answer is the controller's; about anything else, none.
  if ((Controller != nullptr && Controller != Self->Controller_) || (Controller == nullptr && Child != nullptr) ||
      Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  *HealthStatus = Self->Status_;
  // Both optional outputs are cleared, so a caller finds neither messages nor a form whatever the
  // status is.
  if (MessageList != nullptr) {
    *MessageList = nullptr;
  }
  if (FormHiiHandle != nullptr) {
    *FormHiiHandle = nullptr;
  }
  return EFI_SUCCESS;
}

// Success means only that the request was taken: for kinds other than Repair the status stays as
// it was, so the caller has to ask GetHealthStatus again.
EFI_STATUS EFIAPI HealthDriver::Repair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                       EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify) {
  HealthDriver *Self = DriverOf<HealthDriver>(This);
  if (Self == nullptr || Controller != Self->Controller_ || Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  Self->Repairs_++;
  if (Notify != nullptr) {
    // Progress is told as a value and its limit: 1 of 2 is half done, 2 of 2 is finished.
    Notify(1, 2);
    Notify(2, 2);
  }
  if (Self->Kind_ == Trouble::Repair) {
    Self->Status_ = EfiDriverHealthStatusHealthy;
  }
  return EFI_SUCCESS;
}

}  // namespace Host
