// The session and its one connection: defaults, login over a new
// connection, abort and reinstatement.
#include "IScsiProto.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Rng.h>

namespace {

// Stored texts are read at their field sizes; a text that fills its field
// is cut to keep it terminated inside it.
VOID TerminateTexts(ISCSI_SESSION *Session) {
  // Runs before CheckAuthentication and before the connection is created, so later readers find a
  // terminator inside each array. Only the last byte is overwritten: a shorter text keeps its
  // characters, and one that fills the array loses its last.
  ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Session->AuthData.AuthConfig;
  Session->ConfigData.NvData.TargetName[ISCSI_NAME_MAX_SIZE - 1] = '\0';
  Session->InitiatorName[ISCSI_NAME_MAX_SIZE - 1] = '\0';
  Auth->CHAPName[sizeof(Auth->CHAPName) - 1] = '\0';
  Auth->CHAPSecret[sizeof(Auth->CHAPSecret) - 1] = '\0';
  Auth->ReverseCHAPName[sizeof(Auth->ReverseCHAPName) - 1] = '\0';
  Auth->ReverseCHAPSecret[sizeof(Auth->ReverseCHAPSecret) - 1] = '\0';
}

// Mutual CHAP needs a challenge no one can predict, and secrets that differ.
EFI_STATUS CheckAuthentication(ISCSI_SESSION *Session) {
  EFI_STATUS Status = IScsiCHAPCheckConfig(&Session->AuthData.AuthConfig);
  // One return serves two outcomes: a refused configuration passes its error on, and an accepted
  // one that is not mutual returns success, since only mutual CHAP goes on to the generator check.
  if (EFI_ERROR(Status) || Session->AuthData.AuthConfig.CHAPType != ISCSI_CHAP_MUTUAL) {
    return Status;
  }
  VOID *Rng = NULL;
  // Only the protocol's presence matters here; the pointer found is dropped. Refusing now means no
  // connection is opened for a login that could not make its challenge.
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, NULL, &Rng))) {
    DEBUG((DEBUG_ERROR, "iSCSI: mutual CHAP refused: the platform offers no random number generator\n"));
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

}  // namespace

// With Recovery TRUE only the counters and negotiable values go back to their starting points.
// State and both lists are kept, because initialising a list head again would lose the nodes
// linked to it; NumConns has already followed the detached connections down.
VOID IScsiSessionInit(IN OUT ISCSI_SESSION *Session, IN BOOLEAN Recovery) {
  if (!Recovery) {
    Session->Signature = ISCSI_SESSION_SIGNATURE;
    Session->State = ISCSI_SESSION_FREE;
    InitializeListHead(&Session->Conns);
    InitializeListHead(&Session->TcbList);
    Session->NumConns = 0;
  }
  // In an iSCSI login a zero handle asks the target for a new session, so a reinstated session
  // must not carry its old one over.
  Session->Tsih = 0;
  Session->CmdSN = 1;
  Session->InitiatorTaskTag = 1;
  Session->NextCid = 1;
  Session->TargetPortalGroupTag = 0;
  Session->MaxConnections = 1;
  Session->InitialR2T = FALSE;
  Session->ImmediateData = TRUE;
  Session->MaxBurstLength = ISCSI_DEFAULT_MAX_BURST_LENGTH;
  Session->FirstBurstLength = ISCSI_DEFAULT_FIRST_BURST_LENGTH;
  Session->DefaultTime2Wait = ISCSI_DEFAULT_TIME_TO_WAIT;
  Session->DefaultTime2Retain = ISCSI_DEFAULT_TIME_TO_RETAIN;
  Session->MaxOutstandingR2T = ISCSI_DEFAULT_MAX_OUTSTANDING_R2T;
  Session->DataPDUInOrder = TRUE;
  Session->DataSequenceInOrder = TRUE;
  Session->ErrorRecoveryLevel = 0;
}

EFI_STATUS IScsiSessionLogin(IN OUT ISCSI_SESSION *Session) {
  // Starts TRUE and the call's status is not looked at, so an interface whose media state cannot
  // be read still gets its login try.
  BOOLEAN MediaPresent = TRUE;
  NetLibDetectMedia(Session->Controller, &MediaPresent);
  if (!MediaPresent) {
    return EFI_NO_MEDIA;
  }
  TerminateTexts(Session);
  EFI_STATUS Status = CheckAuthentication(Session);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Session->Isid, Session->ConfigData.NvData.IsId, sizeof(Session->Isid));
  ISCSI_CONNECTION *Conn = IScsiCreateConnection(Session);
  if (Conn == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  IScsiAttachConnection(Session, Conn);
  Status = IScsiConnLogin(Conn);
  if (EFI_ERROR(Status)) {
    // Detach reads Conn->Session and unlinks the node, so it must come before destroy frees the
    // connection. State is left alone: when the reinstatement of a logged-in session fails, it
    // still says ISCSI_SESSION_FAILED.
    IScsiConnReset(Conn);
    IScsiDetachConnection(Conn);
    IScsiDestroyConnection(Conn);
    return Status;
  }
  Session->State = ISCSI_SESSION_LOGGED_IN;
  return EFI_SUCCESS;
}

// Without a login there is nothing to tear down and State stays as it is, so a second abort does
// nothing.
EFI_STATUS IScsiSessionAbort(IN OUT ISCSI_SESSION *Session) {
  if (Session->State != ISCSI_SESSION_LOGGED_IN) {
    return EFI_SUCCESS;
  }
  ASSERT(!IsListEmpty(&Session->Conns));
  while (!IsListEmpty(&Session->Conns)) {
    ISCSI_CONNECTION *Conn = IScsiFirstConnection(Session);
    IScsiConnReset(Conn);
    IScsiDetachConnection(Conn);
    IScsiDestroyConnection(Conn);
  }
  Session->State = ISCSI_SESSION_FAILED;
  return EFI_SUCCESS;
}

EFI_STATUS IScsiSessionReinstatement(IN OUT ISCSI_SESSION *Session) {
  ASSERT(Session->State != ISCSI_SESSION_FREE);
  IScsiSessionAbort(Session);
  // A target that restarts refuses connections, or knows none of its
  // targets yet, for a moment: the login is tried again after waits that
  // double, about 6 s of waiting in all, before the session is given up.
  UINTN Wait = ISCSI_REINSTATEMENT_FIRST_WAIT;
  // N attempts have N - 1 waits between them, because the last failure returns before the stall.
  // With a first wait of W the pauses are W, 2W, 4W and so on.
  for (UINTN Attempt = 1;; Attempt++) {
    // A failed login may already have used a connection id and changed negotiated values, so each
    // attempt starts again from the defaults.
    IScsiSessionInit(Session, TRUE);
    EFI_STATUS Status = IScsiSessionLogin(Session);
    if (!EFI_ERROR(Status) || Attempt == ISCSI_REINSTATEMENT_ATTEMPTS) {
      return Status;
    }
    DEBUG((DEBUG_WARN, "iSCSI: reinstatement attempt %d failed (%r), again in %d ms\n", (INT32)Attempt, Status,
           (INT32)(Wait / 1000)));
    gBS->Stall(Wait);
    Wait *= 2;
  }
}

// Returns a connection that is configured but neither connected nor attached, or NULL with
// everything acquired so far released. The caller ends it with IScsiDestroyConnection, after
// detaching it if it was attached.
ISCSI_CONNECTION *IScsiCreateConnection(IN ISCSI_SESSION *Session) {
  ISCSI_CONNECTION *Conn = (ISCSI_CONNECTION *)AllocatePool(sizeof(ISCSI_CONNECTION));
  if (Conn == NULL) {
    return NULL;
  }
  Conn->Signature = ISCSI_CONNECTION_SIGNATURE;
  Conn->Session = NULL;
  Conn->CurrentStage = ISCSI_SECURITY_NEGOTIATION;
  Conn->NextStage = ISCSI_LOGIN_OPERATIONAL_NEGOTIATION;
  Conn->CHAPStep = ISCSI_CHAP_INITIAL;
  Conn->PartialRspRcvd = FALSE;
  Conn->TransitInitiated = FALSE;
  Conn->ExpStatSN = 0;
  Conn->Cid = Session->NextCid++;
  Conn->MaxRecvDataSegmentLength = ISCSI_LOGIN_DATA_SEGMENT_LENGTH;
  // Created without a notify function, so that CheckEvent can poll it; IScsiConnLogin arms it
  // later.
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Conn->TimeoutEvent))) {
    FreePool(Conn);
    return NULL;
  }
  NetbufQueInit(&Conn->RspQue);
  ISCSI_SESSION_CONFIG_NVDATA *NvData = &Session->ConfigData.NvData;
  TCP4_IO_SETTINGS Settings;
  Settings.LocalIp = NvData->LocalIp;
  Settings.SubnetMask = NvData->SubnetMask;
  Settings.Gateway = NvData->Gateway;
  Settings.RemoteIp = NvData->TargetIp;
  Settings.RemotePort = NvData->TargetPort;
  if (EFI_ERROR(TcpIoCreateSocket(Session->Image, Session->Controller, &Settings, &Conn->Tcp4Io))) {
    gBS->CloseEvent(Conn->TimeoutEvent);
    FreePool(Conn);
    return NULL;
  }
  return Conn;
}

VOID IScsiDestroyConnection(IN ISCSI_CONNECTION *Conn) {
  TcpIoDestroySocket(&Conn->Tcp4Io);
  NetbufQueFlush(&Conn->RspQue);
  gBS->CloseEvent(Conn->TimeoutEvent);
  FreePool(Conn);
}

VOID IScsiAttachConnection(IN OUT ISCSI_SESSION *Session, IN OUT ISCSI_CONNECTION *Conn) {
  InsertNodeAtTail(&Session->Conns, &Conn->Link);
  Conn->Session = Session;
  Session->NumConns++;
}

VOID IScsiDetachConnection(IN OUT ISCSI_CONNECTION *Conn) {
  RemoveListNode(&Conn->Link);
  Conn->Session->NumConns--;
  Conn->Session = NULL;
}

EFI_STATUS IScsiConnLogin(IN OUT ISCSI_CONNECTION *Conn) {
  EFI_STATUS Status = gBS->SetTimer(Conn->TimeoutEvent, TimerRelative, ISCSI_CONNECT_TIMEOUT);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = TcpIoConnect(&Conn->Tcp4Io, Conn->TimeoutEvent);
  // Cancelled on success as well as on failure, since this timeout covers only the TCP connect and
  // must not fire during the login rounds.
  gBS->SetTimer(Conn->TimeoutEvent, TimerCancel, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A target that never reaches the full-feature phase, or keeps the login
  // going, must not hold the initiator for ever.
  for (UINTN Round = 0; Conn->CurrentStage != ISCSI_FULL_FEATURE_PHASE; Round++) {
    // The stage is tested before the count, so a login that completes in its last permitted round
    // succeeds. A round is one request and one call to receive its answer.
    if (Round == ISCSI_LOGIN_MAX_ROUNDS) {
      DEBUG((DEBUG_ERROR, "iSCSI: the login took more than %d rounds\n", ISCSI_LOGIN_MAX_ROUNDS));
      return EFI_PROTOCOL_ERROR;
    }
    Status = IScsiSendLoginReq(Conn);
    if (!EFI_ERROR(Status)) {
      Status = IScsiReceiveLoginRsp(Conn);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID IScsiConnReset(IN OUT ISCSI_CONNECTION *Conn) {
  TcpIoReset(&Conn->Tcp4Io);
}
