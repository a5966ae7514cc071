// The common part of HostPkg's device drivers: a builtin image with a driver
// binding and both component-name forms (ISO 639-2 "eng" and RFC 4646
// "en"). The binding is the usual bus driver's: Start opens the controller's
// protocol by driver and makes the children, Stop takes children away one
// by one and closes the protocol last; the device supplies which
// controllers it takes, how it makes and removes children, and the names.
//
// A derived driver's destructor calls Remove first: it stops the driver on
// every controller while the derived object still exists.
#pragma once

#include <HostPkg/DriverProtocols.h>
#include <HostPkg/Machine.h>

#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>

#include <string>
#include <vector>

namespace Host {

class BuiltinDriver {
 public:
  // ControllerProtocol is what the driver opens by driver on a controller.
  BuiltinDriver(Machine &Owner, std::string ImageName, std::u16string DriverName, UINT32 Version,
                EFI_GUID *ControllerProtocol);
  virtual ~BuiltinDriver();
  BuiltinDriver(const BuiltinDriver &) = delete;
  BuiltinDriver &operator=(const BuiltinDriver &) = delete;

  // Registers the image and installs the binding and the names. Throws
  // std::runtime_error when the handle database refuses them.
  void Install();
  // Stops the driver on every controller it manages and removes its
  // protocols; safe to call twice.
  void Remove();
  // Connects Controller with this driver first, as a platform's boot
  // device selection does for its own devices.
  EFI_STATUS Connect(EFI_HANDLE Controller, BOOLEAN Recursive = FALSE);

  EFI_HANDLE ImageHandle() const { return Image_; }
  const std::u16string &DriverName() const { return DriverName_; }
  // The controllers the driver has been started on, oldest first.
  const std::vector<EFI_HANDLE> &Controllers() const { return Controllers_; }
  bool Manages(EFI_HANDLE Controller) const;

 protected:
  // Whether Controller is one of the device's, before its protocol is opened.
  virtual bool Claims(EFI_HANDLE Controller) = 0;
  // A last check with the protocol opened: Interface is the controller's.
  virtual EFI_STATUS Accepts(EFI_HANDLE Controller, VOID *Interface);
  // Makes the children of Controller (those RemainingPath names, for a
  // driver that makes children on request); when it fails, none of the
  // children this call made are left.
  virtual EFI_STATUS AddChildren(EFI_HANDLE Controller, VOID *Interface) = 0;
  virtual EFI_STATUS RemoveChild(EFI_HANDLE Controller, EFI_HANDLE Child) = 0;
  // Takes away what a device driver installed on Controller itself, once
  // its children are gone; a failure keeps the driver on Controller.
  virtual EFI_STATUS StopDevice(EFI_HANDLE Controller);
  // The name of Controller (Child nullptr) or of Child, a child the driver
  // made under Controller; nullptr when the driver has neither.
  virtual const CHAR16 *NameOf(EFI_HANDLE Controller, EFI_HANDLE Child) const = 0;
  // Protocols a driver adds on its image beside the binding and the names;
  // UninstallExtras takes them away again.
  virtual EFI_STATUS InstallExtras() { return EFI_SUCCESS; }
  virtual void UninstallExtras() {}
  // True for a bus driver that makes only the children a remaining device
  // path names: Supported then takes a controller it runs on already, and
  // Start there calls AddChildren again for the new path.
  virtual bool MakesChildrenOnRequest() const { return false; }
  // The remaining device path of the Supported or Start call in progress;
  // nullptr asks for every child.
  EFI_DEVICE_PATH_PROTOCOL *RemainingPath() const { return Remaining_; }

  EFI_BOOT_SERVICES *BootServices() { return Machine_.BootServices(); }
  // Opens Guid on Parent for Child, BY_CHILD_CONTROLLER, and closes it.
  EFI_STATUS LinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child);
  void UnlinkChild(EFI_HANDLE Parent, EFI_GUID *Guid, EFI_HANDLE Child);

  Machine &Machine_;

 private:
  template <typename Protocol>
  using With = WithDriver<Protocol, BuiltinDriver>;
  template <typename Protocol>
  static BuiltinDriver *From(Protocol *This) {
    return DriverOf<BuiltinDriver>(This);
  }
  void UninstallBase();
  EFI_STATUS OpenController(EFI_HANDLE Controller, VOID **Interface);
  EFI_STATUS CloseController(EFI_HANDLE Controller);
  EFI_STATUS SupportedOn(EFI_HANDLE Controller);
  EFI_STATUS StartOn(EFI_HANDLE Controller);
  EFI_STATUS AddChildrenAgain(EFI_HANDLE Controller);
  EFI_STATUS StopOn(EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer);
  static EFI_STATUS EFIAPI BindingSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
  static EFI_STATUS EFIAPI BindingStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
  static EFI_STATUS EFIAPI BindingStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                                       EFI_HANDLE *ChildHandleBuffer);
  template <typename Protocol>
  static EFI_STATUS EFIAPI GetDriverName(Protocol *This, CHAR8 *Language, CHAR16 **DriverName);
  template <typename Protocol>
  static EFI_STATUS EFIAPI GetControllerName(Protocol *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                                             CHAR16 **ControllerName);

  std::string ImageName_;
  std::u16string DriverName_;
  EFI_GUID *ControllerProtocol_;
  EFI_HANDLE Image_ = nullptr;
  bool Installed_ = false;
  EFI_DEVICE_PATH_PROTOCOL *Remaining_ = nullptr;
  std::vector<EFI_HANDLE> Controllers_;
  With<EFI_DRIVER_BINDING_PROTOCOL> Binding_{};
  With<EFI_COMPONENT_NAME_PROTOCOL> Name_{};
  With<EFI_COMPONENT_NAME2_PROTOCOL> Name2_{};
};

}  // namespace Host
