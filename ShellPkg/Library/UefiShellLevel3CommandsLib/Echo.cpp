// echo: switches the echo of script lines, reports it, or prints its
// arguments.
#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kEchoOptions[] = {{u"-on", OptionFlag}, {u"-off", OptionFlag}, {NULL, OptionKindEnd}};

}  // namespace

// Parses its own arguments, then takes the first case that applies: -on, -off, text to print, or a
// report of the current state. The package is freed once on the way out.
SHELL_STATUS EFIAPI ShellCommandRunEcho(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  // Numbers such as -5 are text to print, not flags.
  if (!Level3ParseArguments(u"echo", kEchoOptions, TRUE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  // A switch wins over text, so "echo -on abc" turns echo on and prints nothing; -on also wins
  // over -off.
  if (ShellParamHasFlag(Package, u"-on")) {
    ShellCommandSetEcho(TRUE);
  } else if (ShellParamHasFlag(Package, u"-off")) {
    ShellCommandSetEcho(FALSE);
  } else if (Level3ArgumentCount(Package) > 0) {
    CHAR16 *Text = NULL;
    UINTN Size = 0;
    CONST UINTN Count = Level3ArgumentCount(Package);
    // Arguments sit at positions 1 to Count. They are joined by single spaces: for "a b" the text
    // grows from "a" to "a " to "a b".
    for (UINTN Index = 1; Index <= Count; Index++) {
      if (Index > 1) {
        ShellStrAppendGrow(&Text, &Size, u" ", 0);
      }
      ShellStrAppendGrow(&Text, &Size, ShellParamGetPositional(Package, Index), 0);
    }
    if (Text != NULL) {
      // The text is passed as an argument of "%s", so a percent sign in it is printed and not read
      // as a format.
      ShellPrintFormat(-1, -1, u"%s\r\n", Text);
      FreePool(Text);
    }
  } else if (ShellCommandEchoIsOn()) {
    ShellPrintHiiString(-1, -1, NULL, STR_ECHO_ON, gShellLevel3HiiHandle);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_ECHO_OFF, gShellLevel3HiiHandle);
  }
  ShellParamFreePackage(Package);
  return SHELL_SUCCESS;
}
