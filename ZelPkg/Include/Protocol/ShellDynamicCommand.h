// Shell dynamic-command protocol: a command that another image publishes,
// one instance per command and handle. The shell finds it by its
// CommandName and runs it through Handler with its own shell and
// shell-parameters protocols.
#pragma once

#include <Uefi.h>
#include <ShellTypes.h>

inline EFI_GUID gEfiShellDynamicCommandProtocolGuid = {
    0x3c7200e9, 0x005f, 0x4ea4, {0x87, 0xde, 0xa3, 0xdf, 0xac, 0x8a, 0x27, 0xc3}};

// Only pointers to these pass through here; the shell's headers define them.
struct EFI_SHELL_PROTOCOL;
struct EFI_SHELL_PARAMETERS_PROTOCOL;

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL;

// Runs the command on ShellParameters' arguments and returns its status.
typedef SHELL_STATUS(EFIAPI *EFI_SHELL_DYNAMIC_COMMAND_HANDLER)(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                                IN EFI_SYSTEM_TABLE *SystemTable,
                                                                IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters,
                                                                IN EFI_SHELL_PROTOCOL *Shell);

// A new pool copy of the command's manual page in the best language for
// Language; NULL when there is none. The caller frees it.
typedef CHAR16 *(EFIAPI *EFI_SHELL_DYNAMIC_COMMAND_GETHELP)(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This,
                                                            IN CONST CHAR8 *Language);

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL {
  CONST CHAR16 *CommandName;
  EFI_SHELL_DYNAMIC_COMMAND_HANDLER Handler;
  EFI_SHELL_DYNAMIC_COMMAND_GETHELP GetHelp;
};
static_assert(sizeof(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL) == 3 * sizeof(VOID *), "three pointers");
static_assert(OFFSET_OF(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL, Handler) == sizeof(VOID *), "Handler follows the name");
static_assert(OFFSET_OF(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL, GetHelp) == 2 * sizeof(VOID *), "GetHelp is last");
