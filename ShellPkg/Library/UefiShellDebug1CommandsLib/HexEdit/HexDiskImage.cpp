// The hex editor's disk source: a run of blocks of the block device a
// mapping names. The medium and block size of the read are kept, so a save
// goes only to the medium the bytes came from, and writes exactly the
// image's bytes, then flushes them to the device.
#include "HexEdit.h"

#include <Library/DevicePathLib.h>
#include <Protocol/BlockIo.h>

// Moves whole blocks between a mapped block device and the shared editor buffer mHexBuffer.
// HexDiskRead opens the device, checks the range, reads the blocks, hands the bytes to
// HexBufferReplaceImage and only then records name, range, block size and medium in mHexDisk.
// HexDiskSave works from that record alone, so it needs an earlier successful read. It opens the
// device again by name and compares the medium with the record before writing.
HEX_DISK_IMAGE mHexDisk;
HEX_DISK_IMAGE mHexDiskSnapshot;

namespace {

// The block I/O of the device Name maps to.
EFI_STATUS OpenBlockIo(CONST CHAR16 *Name, Zel::OpenedProtocol<EFI_BLOCK_IO_PROTOCOL> &BlockIo) {
  // GetDevicePathFromMap returns a path that belongs to the shell, so it is neither changed nor
  // freed here.
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = gShellProtocol->GetDevicePathFromMap(Name);
  if (Path == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Copy(DuplicateDevicePath(Path));
  if (!Copy) {
    return EFI_OUT_OF_RESOURCES;
  }
  // LocateDevicePath moves the pointer it is given past the part it matched, so a second pointer
  // is passed and Copy keeps the start of the allocation for its release.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy.Get();
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BlockIo.Open(Handle, &gEfiBlockIoProtocolGuid, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// Blocks Offset to Offset + Size - 1 lie on the medium, the last block
// included, and their bytes fit in a UINTN.
BOOLEAN RangeFits(CONST EFI_BLOCK_IO_MEDIA *Media, UINT64 Offset, UINTN Size, UINTN *Length) {
  // The order of the tests matters: Size 0 is refused before Size - 1 could wrap, and Offset is
  // checked before it is subtracted. With LastBlock 99 and Offset 98, Size 2 passes (1 > 1 is
  // false) and Size 3 is refused (2 > 1). Adding Offset and Size instead could overflow.
  if (Size == 0 || Offset > Media->LastBlock || Size - 1 > Media->LastBlock - Offset || Media->BlockSize == 0) {
    return FALSE;
  }
  if (Size > MAX_UINTN / Media->BlockSize) {
    return FALSE;
  }
  *Length = Size * Media->BlockSize;
  return TRUE;
}

EFI_STATUS Fail(CONST CHAR16 *Text, EFI_STATUS Status) {
  StatusBarSetStatusString(Text);
  return Status;
}

}  // namespace

// Each record owns its own copy of the name, so both are freed; a pointer shared between them
// would be freed twice. Clearing the records afterwards makes a second call harmless.
VOID HexDiskCleanup(VOID) {
  if (mHexDisk.Name != NULL) {
    FreePool(mHexDisk.Name);
  }
  if (mHexDiskSnapshot.Name != NULL) {
    FreePool(mHexDiskSnapshot.Name);
  }
  mHexDisk = {};
  mHexDiskSnapshot = {};
}

EFI_STATUS HexDiskRead(IN CONST CHAR16 *Name, IN UINT64 Offset, IN UINTN Size, IN BOOLEAN Recover) {
  Zel::OpenedProtocol<EFI_BLOCK_IO_PROTOCOL> BlockIo;
  EFI_STATUS Status = OpenBlockIo(Name, BlockIo);
  if (Status == EFI_INVALID_PARAMETER) {
    return Fail(u"Cannot Find Device", Status);
  }
  if (EFI_ERROR(Status)) {
    return Fail(u"Read Disk Failed", Status);
  }
  CONST EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  UINTN Length = 0;
  if (!RangeFits(Media, Offset, Size, &Length)) {
    return Fail(u"Invalid Offset + Size", EFI_LOAD_ERROR);
  }
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocateZeroPool(Length)));
  // The name is copied before the image is replaced, so nothing can fail between the new image and
  // its record. It also lets Name point at mHexDisk.Name, which is freed further down.
  Zel::PoolPtr<CHAR16> NameCopy(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name)));
  if (!Bytes || !NameCopy) {
    return Fail(u"Read Disk Failed", EFI_OUT_OF_RESOURCES);
  }
  Status = BlockIo->ReadBlocks(BlockIo.Get(), Media->MediaId, Offset, Length, Bytes.Get());
  if (EFI_ERROR(Status)) {
    return Fail(u"Read Disk Failed", Status);
  }
  Status = HexBufferReplaceImage(Bytes.Get(), Length, Recover);
  if (EFI_ERROR(Status)) {
    return Fail(u"Read Disk Failed", Status);
  }
  if (mHexDisk.Name != NULL) {
    FreePool(mHexDisk.Name);
  }
  mHexDisk.Name = NameCopy.Take();
  mHexDisk.Offset = Offset;
  mHexDisk.Size = Size;
  mHexDisk.BlockSize = Media->BlockSize;
  mHexDisk.MediaId = Media->MediaId;
  return EFI_SUCCESS;
}

EFI_STATUS HexDiskSave(VOID) {
  if (!mHexBuffer.Modified) {
    return EFI_SUCCESS;
  }
  // The product cannot overflow for a range that HexDiskRead recorded, because RangeFits checked
  // it there.
  CONST UINTN Length = mHexDisk.BlockSize * mHexDisk.Size;
  // Two blocks of 512 bytes need exactly 1024 bytes; after one inserted byte the image has 1025
  // and is refused before the device is opened.
  if (HexBufferGetSize() != Length) {
    return Fail(u"Disk/Mem Buffer Length should not be changed", EFI_BAD_BUFFER_SIZE);
  }
  Zel::OpenedProtocol<EFI_BLOCK_IO_PROTOCOL> BlockIo;
  EFI_STATUS Status = OpenBlockIo(mHexDisk.Name, BlockIo);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONST EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  UINTN DeviceLength = 0;
  if (!Media->MediaPresent || Media->MediaId != mHexDisk.MediaId || Media->BlockSize != mHexDisk.BlockSize ||
      !RangeFits(Media, mHexDisk.Offset, mHexDisk.Size, &DeviceLength)) {
    return Fail(u"The medium has changed since it was read", EFI_MEDIA_CHANGED);
  }
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocatePool(Length)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  HexBufferToBytes(Bytes.Get(), Length);
  Status = BlockIo->WriteBlocks(BlockIo.Get(), mHexDisk.MediaId, mHexDisk.Offset, Length, Bytes.Get());
  if (!EFI_ERROR(Status)) {
    Status = BlockIo->FlushBlocks(BlockIo.Get());
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The edits count as saved only after both the write and the flush succeed; on failure the flag
  // stays set and the save can be tried again.
  mHexBuffer.Modified = FALSE;
  return EFI_SUCCESS;
}
