// Block I/O over SCSI READ and WRITE, in pieces of at most
// SCSI_DISK_MAX_TRANSFER bytes, each retried while the unit asks for it.
#include "ScsiDiskInternal.h"

namespace {

// Turns a block I/O call into a run of READ or WRITE commands. Reads and writes share Transfer,
// which finds the disk record from the protocol pointer, has CheckRequest judge the whole request
// before a command is sent, and then passes TransferPiece one piece at a time. ScsiDiskJudge
// decides there whether an attempt is finished, repeated or given up. An error in a later piece
// ends the call with the earlier pieces already moved, so a failed write may have changed part of
// the range.
EFI_STATUS CheckRequest(SCSI_DISK *Disk, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  EFI_BLOCK_IO_MEDIA *Media = &Disk->Media;
  if (!Media->MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != Media->MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize % Media->BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Blocks = BufferSize / Media->BlockSize;
  // Subtracting avoids the overflow that Lba + Blocks could have. With LastBlock 63, Lba 63 leaves
  // 63 - 63 + 1 = 1 block, so two are refused; Lba 64 is caught by the first test, before the
  // subtraction could wrap.
  if (Lba > Media->LastBlock || Blocks > Media->LastBlock - Lba + 1) {
    return EFI_INVALID_PARAMETER;
  }
  // The mask works for powers of two; an IoAlign of 0 or 1 asks for no alignment.
  if (Media->IoAlign > 1 && ((UINTN)Buffer & (Media->IoAlign - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TransferPiece(SCSI_DISK *Disk, BOOLEAN Write, EFI_LBA Lba, UINT32 Blocks, UINT8 *Buffer) {
  // One block at 0xFFFFFFFF makes the sum 0x100000000, so a piece touching the very last 32-bit
  // address already goes out in the 16-byte form.
  BOOLEAN Use16 = (BOOLEAN)(Disk->Use16 || Lba + Blocks > 0xFFFFFFFFull);
  SCSI_COMMAND_RESULT Result;
  // The bound is inclusive: one first attempt plus SCSI_DISK_RETRIES more, four commands at most.
  for (UINTN Try = 0; Try <= SCSI_DISK_RETRIES; Try++) {
    EFI_STATUS Status = ScsiReadWrite(Disk->ScsiIo, SCSI_DISK_TIMEOUT, Write, Use16, Lba, Blocks, Disk->Media.BlockSize,
                                      Buffer, &Result);
    switch (ScsiDiskJudge(Disk, Status, &Result)) {
      case ScsiOutcome::Done:
        // A unit that moved less than asked has not done the request.
        return Result.TransferLength == Blocks * Disk->Media.BlockSize ? EFI_SUCCESS : EFI_DEVICE_ERROR;
      case ScsiOutcome::Retry:
        break;
      case ScsiOutcome::NoMedia:
        return EFI_NO_MEDIA;
      case ScsiOutcome::Failed:
        return EFI_DEVICE_ERROR;
    }
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS Transfer(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN Write, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                    VOID *Buffer) {
  SCSI_DISK *Disk = ScsiDiskFromBlockIo(This);
  EFI_STATUS Status = CheckRequest(Disk, MediaId, Lba, BufferSize, Buffer);
  // An empty request is answered after the checks, so a stale media ID or an address out of range
  // is still reported.
  if (EFI_ERROR(Status) || BufferSize == 0) {
    return Status;
  }
  UINT32 BlockSize = Disk->Media.BlockSize;
  // 2048 blocks of 512 bytes, or 16 of 65536. Detection refuses larger blocks, so this cannot
  // become 0 and stall the loop below.
  UINT32 PieceBlocks = SCSI_DISK_MAX_TRANSFER / BlockSize;
  UINT8 *At = (UINT8 *)Buffer;
  for (UINT64 Left = BufferSize / BlockSize; Left > 0;) {
    UINT32 Blocks = Left < PieceBlocks ? (UINT32)Left : PieceBlocks;
    Status = TransferPiece(Disk, Write, Lba, Blocks, At);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Lba += Blocks;
    Left -= Blocks;
    At += (UINTN)Blocks * BlockSize;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiDiskReset(IN EFI_BLOCK_IO_PROTOCOL *This, IN BOOLEAN ExtendedVerification) {
  SCSI_DISK *Disk = ScsiDiskFromBlockIo(This);
  EFI_STATUS Status = Disk->ScsiIo->ResetDevice(Disk->ScsiIo);
  // A transport without resets still has a usable unit.
  return Status == EFI_UNSUPPORTED ? EFI_SUCCESS : Status;
}

EFI_STATUS EFIAPI ScsiDiskReadBlocks(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                     IN UINTN BufferSize, OUT VOID *Buffer) {
  return Transfer(This, FALSE, MediaId, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI ScsiDiskWriteBlocks(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                      IN UINTN BufferSize, IN VOID *Buffer) {
  return Transfer(This, TRUE, MediaId, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI ScsiDiskFlushBlocks(IN EFI_BLOCK_IO_PROTOCOL *This) {
  // Every write has completed at the unit when WriteBlocks returns.
  return EFI_SUCCESS;
}

}  // namespace

VOID ScsiDiskInitBlockIo(IN OUT SCSI_DISK *Disk) {
  Disk->BlockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION;
  Disk->BlockIo.Media = &Disk->Media;
  Disk->BlockIo.Reset = ScsiDiskReset;
  Disk->BlockIo.ReadBlocks = ScsiDiskReadBlocks;
  Disk->BlockIo.WriteBlocks = ScsiDiskWriteBlocks;
  Disk->BlockIo.FlushBlocks = ScsiDiskFlushBlocks;
}
