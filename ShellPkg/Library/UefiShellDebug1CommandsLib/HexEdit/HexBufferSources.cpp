// Set-up, snapshot and clean-up of the buffer image with its three
// sources, and the dispatch of reads and saves by source type.
#include "HexEdit.h"

namespace {

LIST_ENTRY *NewListHead() {
  LIST_ENTRY *Head = static_cast<LIST_ENTRY *>(AllocateZeroPool(sizeof(LIST_ENTRY)));
  if (Head != NULL) {
    // An empty list is a head that points to itself. The zeroed memory alone would not stop the
    // walks over the lines.
    InitializeListHead(Head);
  }
  return Head;
}

}  // namespace

EFI_STATUS HexBufferInit(VOID) {
  // Clears the pointers without freeing what they refer to, so an image already in use has to go
  // through HexBufferCleanup first.
  mHexBuffer = {};
  mHexBufferSnapshot = {};
  mHexBuffer.HighNibble = TRUE;
  mHexBuffer.ListHead = NewListHead();
  if (mHexBuffer.ListHead == NULL) {
    return EFI_LOAD_ERROR;
  }
  mHexBuffer.ScreenPosition = {2, 10};
  mHexBuffer.MousePosition = {2, 10};
  mHexBuffer.FileImage = &mHexFile;
  mHexBuffer.DiskImage = &mHexDisk;
  mHexBuffer.MemImage = &mHexMem;
  mHexBufferSnapshot.FileImage = &mHexFileSnapshot;
  mHexBufferSnapshot.DiskImage = &mHexDiskSnapshot;
  mHexBufferSnapshot.MemImage = &mHexMemSnapshot;
  mHexNeedRefresh = FALSE;
  mHexLineNeedRefresh = FALSE;
  mHexMouseNeedRefresh = FALSE;
  mHexFile = {};
  mHexFileSnapshot = {};
  mHexDisk = {};
  mHexDiskSnapshot = {};
  // The list is empty and CurrentLine null at this point. HexBufferReplaceImage later gives the
  // image its first line and sets BytePosition to 1, 1.
  return EFI_ERROR(HexMemInit()) ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

EFI_STATUS HexBufferCleanup(VOID) {
  // The lines go before the head, because freeing them walks the list from it. Clearing ListHead
  // afterwards lets the list part run twice without harm.
  HexBufferFreeLines();
  if (mHexBuffer.ListHead != NULL) {
    FreePool(mHexBuffer.ListHead);
    mHexBuffer.ListHead = NULL;
  }
  HexFileCleanup();
  HexDiskCleanup();
  return EFI_SUCCESS;
}

EFI_STATUS HexBufferBackup(VOID) {
  mHexBufferSnapshot.MousePosition = mHexBuffer.MousePosition;
  mHexBufferSnapshot.BytePosition = mHexBuffer.BytePosition;
  mHexBufferSnapshot.Modified = mHexBuffer.Modified;
  mHexBufferSnapshot.BufferType = mHexBuffer.BufferType;
  mHexBufferSnapshot.TopRow = mHexBuffer.TopRow;
  mHexBufferSnapshot.HighNibble = mHexBuffer.HighNibble;
  mHexFileSnapshot.ReadOnly = mHexFile.ReadOnly;
  mHexMemSnapshot.Offset = mHexMem.Offset;
  mHexMemSnapshot.Size = mHexMem.Size;
  mHexDiskSnapshot.Offset = mHexDisk.Offset;
  mHexDiskSnapshot.Size = mHexDisk.Size;
  // The names are compared by value, so the snapshot keeps its own copies;
  // a failed copy only costs a title-bar redraw.
  CHAR16 **Names[][2] = {{&mHexFileSnapshot.FileName, &mHexFile.FileName}, {&mHexDiskSnapshot.Name, &mHexDisk.Name}};
  for (auto &Pair : Names) {
    // An unchanged name keeps its copy, so a repeated backup allocates nothing for it.
    if (*Pair[0] != NULL && *Pair[1] != NULL && StrCmp(*Pair[0], *Pair[1]) == 0) {
      continue;
    }
    // The pointer is overwritten right after this, by the new copy or by null, so the freed name
    // is not used again. After a failed copy the null makes the next backup try again.
    if (*Pair[0] != NULL) {
      FreePool(*Pair[0]);
    }
    *Pair[0] = *Pair[1] == NULL ? NULL : static_cast<CHAR16 *>(AllocateCopyPool(StrSize(*Pair[1]), *Pair[1]));
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexBufferRead(IN CONST CHAR16 *FileName, IN CONST CHAR16 *DiskName, IN UINT64 DiskOffset, IN UINTN DiskSize,
                         IN UINT64 MemOffset, IN UINTN MemSize, IN EDITOR_FILE_TYPE Type, IN BOOLEAN Recover) {
  EFI_STATUS Status;
  switch (Type) {
    case FileTypeDiskBuffer:
      Status = HexDiskRead(DiskName, DiskOffset, DiskSize, Recover);
      break;
    case FileTypeMemBuffer:
      Status = HexMemRead(MemOffset, MemSize, Recover);
      break;
    case FileTypeFileBuffer:
      Status = HexFileRead(FileName, Recover);
      break;
    default:
      return EFI_NOT_FOUND;
  }
  // The type changes only after a successful read, so after a failed open HexBufferSave still goes
  // to the source that was in use.
  if (!EFI_ERROR(Status)) {
    mHexBuffer.BufferType = Type;
  }
  return Status;
}

// FileName matters only for a file. Disk and memory are written back through their own image
// state, so callers may pass null for them.
EFI_STATUS HexBufferSave(IN CONST CHAR16 *FileName) {
  switch (mHexBuffer.BufferType) {
    case FileTypeDiskBuffer:
      return HexDiskSave();
    case FileTypeMemBuffer:
      return HexMemSave();
    case FileTypeFileBuffer:
      return HexFileSave(FileName);
    default:
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS HexBufferCopyBytes(OUT Zel::PoolPtr<UINT8> &Bytes, OUT UINTN *Size) {
  *Size = HexBufferGetSize();
  // The spare byte keeps the request above zero for an empty image, so null means that memory ran
  // out. Bytes owns the copy, and Size does not count the spare byte.
  Bytes.Reset(static_cast<UINT8 *>(AllocatePool(*Size + 1)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  HexBufferToBytes(Bytes.Get(), *Size);
  return EFI_SUCCESS;
}

// For disk and memory the length comes from the source and not from the lines, so bytes added or
// deleted in the editor do not change it. Disk size counts blocks: 4 blocks of 512 bytes give
// 2048. A file has the length of the image.
UINTN HexSourceLength(VOID) {
  if (mHexBuffer.BufferType == FileTypeDiskBuffer) {
    return mHexDisk.BlockSize * mHexDisk.Size;
  }
  return mHexBuffer.BufferType == FileTypeMemBuffer ? mHexMem.Size : HexBufferGetSize();
}
