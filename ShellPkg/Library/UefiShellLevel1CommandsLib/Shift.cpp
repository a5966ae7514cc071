// shift: moves the running script's positional parameters down by one.
#include "UefiShellLevel1CommandsLib.h"

// Frees the first parameter of the top script, moves the remaining pointers down one place and
// lowers the count. A script with a single entry left is refused, so the vector never becomes
// empty.
SHELL_STATUS EFIAPI ShellCommandRunShift(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (!Level1ScriptIsRunning(u"shift")) {
    return SHELL_UNSUPPORTED;
  }
  SCRIPT_FILE *Script = ShellCommandTopScript();
  if (Script == NULL || Script->Argv == NULL || Script->Argc <= 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel1HiiHandle, u"shift");
    return SHELL_UNSUPPORTED;
  }
  if (Script->Argv[0] != NULL) {
    FreePool(Script->Argv[0]);
  }
  for (UINTN Index = 0; Index + 1 < Script->Argc; Index++) {
    Script->Argv[Index] = Script->Argv[Index + 1];
  }
  // The last pointer now also stands one place lower; clearing the old slot keeps a single owner
  // for it.
  Script->Argv[Script->Argc - 1] = NULL;
  Script->Argc--;
  return SHELL_SUCCESS;
}
