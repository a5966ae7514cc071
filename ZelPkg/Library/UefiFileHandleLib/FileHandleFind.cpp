// Walking a directory entry by entry in one buffer that the walk owns until
// it ends.
#include <Library/MemoryAllocationLib.h>

#include "FileHandleLibInternal.h"

EFI_STATUS EFIAPI FileHandleFindFirstFile(IN EFI_FILE_PROTOCOL *DirHandle, OUT EFI_FILE_INFO **Buffer) {
  if (Buffer == NULL || DirHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = FileHandleIsDirectory(DirHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_INFO *Entry = static_cast<EFI_FILE_INFO *>(AllocateZeroPool(kFileHandleFindBufferSize));
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A directory read earlier starts again from its first entry.
  Status = FileHandleSetPosition(DirHandle, 0);
  UINTN Size = kFileHandleFindBufferSize;
  if (!EFI_ERROR(Status)) {
    Status = FileHandleRead(DirHandle, &Size, Entry);
    if (!EFI_ERROR(Status) && Size == 0) {
      Status = EFI_NOT_FOUND;
    }
  }
  if (EFI_ERROR(Status)) {
    FreePool(Entry);
    *Buffer = NULL;
    return Status;
  }
  *Buffer = Entry;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileHandleFindNextFile(IN EFI_FILE_PROTOCOL *DirHandle, OUT EFI_FILE_INFO *Buffer,
                                         OUT BOOLEAN *NoFile) {
  if (DirHandle == NULL || Buffer == NULL || NoFile == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = kFileHandleFindBufferSize;
  EFI_STATUS Status = FileHandleRead(DirHandle, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    // The caller still owns the buffer and frees it.
    return Status;
  }
  if (Size == 0) {
    FreePool(Buffer);
    *NoFile = TRUE;
  }
  return EFI_SUCCESS;
}
