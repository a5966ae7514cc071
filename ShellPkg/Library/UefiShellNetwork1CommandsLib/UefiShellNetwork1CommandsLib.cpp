// Set-up of the network commands: string package, registrations and the
// argument frame they share.
#include "UefiShellNetwork1CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

EFI_HII_HANDLE gShellNetwork1HiiHandle = NULL;

namespace {

constexpr EFI_GUID kNetwork1PackageListGuid = {
    0xf3d301bb, 0xf4a5, 0x45a8, {0xb0, 0xb7, 0xfa, 0x99, 0x9c, 0x62, 0x37, 0xae}};
constexpr UINT8 kNetwork1ProfileBit = 0x08;

// Registered in this order.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"ping", ShellCommandRunPing, STR_GET_HELP_PING, TRUE},
    {u"ifconfig", ShellCommandRunIfconfig, STR_GET_HELP_IFCONFIG, TRUE},
};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameNetwork1(VOID) {
  return u"ShellCommands";
}

EFI_STATUS EFIAPI UefiShellNetwork1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gShellNetwork1HiiHandle = NULL;
  // With the profile bit clear the load still succeeds, but no command is registered and the
  // handle stays NULL, which the destructor takes as nothing to remove.
  if ((PcdGet8(PcdShellProfileMask) & kNetwork1ProfileBit) == 0) {
    return EFI_SUCCESS;
  }
  // The strings go in before the commands are registered, because the registration passes on the
  // handle under which the help texts are found.
  gShellNetwork1HiiHandle =
      HiiAddPackages(&kNetwork1PackageListGuid, gImageHandle, UefiShellNetwork1CommandsLibStrings, NULL);
  if (gShellNetwork1HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameNetwork1, 0, u"network1", gShellNetwork1HiiHandle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellNetwork1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gShellNetwork1HiiHandle != NULL) {
    HiiRemovePackages(gShellNetwork1HiiHandle);
    gShellNetwork1HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

// On success Package owns the parsed list and frees it through FreeParamPackage; on failure the
// caller only has to return the status, as the message is already out.
SHELL_STATUS Network1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                    OUT Network1::ParamPackage &Package) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  CHAR16 *Problem = NULL;
  Status = ShellParamParse(Options, Package.Out(), &Problem, TRUE, FALSE);
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  // Problem is set only when the parser can name the offending argument; other failures return
  // without a message. The string is pool memory that this function has to free.
  if (Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellNetwork1HiiHandle, CommandName, Problem);
    FreePool(Problem);
  }
  return SHELL_INVALID_PARAMETER;
}

VOID Network1PrintIp4(IN CONST EFI_IPv4_ADDRESS &Address) {
  // The line break is part of the output, so nothing can follow the address on its line.
  ShellPrintFormat(-1, -1, u"%d.%d.%d.%d\r\n", Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}
