// The PDUs a target sends during a command: Data-In, R2T, SCSI Response and
// NOP-In, each checked against the task and the session's numbers.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

namespace {

template <typename T>
T *HeaderOf(NET_BUF *Pdu) {
  return (T *)NetbufGetByte(Pdu, 0, NULL);
}

// Applies a residual to a transfer length: an overflow adds what did not
// fit, an underflow takes away what was not moved. A residual larger than
// the transfer itself is a target out of step with the command.
EFI_STATUS ApplyResidual(UINT32 *Length, UINT32 Residual, BOOLEAN Overflow) {
  if (Residual > *Length) {
    return EFI_PROTOCOL_ERROR;
  }
  if (Overflow) {
    *Length += Residual;
    return EFI_BAD_BUFFER_SIZE;
  }
  *Length -= Residual;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS IScsiOnDataInRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb,
                             IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet) {
  ISCSI_SCSI_DATA_IN *DataIn = HeaderOf<ISCSI_SCSI_DATA_IN>(Pdu);
  EFI_STATUS Status = IScsiCheckSN(&Tcb->ExpDataSN, IScsiNtohl(DataIn->DataSN));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (IScsiNtohl(DataIn->InitiatorTaskTag) != Tcb->InitiatorTaskTag) {
    return EFI_PROTOCOL_ERROR;
  }
  ISCSI_SESSION *Session = Tcb->Conn->Session;
  IScsiUpdateCmdSN(Session, IScsiNtohl(DataIn->MaxCmdSN), IScsiNtohl(DataIn->ExpCmdSN));
  if ((DataIn->Flags & SCSI_DATA_IN_PDU_FLAG_STATUS_VALID) == 0) {
    return EFI_SUCCESS;
  }
  BOOLEAN Overflow = (BOOLEAN)((DataIn->Flags & SCSI_DATA_IN_PDU_FLAG_OVERFLOW) != 0);
  BOOLEAN Underflow = (BOOLEAN)((DataIn->Flags & SCSI_DATA_IN_PDU_FLAG_UNDERFLOW) != 0);
  if ((DataIn->Flags & ISCSI_BHS_FLAG_FINAL) == 0 || (Overflow && Underflow)) {
    return EFI_PROTOCOL_ERROR;
  }
  Tcb->StatusReceived = TRUE;
  Status = IScsiCheckSN(&Tcb->Conn->ExpStatSN, IScsiNtohl(DataIn->StatSN));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Packet->HostAdapterStatus = 0;
  Packet->TargetStatus = DataIn->Status;
  if (Overflow || Underflow) {
    return ApplyResidual(&Packet->InTransferLength, IScsiNtohl(DataIn->ResidualCount), Overflow);
  }
  return EFI_SUCCESS;
}

EFI_STATUS IScsiOnR2TRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb, IN UINT64 Lun,
                          IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet) {
  ISCSI_READY_TO_TRANSFER *R2T = HeaderOf<ISCSI_READY_TO_TRANSFER>(Pdu);
  if (IScsiNtohl(R2T->InitiatorTaskTag) != Tcb->InitiatorTaskTag || IScsiNtohl(R2T->StatSN) != Tcb->Conn->ExpStatSN) {
    return EFI_PROTOCOL_ERROR;
  }
  EFI_STATUS Status = IScsiCheckSN(&Tcb->ExpDataSN, IScsiNtohl(R2T->R2TSeqNum));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Offset = IScsiNtohl(R2T->BufferOffset);
  UINT32 Length = IScsiNtohl(R2T->DesiredDataTransferLength);
  // An R2T for no bytes has no last PDU to mark and would leave the target
  // waiting; one past the buffer or above a burst asks for what we never
  // offered.
  if (Length == 0 || (UINT64)Offset + Length > Packet->OutTransferLength ||
      Length > Tcb->Conn->Session->MaxBurstLength) {
    return EFI_PROTOCOL_ERROR;
  }
  Tcb->TargetTransferTag = IScsiNtohl(R2T->TargetTransferTag);
  Tcb->XferOffset = Offset;
  Tcb->XferLength = Length;
  return IScsiSendDataOutPduSequence((UINT8 *)Packet->OutDataBuffer + Offset, Lun, Tcb);
}

EFI_STATUS IScsiOnScsiRspRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb,
                              IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet) {
  ISCSI_SCSI_RSP *Rsp = HeaderOf<ISCSI_SCSI_RSP>(Pdu);
  if (IScsiNtohl(Rsp->InitiatorTaskTag) != Tcb->InitiatorTaskTag) {
    return EFI_PROTOCOL_ERROR;
  }
  ISCSI_CONNECTION *Conn = Tcb->Conn;
  EFI_STATUS Status = IScsiCheckSN(&Conn->ExpStatSN, IScsiNtohl(Rsp->StatSN));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  IScsiUpdateCmdSN(Conn->Session, IScsiNtohl(Rsp->MaxCmdSN), IScsiNtohl(Rsp->ExpCmdSN));
  Tcb->StatusReceived = TRUE;
  Packet->HostAdapterStatus = Rsp->Response;
  if (Rsp->Response != 0) {
    return EFI_SUCCESS;
  }
  Packet->TargetStatus = Rsp->Status;
  BOOLEAN BiOverflow = (BOOLEAN)((Rsp->Flags & SCSI_RSP_PDU_FLAG_BI_READ_OVERFLOW) != 0);
  BOOLEAN BiUnderflow = (BOOLEAN)((Rsp->Flags & SCSI_RSP_PDU_FLAG_BI_READ_UNDERFLOW) != 0);
  BOOLEAN Overflow = (BOOLEAN)((Rsp->Flags & SCSI_RSP_PDU_FLAG_OVERFLOW) != 0);
  BOOLEAN Underflow = (BOOLEAN)((Rsp->Flags & SCSI_RSP_PDU_FLAG_UNDERFLOW) != 0);
  if ((BiOverflow && BiUnderflow) || (Overflow && Underflow)) {
    return EFI_PROTOCOL_ERROR;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  if (BiOverflow || BiUnderflow) {
    Result = ApplyResidual(&Packet->InTransferLength, IScsiNtohl(Rsp->BiReadResidualCount), BiOverflow);
    if (Result == EFI_PROTOCOL_ERROR) {
      return Result;
    }
  }
  if (Overflow || Underflow) {
    UINT32 *Length = Packet->DataDirection == EFI_EXT_SCSI_DATA_DIRECTION_READ ? &Packet->InTransferLength
                                                                               : &Packet->OutTransferLength;
    Status = ApplyResidual(Length, IScsiNtohl(Rsp->ResidualCount), Overflow);
    if (Status != EFI_SUCCESS) {
      Result = Status;
    }
    if (Result == EFI_PROTOCOL_ERROR) {
      return Result;
    }
  }
  UINT32 DataLength = Pdu->TotalSize - ISCSI_HEADER_SIZE;
  if (IScsiGet24(Rsp->DataSegmentLength) == 0) {
    Packet->SenseDataLength = 0;
    return Result;
  }
  if (DataLength < sizeof(UINT16)) {
    return EFI_PROTOCOL_ERROR;
  }
  UINT8 LengthBytes[2];
  NetbufCopy(Pdu, ISCSI_HEADER_SIZE, sizeof(LengthBytes), LengthBytes);
  UINT32 SenseLength = ((UINT32)LengthBytes[0] << 8) | LengthBytes[1];
  // Only sense bytes that arrived are copied, and no more than the caller
  // has room for.
  UINT32 Received = DataLength - (UINT32)sizeof(UINT16);
  if (SenseLength > Received) {
    SenseLength = Received;
  }
  if (SenseLength > Packet->SenseDataLength) {
    SenseLength = Packet->SenseDataLength;
  }
  Packet->SenseDataLength = (UINT8)SenseLength;
  if (SenseLength > 0 && Packet->SenseData != NULL) {
    NetbufCopy(Pdu, ISCSI_HEADER_SIZE + sizeof(UINT16), SenseLength, (UINT8 *)Packet->SenseData);
  }
  return Result;
}

EFI_STATUS IScsiOnNopInRcvd(IN NET_BUF *Pdu, IN ISCSI_TCB *Tcb) {
  ISCSI_NOP_IN *NopIn = HeaderOf<ISCSI_NOP_IN>(Pdu);
  ISCSI_CONNECTION *Conn = Tcb->Conn;
  UINT32 StatSN = IScsiNtohl(NopIn->StatSN);
  if (IScsiNtohl(NopIn->InitiatorTaskTag) == ISCSI_RESERVED_TAG) {
    // Sent on the target's own; it carries the next StatSN without using it.
    if (StatSN != Conn->ExpStatSN) {
      return EFI_PROTOCOL_ERROR;
    }
  } else {
    EFI_STATUS Status = IScsiCheckSN(&Conn->ExpStatSN, StatSN);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  IScsiUpdateCmdSN(Conn->Session, IScsiNtohl(NopIn->MaxCmdSN), IScsiNtohl(NopIn->ExpCmdSN));
  return EFI_SUCCESS;
}
