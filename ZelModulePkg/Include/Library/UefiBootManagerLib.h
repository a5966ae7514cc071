// The boot manager library: load options and their order variables,
// connecting devices and consoles, and booting one load option.
//
// Load options are stored as the UEFI EFI_LOAD_OPTION variables Boot####,
// Driver####, SysPrep#### and PlatformRecovery#### under the global-variable
// GUID, so that any UEFI program reads the options written here and the
// options it writes are read here.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

enum EFI_BOOT_MANAGER_LOAD_OPTION_TYPE : UINT32 {
  LoadOptionTypeDriver = 0,
  LoadOptionTypeSysPrep = 1,
  LoadOptionTypeBoot = 2,
  LoadOptionTypePlatformRecovery = 3,
  LoadOptionTypeMax = 4,
};

// An option built in memory that has no variable yet.
#define LoadOptionNumberUnassigned 0x10000u
#define LoadOptionNumberMax 0xFFFFu

struct EFI_BOOT_MANAGER_LOAD_OPTION {
  UINTN OptionNumber;
  EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType;
  UINT32 Attributes;
  CHAR16 *Description;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  UINT8 *OptionalData;
  UINT32 OptionalDataSize;
  EFI_GUID VendorGuid;
  EFI_STATUS Status;
  CHAR16 *ExitData;
  UINTN ExitDataSize;
};

enum BM_CONSOLE_TYPE : UINT32 {
  ConIn = 0,
  ConOut = 1,
  ErrOut = 2,
  ConInDev = 3,
  ConOutDev = 4,
  ErrOutDev = 5,
  ConsoleTypeMax = 6,
};

// The marker that the refresh gives the options it creates (UEFI optional
// data of 16 bytes).
inline EFI_GUID gAutoCreatedBootOptionGuid = {
    0x8108ac4e, 0x9f11, 0x4d59, {0x85, 0x0e, 0xe2, 0x1a, 0x52, 0x2c, 0x59, 0xb2}};

// Cache of the full paths that hard-drive short forms were expanded to.
inline EFI_GUID gHdBootDevicePathVariableGuid = {
    0xfab7e9e1, 0x39dd, 0x4f2b, {0x84, 0x08, 0xe2, 0x0e, 0x90, 0x6c, 0xb6, 0xde}};

// Load options ---------------------------------------------------------------

EFI_STATUS EFIAPI EfiBootManagerInitializeLoadOption(IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option, IN UINTN OptionNumber,
                                                     IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType,
                                                     IN UINT32 Attributes, IN CONST CHAR16 *Description,
                                                     IN CONST EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                                     IN CONST UINT8 *OptionalData OPTIONAL, IN UINT32 OptionalDataSize);
EFI_STATUS EFIAPI EfiBootManagerLoadOptionToVariable(IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option);
EFI_STATUS EFIAPI EfiBootManagerAddLoadOptionVariable(IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option, IN UINTN Position);
EFI_STATUS EFIAPI EfiBootManagerDeleteLoadOptionVariable(IN UINTN OptionNumber,
                                                         IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType);
EFI_STATUS EFIAPI EfiBootManagerLoadOptionFromVariableEx(IN CONST CHAR16 *VariableName, IN CONST EFI_GUID *VendorGuid,
                                                         IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option);
EFI_STATUS EFIAPI EfiBootManagerLoadOptionFromVariable(IN CONST CHAR16 *VariableName,
                                                       IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option);
EFI_BOOT_MANAGER_LOAD_OPTION *EFIAPI EfiBootManagerGetLoadOptions(OUT UINTN *OptionCount,
                                                                  IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType);
EFI_STATUS EFIAPI EfiBootManagerFreeLoadOption(IN EFI_BOOT_MANAGER_LOAD_OPTION *Option);
EFI_STATUS EFIAPI EfiBootManagerFreeLoadOptions(IN EFI_BOOT_MANAGER_LOAD_OPTION *Options, IN UINTN Count);
INTN EFIAPI EfiBootManagerFindLoadOption(IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Key,
                                         IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Array, IN UINTN Count);

// Connecting -----------------------------------------------------------------

VOID EFIAPI EfiBootManagerConnectAll(VOID);
EFI_STATUS EFIAPI EfiBootManagerConnectDevicePath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePathToConnect,
                                                  OUT EFI_HANDLE *MatchingHandle OPTIONAL);
EFI_STATUS EFIAPI EfiBootManagerUpdateConsoleVariable(IN BM_CONSOLE_TYPE ConsoleType,
                                                      IN EFI_DEVICE_PATH_PROTOCOL *CustomizedConDevicePath OPTIONAL,
                                                      IN EFI_DEVICE_PATH_PROTOCOL *ExclusiveDevicePath OPTIONAL);
EFI_STATUS EFIAPI EfiBootManagerConnectConsoleVariable(IN BM_CONSOLE_TYPE ConsoleType);
EFI_STATUS EFIAPI EfiBootManagerConnectAllDefaultConsoles(VOID);

// Keeps the automatic Boot#### options in line with the bootable devices:
// options of devices that are gone are deleted, new devices appended to
// "BootOrder". Options without the automatic marker are never touched.
VOID EFIAPI EfiBootManagerRefreshBootOptions(VOID);

// Hot keys -------------------------------------------------------------------

// Registers the hot keys of the Key#### variables (UEFI EFI_KEY_OPTION) with
// the console input; HotkeyTriggered (optional) gets the event signalled
// when one was typed.
EFI_STATUS EFIAPI EfiBootManagerStartHotkeyService(OUT EFI_EVENT *HotkeyTriggered OPTIONAL);
// Unregisters and forgets every hot key; closes Event (an event-notify shape).
VOID EFIAPI EfiBootManagerStopHotkeyService(IN EFI_EVENT Event, IN VOID *Context);
// Boots the option whose hot key was typed, if one was.
VOID EFIAPI EfiBootManagerHotkeyBoot(VOID);

// Driver health --------------------------------------------------------------

struct EFI_DRIVER_HEALTH_PROTOCOL;
struct EFI_DRIVER_HEALTH_HII_MESSAGE;

// One answer of a driver-health protocol.
struct EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO {
  EFI_DRIVER_HEALTH_PROTOCOL *DriverHealth;
  EFI_HANDLE DriverHealthHandle;
  EFI_HANDLE ControllerHandle;
  EFI_HANDLE ChildHandle;
  EFI_DRIVER_HEALTH_HII_MESSAGE *MessageList;
  VOID *HiiHandle;
  UINT32 HealthStatus;
};

EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *EFIAPI EfiBootManagerGetDriverHealthInfo(OUT UINTN *Count);
EFI_STATUS EFIAPI EfiBootManagerFreeDriverHealthInfo(IN EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *DriverHealthInfo,
                                                     IN UINTN Count);

// Booting --------------------------------------------------------------------

VOID EFIAPI EfiBootManagerBoot(IN EFI_BOOT_MANAGER_LOAD_OPTION *BootOption);
// Boots the option "BootNext" names, once (the variable is deleted before it
// boots), then the active options of "BootOrder" in turn until one returns
// EFI_SUCCESS, each read again by its number as an image run before may
// have changed them. Failures are shown on the console. Returns the status
// of the last option booted; EFI_NOT_FOUND when there was none to boot.
EFI_STATUS EFIAPI EfiBootManagerBootNextThenOrder(VOID);

EFI_STATUS EFIAPI CreateReadyToBootGroupEventEx(IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event);
EFI_STATUS EFIAPI CreateReadyToBootGroupEvent(OUT EFI_EVENT *Event);
VOID EFIAPI SignalReadyToBootGroup(VOID);

// Reads the file of a full device path from a firmware volume, a file
// system or a load-file protocol; a pool buffer, or NULL.
VOID *EFIAPI ReadFileFromDevicePath(IN BOOLEAN BootPolicy, IN CONST EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    OUT UINTN *FileSize, OUT UINT32 *AuthenticationStatus);
