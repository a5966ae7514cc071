// set: lists, shows, sets and deletes shell environment variables.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Runs the set command, which picks one of four actions from its arguments: list everything, show
// one variable, store one, or delete one. Deleting takes its name as the value of -d, so any
// further positional argument is an error; the other three are told apart by the number of
// positional arguments. Once parsing succeeds, all paths meet at the end, where the package is
// freed, so the names and values taken from it must not be used after that.
constexpr SHELL_OPTION_ROW kSetOptions[] = {
    {u"-d", OptionValue},
    {u"-v", OptionFlag},
    {NULL, OptionKindEnd},
};

// The names come from the shell as one block of terminated strings ended
// by an empty one.
SHELL_STATUS PrintAllEnvironmentVariables(VOID) {
  CONST CHAR16 *Names = gShellProtocol->GetEnv(NULL);
  if (Names == NULL) {
    return SHELL_SUCCESS;
  }
  // Each step skips a name and its terminator: for "a", "bc" and the empty string the offsets are
  // 0, 2 and 5, and the walk stops at 5. The block belongs to the shell and is not freed here.
  for (CONST CHAR16 *Name = Names; *Name != u'\0'; Name += StrLen(Name) + 1) {
    CONST CHAR16 *Value = gShellProtocol->GetEnv(Name);
    ShellPrintHiiString(-1, -1, NULL, STR_SET_DISP, gLevel2HiiHandle, Name, Value == NULL ? u"" : Value);
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunSet(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"set", kSetOptions, FALSE, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  CONST BOOLEAN Volatile = ShellParamHasFlag(Package, u"-v");
  CONST BOOLEAN Delete = ShellParamHasFlag(Package, u"-d");
  // Position 0 is the command's own name.
  CONST UINTN Count = ShellParamCountPositional(Package) > 0 ? ShellParamCountPositional(Package) - 1 : 0;
  CONST CHAR16 *Name = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *Value = ShellParamGetPositional(Package, 2);
  // With "set -d a b" the a belongs to -d and b alone is counted, so Count is 1 and the line is
  // refused.
  if (Count > 2 || (Delete && Count > 0)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"set");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Delete) {
    CONST CHAR16 *Target = ShellParamGetValue(Package, u"-d");
    if (Target == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gLevel2HiiHandle, u"set", u"-d");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (EFI_ERROR(ShellSetEnvValue(Target, u"", Volatile))) {
      ShellPrintHiiString(-1, -1, NULL, STR_SET_ND, gLevel2HiiHandle, u"set", Target);
      ShellStatus = SHELL_DEVICE_ERROR;
    }
  } else if (Count == 0) {
    ShellStatus = PrintAllEnvironmentVariables();
  } else if (Value != NULL) {
    EFI_STATUS Status = ShellSetEnvValue(Name, Value, Volatile);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_SET_ERROR_SET, gLevel2HiiHandle, u"set", Name);
      // The low 32 bits leave out the error bit of a 64-bit status, so EFI_ACCESS_DENIED comes
      // back as 15.
      ShellStatus = (SHELL_STATUS)(Status & 0xFFFFFFFF);
    }
  } else {
    CONST CHAR16 *Current = ShellGetEnvValue(Name);
    if (Current != NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_SET_DISP, gLevel2HiiHandle, Name, Current);
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_SET_NF, gLevel2HiiHandle, u"set", Name);
    }
  }

  ShellParamFreePackage(Package);
  return ShellStatus;
}
