// Driver configuration protocol (UEFI): a driver's own set-up of a controller.
#pragma once

#include <Uefi.h>

// Defines the function table for a driver's own set-up of a controller, together with the action
// and default values that the older form also uses. A caller picks a language from
// SupportedLanguages for SetOptions, or a default type for ForceDefaults, and then carries out the
// action returned.
inline EFI_GUID gEfiDriverConfiguration2ProtocolGuid = {
    0xbfd7dc1d, 0x24f1, 0x40d9, {0x82, 0xe7, 0x2e, 0x09, 0xbb, 0x6b, 0x4e, 0xbe}};

// The fixed UINT32 base keeps the out parameter at 4 bytes. The values count up from 0, so their
// order is part of the interface, and Maximum (4) is a bound, not an action.
enum EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED : UINT32 {
  EfiDriverConfigurationActionNone,
  EfiDriverConfigurationActionStopController,
  EfiDriverConfigurationActionRestartController,
  EfiDriverConfigurationActionRestartPlatform,
  EfiDriverConfigurationActionMaximum
};

// Values for the DefaultType parameter of ForceDefaults.
#define EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS 0x00000000
#define EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS 0x00000001
#define EFI_DRIVER_CONFIGURATION_CUSTOM_DEFAULTS 0x00000002

struct EFI_DRIVER_CONFIGURATION2_PROTOCOL;

// A NULL ChildHandle means the options are those of the controller itself, not of one of its
// children.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_SET_OPTIONS)(
    IN EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle OPTIONAL,
    IN CHAR8 *Language, OUT EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID)(IN EFI_DRIVER_CONFIGURATION2_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS)(
    IN EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle OPTIONAL,
    IN UINT32 DefaultType, OUT EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION2_PROTOCOL {
  EFI_DRIVER_CONFIGURATION2_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION2_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION2_FORCE_DEFAULTS ForceDefaults;
  // Codes here are separated by semicolons, as in "en;fr", and can differ in length, so a walk
  // must look for the separator.
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_CONFIGURATION2_PROTOCOL) == 4 * sizeof(VOID *),
              "EFI_DRIVER_CONFIGURATION2_PROTOCOL layout");
