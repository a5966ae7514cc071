// Platform driver override protocol (UEFI, section 11.3): the
// platform's own list of drivers to try first on a controller.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiPlatformDriverOverrideProtocolGuid = {
    0x6b30c738, 0xa391, 0x11d4, {0x9a, 0x3b, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL;

// DriverImageHandle holds the previous answer (NULL for the first) and
// receives the next; EFI_NOT_FOUND ends the list.
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER)(IN EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN OUT EFI_HANDLE *DriverImageHandle);
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_GET_PATH)(IN EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This,
                                                                  IN EFI_HANDLE ControllerHandle,
                                                                  IN OUT EFI_DEVICE_PATH_PROTOCOL **DriverImagePath);
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_DRIVER_OVERRIDE_DRIVER_LOADED)(IN EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL *This,
                                                                       IN EFI_HANDLE ControllerHandle,
                                                                       IN EFI_DEVICE_PATH_PROTOCOL *DriverImagePath,
                                                                       IN EFI_HANDLE DriverImageHandle);

struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL {
  EFI_PLATFORM_DRIVER_OVERRIDE_GET_DRIVER GetDriver;
  EFI_PLATFORM_DRIVER_OVERRIDE_GET_PATH GetDriverPath;
  EFI_PLATFORM_DRIVER_OVERRIDE_DRIVER_LOADED DriverLoaded;
};
static_assert(sizeof(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL) == 3 * sizeof(VOID *),
              "EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL layout");
