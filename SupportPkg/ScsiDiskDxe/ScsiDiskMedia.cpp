// What a unit is: ready or not, removable or not, how many blocks of what
// size. Sense data decides whether a failed command is worth repeating.
#include "ScsiDiskInternal.h"

#include <Library/BaseMemoryLib.h>

namespace {

// The sense key of a failed command: from the data that came with it, or
// from REQUEST SENSE when the transport brought none.
UINT8 SenseKeyOf(SCSI_DISK *Disk, SCSI_COMMAND_RESULT *Result, UINT8 *Asc) {
  if (Result->SenseLength < OFFSET_OF(EFI_SCSI_SENSE_DATA, AdditionalSenseCode) + 1) {
    SCSI_COMMAND_RESULT Sense;
    if (EFI_ERROR(ScsiRequestSense(Disk->ScsiIo, SCSI_DISK_TIMEOUT, &Sense)) ||
        Sense.SenseLength < OFFSET_OF(EFI_SCSI_SENSE_DATA, AdditionalSenseCode) + 1) {
      *Asc = 0;
      return EFI_SCSI_SK_HARDWARE_ERROR;
    }
    CopyMem(&Result->Sense, &Sense.Sense, sizeof(Sense.Sense));
    Result->SenseLength = Sense.SenseLength;
  }
  *Asc = Result->Sense.AdditionalSenseCode;
  return Result->Sense.SenseKey & 0x0F;
}

}  // namespace

ScsiOutcome ScsiDiskJudge(IN SCSI_DISK *Disk, IN EFI_STATUS Status, IN OUT SCSI_COMMAND_RESULT *Result) {
  if (Status == EFI_NOT_READY) {
    return ScsiOutcome::Retry;  // the transport's window is closed for now
  }
  if (EFI_ERROR(Status) || Result->HostAdapterStatus != 0) {
    return ScsiOutcome::Failed;
  }
  if (Result->TargetStatus == EFI_SCSI_STATUS_GOOD) {
    return ScsiOutcome::Done;
  }
  if (Result->TargetStatus == EFI_SCSI_STATUS_BUSY) {
    return ScsiOutcome::Retry;
  }
  if (Result->TargetStatus != EFI_SCSI_STATUS_CHECK_CONDITION) {
    return ScsiOutcome::Failed;
  }
  UINT8 Asc;
  switch (SenseKeyOf(Disk, Result, &Asc)) {
    case EFI_SCSI_SK_NO_SENSE:
    case EFI_SCSI_SK_RECOVERED_ERROR:
      return ScsiOutcome::Done;
    case EFI_SCSI_SK_UNIT_ATTENTION:
      return ScsiOutcome::Retry;
    case EFI_SCSI_SK_NOT_READY:
      return Asc == EFI_SCSI_ASC_NO_MEDIA ? ScsiOutcome::NoMedia : ScsiOutcome::Retry;
    default:
      return ScsiOutcome::Failed;
  }
}

EFI_STATUS ScsiDiskDetectMedia(IN OUT SCSI_DISK *Disk) {
  SCSI_COMMAND_RESULT Result;
  ScsiOutcome Outcome = ScsiOutcome::Retry;
  for (UINTN Try = 0; Try <= SCSI_DISK_RETRIES && Outcome == ScsiOutcome::Retry; Try++) {
    Outcome = ScsiDiskJudge(Disk, ScsiTestUnitReady(Disk->ScsiIo, SCSI_DISK_TIMEOUT, &Result), &Result);
  }
  if (Outcome == ScsiOutcome::NoMedia) {
    return EFI_NO_MEDIA;
  }
  if (Outcome != ScsiOutcome::Done) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SCSI_INQUIRY_DATA Inquiry;
  EFI_STATUS Status = ScsiInquiry(Disk->ScsiIo, SCSI_DISK_TIMEOUT, &Inquiry, &Result);
  if (ScsiDiskJudge(Disk, Status, &Result) != ScsiOutcome::Done || Result.TransferLength < 2) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SCSI_DISK_CAPACITY_DATA Capacity;
  Status = ScsiReadCapacity10(Disk->ScsiIo, SCSI_DISK_TIMEOUT, &Capacity, &Result);
  if (ScsiDiskJudge(Disk, Status, &Result) != ScsiOutcome::Done || Result.TransferLength < sizeof(Capacity)) {
    return EFI_DEVICE_ERROR;
  }
  UINT64 LastLba = ScsiBigEndian(Capacity.LastLba, 4);
  UINT64 BlockSize = ScsiBigEndian(Capacity.BlockLength, 4);
  Disk->Use16 = FALSE;
  if (LastLba == 0xFFFFFFFF) {
    // Too large for the 10-byte forms: the 16-byte answer holds the size.
    EFI_SCSI_DISK_CAPACITY_DATA16 Capacity16;
    Status = ScsiReadCapacity16(Disk->ScsiIo, SCSI_DISK_TIMEOUT, &Capacity16, &Result);
    if (ScsiDiskJudge(Disk, Status, &Result) != ScsiOutcome::Done || Result.TransferLength < 12) {
      return EFI_DEVICE_ERROR;
    }
    LastLba = ScsiBigEndian(Capacity16.LastLba, 8);
    BlockSize = ScsiBigEndian(Capacity16.BlockLength, 4);
    Disk->Use16 = TRUE;
  }
  // A block size the transfers cannot carry, or one that is not a power of
  // two a file system could use, makes the unit unusable.
  if (BlockSize < 512 || BlockSize > 65536 || (BlockSize & (BlockSize - 1)) != 0 || LastLba == MAX_UINT64) {
    return EFI_DEVICE_ERROR;
  }
  ZeroMem(&Disk->Media, sizeof(Disk->Media));
  Disk->Media.MediaId = 1;
  Disk->Media.RemovableMedia = (BOOLEAN)((Inquiry.Removable & 0x80) != 0);
  Disk->Media.MediaPresent = TRUE;
  Disk->Media.BlockSize = (UINT32)BlockSize;
  Disk->Media.IoAlign = Disk->ScsiIo->IoAlign;
  Disk->Media.LastBlock = LastLba;
  return EFI_SUCCESS;
}
