// The plain wrappers: a NULL handle is refused here instead of being called
// through; every other answer is the file protocol's own.
#include "FileHandleLibInternal.h"

// Each call goes to the member of the same name in the handle's own protocol table, and its status
// comes back unchanged. Nothing is stored here between calls, so the position and the open state
// belong to the file object. Read and Write pass BufferSize and Buffer on without checking them.
EFI_STATUS EFIAPI FileHandleSetInfo(IN EFI_FILE_PROTOCOL *FileHandle, IN CONST EFI_FILE_INFO *FileInfo) {
  if (FileHandle == NULL || FileInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The record's own Size field is the byte count passed on, so the caller must set it to cover
  // the fixed part plus the name with its terminator.
  return FileHandle->SetInfo(FileHandle, &gEfiFileInfoGuid, static_cast<UINTN>(FileInfo->Size),
                             const_cast<EFI_FILE_INFO *>(FileInfo));
}

EFI_STATUS EFIAPI FileHandleRead(IN EFI_FILE_PROTOCOL *FileHandle, IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Read(FileHandle, BufferSize, Buffer);
}

EFI_STATUS EFIAPI FileHandleWrite(IN EFI_FILE_PROTOCOL *FileHandle, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Write(FileHandle, BufferSize, Buffer);
}

EFI_STATUS EFIAPI FileHandleClose(IN EFI_FILE_PROTOCOL *FileHandle) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Close(FileHandle);
}

// The protocol closes the handle even when the file could not be deleted, so FileHandle must not
// be used or closed again after this call.
EFI_STATUS EFIAPI FileHandleDelete(IN EFI_FILE_PROTOCOL *FileHandle) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Delete(FileHandle);
}

EFI_STATUS EFIAPI FileHandleSetPosition(IN EFI_FILE_PROTOCOL *FileHandle, IN UINT64 Position) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->SetPosition(FileHandle, Position);
}

EFI_STATUS EFIAPI FileHandleGetPosition(IN EFI_FILE_PROTOCOL *FileHandle, OUT UINT64 *Position) {
  if (FileHandle == NULL || Position == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->GetPosition(FileHandle, Position);
}

EFI_STATUS EFIAPI FileHandleFlush(IN EFI_FILE_PROTOCOL *FileHandle) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return FileHandle->Flush(FileHandle);
}
