// Replacing a file's whole content without a window in which a failure
// loses it: the new data is written and flushed in a side file, the old
// file is set aside, the new one takes its name, and only then is the old
// one deleted. Any failure before that point puts the old file back and
// removes the new one.
#include <Library/ShellSideFiles.h>

#include "UefiShellDebug1CommandsLib.h"

namespace {

EFI_STATUS WriteAndFlush(SHELL_FILE_HANDLE File, CONST VOID *Buffer, UINTN Size) {
  UINTN Written = Size;
  EFI_STATUS Status = ShellWriteFile(File, &Written, const_cast<VOID *>(Buffer));
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_DEVICE_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    Status = gShellProtocol->FlushFile(File);
  }
  return Status;
}

}  // namespace

EFI_STATUS Debug1ReplaceFile(IN CONST CHAR16 *Name, IN CONST VOID *Buffer, IN UINTN Size) {
  Zel::ShellFile New;
  EFI_STATUS Status = ShellCreateSideFile(Name, u"new", New);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = WriteAndFlush(New.Get(), Buffer, Size);
  Zel::ShellFile Old;
  if (!EFI_ERROR(Status) && !EFI_ERROR(ShellPathExists(Name))) {
    Status = ShellSetFileAside(Name, Old);
  }
  if (!EFI_ERROR(Status)) {
    Status = ShellRenameOpenFile(New.Get(), Name + ShellSideFileFolderLength(Name));
    if (EFI_ERROR(Status)) {
      ShellRestoreFileAside(Old, Name);
    }
  }
  if (EFI_ERROR(Status)) {
    ShellDeleteHeldFile(New);
    return Status;
  }
  ShellDeleteHeldFile(Old);
  return EFI_SUCCESS;
}
