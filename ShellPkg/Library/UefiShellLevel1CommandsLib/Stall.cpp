// stall: waits the given number of microseconds.
#include "UefiShellLevel1CommandsLib.h"

// Checks for exactly one numeric argument and passes it to the boot services' Stall, which blocks
// until the time has gone by. The tests form one chain, so the first failure prints its message
// and sets the status, and the wait starts only if all of them pass.
SHELL_STATUS EFIAPI ShellCommandRunStall(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (!Level1ParseArguments(u"stall", kLevel1NoOptions, &Package, &Result)) {
    return Result;
  }

  CONST CHAR16 *Text = ShellParamGetPositional(Package, 1);
  UINT64 Microseconds = 0;
  if (ShellParamGetPositional(Package, 2) != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel1HiiHandle, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Text == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel1HiiHandle, u"stall");
    Result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ShellStrToUint64(Text, &Microseconds, FALSE, FALSE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel1HiiHandle, u"stall", Text);
    Result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(gBS->Stall((UINTN)Microseconds))) {
    ShellPrintHiiString(-1, -1, NULL, STR_STALL_FAILED, gLevel1HiiHandle, u"stall");
    Result = SHELL_DEVICE_ERROR;
  }
  // Text points to an argument held through Package, so the package is released only after the
  // last message that prints it.
  ShellParamFreePackage(Package);
  return Result;
}
