// Shared declarations of the debug command library: its string package,
// the handler frame, the helpers several commands share and the handlers.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gShellDebug1HiiHandle;

EFI_STATUS EFIAPI UefiShellDebug1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellDebug1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The man-file name given with every registration.
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameDebug1(VOID);

// The handler frame of every command: binds the shell and command
// libraries and parses the arguments against Options with page breaks on.
// An undeclared flag gets the unknown-flag message naming CommandName and
// SHELL_INVALID_PARAMETER; any other parse failure is a bug answered with
// SHELL_OUT_OF_RESOURCES. *Package is set on success.
SHELL_STATUS Debug1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                  OUT LIST_ENTRY **Package);

// A number typed in hexadecimal: it must pass ShellIsNumber (with ForceHex
// as CheckAsHex says) and is then read as hexadecimal. FALSE, with the
// invalid-argument message naming CommandName and Text, when it does not.
BOOLEAN Debug1HexArgument(IN CONST CHAR16 *CommandName, IN CONST CHAR16 *Text, IN BOOLEAN CheckAsHex,
                          OUT UINT64 *Value);

CHAR16 ShellDebug1CharToUpper(IN CHAR16 Char);
// The value of a hexadecimal digit; other characters give what the
// arithmetic gives, so callers pass digits.
UINTN ShellDebug1HexCharToValue(IN CHAR16 Char);
// The registry form 8-4-4-4-12 of hexadecimal digits, nothing else:
// EFI_INVALID_PARAMETER, with *Guid untouched, for any other text.
EFI_STATUS ShellDebug1ConvertStringToGuid(IN CONST CHAR16 *StringGuid, OUT EFI_GUID *Guid);

// Writes Size bytes as the whole new content of Name, so that a failure at
// any point leaves an existing Name as it was: the data goes to a new file
// beside it, which takes Name's place only once it is complete. Where the
// file system refuses renames, the complete data is written over Name.
EFI_STATUS Debug1ReplaceFile(IN CONST CHAR16 *Name, IN CONST VOID *Buffer, IN UINTN Size);

// Names the editors accept: no control characters and none of "*/<>?|,
// and a last component (after the last '\' or ':') of 1 to 255 characters.
BOOLEAN ShellDebug1IsValidFileNameChar(IN CHAR16 Char);
BOOLEAN ShellDebug1IsValidFileName(IN CONST CHAR16 *Name);
// The first of NewFile0.Extension, NewFile1.Extension ... that does not
// exist in the current directory, in a new pool string; NULL when none can
// be made or the existence test fails.
CHAR16 *ShellDebug1GetDefaultFileName(IN CONST CHAR16 *Extension);

// The whole file in a new pool buffer with its size and read-only
// attribute; a file that does not exist gives success, no buffer and size 0.
EFI_STATUS ShellDebug1ReadFileToBuffer(IN CONST CHAR16 *FileName, OUT VOID **Buffer, OUT UINTN *BufferSize OPTIONAL,
                                       OUT BOOLEAN *ReadOnly);

// Reads a variable into a new pool buffer (one byte even when empty), with
// its attributes; retries while its size changes under the read.
EFI_STATUS Debug1ReadVariable(IN CONST CHAR16 *Name, IN EFI_GUID &Guid, OUT UINT32 *Attributes,
                              OUT Zel::PoolPtr<UINT8> &Data, OUT UINTN *Size);

SHELL_STATUS EFIAPI ShellCommandRunEfiCompress(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunEfiDecompress(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDmpStore(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSetVar(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunPci(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSmbiosView(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSetSize(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunComp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMemMap(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDblk(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMode(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSerMode(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDmem(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLoadPciRom(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMm(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunEdit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunHexEdit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
