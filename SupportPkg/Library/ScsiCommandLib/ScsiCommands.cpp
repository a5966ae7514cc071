// SCSI CDBs sent through the SCSI I/O protocol.
#include <Library/ScsiCommandLib.h>

#include <Library/BaseMemoryLib.h>

namespace {

// Builds SCSI command blocks on the stack and runs them through the SCSI I/O protocol. The command
// functions fill in a CDB, with multi-byte numbers laid down most significant byte first, and pass
// it to Send, which does the transfer and fills the caller's Result with the adapter status,
// target status, sense data and byte count. ScsiBigEndian goes the other way and reads such
// numbers out of a reply. The returned EFI_STATUS speaks for the transport, so a command the
// device itself rejected shows in Result.
VOID PutBigEndian(UINT8 *Bytes, UINTN Length, UINT64 Value) {
  for (UINTN Index = 0; Index < Length; Index++) {
    // With Length 4 and Value 0x12345678, Index 0 stores 0x78 in Bytes[3] and Index 3 stores 0x12
    // in Bytes[0]. Bits above Length bytes are dropped.
    Bytes[Length - 1 - Index] = (UINT8)(Value >> (8 * Index));
  }
}

EFI_STATUS Send(EFI_SCSI_IO_PROTOCOL *ScsiIo, UINT64 Timeout, UINT8 *Cdb, UINT8 CdbLength, UINT8 Direction, VOID *Data,
                UINT32 Length, SCSI_COMMAND_RESULT *Result) {
  ZeroMem(Result, sizeof(*Result));
  EFI_SCSI_IO_SCSI_REQUEST_PACKET Packet;
  ZeroMem(&Packet, sizeof(Packet));
  Packet.Timeout = Timeout;
  Packet.Cdb = Cdb;
  Packet.CdbLength = CdbLength;
  Packet.DataDirection = Direction;
  // The transport writes sense straight into the caller's Result, so it needs no copy afterwards.
  Packet.SenseData = &Result->Sense;
  Packet.SenseDataLength = sizeof(Result->Sense);
  if (Direction == EFI_SCSI_IO_DATA_DIRECTION_WRITE) {
    Packet.OutDataBuffer = Data;
    Packet.OutTransferLength = Length;
  } else {
    Packet.InDataBuffer = Data;
    Packet.InTransferLength = Length;
  }
  // The NULL event makes the call blocking, which lets Packet and the callers' Cdb live on the
  // stack. The packet's lengths and statuses are updated in place.
  EFI_STATUS Status = ScsiIo->ExecuteScsiCommand(ScsiIo, &Packet, NULL);
  Result->HostAdapterStatus = Packet.HostAdapterStatus;
  Result->TargetStatus = Packet.TargetStatus;
  // A transport reports what it filled; never more than the room it had.
  Result->SenseLength = Packet.SenseDataLength <= sizeof(Result->Sense) ? Packet.SenseDataLength : 0;
  UINT32 Moved = Direction == EFI_SCSI_IO_DATA_DIRECTION_WRITE ? Packet.OutTransferLength : Packet.InTransferLength;
  // Clamped to the room given, so a caller can use it as a bound on its own buffer.
  Result->TransferLength = Moved <= Length ? Moved : Length;
  return Status;
}

}  // namespace

// The bytes 0x12 0x34 give 0x12, then 0x1234. A Length of 0 gives 0, and past 8 bytes the leading
// ones are shifted out.
UINT64 ScsiBigEndian(IN CONST UINT8 *Bytes, IN UINTN Length) {
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

EFI_STATUS ScsiTestUnitReady(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT SCSI_COMMAND_RESULT *Result) {
  UINT8 Cdb[6] = {EFI_SCSI_OP_TEST_UNIT_READY};
  return Send(ScsiIo, Timeout, Cdb, sizeof(Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, NULL, 0, Result);
}

EFI_STATUS ScsiRequestSense(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT SCSI_COMMAND_RESULT *Result) {
  EFI_SCSI_SENSE_DATA Sense;
  ZeroMem(&Sense, sizeof(Sense));
  UINT8 Cdb[6] = {EFI_SCSI_OP_REQUEST_SENSE, 0, 0, 0, sizeof(Sense), 0};
  EFI_STATUS Status =
      Send(ScsiIo, Timeout, Cdb, sizeof(Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, &Sense, sizeof(Sense), Result);
  // Here the sense arrives as the command's data, so it is moved to where the other commands leave
  // theirs. On failure Result keeps what Send put there.
  if (!EFI_ERROR(Status)) {
    CopyMem(&Result->Sense, &Sense, sizeof(Sense));
    Result->SenseLength = (UINT8)Result->TransferLength;
  }
  return Status;
}

EFI_STATUS ScsiInquiry(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT EFI_SCSI_INQUIRY_DATA *Data,
                       OUT SCSI_COMMAND_RESULT *Result) {
  ZeroMem(Data, sizeof(*Data));
  UINT8 Cdb[6] = {EFI_SCSI_OP_INQUIRY, 0, 0, 0, sizeof(*Data), 0};
  return Send(ScsiIo, Timeout, Cdb, sizeof(Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, Data, sizeof(*Data), Result);
}

EFI_STATUS ScsiReadCapacity10(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, OUT EFI_SCSI_DISK_CAPACITY_DATA *Data,
                              OUT SCSI_COMMAND_RESULT *Result) {
  ZeroMem(Data, sizeof(*Data));
  // This CDB has no allocation length field, unlike the 16-byte form, so the other bytes stay
  // zero.
  UINT8 Cdb[10] = {EFI_SCSI_OP_READ_CAPACITY};
  return Send(ScsiIo, Timeout, Cdb, sizeof(Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, Data, sizeof(*Data), Result);
}

EFI_STATUS ScsiReadCapacity16(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout,
                              OUT EFI_SCSI_DISK_CAPACITY_DATA16 *Data, OUT SCSI_COMMAND_RESULT *Result) {
  ZeroMem(Data, sizeof(*Data));
  UINT8 Cdb[16] = {EFI_SCSI_OP_READ_CAPACITY16, EFI_SCSI_SA_READ_CAPACITY16};
  // Bytes 10 to 13 hold the allocation length, the most the device may return.
  PutBigEndian(&Cdb[10], 4, sizeof(*Data));
  return Send(ScsiIo, Timeout, Cdb, sizeof(Cdb), EFI_SCSI_IO_DATA_DIRECTION_READ, Data, sizeof(*Data), Result);
}

EFI_STATUS ScsiReadWrite(IN EFI_SCSI_IO_PROTOCOL *ScsiIo, IN UINT64 Timeout, IN BOOLEAN Write, IN BOOLEAN Use16,
                         IN UINT64 Lba, IN UINT32 Blocks, IN UINT32 BlockSize, IN OUT VOID *Buffer,
                         OUT SCSI_COMMAND_RESULT *Result) {
  UINT8 Cdb[16];
  ZeroMem(Cdb, sizeof(Cdb));
  UINT8 CdbLength;
  if (Use16) {
    Cdb[0] = Write ? EFI_SCSI_OP_WRITE16 : EFI_SCSI_OP_READ16;
    PutBigEndian(&Cdb[2], 8, Lba);
    PutBigEndian(&Cdb[10], 4, Blocks);
    CdbLength = 16;
  } else {
    // The 10-byte form has 4 bytes for Lba and 2 for Blocks, so larger values need Use16.
    Cdb[0] = Write ? EFI_SCSI_OP_WRITE10 : EFI_SCSI_OP_READ10;
    PutBigEndian(&Cdb[2], 4, Lba);
    PutBigEndian(&Cdb[7], 2, Blocks);
    CdbLength = 10;
  }
  UINT8 Direction = Write ? EFI_SCSI_IO_DATA_DIRECTION_WRITE : EFI_SCSI_IO_DATA_DIRECTION_READ;
  return Send(ScsiIo, Timeout, Cdb, CdbLength, Direction, Buffer, Blocks * BlockSize, Result);
}
