// Registration of bcfg on behalf of the libraries whose profiles hold it.
#include <Library/BcfgCommandLib.h>
#include <Library/HiiLib.h>

#include "Bcfg.h"

// Doubles as the registration flag: non-NULL means the strings are installed. The order code
// prints its messages through it, so it must be set before the command runs.
EFI_HII_HANDLE gShellBcfgHiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellBcfgHiiGuid = {0x5f5f605d, 0x1583, 0x4a2d, {0xa6, 0xb2, 0xeb, 0x12, 0xda, 0xb4, 0xa2, 0xb6}};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameBcfg(VOID) {
  return u"ShellCommands";
}

EFI_STATUS EFIAPI BcfgRegisterCommand(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable,
                                      IN CONST CHAR16 *ProfileName) {
  // More than one library may call this. The first call decides the ProfileName; later ones
  // succeed without registering the command twice.
  if (gShellBcfgHiiHandle != NULL) {
    return EFI_SUCCESS;
  }
  gShellBcfgHiiHandle = HiiAddPackages(&kShellBcfgHiiGuid, gImageHandle, UefiShellBcfgCommandLibStrings, NULL);
  if (gShellBcfgHiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegister(u"bcfg", ShellCommandRunBcfg, ShellCommandGetManFileNameBcfg, 0, ProfileName, FALSE,
                       gShellBcfgHiiHandle, STR_GET_HELP_BCFG);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BcfgUnregisterCommand(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gShellBcfgHiiHandle != NULL) {
    HiiRemovePackages(gShellBcfgHiiHandle);
    // Cleared so that a second call does not remove the packages again and a later registration
    // can add them anew.
    gShellBcfgHiiHandle = NULL;
  }
  return EFI_SUCCESS;
}
