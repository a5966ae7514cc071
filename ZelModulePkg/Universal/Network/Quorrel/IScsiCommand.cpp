// One SCSI command of the full-feature phase: its task, the command PDU
// with immediate data, the Data-Out sequences, and the wait for its status.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "IScsiPdu.h"

namespace {

UINT32 Smaller(UINT32 First, UINT32 Second) {
  return First < Second ? First : Second;
}

// Header piece of Size bytes, zero-filled, on a fresh piece list.
UINT8 *NewHeaderPiece(UINT32 Size, LIST_ENTRY **Pieces) {
  *Pieces = IScsiNewPieceList();
  if (*Pieces == NULL) {
    return NULL;
  }
  NET_BUF *Piece = NetbufAlloc(Size);
  if (Piece == NULL) {
    // The list is still empty, so freeing its head is enough.
    FreePool(*Pieces);
    *Pieces = NULL;
    return NULL;
  }
  // A fresh net buffer holds no data yet; the space must be claimed before the header can be
  // written.
  UINT8 *Header = NetbufAllocSpace(Piece, Size, FALSE);
  ZeroMem(Header, Size);
  InsertNodeAtTail(*Pieces, &Piece->List);
  return Header;
}

// The header plus, when Len > 0, a data segment over the caller's bytes.
NET_BUF *FinishPdu(LIST_ENTRY *Pieces, UINT8 *Data, UINT32 Len) {
  // Takes over Pieces: on each failure the list is freed here, so callers simply return the NULL.
  if (Len > 0) {
    NET_BUF *Segment = IScsiNewDataSegment(Data, Len, FALSE);
    if (Segment == NULL) {
      IScsiFreeNbufList(Pieces);
      return NULL;
    }
    InsertNodeAtTail(Pieces, &Segment->List);
  }
  NET_BUF *Pdu = IScsiPduFromPieces(Pieces);
  if (Pdu == NULL) {
    IScsiFreeNbufList(Pieces);
  }
  return Pdu;
}

// Size of the additional header for the CDB bytes past 16: a 4-byte head plus those bytes, rounded
// up to a multiple of 4. A CDB of 17 gives (4 & ~3) + 4 = 8, one of 21 gives (8 & ~3) + 4 = 12.
UINT32 ExtendedCdbSegmentSize(UINT8 CdbLength) {
  return CdbLength > 16 ? ((CdbLength - 13) & ~3u) + 4 : 0;
}

// Receives PDUs and passes each to its handler by opcode until a handler marks the status as
// received or something fails.
EFI_STATUS ReceiveUntilStatus(ISCSI_TCB *Tcb, UINT64 Lun, EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet,
                              UINT64 Timeout) {
  ISCSI_CONNECTION *Conn = Tcb->Conn;
  ISCSI_DATA_IN_BUFFER DataIn = {(UINT8 *)Packet->InDataBuffer, Packet->InTransferLength};
  EFI_STATUS Status = EFI_SUCCESS;
  while (!Tcb->StatusReceived && !EFI_ERROR(Status)) {
    if (Timeout != 0) {
      // Set again for each PDU, so Timeout limits the wait for the next PDU and not the whole
      // command. Zero means no timer and a wait without limit.
      Status = gBS->SetTimer(Conn->TimeoutEvent, TimerRelative, Timeout);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
    NET_BUF *Pdu = NULL;
    Status = IScsiReceivePdu(Conn, &Pdu, &DataIn, Timeout != 0 ? Conn->TimeoutEvent : NULL);
    if (EFI_ERROR(Status)) {
      break;
    }
    UINT8 *OpCode = NetbufGetByte(Pdu, 0, NULL);
    switch (*OpCode & ISCSI_OPCODE_MASK) {
      case ISCSI_OPCODE_NOP_IN:
        Status = IScsiOnNopInRcvd(Pdu, Tcb);
        break;
      case ISCSI_OPCODE_SCSI_RSP:
        Status = IScsiOnScsiRspRcvd(Pdu, Tcb, Packet);
        break;
      case ISCSI_OPCODE_SCSI_DATA_IN:
        Status = IScsiOnDataInRcvd(Pdu, Tcb, Packet);
        break;
      case ISCSI_OPCODE_R2T:
        Status = IScsiOnR2TRcvd(Pdu, Tcb, Lun, Packet);
        break;
      // Vendor-specific PDUs are dropped without ending the command.
      case ISCSI_OPCODE_VENDOR_T0:
      case ISCSI_OPCODE_VENDOR_T1:
      case ISCSI_OPCODE_VENDOR_T2:
        break;
      default:
        Status = EFI_PROTOCOL_ERROR;
        break;
    }
    // The breaks above leave only the switch, so the PDU is freed after failed handlers too.
    NetbufFree(Pdu);
  }
  if (Timeout != 0) {
    // Failed receives also come here, so the timer does not go on running after the command.
    gBS->SetTimer(Conn->TimeoutEvent, TimerCancel, 0);
  }
  return Status;
}

}  // namespace

EFI_STATUS IScsiNewTcb(IN ISCSI_CONNECTION *Conn, OUT ISCSI_TCB **Tcb) {
  ISCSI_SESSION *Session = Conn->Session;
  // The target's command window: with MaxCmdSN 10, CmdSN 10 may still be sent, while 11 must wait.
  // Nothing has been allocated or numbered yet.
  if (IScsiSnGreater(Session->CmdSN, Session->MaxCmdSN)) {
    return EFI_NOT_READY;
  }
  ISCSI_TCB *NewTcb = (ISCSI_TCB *)AllocateZeroPool(sizeof(ISCSI_TCB));
  if (NewTcb == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitializeListHead(&NewTcb->Link);
  // Tag and sequence number are taken only after the allocation succeeded, so a failed one uses up
  // no CmdSN.
  NewTcb->InitiatorTaskTag = Session->InitiatorTaskTag++;
  NewTcb->CmdSN = Session->CmdSN++;
  NewTcb->Conn = Conn;
  InsertNodeAtTail(&Session->TcbList, &NewTcb->Link);
  *Tcb = NewTcb;
  return EFI_SUCCESS;
}

VOID IScsiDelTcb(IN ISCSI_TCB *Tcb) {
  RemoveListNode(&Tcb->Link);
  FreePool(Tcb);
}

NET_BUF *IScsiNewDataSegment(IN UINT8 *Data, IN UINT32 Len, IN BOOLEAN DataDigest) {
  // iSCSI pads data segments to 4 bytes: 5 bytes need 3 more, and 8 need none because of the outer
  // remainder.
  UINT32 PadLength = (4 - Len % 4) % 4;
  // The fragments point at the caller's bytes without copying them, so Data must stay valid until
  // the net buffer is freed.
  NET_FRAGMENT Fragments[2] = {{Len, Data}, {PadLength, const_cast<UINT8 *>(mIScsiPadBytes)}};
  return NetbufFromExt(Fragments, PadLength > 0 ? 2 : 1, 0, 0, IScsiNbufExtFree, NULL);
}

// Lays out the basic header, then the additional headers in the order bidirectional read length,
// extended CDB, and last the immediate data.
NET_BUF *IScsiNewScsiCmdPdu(IN EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, IN UINT64 Lun, IN ISCSI_TCB *Tcb) {
  ISCSI_SESSION *Session = Tcb->Conn->Session;
  BOOLEAN Bidirectional = (BOOLEAN)(Packet->DataDirection == EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL);
  UINT32 AhsLength =
      (Bidirectional ? sizeof(ISCSI_BI_EXP_READ_DATA_LEN_AHS) : 0) + ExtendedCdbSegmentSize(Packet->CdbLength);
  LIST_ENTRY *Pieces;
  ISCSI_SCSI_CMD *Cmd = (ISCSI_SCSI_CMD *)NewHeaderPiece(ISCSI_HEADER_SIZE + AhsLength, &Pieces);
  if (Cmd == NULL) {
    return NULL;
  }
  Cmd->OpCode = ISCSI_OPCODE_SCSI_CMD;
  Cmd->Flags = ISCSI_TASK_ATTR_SIMPLE;
  switch (Packet->DataDirection) {
    case EFI_EXT_SCSI_DATA_DIRECTION_READ:
      Cmd->Flags |= SCSI_CMD_PDU_FLAG_READ;
      Cmd->ExpDataXferLength = IScsiNtohl(Packet->InTransferLength);
      break;
    case EFI_EXT_SCSI_DATA_DIRECTION_WRITE:
      Cmd->Flags |= SCSI_CMD_PDU_FLAG_WRITE;
      Cmd->ExpDataXferLength = IScsiNtohl(Packet->OutTransferLength);
      break;
    default:
      Cmd->Flags |= SCSI_CMD_PDU_FLAG_READ | SCSI_CMD_PDU_FLAG_WRITE;
      // In a bidirectional command this field carries the write length; the read length travels in
      // the additional header below.
      Cmd->ExpDataXferLength = IScsiNtohl(Packet->OutTransferLength);
      break;
  }
  // Counted in 4-byte words, which is why ExtendedCdbSegmentSize rounds up.
  Cmd->TotalAHSLength = (UINT8)(AhsLength / 4);
  CopyMem(Cmd->Lun, &Lun, sizeof(Cmd->Lun));
  Cmd->InitiatorTaskTag = IScsiNtohl(Tcb->InitiatorTaskTag);
  Cmd->CmdSN = IScsiNtohl(Tcb->CmdSN);
  Cmd->ExpStatSN = IScsiNtohl(Tcb->Conn->ExpStatSN);
  CONST UINT8 *Cdb = (CONST UINT8 *)Packet->Cdb;
  CopyMem(Cmd->Cdb, Cdb, Packet->CdbLength < 16 ? Packet->CdbLength : 16);
  UINT8 *Ahs = (UINT8 *)(Cmd + 1);
  if (Bidirectional) {
    ISCSI_BI_EXP_READ_DATA_LEN_AHS *ReadLength = (ISCSI_BI_EXP_READ_DATA_LEN_AHS *)Ahs;
    // The length excludes its own two bytes and the type byte: one reserved byte plus the 4-byte
    // read length.
    ReadLength->Length = IScsiNtohs(5);
    ReadLength->Type = ISCSI_AHS_TYPE_BI_EXP_READ_DATA_LEN;
    ReadLength->ExpReadDataLength = IScsiNtohl(Packet->InTransferLength);
    Ahs += sizeof(*ReadLength);
  }
  if (Packet->CdbLength > 16) {
    ISCSI_ADDITIONAL_HEADER *Extended = (ISCSI_ADDITIONAL_HEADER *)Ahs;
    // One reserved byte plus the CDB bytes past 16: a CDB of 20 gives 5. Padding is not counted
    // and is already zero.
    Extended->Length = IScsiNtohs((UINT16)(Packet->CdbLength - 15));
    Extended->Type = ISCSI_AHS_TYPE_EXT_CDB;
    CopyMem(Extended + 1, Cdb + 16, Packet->CdbLength - 16);
  }
  UINT32 Immediate = 0;
  if (Session->ImmediateData && Packet->OutTransferLength != 0) {
    // The smallest limit wins: 100000 bytes to write, a first burst of 65536 and segments of 8192
    // give 8192 immediate bytes.
    Immediate =
        Smaller(Smaller(Packet->OutTransferLength, Session->FirstBurstLength), Tcb->Conn->MaxRecvDataSegmentLength);
    IScsiPut24(Cmd->DataSegmentLength, Immediate);
  }
  // Final tells the target that no unsolicited Data-Out follows: it must wait for R2T, or the
  // first burst or the whole data is already used up. A command without output has 0 == 0 and is
  // final as well.
  if (Session->InitialR2T || Immediate == Session->FirstBurstLength || Immediate == Packet->OutTransferLength) {
    Cmd->Flags |= ISCSI_BHS_FLAG_FINAL;
  }
  return FinishPdu(Pieces, (UINT8 *)Packet->OutDataBuffer, Immediate);
}

NET_BUF *IScsiNewDataOutPdu(IN UINT8 *Data, IN UINT32 Len, IN UINT32 DataSN, IN ISCSI_TCB *Tcb, IN UINT64 Lun) {
  LIST_ENTRY *Pieces;
  ISCSI_SCSI_DATA_OUT *DataOutHdr = (ISCSI_SCSI_DATA_OUT *)NewHeaderPiece(ISCSI_HEADER_SIZE, &Pieces);
  if (DataOutHdr == NULL) {
    return NULL;
  }
  DataOutHdr->OpCode = ISCSI_OPCODE_SCSI_DATA_OUT;
  IScsiPut24(DataOutHdr->DataSegmentLength, Len);
  // The reserved tag marks unsolicited data, for which the LUN field stays zero; only data
  // answering an R2T names its LUN.
  if (Tcb->TargetTransferTag != ISCSI_RESERVED_TAG) {
    CopyMem(DataOutHdr->Lun, &Lun, sizeof(DataOutHdr->Lun));
  }
  DataOutHdr->InitiatorTaskTag = IScsiNtohl(Tcb->InitiatorTaskTag);
  DataOutHdr->TargetTransferTag = IScsiNtohl(Tcb->TargetTransferTag);
  DataOutHdr->ExpStatSN = IScsiNtohl(Tcb->Conn->ExpStatSN);
  DataOutHdr->DataSN = IScsiNtohl(DataSN);
  // The offset comes from the task, so the sender must advance XferOffset after each PDU.
  DataOutHdr->BufferOffset = IScsiNtohl(Tcb->XferOffset);
  return FinishPdu(Pieces, Data, Len);
}

EFI_STATUS IScsiSendDataOutPduSequence(IN UINT8 *Data, IN UINT64 Lun, IN ISCSI_TCB *Tcb) {
  // Each PDU goes out as it is made, so a burst never holds more than one
  // PDU's header in memory.
  UINT32 MaxSegment = Tcb->Conn->MaxRecvDataSegmentLength;
  // DataSN starts at 0 in each sequence. With XferLength 20000 and segments of 8192, the PDUs
  // carry 8192, 8192 and 3616 bytes as numbers 0, 1 and 2, and only the last is marked final.
  for (UINT32 DataSN = 0; Tcb->XferLength > 0; DataSN++) {
    UINT32 Len = Smaller(Tcb->XferLength, MaxSegment);
    NET_BUF *Pdu = IScsiNewDataOutPdu(Data, Len, DataSN, Tcb, Lun);
    if (Pdu == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Len == Tcb->XferLength) {
      ((ISCSI_SCSI_DATA_OUT *)NetbufGetByte(Pdu, 0, NULL))->Flags |= ISCSI_BHS_FLAG_FINAL;
    }
    EFI_STATUS Status = TcpIoTransmit(&Tcb->Conn->Tcp4Io, Pdu);
    NetbufFree(Pdu);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Moved only after a successful send, so the next PDU's offset and length match the advanced
    // Data pointer.
    Tcb->XferOffset += Len;
    Tcb->XferLength -= Len;
    Data += Len;
  }
  return EFI_SUCCESS;
}

// Runs one command from start to status: sends the command PDU, then any unsolicited data, and
// lets ReceiveUntilStatus serve the rest. The task lives only for this call.
EFI_STATUS IScsiExecuteScsiCommand(IN ISCSI_SESSION *Session, IN UINT64 Lun,
                                   IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet) {
  if (Session->State != ISCSI_SESSION_LOGGED_IN) {
    return EFI_DEVICE_ERROR;
  }
  ISCSI_CONNECTION *Conn = IScsiFirstConnection(Session);
  UINT64 Timeout = Packet->Timeout != 0 ? 2 * Packet->Timeout : 0;
  ISCSI_TCB *Tcb;
  EFI_STATUS Status = IScsiNewTcb(Conn, &Tcb);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NET_BUF *Pdu = IScsiNewScsiCmdPdu(Packet, Lun, Tcb);
  if (Pdu == NULL) {
    IScsiDelTcb(Tcb);
    return EFI_OUT_OF_RESOURCES;
  }
  // Immediate data already counts as transferred; its length is read back from the header before
  // the PDU is freed.
  Tcb->XferOffset = IScsiGet24(((ISCSI_SCSI_CMD *)NetbufGetByte(Pdu, 0, NULL))->DataSegmentLength);
  Status = TcpIoTransmit(&Conn->Tcp4Io, Pdu);
  NetbufFree(Pdu);
  if (!EFI_ERROR(Status) && !Session->InitialR2T && Tcb->XferOffset < Session->FirstBurstLength &&
      Tcb->XferOffset < Packet->OutTransferLength) {
    // Unsolicited data up to the first burst; the immediate data counts
    // against it.
    Tcb->TargetTransferTag = ISCSI_RESERVED_TAG;
    // With 100000 bytes to write, a first burst of 65536 and 8192 sent as immediate data, this is
    // the smaller of 91808 and 57344, so 57344 bytes go out unasked.
    Tcb->XferLength = Smaller(Packet->OutTransferLength - Tcb->XferOffset, Session->FirstBurstLength - Tcb->XferOffset);
    Status = IScsiSendDataOutPduSequence((UINT8 *)Packet->OutDataBuffer + Tcb->XferOffset, Lun, Tcb);
  }
  if (!EFI_ERROR(Status)) {
    Status = ReceiveUntilStatus(Tcb, Lun, Packet, Timeout);
  }
  // Reached on success and failure alike, so no finished task stays on the session's list.
  IScsiDelTcb(Tcb);
  return Status;
}
