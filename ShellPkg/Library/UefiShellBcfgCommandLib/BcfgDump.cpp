// bcfg dump: each option of the order, checked before it is shown.
#include <Library/DevicePathLib.h>

#include "Bcfg.h"

namespace {

// FALSE when the option could not be read or is malformed.
BOOLEAN DumpOne(CONST CHAR16 *Prefix, UINTN Position, UINT16 Number, BOOLEAN Verbose) {
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, Prefix, Number);
  Zel::PoolPtr<UINT8> Data;
  UINTN Size;
  if (EFI_ERROR(BcfgReadVariable(Name, Data, &Size))) {
    ShellPrintHiiString(-1, -1, NULL, STR_BCFG_READ_FAIL, gShellBcfgHiiHandle, u"bcfg", Name);
    return FALSE;
  }
  BCFG_LOAD_OPTION_VIEW View;
  // View points into Data, so Data has to live until the option line and the hex dump are printed.
  if (EFI_ERROR(BcfgParseLoadOption(Data.Get(), Size, &View))) {
    ShellPrintHiiString(-1, -1, NULL, STR_BCFG_VAR_CORRUPT, gShellBcfgHiiHandle, u"bcfg", Name);
    return FALSE;
  }
  Zel::PoolPtr<CHAR16> PathText;
  // An option with a path length of 0 has no path to convert, and PathText then stays empty.
  if (View.FilePath != NULL) {
    PathText.Reset(ConvertDevicePathToText(View.FilePath, TRUE, FALSE));
  }
  ShellPrintHiiString(-1, -1, NULL, STR_BCFG_LOAD_OPTIONS, gShellBcfgHiiHandle, static_cast<UINT32>(Position), Name,
                      View.Description, PathText.Get(), View.OptionalDataSize != 0 ? L'Y' : L'N');
  // The option line shows only Y or N for optional data; the bytes themselves are printed just for
  // -v.
  if (Verbose && View.OptionalDataSize != 0) {
    ShellCommandPrintHexDump(2, 0, View.OptionalDataSize, View.OptionalData);
  }
  return TRUE;
}

}  // namespace

// Goes through the order from position 0. An option that cannot be read or parsed is reported and
// counted but does not stop the rest, and one such option makes the result
// SHELL_INVALID_PARAMETER. An empty order prints a message and counts as success.
SHELL_STATUS BcfgDump(IN CONST CHAR16 *Prefix, IN UINTN OrderCount, IN CONST UINT16 *OrderArray, IN BOOLEAN Verbose) {
  if (OrderCount == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_BCFG_NONE, gShellBcfgHiiHandle);
    return SHELL_SUCCESS;
  }
  UINTN Errors = 0;
  for (UINTN Position = 0; Position < OrderCount; Position++) {
    if (!DumpOne(Prefix, Position, OrderArray[Position], Verbose)) {
      Errors++;
    }
  }
  return Errors == 0 ? SHELL_SUCCESS : SHELL_INVALID_PARAMETER;
}
