// The SCSI commands the bus and disk drivers send through a SCSI I/O
// protocol, each built as its CDB (SPC-4, SBC-3) and sent as one request.
// Every command returns the transport's status; the target's own status
// and sense data come back in the result for the caller to judge.
#pragma once

#include <Uefi.h>
#include <IndustryStandard/Scsi.h>
#include <Protocol/ScsiIo.h>

struct SCSI_COMMAND_RESULT {
  UINT8 HostAdapterStatus;
  UINT8 TargetStatus;
  EFI_SCSI_SENSE_DATA Sense;
  UINT8 SenseLength;      // bytes of Sense the target filled
  UINT32 TransferLength;  // bytes moved
};

EFI_STATUS ScsiTestUnitReady(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT SCSI_COMMAND_RESULT *Result);
EFI_STATUS ScsiRequestSense(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT SCSI_COMMAND_RESULT *Result);
EFI_STATUS ScsiInquiry(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT EFI_SCSI_INQUIRY_DATA *Data,
                       OUT SCSI_COMMAND_RESULT *Result);
EFI_STATUS ScsiReadCapacity10(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT EFI_SCSI_DISK_CAPACITY_DATA *Data,
                              OUT SCSI_COMMAND_RESULT *Result);
EFI_STATUS ScsiReadCapacity16(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout,
                              OUT EFI_SCSI_DISK_CAPACITY_DATA16 *Data, OUT SCSI_COMMAND_RESULT *Result);

// READ or WRITE of Blocks blocks at Lba with the 10-byte form (Lba below
// 2^32, Blocks at most 0xFFFF) or the 16-byte form.
EFI_STATUS ScsiReadWrite(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, IN BOOLEAN Write, IN BOOLEAN Use16,
                         IN UINT64 Lba, IN UINT32 Blocks, IN UINT32 BlockSize, IN OUT VOID *Buffer,
                         OUT SCSI_COMMAND_RESULT *Result);

// A big-endian field of a CDB or of returned data.
UINT64 ScsiBigEndian(IN CONST UINT8 *Bytes, IN UINTN Length);
