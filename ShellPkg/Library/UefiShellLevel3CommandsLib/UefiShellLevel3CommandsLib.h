// Shared declarations of the level-3 command library: its string package,
// the handler frame its commands share and every command handler.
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

#include "UefiShellLevel3CommandsLibStrDefs.h"

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gShellLevel3HiiHandle;

EFI_STATUS EFIAPI UefiShellLevel3CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellLevel3CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The man-file name given with every registration.
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel3(VOID);

// Bytes read from a file per call.
inline constexpr UINTN kLevel3FileChunkSize = 4096;

// The start of every handler: both libraries set up, a failure there is a
// bug.
inline VOID Level3InitializeLibraries(VOID) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  (VOID) Status;
}

// Parses the running command's arguments against Options. On an undeclared
// flag prints the unknown-flag message with CommandName and returns FALSE
// (the command then answers SHELL_INVALID_PARAMETER); *Package is set only
// on success and is freed by the caller with ShellParamFreePackage.
BOOLEAN Level3ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                             IN BOOLEAN AlwaysAllowNumbers, OUT LIST_ENTRY **Package);

// The rest of a handler whose work is Run on the parsed arguments: parses
// them as Level3ParseArguments does, runs, frees the package.
SHELL_STATUS Level3RunWithArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                    IN SHELL_STATUS (*Run)(IN LIST_ENTRY *Package));

// Positional arguments after the command name (which is position 0).
inline UINTN Level3ArgumentCount(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  return Count == 0 ? 0 : Count - 1;
}

// The level-3 commands.
SHELL_STATUS EFIAPI ShellCommandRunType(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTouch(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunVer(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunAlias(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCls(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunEcho(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunPause(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunGetMtc(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunHelp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Helpers of the touch, type, alias and help commands.
EFI_STATUS TouchSetFileTime(IN SHELL_FILE_HANDLE Handle);
EFI_STATUS TouchFileOrTree(IN CONST CHAR16 *Name, IN SHELL_FILE_HANDLE Handle, IN BOOLEAN Recursive);
EFI_STATUS TypeShowFile(IN SHELL_FILE_HANDLE Handle, IN BOOLEAN Ascii, IN BOOLEAN Ucs2);
SHELL_STATUS AliasPrintAll(VOID);
EFI_STATUS HelpInsertSortedName(IN OUT CHAR16 **List, IN OUT UINTN *Size, IN CONST CHAR16 *Name);
EFI_STATUS HelpAddRegisteredNames(IN OUT CHAR16 **List, IN OUT UINTN *Size, IN CONST LIST_ENTRY *Head);
EFI_STATUS HelpAddDynamicNames(IN OUT CHAR16 **List, IN OUT UINTN *Size);
EFI_STATUS HelpPrintDynamicCommand(IN CONST CHAR16 *Name, IN CONST CHAR16 *Sections OPTIONAL, IN BOOLEAN BriefOnly);
