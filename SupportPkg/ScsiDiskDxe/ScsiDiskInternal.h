// The SCSI disk driver's record: a direct-access unit's SCSI I/O and the
// block I/O it offers on the same handle.
#pragma once

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/ScsiCommandLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/ScsiIo.h>

#define SCSI_DISK_SIGNATURE SIGNATURE_32('s', 'c', 'd', 'k')

// Each command may take this long (100-ns units); a unit attention or a
// unit becoming ready is retried this many times.
#define SCSI_DISK_TIMEOUT (30 * 10000000ULL)
#define SCSI_DISK_RETRIES 3
// The most one READ or WRITE moves, so a length always fits the CDB and
// the transfer length field.
#define SCSI_DISK_MAX_TRANSFER (1024 * 1024)

struct SCSI_DISK {
  UINT32 Signature;
  EFI_HANDLE Handle;
  EFI_SCSI_IO_PROTOCOL *ScsiIo;
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_BLOCK_IO_MEDIA Media;
  BOOLEAN Use16;  // the unit needs the 16-byte READ and WRITE
};

inline SCSI_DISK *ScsiDiskFromBlockIo(EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  return Zel::SignedRecord<&SCSI_DISK::BlockIo>(BlockIo, SCSI_DISK_SIGNATURE);
}

// Reads the unit's readiness, INQUIRY and capacity into the media record.
EFI_STATUS ScsiDiskDetectMedia(IN OUT SCSI_DISK *Disk);

// The status a finished command means: good, a retry, or a failure.
enum class ScsiOutcome { Done, Retry, NoMedia, Failed };
ScsiOutcome ScsiDiskJudge(IN SCSI_DISK *Disk, IN EFI_STATUS Status, IN OUT SCSI_COMMAND_RESULT *Result);

VOID ScsiDiskInitBlockIo(IN OUT SCSI_DISK *Disk);
