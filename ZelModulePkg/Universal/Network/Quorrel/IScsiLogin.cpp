// The login exchange of a connection: building each request, checking each
// response, handing redirects on, and the serial-number rules.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Runs the login exchange one PDU at a time: a request is built from the connection's stage and
// the session's numbers, sent and freed, then a response is awaited, checked and queued. Text that
// comes in several responses gathers in Conn->RspQue, with keyless requests between them, until
// one without the continue flag lets the stage's handler read it whole. An accepted transit then
// moves the connection to its next stage. Sequence numbers are compared by signed difference, so
// they may wrap past 2^32.
constexpr UINT32 kLoginRequestSize = ISCSI_HEADER_SIZE + ISCSI_LOGIN_DATA_SEGMENT_LENGTH;

EFI_STATUS CheckLoginHeader(ISCSI_CONNECTION *Conn, ISCSI_LOGIN_RESPONSE *Rsp) {
  ISCSI_SESSION *Session = Conn->Session;
  BOOLEAN Transit = (BOOLEAN)((Rsp->Flags & ISCSI_LOGIN_RSP_PDU_FLAG_TRANSIT) != 0);
  BOOLEAN Continue = (BOOLEAN)((Rsp->Flags & ISCSI_LOGIN_RSP_PDU_FLAG_CONTINUE) != 0);
  UINT8 CurrentStage = (UINT8)((Rsp->Flags >> 2) & 0x3);
  UINT8 NextStage = (UINT8)(Rsp->Flags & 0x3);
  // A transit cannot come with more text to follow, and it is accepted only if the last request
  // with keys offered it, and to the same next stage. Low flag bits 0111 give current stage 1 and
  // next stage 3.
  if ((Transit && Continue) || CurrentStage != Conn->CurrentStage || (Transit && !Conn->TransitInitiated) ||
      (Transit && NextStage != Conn->NextStage) || CompareMem(Rsp->Isid, Session->Isid, sizeof(Session->Isid)) != 0 ||
      IScsiNtohl(Rsp->InitiatorTaskTag) != Session->InitiatorTaskTag) {
    return EFI_PROTOCOL_ERROR;
  }
  UINT32 StatSN = IScsiNtohl(Rsp->StatSN);
  UINT32 ExpCmdSN = IScsiNtohl(Rsp->ExpCmdSN);
  UINT32 MaxCmdSN = IScsiNtohl(Rsp->MaxCmdSN);
  if (Conn->CurrentStage == ISCSI_SECURITY_NEGOTIATION && Conn->CHAPStep == ISCSI_CHAP_INITIAL) {
    // The connection's first response sets the numbers.
    if (Session->State == ISCSI_SESSION_FREE && Session->CmdSN != ExpCmdSN) {
      return EFI_PROTOCOL_ERROR;
    }
    Conn->ExpStatSN = StatSN + 1;
    Session->MaxCmdSN = MaxCmdSN;
    Session->ExpCmdSN = ExpCmdSN;
    return EFI_SUCCESS;
  }
  // The command window moves only after StatSN is accepted, so a repeated or out-of-order response
  // cannot change it.
  EFI_STATUS Status = IScsiCheckSN(&Conn->ExpStatSN, StatSN);
  if (!EFI_ERROR(Status)) {
    IScsiUpdateCmdSN(Session, MaxCmdSN, ExpCmdSN);
  }
  return Status;
}

// The data of a redirect, NUL-terminated, for the key parser.
EFI_STATUS Redirect(ISCSI_SESSION *Session, NET_BUF *Pdu, UINT32 DataLength) {
  if (DataLength == 0) {
    return EFI_PROTOCOL_ERROR;
  }
  CHAR8 *Data = (CHAR8 *)AllocatePool(DataLength + 1);
  if (Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetbufCopy(Pdu, ISCSI_HEADER_SIZE, DataLength, (UINT8 *)Data);
  Data[DataLength] = '\0';
  EFI_STATUS Status = IScsiUpdateTargetAddress(Session, Data, DataLength);
  FreePool(Data);
  // A stored new address is returned as EFI_MEDIA_CHANGED, an error status, so it ends this login
  // instead of passing for an accepted response.
  return EFI_ERROR(Status) ? Status : EFI_MEDIA_CHANGED;
}

}  // namespace

BOOLEAN IScsiSnLess(IN UINT32 S1, IN UINT32 S2) {
  // The subtraction wraps, so 0xFFFFFFFF is less than 1: the difference is 0xFFFFFFFE, or -2.
  // Numbers exactly 2^31 apart have no order, so neither this nor IScsiSnGreater holds for them.
  return (INT32)(S1 - S2) < 0 && S1 - S2 != 0x80000000u;
}

BOOLEAN IScsiSnGreater(IN UINT32 S1, IN UINT32 S2) {
  return (INT32)(S1 - S2) > 0;
}

EFI_STATUS IScsiCheckSN(IN OUT UINT32 *ExpSN, IN UINT32 NewSN) {
  if (NewSN == *ExpSN) {
    (*ExpSN)++;
    return EFI_SUCCESS;
  }
  // A number behind the expected one gives EFI_NOT_READY, one ahead gives EFI_PROTOCOL_ERROR, and
  // neither moves ExpSN. With 5 expected, 4 is the first case and 6 the second.
  return IScsiSnLess(NewSN, *ExpSN) ? EFI_NOT_READY : EFI_PROTOCOL_ERROR;
}

VOID IScsiUpdateCmdSN(IN ISCSI_SESSION *Session, IN UINT32 MaxCmdSN, IN UINT32 ExpCmdSN) {
  // MaxCmdSN may go down to ExpCmdSN - 1, which is a closed window; anything lower is
  // inconsistent, and both values are ignored. After that each one only moves forward, so a late
  // PDU cannot shrink the window.
  if (IScsiSnLess(MaxCmdSN, ExpCmdSN - 1)) {
    return;
  }
  if (IScsiSnGreater(MaxCmdSN, Session->MaxCmdSN)) {
    Session->MaxCmdSN = MaxCmdSN;
  }
  if (IScsiSnGreater(ExpCmdSN, Session->ExpCmdSN)) {
    Session->ExpCmdSN = ExpCmdSN;
  }
}

EFI_STATUS IScsiPrepareLoginReq(IN ISCSI_CONNECTION *Conn, OUT NET_BUF **Pdu) {
  ISCSI_SESSION *Session = Conn->Session;
  *Pdu = NULL;
  NET_BUF *Nbuf = NetbufAlloc(kLoginRequestSize);
  if (Nbuf == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ISCSI_LOGIN_REQUEST *Req = (ISCSI_LOGIN_REQUEST *)NetbufAllocSpace(Nbuf, ISCSI_HEADER_SIZE, FALSE);
  ASSERT_NOT_NULL(Req);
  ZeroMem(Req, ISCSI_HEADER_SIZE);
  Req->OpCode = ISCSI_OPCODE_LOGIN_REQ | ISCSI_REQ_IMMEDIATE;
  Req->Flags = (UINT8)((Conn->CurrentStage << 2) | Conn->NextStage);
  CopyMem(Req->Isid, Session->Isid, sizeof(Req->Isid));
  Req->Tsih = IScsiNtohs(Session->Tsih);
  Req->InitiatorTaskTag = IScsiNtohl(Session->InitiatorTaskTag);
  Req->Cid = IScsiNtohs(Conn->Cid);
  Req->CmdSN = IScsiNtohl(Session->CmdSN);
  Req->ExpStatSN = IScsiNtohl(Conn->ExpStatSN);
  if (!Conn->PartialRspRcvd) {
    // After a partial response the request carries no keys: it asks the
    // target for the rest of its text.
    EFI_STATUS Status;
    if (Conn->CurrentStage == ISCSI_SECURITY_NEGOTIATION) {
      Status = IScsiCHAPToSendReq(Conn, Nbuf);
    } else if (Conn->CurrentStage == ISCSI_LOGIN_OPERATIONAL_NEGOTIATION) {
      Status = IScsiFillOpParams(Conn, Nbuf);
      Req->Flags |= ISCSI_LOGIN_REQ_PDU_FLAG_TRANSIT;
    } else {
      Status = EFI_PROTOCOL_ERROR;
    }
    if (!EFI_ERROR(Status)) {
      // Padding comes after the last key, because it is not counted in the segment length and
      // would otherwise split the text.
      Status = IScsiPadSegment(Nbuf, IScsiGet24(Req->DataSegmentLength));
    }
    if (EFI_ERROR(Status)) {
      NetbufFree(Nbuf);
      return Status;
    }
    // Set only by a request with keys, so the value survives the keyless requests between partial
    // responses and CheckLoginHeader can judge the last part against it.
    Conn->TransitInitiated = (BOOLEAN)((Req->Flags & ISCSI_LOGIN_REQ_PDU_FLAG_TRANSIT) != 0);
  }
  *Pdu = Nbuf;
  return EFI_SUCCESS;
}

EFI_STATUS IScsiSendLoginReq(IN ISCSI_CONNECTION *Conn) {
  NET_BUF *Pdu;
  EFI_STATUS Status = IScsiPrepareLoginReq(Conn, &Pdu);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = TcpIoTransmit(&Conn->Tcp4Io, Pdu);
  NetbufFree(Pdu);
  return Status;
}

EFI_STATUS IScsiReceiveLoginRsp(IN ISCSI_CONNECTION *Conn) {
  EFI_STATUS Status = gBS->SetTimer(Conn->TimeoutEvent, TimerRelative, ISCSI_LOGIN_RESPONSE_TIMEOUT);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NET_BUF *Pdu = NULL;
  Status = IScsiReceivePdu(Conn, &Pdu, NULL, Conn->TimeoutEvent);
  // Cancelled before the status is checked, so a failed receive does not leave the timer running.
  gBS->SetTimer(Conn->TimeoutEvent, TimerCancel, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASSERT_NOT_NULL(Pdu);
  Status = IScsiProcessLoginRsp(Conn, Pdu);
  NetbufFree(Pdu);
  return Status;
}

EFI_STATUS IScsiProcessLoginRsp(IN OUT ISCSI_CONNECTION *Conn, IN NET_BUF *Pdu) {
  ISCSI_SESSION *Session = Conn->Session;
  ISCSI_LOGIN_RESPONSE *Rsp = (ISCSI_LOGIN_RESPONSE *)NetbufGetByte(Pdu, 0, NULL);
  if (Rsp == NULL || Pdu->TotalSize < ISCSI_HEADER_SIZE ||
      (Rsp->OpCode & ISCSI_OPCODE_MASK) != ISCSI_OPCODE_LOGIN_RSP) {
    return EFI_PROTOCOL_ERROR;
  }
  UINT32 DataLength = Pdu->TotalSize - ISCSI_HEADER_SIZE;
  if (Rsp->StatusClass == ISCSI_LOGIN_RSP_REDIRECTION) {
    return Redirect(Session, Pdu, DataLength);
  }
  if (Rsp->StatusClass != ISCSI_LOGIN_RSP_SUCCESS) {
    DEBUG((DEBUG_ERROR, "iSCSI: login refused, status class %d detail %d\n", Rsp->StatusClass, Rsp->StatusDetail));
    return EFI_PROTOCOL_ERROR;
  }
  EFI_STATUS Status = CheckLoginHeader(Conn, Rsp);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The limit covers all parts gathered so far, not just this one, and the sum is taken in 64 bits
  // so that it cannot wrap.
  if (Conn->RspQue.BufSize + (UINT64)DataLength > ISCSI_LOGIN_MAX_TEXT_SIZE) {
    DEBUG((DEBUG_ERROR, "iSCSI: the target's login text passes %d bytes\n", ISCSI_LOGIN_MAX_TEXT_SIZE));
    return EFI_PROTOCOL_ERROR;
  }
  // These fields are read before the trim takes the header off the buffer.
  BOOLEAN Transit = (BOOLEAN)((Rsp->Flags & ISCSI_LOGIN_RSP_PDU_FLAG_TRANSIT) != 0);
  UINT16 Tsih = IScsiNtohs(Rsp->Tsih);
  UINT8 ResponseStage = (UINT8)((Rsp->Flags >> 2) & 0x3);
  Conn->PartialRspRcvd = (BOOLEAN)((Rsp->Flags & ISCSI_LOGIN_RSP_PDU_FLAG_CONTINUE) != 0);
  NetbufTrim(Pdu, ISCSI_HEADER_SIZE, TRUE);
  // The queue keeps its own reference; the caller frees its own.
  Pdu->RefCnt++;
  NetbufQueAppend(&Conn->RspQue, Pdu);
  if (Conn->PartialRspRcvd) {
    return EFI_SUCCESS;
  }
  if (ResponseStage == ISCSI_SECURITY_NEGOTIATION) {
    Status = IScsiCHAPOnRspReceived(Conn);
  } else if (ResponseStage == ISCSI_LOGIN_OPERATIONAL_NEGOTIATION) {
    Status = IScsiCheckOpParams(Conn);
  } else {
    Status = EFI_PROTOCOL_ERROR;
  }
  if (!EFI_ERROR(Status) && Transit) {
    Conn->CurrentStage = Conn->NextStage;
    if (Conn->CurrentStage == ISCSI_LOGIN_OPERATIONAL_NEGOTIATION) {
      Conn->NextStage = ISCSI_FULL_FEATURE_PHASE;
    } else {
      // The stage reached is not the operational one, so no further negotiation is set up and the
      // target's Tsih is kept for the session.
      Session->Tsih = Tsih;
    }
  }
  // Flushed on failure too, so text already handled is not mixed with the next response.
  NetbufQueFlush(&Conn->RspQue);
  return Status;
}
