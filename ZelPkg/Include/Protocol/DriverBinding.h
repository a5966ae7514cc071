// Driver binding protocol (UEFI, section 11.1): how the
// driver model asks a driver whether it can manage a controller, and starts
// and stops it there.
#pragma once

#include <Uefi.h>

// Defines the function table by which a driver offers itself to the firmware's driver model. For a
// controller, the firmware calls Supported first, calls Start only if that succeeds, and later
// calls Stop to undo Start. The same This pointer goes to all three, so one table serves many
// controllers.
inline EFI_GUID gEfiDriverBindingProtocolGuid = {
    0x18a031ab, 0xb443, 0x4d1a, {0xa5, 0xc0, 0x0c, 0x09, 0x26, 0x1e, 0x9f, 0x71}};

struct EFI_DRIVER_BINDING_PROTOCOL;

// A probe that may run many times, also on controllers already managed, so it must leave the
// controller's state as it found it.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_SUPPORTED)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                         IN EFI_HANDLE ControllerHandle,
                                                         IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_START)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                     IN EFI_HANDLE ControllerHandle,
                                                     IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL);
// A bus driver is stopped in two steps: first with its children listed, then with NumberOfChildren
// 0 for the controller itself.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_STOP)(IN EFI_DRIVER_BINDING_PROTOCOL *This,
                                                    IN EFI_HANDLE ControllerHandle, IN UINTN NumberOfChildren,
                                                    IN EFI_HANDLE *ChildHandleBuffer OPTIONAL);

struct EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(OFFSET_OF(EFI_DRIVER_BINDING_PROTOCOL, Version) == 3 * sizeof(VOID *),
              "EFI_DRIVER_BINDING_PROTOCOL layout");
// Version fills only 4 bytes, so on a 64-bit platform 4 bytes of padding follow it and ImageHandle
// lands at 32, not 28.
static_assert(OFFSET_OF(EFI_DRIVER_BINDING_PROTOCOL, ImageHandle) == 4 * sizeof(VOID *),
              "EFI_DRIVER_BINDING_PROTOCOL layout");
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 6 * sizeof(VOID *), "EFI_DRIVER_BINDING_PROTOCOL layout");
