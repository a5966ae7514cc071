// mode: lists the text modes of the console output and switches to the one
// with a given number of columns and rows.
#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Shows or changes the text mode of the system table's console output. The entry point parses the
// arguments into a package, hands it to a worker that chooses by argument count, and frees it
// afterwards. With no sizes the worker prints a list; with two it checks both numbers and looks
// for a mode having exactly those dimensions. Both paths walk the mode numbers from 0 and ask the
// console for each one's size, so nothing is cached between calls.
constexpr SHELL_OPTION_ROW kModeOptions[] = {
    {NULL, OptionKindEnd},
};

VOID ListModes() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  ShellPrintHiiString(-1, -1, NULL, STR_MODE_LIST_HEAD, gShellDebug1HiiHandle);
  // MaxMode is a count, so with 3 modes the numbers tried are 0, 1 and 2.
  for (UINTN Mode = 0; Mode < static_cast<UINTN>(ConOut->Mode->MaxMode); Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    // A mode number below MaxMode may still be unsupported by the device; it is left out and the
    // listing goes on.
    if (EFI_ERROR(ConOut->QueryMode(ConOut, Mode, &Columns, &Rows))) {
      continue;
    }
    ShellPrintHiiString(-1, -1, NULL, STR_MODE_LIST_ITEM, gShellDebug1HiiHandle, Columns, Rows,
                        Mode == static_cast<UINTN>(ConOut->Mode->Mode) ? L'*' : L' ');
  }
}

// A size argument; FALSE, with the message, when it is no number.
BOOLEAN SizeArgument(CONST CHAR16 *Text, UINTN &Value) {
  // On refusal Value keeps what the caller put there, so it must not be used after FALSE.
  if (!ShellIsNumber(Text, FALSE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"mode", Text);
    return FALSE;
  }
  Value = ShellParseUintn(Text);
  return TRUE;
}

SHELL_STATUS SetModeOf(UINTN NewColumns, UINTN NewRows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  for (UINTN Mode = 0; Mode < static_cast<UINTN>(ConOut->Mode->MaxMode); Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    // For 80 and 25, a mode reporting 80 by 50 is passed over, since both dimensions must be
    // equal.
    if (EFI_ERROR(ConOut->QueryMode(ConOut, Mode, &Columns, &Rows)) || Columns != NewColumns || Rows != NewRows) {
      continue;
    }
    // The first match decides the result: if the switch fails, no later mode of the same size is
    // tried.
    if (EFI_ERROR(ConOut->SetMode(ConOut, Mode))) {
      ShellPrintHiiString(-1, -1, NULL, STR_MODE_SET_FAIL, gShellDebug1HiiHandle, u"mode");
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_MODE_NO_MATCH, gShellDebug1HiiHandle, u"mode");
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS RunMode(CONST LIST_ENTRY *Package) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  // The count includes the command name: 1 means no sizes, 2 a lone column count, 3 both sizes.
  if (Count > 3 || Count == 2) {
    ShellPrintHiiString(-1, -1, NULL, Count > 3 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gShellDebug1HiiHandle, u"mode");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count == 1) {
    ListModes();
    return SHELL_SUCCESS;
  }
  UINTN Columns = 0;
  UINTN Rows = 0;
  // Both are checked, so that both may be reported.
  CONST BOOLEAN ColumnsValid = SizeArgument(ShellParamGetPositional(Package, 1), Columns);
  CONST BOOLEAN RowsValid = SizeArgument(ShellParamGetPositional(Package, 2), Rows);
  if (!ColumnsValid || !RowsValid) {
    return SHELL_INVALID_PARAMETER;
  }
  return SetModeOf(Columns, Rows);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunMode(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"mode", kModeOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = RunMode(Package);
  // Freed only after RunMode, which reads its argument texts out of the package.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
