// Driver configuration protocol, older form: a driver's own set-up of a
// controller, with ISO 639-2 language codes.
#pragma once

#include <Uefi.h>

#include <Protocol/DriverConfiguration2.h>  // the action-required values both forms share

// Defines the function table through which a driver shows its options for a controller, checks
// them, or resets them to defaults. SetOptions and ForceDefaults report through ActionRequired
// what the caller must do before the change takes effect, while OptionsValid answers by its status
// alone. The layout equals that of the newer form, but the GUID and the language format differ, so
// one table cannot stand in for the other.
inline EFI_GUID gEfiDriverConfigurationProtocolGuid = {
    0x107a772b, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_DRIVER_CONFIGURATION_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_SET_OPTIONS)(
    IN EFI_DRIVER_CONFIGURATION_PROTOCOL *This, IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle OPTIONAL,
    IN CHAR8 *Language, OUT EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_OPTIONS_VALID)(IN EFI_DRIVER_CONFIGURATION_PROTOCOL *This,
                                                                   IN EFI_HANDLE ControllerHandle,
                                                                   IN EFI_HANDLE ChildHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS)(
    IN EFI_DRIVER_CONFIGURATION_PROTOCOL *This, IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle OPTIONAL,
    IN UINT32 DefaultType, OUT EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION_PROTOCOL {
  EFI_DRIVER_CONFIGURATION_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS ForceDefaults;
  // Three-letter codes run together without a separator, so "engfra" names two languages and is
  // walked in steps of three.
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_CONFIGURATION_PROTOCOL) == 4 * sizeof(VOID *),
              "EFI_DRIVER_CONFIGURATION_PROTOCOL layout");
