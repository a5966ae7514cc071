// Replacing a file's whole content without a window in which a failure
// loses it: the new data is written and flushed in a side file, the old
// file is set aside, the new one takes its name, and only then is the old
// one deleted. Any failure before that point puts the old file back and
// removes the new one. A file system that renames nothing gets the data
// written over the old file instead, once the side file holds all of it.
#include <Library/ShellSideFiles.h>

#include "UefiShellDebug1CommandsLib.h"

namespace {

// Writes Size bytes at the file's position, makes them the whole file and
// flushes it.
EFI_STATUS WriteWhole(SHELL_FILE_HANDLE File, CONST VOID *Buffer, UINTN Size) {
  UINTN Written = Size;
  EFI_STATUS Status = ShellWriteFile(File, &Written, const_cast<VOID *>(Buffer));
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_DEVICE_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    // An old file longer than the data loses its tail.
    Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File));
    Status = Info ? EFI_SUCCESS : EFI_DEVICE_ERROR;
    if (Info && Info->FileSize != Size) {
      Info->FileSize = Size;
      Status = ShellSetFileInfo(File, Info.Get());
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = gShellProtocol->FlushFile(File);
  }
  return Status;
}

// The data written over Name itself. New, the complete side copy, goes
// unless the write failed part-way over an old file: then it is the one
// whole version of the new content left.
EFI_STATUS WriteOver(CONST CHAR16 *Name, BOOLEAN Existed, Zel::ShellFile &New, CONST VOID *Buffer, UINTN Size) {
  Zel::ShellFile Target;
  EFI_STATUS Status =
      ShellOpenFileByName(Name, Target.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    ShellDeleteHeldFile(New);
    return Status;
  }
  Status = WriteWhole(Target.Get(), Buffer, Size);
  if (EFI_ERROR(Status) && !Existed) {
    ShellDeleteHeldFile(Target);
  }
  if (!EFI_ERROR(Status) || !Existed) {
    ShellDeleteHeldFile(New);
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
  Status = WriteWhole(New.Get(), Buffer, Size);
  if (EFI_ERROR(Status)) {
    ShellDeleteHeldFile(New);
    return Status;
  }
  CONST BOOLEAN Existed = !EFI_ERROR(ShellPathExists(Name));
  Zel::ShellFile Old;
  if (Existed && EFI_ERROR(ShellSetFileAside(Name, Old))) {
    return WriteOver(Name, Existed, New, Buffer, Size);
  }
  if (EFI_ERROR(ShellRenameOpenFile(New.Get(), Name + ShellSideFileFolderLength(Name)))) {
    ShellRestoreFileAside(Old, Name);
    return WriteOver(Name, Existed, New, Buffer, Size);
  }
  ShellDeleteHeldFile(Old);
  return EFI_SUCCESS;
}
