// goto: moves the running script to a label line.
#include "UefiShellLevel1CommandsLib.h"

// Builds the label text from the one argument and moves the running script to the line that
// carries it. Each check stores its status in Result and falls through to the shared release of
// Package, except for the two early returns made when no script runs or the arguments do not
// parse.
SHELL_STATUS EFIAPI ShellCommandRunGoto(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level1InitializeLibraries();
  if (!Level1ScriptIsRunning(u"Goto")) {
    return SHELL_UNSUPPORTED;
  }
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (!Level1ParseArguments(u"goto", kLevel1NoOptions, &Package, &Result)) {
    return Result;
  }

  CONST CHAR16 *Target = ShellParamGetPositional(Package, 1);
  if (ShellParamGetPositional(Package, 2) != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel1HiiHandle, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Target == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel1HiiHandle, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else {
    CHAR16 *Label = NULL;
    UINTN Size = 0;
    // The label is searched for with its leading colon, so "goto out" looks for ":out". A failed
    // append shows up as a NULL Label, which is tested once after both calls.
    ShellStrAppendGrow(&Label, &Size, u":", 0);
    ShellStrAppendGrow(&Label, &Size, Target, 0);
    if (Label == NULL) {
      Result = SHELL_OUT_OF_RESOURCES;
    } else {
      SCRIPT_FILE *Script = ShellCommandTopScript();
      if (!ShellScriptMoveToTag(GetNextNode, u"endfor", u"for", Label, Script, FALSE, FALSE, TRUE)) {
        ShellPrintHiiString(-1, -1, NULL, STR_SYNTAX_NO_MATCHING, gLevel1HiiHandle, Label, u"Goto",
                            Level1CurrentLineNumber(Script));
        Result = SHELL_NOT_FOUND;
      }
      FreePool(Label);
    }
  }
  ShellParamFreePackage(Package);
  return Result;
}
