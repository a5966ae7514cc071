// Shared declarations of the network command library: its string package,
// the argument frame both commands share, and the handlers.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include "UefiShellNetwork1CommandsLibStrDefs.h"

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gShellNetwork1HiiHandle;

EFI_STATUS EFIAPI UefiShellNetwork1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellNetwork1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameNetwork1(VOID);

namespace Network1 {

inline VOID FreeParamPackage(LIST_ENTRY *Package) {
  ShellParamFreePackage(Package);
}
using ParamPackage = Zel::Owner<LIST_ENTRY *, FreeParamPackage>;

}  // namespace Network1

// Binds the shell libraries and parses the command line with page breaks
// on; an unknown flag gets the invalid-argument message naming it.
SHELL_STATUS Network1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                    OUT Network1::ParamPackage &Package);

// "a.b.c.d" of an address in network order.
VOID Network1PrintIp4(IN CONST EFI_IPv4_ADDRESS &Address);

SHELL_STATUS EFIAPI ShellCommandRunPing(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunIfconfig(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
