// The sample bus driver's binding, children, configuration and diagnostics.
#include "SampleBusDriver.h"

#include <HostPkg/DevicePathBytes.h>

#include <cstring>

namespace Host {

namespace {

// Makes two child handles under the sample bus and answers configuration and diagnostics calls
// about the bus and its children with fixed results. AddChildren and RemoveChild maintain
// Children_, in which a null Handle marks a child that does not exist. IndexOf turns a controller
// and child into an index, and the naming and protocol functions choose their answer by it. The
// protocol functions are templates, so one body serves the newer and the older form of each
// protocol, and all four interfaces are installed on the driver's image handle.
constexpr CHAR16 kBusName[] = u"Zel Sample Bus";
// The order is that of Children_, as NameOf uses the same index for both.
constexpr const CHAR16 *kChildNames[DriverSamples::kChildren] = {u"Zel Sample Device 0", u"Zel Sample Device 1"};
// An array and not a pointer, so that sizeof gives the bytes to copy: 28 characters and the
// terminator, 58 bytes.
constexpr CHAR16 kPassed[] = u"Sample bus loop-back passed.";

// What SetOptions asks for, by whom it was called for: the driver as a
// whole, the bus, child 0, child 1.
constexpr EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED kSetOptionsAction[] = {
    EfiDriverConfigurationActionRestartPlatform, EfiDriverConfigurationActionNone,
    EfiDriverConfigurationActionStopController, EfiDriverConfigurationActionRestartController};

}  // namespace

DriverSamples::Driver::Driver(Machine &Owner, EFI_HANDLE Bus, std::vector<UINT8> ChildBase)
    : BuiltinDriver(Owner, "SampleBusDriver", u"Zel Sample Bus Driver", kBindingVersion, &gEfiDevicePathProtocolGuid),
      Bus_(Bus),
      ChildBase_(std::move(ChildBase)) {
  using Config2 = EFI_DRIVER_CONFIGURATION2_PROTOCOL;
  using Config1 = EFI_DRIVER_CONFIGURATION_PROTOCOL;
  // Members are filled by position. Each interface gets the instantiation for its own type of
  // This, and its last member is the language list that SpeaksLanguage later checks against.
  Configuration_.Interface = {SetOptions<Config2>, OptionsValid<Config2>, ForceDefaults<Config2>, gRfc4646English};
  Configuration_.Self = this;
  OlderConfiguration_.Interface = {SetOptions<Config1>, OptionsValid<Config1>, ForceDefaults<Config1>, gIso639English};
  OlderConfiguration_.Self = this;
  Diagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>, gRfc4646English};
  Diagnostics_.Self = this;
  OlderDiagnostics_.Interface = {RunDiagnostics<EFI_DRIVER_DIAGNOSTICS_PROTOCOL>, gIso639English};
  OlderDiagnostics_.Self = this;
}

// Called here because in the base destructor virtual calls would no longer reach this class's
// overrides, and Children_ would already be gone.
DriverSamples::Driver::~Driver() {
  Remove();
}

// Positions in the result are not child indexes: with child 0 removed, child 1 comes first.
std::vector<EFI_HANDLE> DriverSamples::Driver::Children() const {
  std::vector<EFI_HANDLE> Alive;
  for (const Child &Each : Children_) {
    if (Each.Handle != nullptr) {
      Alive.push_back(Each.Handle);
    }
  }
  return Alive;
}

EFI_STATUS DriverSamples::Driver::AddChildren(EFI_HANDLE Controller, VOID *) {
  for (std::size_t Index = 0; Index < Children_.size(); Index++) {
    Child &Each = Children_[Index];
    // The path is built afresh from the base on every start, so a restart does not pile up nodes.
    // It must be complete before the install, which takes a pointer into it.
    Each.Path = ChildBase_;
    CONTROLLER_DEVICE_PATH Node{};
    // The number is all that tells the two paths apart: 0 for the first child, 1 for the second.
    Node.ControllerNumber = static_cast<UINT32>(Index);
    AppendNode(Each.Path, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, Node);
    AppendEnd(Each.Path);
    EFI_STATUS Status = BootServices()->InstallMultipleProtocolInterfaces(&Each.Handle, &gEfiDevicePathProtocolGuid,
                                                                          Each.Path.data(), nullptr);
    if (Status == EFI_SUCCESS) {
      Status = LinkChild(Controller, &gEfiDevicePathProtocolGuid, Each.Handle);
    }
    if (Status != EFI_SUCCESS) {
      // None may stay when the children cannot all be made.
      for (std::size_t Made = 0; Made <= Index; Made++) {
        RemoveChild(Controller, Children_[Made].Handle);
      }
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS DriverSamples::Driver::RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Handle) {
  for (Child &Each : Children_) {
    // The null test matters because an absent child has a null Handle, which a null argument would
    // otherwise match.
    if (Each.Handle == Handle && Handle != nullptr) {
      UnlinkChild(Controller, &gEfiDevicePathProtocolGuid, Handle);
      EFI_STATUS Status = BootServices()->UninstallMultipleProtocolInterfaces(Handle, &gEfiDevicePathProtocolGuid,
                                                                              Each.Path.data(), nullptr);
      if (Status == EFI_SUCCESS) {
        // Cleared only after a successful uninstall, so Children() goes on listing a handle that
        // is still there. The null also lets the next AddChildren ask for a new handle.
        Each.Handle = nullptr;
      }
      return Status;
    }
  }
  return EFI_INVALID_PARAMETER;
}

const CHAR16 *DriverSamples::Driver::NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const {
  int Index = IndexOf(Controller, Child);
  if (Index < 0) {
    return nullptr;
  }
  // The bus's index equals kChildren, one past the end of kChildNames, so it must be sorted out
  // before the array is read.
  return Index == static_cast<int>(kChildren) ? kBusName : kChildNames[Index];
}

int DriverSamples::Driver::IndexOf(EFI_HANDLE Controller, EFI_HANDLE Child) const {
  // While the driver does not manage the bus, nothing has an index, and callers answer as for a
  // foreign handle.
  if (Controller != Bus_ || !Manages(Controller)) {
    return -1;
  }
  // Must come before the loop: a null Child would otherwise match the null Handle of an absent
  // child and be taken for it.
  if (Child == nullptr) {
    return static_cast<int>(kChildren);
  }
  for (std::size_t Index = 0; Index < Children_.size(); Index++) {
    if (Children_[Index].Handle == Child) {
      return static_cast<int>(Index);
    }
  }
  return -1;
}

EFI_STATUS DriverSamples::Driver::InstallExtras() {
  EFI_HANDLE Image = ImageHandle();
  // All four go in with a single call, which installs either all of them or none.
  return BootServices()->InstallMultipleProtocolInterfaces(
      &Image, &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface, &gEfiDriverConfigurationProtocolGuid,
      &OlderConfiguration_.Interface, &gEfiDriverDiagnostics2ProtocolGuid, &Diagnostics_.Interface,
      &gEfiDriverDiagnosticsProtocolGuid, &OlderDiagnostics_.Interface, nullptr);
}

void DriverSamples::Driver::UninstallExtras() {
  // The pairs must name the same interface pointers as InstallExtras does.
  BootServices()->UninstallMultipleProtocolInterfaces(
      ImageHandle(), &gEfiDriverConfiguration2ProtocolGuid, &Configuration_.Interface,
      &gEfiDriverConfigurationProtocolGuid, &OlderConfiguration_.Interface, &gEfiDriverDiagnostics2ProtocolGuid,
      &Diagnostics_.Interface, &gEfiDriverDiagnosticsProtocolGuid, &OlderDiagnostics_.Interface, nullptr);
}

// Nothing is configured; the call only reports an action. The language is checked first, even for
// a driver-wide call. A null Controller then takes entry 0 without a look at Child. Otherwise the
// bus, index 2, takes entry 1, child 0 takes entry 2 and child 1 entry 3.
template <typename Protocol>
EFI_STATUS EFIAPI DriverSamples::Driver::SetOptions(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                    CHAR8 *Language,
                                                    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  Driver *Self = DriverOf<Driver>(This);
  if (Self == nullptr || ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!SpeaksLanguage(Language, This->SupportedLanguages)) {
    return EFI_UNSUPPORTED;
  }
  if (Controller == nullptr) {
    *ActionRequired = kSetOptionsAction[0];
    return EFI_SUCCESS;
  }
  int Index = Self->IndexOf(Controller, Child);
  if (Index < 0) {
    return EFI_UNSUPPORTED;
  }
  *ActionRequired = kSetOptionsAction[Index == static_cast<int>(kChildren) ? 1 : Index + 2];
  return EFI_SUCCESS;
}

// Unlike SetOptions, this has no driver-wide form: a null Controller is an invalid parameter.
template <typename Protocol>
EFI_STATUS EFIAPI DriverSamples::Driver::OptionsValid(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child) {
  Driver *Self = DriverOf<Driver>(This);
  if (Self == nullptr || Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  int Index = Self->IndexOf(Controller, Child);
  if (Index < 0) {
    return EFI_UNSUPPORTED;
  }
  // Child 1's options were never completed.
  return Index == 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// DefaultType is turned straight into the action: 0 gives none, 1 stop controller, 3 restart
// platform. The bound keeps the cast within the enumeration, so 4 and above are unsupported, and
// ActionRequired is left untouched on failure.
template <typename Protocol>
EFI_STATUS EFIAPI DriverSamples::Driver::ForceDefaults(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                       UINT32 DefaultType,
                                                       EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  Driver *Self = DriverOf<Driver>(This);
  if (Self == nullptr || Controller == nullptr || ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->IndexOf(Controller, Child) < 0) {
    return EFI_UNSUPPORTED;
  }
  // Each default type asks for the action of the same number.
  if (DefaultType >= EfiDriverConfigurationActionMaximum) {
    return EFI_UNSUPPORTED;
  }
  *ActionRequired = static_cast<EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED>(DefaultType);
  return EFI_SUCCESS;
}

// Passes only for the standard test on the bus itself. A manufacturing test is unsupported on any
// target, and every other mix, such as a standard test on a child, is a device error. The outputs
// are cleared once the target and language are accepted, so those later failures hand back no
// buffer.
template <typename Protocol>
EFI_STATUS EFIAPI DriverSamples::Driver::RunDiagnostics(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                                        EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, CHAR8 *Language,
                                                        EFI_GUID **ErrorType, UINTN *BufferSize, CHAR16 **Buffer) {
  Driver *Self = DriverOf<Driver>(This);
  if (Self == nullptr || Controller == nullptr || Language == nullptr || ErrorType == nullptr ||
      BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  int Index = Self->IndexOf(Controller, Child);
  if (Index < 0 || !SpeaksLanguage(Language, This->SupportedLanguages)) {
    return EFI_UNSUPPORTED;
  }
  *ErrorType = nullptr;
  *BufferSize = 0;
  *Buffer = nullptr;
  if (DiagnosticType == EfiDriverDiagnosticTypeManufacturing) {
    return EFI_UNSUPPORTED;
  }
  if (DiagnosticType != EfiDriverDiagnosticTypeStandard || Index != static_cast<int>(kChildren)) {
    return EFI_DEVICE_ERROR;
  }
  VOID *Text = nullptr;
  // The text is copied to pool memory because the caller is the one to free it. Size and pointer
  // are set only after the allocation, so running out of memory leaves them at zero and null.
  if (Self->BootServices()->AllocatePool(EfiBootServicesData, sizeof(kPassed), &Text) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Text, kPassed, sizeof(kPassed));
  *BufferSize = sizeof(kPassed);
  *Buffer = static_cast<CHAR16 *>(Text);
  return EFI_SUCCESS;
}

}  // namespace Host
