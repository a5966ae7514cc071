// Reading a whole file into pool memory, for the hex editor's file source.
#include <Library/ShellResourceOwners.h>

#include "UefiShellDebug1CommandsLib.h"

EFI_STATUS ShellDebug1ReadFileToBuffer(IN CONST CHAR16 *FileName, OUT VOID **Buffer, OUT UINTN *BufferSize OPTIONAL,
                                       OUT BOOLEAN *ReadOnly) {
  *Buffer = NULL;
  *ReadOnly = FALSE;
  if (BufferSize != NULL) {
    *BufferSize = 0;
  }
  Zel::ShellFile File;
  EFI_STATUS Status = ShellOpenFileByName(FileName, File.Out(), EFI_FILE_MODE_READ, 0);
  if (Status == EFI_NOT_FOUND) {
    // A new file: nothing to read yet; saving creates it.
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File.Get()));
  if (!Info) {
    return EFI_DEVICE_ERROR;
  }
  if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  *ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
  if (Info->FileSize >= MAX_UINTN) {
    return EFI_BAD_BUFFER_SIZE;
  }
  CONST UINTN Size = static_cast<UINTN>(Info->FileSize);
  // One byte more, so an empty file still gets a buffer of its own.
  Zel::PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocatePool(Size + 1)));
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = Size;
  Status = ShellReadFile(File.Get(), &Read, Data.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Read != Size) {
    return EFI_DEVICE_ERROR;
  }
  *Buffer = Data.Take();
  if (BufferSize != NULL) {
    *BufferSize = Size;
  }
  return EFI_SUCCESS;
}
