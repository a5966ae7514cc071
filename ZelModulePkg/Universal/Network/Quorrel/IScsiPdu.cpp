// Receiving one whole PDU from the socket, and the buffers that PDUs made of
// several pieces are built from.
#include "IScsiProto.h"

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

#include "IScsiPdu.h"

// Zero bytes that pad outgoing data segments to a multiple of 4, and room
// for the pad bytes of incoming Data-In segments, which are dropped.
CONST UINT8 mIScsiPadBytes[4] = {0};
static UINT8 mIScsiPadScratch[4];

VOID EFIAPI IScsiFreeNbufList(IN VOID *Arg) {
  ASSERT_NOT_NULL(Arg);
  LIST_ENTRY *List = (LIST_ENTRY *)Arg;
  NetbufFreeList(List);
  FreePool(List);
}

VOID EFIAPI IScsiNbufExtFree(IN VOID *Arg) {}

NET_BUF *IScsiPduFromPieces(IN LIST_ENTRY *Pieces) {
  return NetbufFromBufList(Pieces, 0, 0, IScsiFreeNbufList, Pieces);
}

LIST_ENTRY *IScsiNewPieceList(VOID) {
  LIST_ENTRY *List = (LIST_ENTRY *)AllocatePool(sizeof(LIST_ENTRY));
  if (List != NULL) {
    InitializeListHead(List);
  }
  return List;
}

namespace {

// The buffer that a data segment is received into: straight into the
// caller's memory for Data-In, a fresh buffer for the PDUs we read.
EFI_STATUS NewDataPiece(ISCSI_BASIC_HEADER *Header, UINT32 DataLength, UINT32 PadLength, ISCSI_DATA_IN_BUFFER *DataIn,
                        NET_BUF **Piece) {
  switch (Header->OpCode & ISCSI_OPCODE_MASK) {
    case ISCSI_OPCODE_SCSI_DATA_IN: {
      UINT32 Offset = IScsiNtohl(((ISCSI_SCSI_DATA_IN *)Header)->BufferOffset);
      if (DataIn == NULL || (UINT64)Offset + DataLength > DataIn->Length) {
        return EFI_PROTOCOL_ERROR;
      }
      NET_FRAGMENT Fragments[2] = {{DataLength, DataIn->Data + Offset}, {PadLength, mIScsiPadScratch}};
      *Piece = NetbufFromExt(Fragments, PadLength > 0 ? 2 : 1, 0, 0, IScsiNbufExtFree, NULL);
      break;
    }
    case ISCSI_OPCODE_NOP_IN:
    case ISCSI_OPCODE_SCSI_RSP:
    case ISCSI_OPCODE_LOGIN_RSP:
    case ISCSI_OPCODE_TEXT_RSP:
    case ISCSI_OPCODE_ASYNC_MSG:
    case ISCSI_OPCODE_VENDOR_T0:
    case ISCSI_OPCODE_VENDOR_T1:
    case ISCSI_OPCODE_VENDOR_T2:
    case ISCSI_OPCODE_REJECT:
      *Piece = NetbufAlloc(DataLength + PadLength);
      if (*Piece != NULL) {
        NetbufAllocSpace(*Piece, DataLength + PadLength, FALSE);
      }
      break;
    default:
      return EFI_PROTOCOL_ERROR;
  }
  return *Piece == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS ReceivePieces(ISCSI_CONNECTION *Conn, LIST_ENTRY *Pieces, ISCSI_DATA_IN_BUFFER *DataIn,
                         EFI_EVENT TimeoutEvent) {
  NET_BUF *HeaderPiece = NetbufAlloc(ISCSI_HEADER_SIZE);
  if (HeaderPiece == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ISCSI_BASIC_HEADER *Header = (ISCSI_BASIC_HEADER *)NetbufAllocSpace(HeaderPiece, ISCSI_HEADER_SIZE, FALSE);
  InsertNodeAtTail(Pieces, &HeaderPiece->List);
  EFI_STATUS Status = TcpIoReceive(&Conn->Tcp4Io, HeaderPiece, FALSE, TimeoutEvent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // We negotiate no additional header segments, and a segment longer than
  // we declared we accept is a target out of step with the session.
  UINT32 DataLength = IScsiGet24(Header->DataSegmentLength);
  UINT32 Limit = Conn->CurrentStage == ISCSI_FULL_FEATURE_PHASE ? ISCSI_MAX_RECV_DATA_SEGMENT_LENGTH
                                                                : ISCSI_LOGIN_DATA_SEGMENT_LENGTH;
  if (Header->TotalAHSLength != 0 || DataLength > Limit) {
    DEBUG((DEBUG_ERROR, "iSCSI: PDU with %d AHS words and a %d-byte data segment refused\n", Header->TotalAHSLength,
           DataLength));
    return EFI_PROTOCOL_ERROR;
  }
  if (DataLength == 0) {
    return EFI_SUCCESS;
  }
  UINT32 PadLength = (4 - DataLength % 4) % 4;
  NET_BUF *DataPiece = NULL;
  Status = NewDataPiece(Header, DataLength, PadLength, DataIn, &DataPiece);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  InsertNodeAtTail(Pieces, &DataPiece->List);
  Status = TcpIoReceive(&Conn->Tcp4Io, DataPiece, FALSE, TimeoutEvent);
  if (!EFI_ERROR(Status)) {
    NetbufTrim(DataPiece, PadLength, FALSE);
  }
  return Status;
}

}  // namespace

EFI_STATUS IScsiReceivePdu(IN ISCSI_CONNECTION *Conn, OUT NET_BUF **Pdu, IN ISCSI_DATA_IN_BUFFER *DataIn OPTIONAL,
                           IN EFI_EVENT TimeoutEvent OPTIONAL) {
  *Pdu = NULL;
  LIST_ENTRY *Pieces = IScsiNewPieceList();
  if (Pieces == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ReceivePieces(Conn, Pieces, DataIn, TimeoutEvent);
  if (!EFI_ERROR(Status)) {
    *Pdu = IScsiPduFromPieces(Pieces);
    if (*Pdu == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  if (EFI_ERROR(Status)) {
    IScsiFreeNbufList(Pieces);
  }
  return Status;
}
