// Set-up of the level-3 commands: string package, registrations, the
// built-in alias, and the argument parsing every handler shares.
#include "UefiShellLevel3CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

// Links the level-3 commands into the shell and gives their handlers a common way to parse
// arguments. The constructor loads the string package first, because its handle goes into the
// registrations and into the messages printed later, and the destructor removes that package.
// Level3RunWithArguments wraps Level3ParseArguments around a callback and frees the parsed package
// afterwards.
EFI_HII_HANDLE gShellLevel3HiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellLevel3HiiGuid = {0x4344558d, 0x4ef9, 0x4725, {0xb1, 0xe4, 0x33, 0x76, 0xe8, 0xd6, 0x97, 0x4f}};

// Registered in this order.
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"type", ShellCommandRunType, STR_GET_HELP_TYPE, TRUE},
    {u"touch", ShellCommandRunTouch, STR_GET_HELP_TOUCH, TRUE},
    {u"ver", ShellCommandRunVer, STR_GET_HELP_VER, TRUE},
    {u"alias", ShellCommandRunAlias, STR_GET_HELP_ALIAS, TRUE},
    {u"cls", ShellCommandRunCls, STR_GET_HELP_CLS, TRUE},
    {u"echo", ShellCommandRunEcho, STR_GET_HELP_ECHO, FALSE},
    {u"pause", ShellCommandRunPause, STR_GET_HELP_PAUSE, TRUE},
    {u"getmtc", ShellCommandRunGetMtc, STR_GET_HELP_GETMTC, TRUE},
    {u"help", ShellCommandRunHelp, STR_GET_HELP_HELP, TRUE},
};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel3(VOID) {
  return u"ShellCommands";
}

EFI_STATUS EFIAPI UefiShellLevel3CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Below support level 3 the library still loads successfully, but registers nothing and leaves
  // the handle NULL.
  if (PcdGet32(PcdShellSupportLevel) < 3) {
    return EFI_SUCCESS;
  }
  gShellLevel3HiiHandle = HiiAddPackages(&kShellLevel3HiiGuid, gImageHandle, UefiShellLevel3CommandsLibStrings, NULL);
  if (gShellLevel3HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameLevel3, 3, u"", gShellLevel3HiiHandle);
  ShellCommandAddAlias(u"type", u"cat");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellLevel3CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The handle is NULL when the constructor stopped early, so there is no package to remove then.
  if (gShellLevel3HiiHandle != NULL) {
    HiiRemovePackages(gShellLevel3HiiHandle);
    gShellLevel3HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

BOOLEAN Level3ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                             IN BOOLEAN AlwaysAllowNumbers, OUT LIST_ENTRY **Package) {
  CHAR16 *Problem = NULL;
  *Package = NULL;
  // On an undeclared flag the parser returns EFI_VOLUME_CORRUPTED and a pool copy of the argument
  // in Problem, which has to be freed here.
  EFI_STATUS Status = ShellParamParse(Options, Package, &Problem, TRUE, AlwaysAllowNumbers);
  if (!EFI_ERROR(Status)) {
    return TRUE;
  }
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gShellLevel3HiiHandle, CommandName, Problem);
    FreePool(Problem);
  } else {
    // Reached on other failures, such as running out of memory, or when the flag's text could not
    // be copied. Where asserts are disabled the command is simply refused, without a message.
    ASSERT(FALSE);
    if (Problem != NULL) {
      FreePool(Problem);
    }
  }
  *Package = NULL;
  return FALSE;
}

SHELL_STATUS Level3RunWithArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options,
                                    IN SHELL_STATUS (*Run)(IN LIST_ENTRY *Package)) {
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(CommandName, Options, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  // Package is freed as soon as Run returns, so Run must not keep the package or strings obtained
  // from it.
  SHELL_STATUS ShellStatus = Run(Package);
  ShellParamFreePackage(Package);
  return ShellStatus;
}
