// exit: ends the shell, or with "/b" only the running script, with a code.
#include "UefiShellLevel1CommandsLib.h"

namespace {

// Parses an optional exit code and passes it to the shell as an exit request, whose scope depends
// on "/b" and on whether a script is active. A code that does not parse gives an error and no
// request, so the shell carries on.
constexpr SHELL_OPTION_ROW kExitOptions[] = {{u"/b", OptionFlag}, {NULL, OptionKindEnd}};

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunExit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (!Level1ParseArguments(u"exit", kExitOptions, &Package, &Result)) {
    return Result;
  }

  UINT64 ErrorCode = 0;
  CONST CHAR16 *Code = ShellParamGetPositional(Package, 1);
  if (Code != NULL && EFI_ERROR(ShellStrToUint64(Code, &ErrorCode, FALSE, FALSE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel1HiiHandle, u"exit", Code);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    // Outside a script "/b" has no effect and the request is for the whole shell.
    BOOLEAN ScriptOnly = gShellProtocol->BatchIsActive() && ShellParamHasFlag(Package, u"/b");
    ShellCommandRequestExit(ScriptOnly, ErrorCode);
  }
  ShellParamFreePackage(Package);
  return Result;
}
