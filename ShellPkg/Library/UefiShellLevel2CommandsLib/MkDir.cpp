// mkdir (md): creates directories, stopping at the first name that exists
// or cannot be made.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kMkDirOptions[] = {
    {NULL, OptionKindEnd},
};

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunMkDir(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"mkdir", kMkDirOptions, FALSE, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  if (ShellParamGetPositional(Package, 1) == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"mkdir");
    ShellStatus = SHELL_INVALID_PARAMETER;
  }
  // Position 0 holds the command's own name. Names are taken left to right: with "mkdir a b c" and
  // b already there, a is made and stays, b is reported and c is not tried.
  for (UINTN Position = 1; ShellStatus == SHELL_SUCCESS; Position++) {
    CONST CHAR16 *Name = ShellParamGetPositional(Package, Position);
    if (Name == NULL) {
      break;
    }
    // The open below lacks EFI_FILE_MODE_CREATE, so it only probes: a missing name stays missing
    // and falls through to the creation.
    SHELL_FILE_HANDLE Handle = NULL;
    // A file of that name counts as existing too.
    if (!EFI_ERROR(ShellOpenFileByName(Name, &Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, EFI_FILE_DIRECTORY))) {
      ShellCloseFile(&Handle);
      ShellPrintHiiString(-1, -1, NULL, STR_MKDIR_ALREADY, gLevel2HiiHandle, Name);
      ShellStatus = SHELL_INVALID_PARAMETER;
      break;
    }
    // Cleared again so that the later test sees only what ShellCreateDirectory stores.
    Handle = NULL;
    EFI_STATUS Status = ShellCreateDirectory(Name, &Handle);
    // Closed before Status is looked at, so a handle is released on success and failure alike.
    if (Handle != NULL) {
      gShellProtocol->CloseFile(Handle);
    }
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_MKDIR_CREATEFAIL, gLevel2HiiHandle, Name);
      ShellStatus = SHELL_ACCESS_DENIED;
    }
  }

  ShellParamFreePackage(Package);
  return ShellStatus;
}
