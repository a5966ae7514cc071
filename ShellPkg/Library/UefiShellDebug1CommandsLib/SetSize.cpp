// setsize: cuts or extends files to an exact size, creating missing ones.
#include <Library/FileHandleLib.h>
#include <Library/ShellResourceOwners.h>

#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Gives one size to each file named on the command line. The entry point checks the argument count
// and the size text, then calls SetOneSize for the positionals from 2 on, which opens or creates
// the file and resizes it. The first failure stops the run; files handled before it keep their new
// size.
constexpr SHELL_OPTION_ROW kSetSizeOptions[] = {
    {NULL, OptionKindEnd},
};

// Opens Name for writing, creating it when it is missing.
EFI_STATUS OpenForSize(CONST CHAR16 *Name, Zel::ShellFile &File) {
  EFI_STATUS Status = ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  // Any failure of the plain open leads to this second try, not only a missing file, and the
  // second status is the one the caller sees.
  if (EFI_ERROR(Status)) {
    Status = ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  }
  return Status;
}

// Gives the file the argument at Index names NewSize bytes.
SHELL_STATUS SetOneSize(CONST LIST_ENTRY *Package, UINTN Index, UINT64 NewSize) {
  CONST CHAR16 *Name = ShellParamGetPositional(Package, Index);
  Zel::ShellFile File;
  if (EFI_ERROR(OpenForSize(Name, File))) {
    // Positional 2 is the first file; its message carries no name, while those for later files do.
    if (Index == 2) {
      ShellPrintHiiString(-1, -1, NULL, STR_SETSIZE_NO_FILE, gShellDebug1HiiHandle, u"setsize");
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, u"setsize", Name);
    }
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS Status = FileHandleSetSize(File.Get(), NewSize);
  if (Status == EFI_VOLUME_FULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETSIZE_VOLUME_FULL, gShellDebug1HiiHandle, u"setsize");
    return SHELL_VOLUME_FULL;
  }
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETSIZE_FAILED, gShellDebug1HiiHandle, u"setsize", Name);
    return SHELL_INVALID_PARAMETER;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_SETSIZE_DONE, gShellDebug1HiiHandle, Name);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunSetSize(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"setsize", kSetSizeOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CONST UINTN Count = ShellParamCountPositional(Package);
  CONST CHAR16 *Size = ShellParamGetPositional(Package, 1);
  // The count is tested before the size text is looked at, because with too few arguments there
  // may be no such text.
  if (Count < 3) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellDebug1HiiHandle, u"setsize");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (!ShellIsNumber(Size, FALSE, FALSE)) {
    ShellPrintHiiString(-1, -1, NULL, STR_SETSIZE_BAD_SIZE, gShellDebug1HiiHandle, u"setsize");
    ShellStatus = SHELL_INVALID_PARAMETER;
  }
  // The 0 after a failed check is never applied, since the loop below does not start unless
  // ShellStatus is still SHELL_SUCCESS.
  CONST UINT64 NewSize = ShellStatus == SHELL_SUCCESS ? ShellParseUintn(Size) : 0;
  // With one size and two files Count is 4, and the loop visits 2 and 3.
  for (UINTN Index = 2; ShellStatus == SHELL_SUCCESS && Index < Count; Index++) {
    ShellStatus = SetOneSize(Package, Index, NewSize);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
