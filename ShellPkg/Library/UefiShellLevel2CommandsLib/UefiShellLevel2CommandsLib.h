// Shared declarations of the level-2 command library: its string package,
// the handler frame and path helpers the commands share and every command
// handler.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gLevel2HiiHandle;

EFI_STATUS EFIAPI UefiShellLevel2CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellLevel2CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The man-file name given with every registration.
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel2(VOID);

// Path made absolute against the current directory, normalised and without
// trailing '*'; new pool string owned by the caller, NULL without memory.
CHAR16 *MakeFullyQualifiedPath(IN CONST CHAR16 *Path);

// Success when every directory above the last element of Path opens.
EFI_STATUS CheckParentDirectories(IN CONST CHAR16 *Path);

// NULL when the first Count characters agree ignoring case, else the
// address in Source of the first difference.
CONST CHAR16 *StrNoCaseMismatch(IN CONST CHAR16 *Source, IN CONST CHAR16 *Target, IN CONST UINTN Count);

// The handler frame of every level-2 command: binds the shell and command
// libraries, then parses the command's arguments against Options. An
// undeclared flag gets the unknown-flag message naming CommandName and
// SHELL_INVALID_PARAMETER; any other parse failure is a bug answered with
// Otherwise. *Package is set on success, for ShellParamFreePackage.
SHELL_STATUS Level2ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                  IN BOOLEAN AlwaysAllowNumbers, OUT LIST_ENTRY **Package,
                                  IN SHELL_STATUS Otherwise = SHELL_INVALID_PARAMETER);

// Pool copy of String without its double quotes, owned by the caller.
EFI_STATUS Level2StripQuotes(IN CONST CHAR16 *String, OUT CHAR16 **CleanString);

// The level-2 commands.
SHELL_STATUS EFIAPI ShellCommandRunAttrib(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCd(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLoad(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMap(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMkDir(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMv(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunParse(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReset(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSet(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLs(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunRm(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunVol(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDate(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTime(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTimeZone(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
