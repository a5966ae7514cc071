// The file information record and what is read or changed through it: the
// directory test and the file size.
#include <Library/MemoryAllocationLib.h>

#include "FileHandleLibInternal.h"

// Fetches a file's information record into a new pool buffer, from which the directory test, the
// size query and the size change all work. A NULL result stands for every kind of failure, and
// whoever receives a record must free it, as the functions below do before they return.
EFI_FILE_INFO *EFIAPI FileHandleGetInfo(IN EFI_FILE_PROTOCOL *FileHandle) {
  if (FileHandle == NULL) {
    return NULL;
  }
  // The first call only asks for the record's size.
  UINTN Size = 0;
  EFI_STATUS Status = FileHandle->GetInfo(FileHandle, &gEfiFileInfoGuid, &Size, NULL);
  // Only this status means Size now holds the byte count to allocate; any other, even success,
  // yields NULL.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(AllocateZeroPool(Size));
  if (Info == NULL) {
    return NULL;
  }
  Status = FileHandle->GetInfo(FileHandle, &gEfiFileInfoGuid, &Size, Info);
  if (EFI_ERROR(Status)) {
    FreePool(Info);
    return NULL;
  }
  return Info;
}

EFI_STATUS EFIAPI FileHandleIsDirectory(IN EFI_FILE_PROTOCOL *DirHandle) {
  EFI_FILE_INFO *Info = FileHandleGetInfo(DirHandle);
  if (Info == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  FreePool(Info);
  // EFI_NOT_FOUND means the record was read and describes no directory, which differs from the
  // EFI_INVALID_PARAMETER given when it could not be read.
  return Directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FileHandleGetSize(IN EFI_FILE_PROTOCOL *FileHandle, OUT UINT64 *Size) {
  if (FileHandle == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = FileHandleGetInfo(FileHandle);
  if (Info == NULL) {
    return EFI_DEVICE_ERROR;
  }
  *Size = Info->FileSize;
  FreePool(Info);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileHandleSetSize(IN EFI_FILE_PROTOCOL *FileHandle, IN UINT64 Size) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = FileHandleGetInfo(FileHandle);
  if (Info == NULL) {
    return EFI_DEVICE_ERROR;
  }
  // Starting from the current record lets the other fields go back as they were read.
  Info->FileSize = Size;
  EFI_STATUS Status = FileHandleSetInfo(FileHandle, Info);
  FreePool(Info);
  return Status;
}
