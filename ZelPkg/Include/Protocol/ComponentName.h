// Component name protocol (UEFI specification, driver model chapter): the
// older form, whose languages are ISO 639-2 three-letter codes.
#pragma once

#include <Uefi.h>

// Lets a caller ask a driver for readable names: GetDriverName gives the driver's own,
// GetControllerName that of a controller or, when ChildHandle is given, of one of its children.
// The caller first picks a Language from SupportedLanguages.
inline EFI_GUID gEfiComponentNameProtocolGuid = {
    0x107a772c, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_COMPONENT_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL *This, IN CHAR8 *Language,
                                                               OUT CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL *This,
                                                                   IN EFI_HANDLE ControllerHandle,
                                                                   IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                   IN CHAR8 *Language, OUT CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  // The codes stand side by side without separators and are walked three characters at a time:
  // "engfra" holds eng and fra.
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == 3 * sizeof(VOID *), "EFI_COMPONENT_NAME_PROTOCOL layout");
