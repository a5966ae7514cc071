// Sarrow: finds, checks and installs the device tree, and offers the shell
// commands that show and choose it.
#pragma once

#include <Uefi.h>
#include <Library/ShellLib.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellDynamicCommand.h>
#include <Protocol/ShellParameters.h>

// The platform's list of text device paths, ";"-separated (a PCD).
constexpr UINTN kFdtDevicePathsToken = 1;

inline EFI_GUID gFdtShellCommandsHiiGuid = {
    0x8afa7610, 0x62b1, 0x46aa, {0xb5, 0x34, 0xc3, 0xde, 0xff, 0x39, 0x77, 0x8c}};

extern EFI_HII_HANDLE mFdtCommandsHiiHandle;

EFI_STATUS RunFdtInstallation(OUT CHAR16 **SuccessfulDevicePath OPTIONAL);
EFI_STATUS InstallFdt(IN CONST CHAR16 *TextDevicePath);

// The text of the "Fdt" variable as a pool copy; EFI_NOT_FOUND when it is
// absent or holds no terminated text, another error when it cannot be read.
EFI_STATUS ReadFdtVariable(OUT CHAR16 **Text);
// A pool copy of the platform's path list; EFI_NOT_FOUND when no PCD
// service runs or the value holds no terminated text.
EFI_STATUS ReadFdtDevicePathList(OUT CHAR16 **List);

// The paths of a list, one at a time: *Position starts at the list and
// moves past each path; FALSE once the list is used up. The path is the
// text at *Path, Length characters long, not terminated.
BOOLEAN FdtNextDevicePath(IN OUT CONST CHAR16 **Position, OUT CONST CHAR16 **Path, OUT UINTN *Length);
// Size bytes at Value hold a terminated UCS-2 text.
BOOLEAN FdtIsTerminatedText(IN CONST VOID *Value, IN UINTN Size);

// The frame of both commands: the caller's shell protocols on this image
// while Command runs, so that the shell library finds them.
SHELL_STATUS RunFdtCommand(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell,
                           IN SHELL_STATUS (*Command)(IN EFI_SHELL_PROTOCOL *Shell));

SHELL_STATUS StatusToShellStatus(IN EFI_STATUS Status);

SHELL_STATUS EFIAPI DumpFdtHandler(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN EFI_SYSTEM_TABLE *SystemTable,
                                   IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell);
CHAR16 *EFIAPI DumpFdtGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language);
SHELL_STATUS EFIAPI SetFdtHandler(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN EFI_SYSTEM_TABLE *SystemTable,
                                  IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell);
CHAR16 *EFIAPI SetFdtGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language);

// Prints the blob as device-tree source, within TotalSize of a blob whose
// header has been checked.
VOID DumpFdt(IN CONST VOID *Blob);
