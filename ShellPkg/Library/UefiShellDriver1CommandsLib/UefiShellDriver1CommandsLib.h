// Shared declarations of the driver-model command library: its string
// package, the handler frame and argument helpers every command shares, the
// connection routines connect, disconnect and reconnect share, and the
// handlers.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/HiiDatabase.h>

#include "UefiShellDriver1CommandsLibStrDefs.h"

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gDriver1HiiHandle;
// TRUE only while reconnect runs: connect then takes a third handle.
extern BOOLEAN gInReconnect;

EFI_STATUS EFIAPI UefiShellDriver1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellDriver1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameDriver1(VOID);

namespace Driver1 {

inline VOID FreeParamPackage(LIST_ENTRY *Package) {
  ShellParamFreePackage(Package);
}
using ParamPackage = Zel::Owner<LIST_ENTRY *, FreeParamPackage>;

}  // namespace Driver1

// The start of every handler: binds the shell and command libraries and
// parses the arguments against Options with page breaks on. An undeclared
// flag gets the unknown-flag message naming CommandName and
// SHELL_INVALID_PARAMETER; any other parse failure is a bug reported on the
// debug output, answered with SHELL_OUT_OF_RESOURCES.
SHELL_STATUS Driver1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                   OUT Driver1::ParamPackage &Package);

// Positional arguments after the command name.
UINTN Driver1ArgumentCount(IN CONST LIST_ENTRY *Package);

// The live handle a typed shell handle number names (hexadecimal, "0x"
// allowed); NULL for a text that is no number, a number never given out and
// one whose handle has gone.
EFI_HANDLE Driver1HandleFromText(IN CONST CHAR16 *Text);
// The not-found message for a handle text.
VOID Driver1PrintHandleNotFound(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *Text);

// The "-l" language of the command as a new ASCII string, NULL without
// "-l"; a "-l" without a value gets the missing-argument message and
// SHELL_INVALID_PARAMETER.
SHELL_STATUS Driver1GetLanguage(IN CONST CHAR16 *CommandName, IN CONST LIST_ENTRY *Package,
                                OUT Zel::PoolPtr<CHAR8> &Language);

// Whether Handle carries Protocol (an OpenProtocol test).
BOOLEAN Driver1HasProtocol(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol);

// The shell status of a failed or successful driver operation.
SHELL_STATUS Driver1StatusOf(IN EFI_STATUS Status);

// The connection routines of connect, disconnect and reconnect.
EFI_STATUS ConnectHandleSet(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverHandle, IN BOOLEAN Recursive,
                            IN BOOLEAN Output, IN BOOLEAN AlwaysOutput);
EFI_STATUS ConnectResolveHandles(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverHandle, IN BOOLEAN Recursive,
                                 IN BOOLEAN Output);
EFI_STATUS ConnectConsoleVariable(IN CONST CHAR16 *VariableName);
EFI_STATUS ConnectAllConsoleVariables(VOID);
EFI_STATUS ConnectAlongDevicePath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS ConnectAllRootBridges(VOID);
EFI_STATUS DisconnectEveryHandle(VOID);

// The console variables in the order connect -c, disconnect -r and
// reconnect -r walk them.
inline constexpr CONST CHAR16 *kConsoleVariableNames[] = {u"ConInDev", u"ConOutDev", u"ErrOutDev",
                                                          u"ErrOut",   u"ConIn",     u"ConOut"};

// The command handlers.
SHELL_STATUS EFIAPI ShellCommandRunConnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDevices(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunOpenInfo(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDisconnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReconnect(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunUnload(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrvDiag(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDh(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrivers(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDevTree(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrvCfg(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The helpers of devices and devtree.
EFI_STATUS DevicesCollectHandleInfo(IN EFI_HANDLE Handle, OUT CHAR16 *Type, OUT BOOLEAN *Cfg, OUT BOOLEAN *Diag,
                                    OUT UINTN *Parents, OUT UINTN *Devices, OUT UINTN *Children, OUT CHAR16 **Name,
                                    IN CONST CHAR8 *Language);
// How deep devtree goes below a controller it prints.
inline constexpr UINTN kDevTreeMaxDepth = 32;
SHELL_STATUS DevTreePrintController(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, IN BOOLEAN UseDevicePath,
                                    IN UINTN Indent, IN CONST CHAR16 *LineFormat);

// The helpers of drivers.
UINT32 DriversGetVersion(IN EFI_HANDLE Handle);
BOOLEAN DriversHasConfiguration(IN EFI_HANDLE Handle);
BOOLEAN DriversHasDiagnostics(IN EFI_HANDLE Handle);
CHAR16 *DriversGetImagePath(IN EFI_HANDLE Handle);

// The helpers of dh.
SHELL_STATUS DhPrintHandle(IN EFI_HANDLE Handle, IN BOOLEAN Verbose, IN BOOLEAN Sfo, IN CONST CHAR8 *Language,
                           IN BOOLEAN DriverInfo, IN BOOLEAN Multiple);
SHELL_STATUS DhPrintHandleList(IN CONST EFI_HANDLE *Handles, IN BOOLEAN Verbose, IN BOOLEAN Sfo,
                               IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo);
SHELL_STATUS DhPrintAllHandles(IN BOOLEAN Sfo, IN BOOLEAN Verbose, IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo);
SHELL_STATUS DhPrintProtocolHandles(IN CONST CHAR16 *ProtocolName, IN BOOLEAN Verbose, IN BOOLEAN Sfo,
                                    IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo);
CHAR16 *DhBuildProtocolList(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, IN CONST CHAR16 *Separator,
                            IN BOOLEAN Verbose, IN BOOLEAN WithDetails);
VOID DhPrintDriverModelInfo(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language);
EFI_STATUS DhGetComponentDriverName(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, OUT CHAR16 **Name);
EFI_STATUS DhGetImageFileText(IN EFI_HANDLE Handle, OUT CHAR16 **Text);

// The helpers of openinfo and unload.
EFI_STATUS OpenInfoPrintProtocols(IN EFI_HANDLE Handle);
VOID UnloadDumpImage(IN EFI_HANDLE Handle);

// The worker of drvdiag.
EFI_STATUS DrvDiagRun(IN UINT32 DiagType, IN CONST CHAR8 *Language, IN BOOLEAN AllChildren, IN EFI_HANDLE DriverHandle,
                      IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle);

// The workers of drvcfg: the configuration protocols, the action a driver
// asks for, and the HII package-list files.
SHELL_STATUS DrvCfgRunProtocol(IN CONST CHAR8 *Language, IN BOOLEAN ForceDefaults, IN UINT32 DefaultType,
                               IN BOOLEAN AllChildren, IN BOOLEAN Validate, IN BOOLEAN SetOptions,
                               IN EFI_HANDLE DriverHandle, IN EFI_HANDLE DeviceHandle, IN EFI_HANDLE ChildHandle);
// EFI_ABORTED when the operator broke off at the prompt: nothing was done.
EFI_STATUS DrvCfgHandleActionRequired(IN EFI_HANDLE DriverHandle, IN EFI_HANDLE ControllerHandle,
                                      IN EFI_HANDLE ChildHandle, IN UINT32 ActionRequired);
SHELL_STATUS DrvCfgListConfigurable(IN BOOLEAN AllChildren, IN CONST CHAR8 *Language, IN BOOLEAN UseHii);
SHELL_STATUS DrvCfgExportToFile(IN EFI_HANDLE Handle, IN CONST CHAR16 *FileName);
SHELL_STATUS DrvCfgImportFromFile(IN EFI_HANDLE Handle, IN CONST CHAR16 *FileName);
EFI_STATUS DrvCfgHandleToHiiHandle(IN EFI_HANDLE Handle, OUT EFI_HII_HANDLE *HiiHandle,
                                   IN EFI_HII_DATABASE_PROTOCOL *HiiDatabase);
EFI_STATUS DrvCfgFindHiiHandleByDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT EFI_HII_HANDLE *HiiHandle,
                                           IN EFI_HII_DATABASE_PROTOCOL *HiiDatabase);
