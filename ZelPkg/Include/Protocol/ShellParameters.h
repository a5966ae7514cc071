// Shell-parameters protocol: the arguments and standard files the shell
// gives each image it starts, installed on that image's handle.
#pragma once

#include <Uefi.h>
#include <ShellTypes.h>

inline EFI_GUID gEfiShellParametersProtocolGuid = {
    0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}};

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  CHAR16 **Argv;
  UINTN Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
};
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == 5 * sizeof(VOID *), "five pointer-sized members");
static_assert(OFFSET_OF(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == sizeof(VOID *), "Argc follows Argv");
static_assert(OFFSET_OF(EFI_SHELL_PARAMETERS_PROTOCOL, StdIn) == 2 * sizeof(VOID *), "StdIn");
static_assert(OFFSET_OF(EFI_SHELL_PARAMETERS_PROTOCOL, StdOut) == 3 * sizeof(VOID *), "StdOut");
static_assert(OFFSET_OF(EFI_SHELL_PARAMETERS_PROTOCOL, StdErr) == 4 * sizeof(VOID *), "StdErr is last");
