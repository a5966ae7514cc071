// Opening, user I/O and closing of a connection end.
#include "TcpConnection.h"

#include <Library/BaseMemoryLib.h>

namespace {

// The scale that brings a window of Capacity bytes into 16 bits.
UINT8 ScaleFor(UINT32 Capacity) {
  // Example: 256 KB is 262144. Shifted by 2 it is 65536, one too many for 16 bits; shifted by 3 it
  // is 32768, so the scale is 3.
  UINT8 Scale = 0;
  while (Scale < TCP_MAX_WINDOW_SCALE && (Capacity >> Scale) > MAX_UINT16) {
    Scale++;
  }
  return Scale;
}

// Prepares the send side for a SYN at Iss. The SYN takes one sequence number, so the first data
// byte is Iss + 1. The SYN is also the first segment timed for the round trip. A ConnectionTimeout
// of zero leaves the handshake without a deadline.
VOID StartSending(TCP_CB *Cb, UINT32 Iss, UINT64 Now) {
  Cb->Now = Now;
  Cb->Iss = Iss;
  Cb->SndUna = Iss;
  Cb->SndNxt = Iss + 1;
  Cb->SndMax = Iss + 1;
  Cb->Rto = TCP_INITIAL_RTO;
  Cb->RttTiming = TRUE;
  Cb->RttSeq = Iss;
  Cb->RttStart = Now;
  if (Cb->Settings.ConnectionTimeout != 0) {
    Cb->StateTimerAt = Now + Cb->Settings.ConnectionTimeout;
  }
  TcpRestartRetransmitTimer(Cb);
}

}  // namespace

// The block is overwritten without looking at its old contents, so buffers from earlier use must
// be released first. On failure both rings are released again and the caller has nothing to undo.
EFI_STATUS TcpCbInit(TCP_CB *Cb, const TCP_CB_OPS *Ops, VOID *Context, const TCP_CB_SETTINGS &Settings) {
  *Cb = {};
  Cb->Ops = Ops;
  Cb->Context = Context;
  Cb->Settings = Settings;
  Cb->State = TcpStateClosed;
  Cb->SndMss = TCP_DEFAULT_MSS;
  Cb->SndScale = 0;
  // Provisional: it falls back to 0 if the peer's SYN carries no scale, because scaling holds in
  // both directions or in neither.
  Cb->RcvScale = Settings.EnableWindowScaling ? ScaleFor(Settings.ReceiveBufferSize) : 0;
  EFI_STATUS Status = TcpRingInit(&Cb->SendBuffer, Settings.SendBufferSize);
  if (!EFI_ERROR(Status)) {
    Status = TcpRingInit(&Cb->ReceiveBuffer, Settings.ReceiveBufferSize);
  }
  if (EFI_ERROR(Status)) {
    TcpCbRelease(Cb);
  }
  return Status;
}

VOID TcpCbRelease(TCP_CB *Cb) {
  TcpRingRelease(&Cb->SendBuffer);
  TcpRingRelease(&Cb->ReceiveBuffer);
  Cb->State = TcpStateClosed;
}

// The caller sets the addresses and ports beforehand; nothing here fills them in. The state and
// send variables are in place before the SYN goes out.
EFI_STATUS TcpConnect(TCP_CB *Cb, UINT32 Iss, UINT64 Now) {
  if (Cb->State != TcpStateClosed) {
    return EFI_ACCESS_DENIED;
  }
  StartSending(Cb, Iss, Now);
  TcpSetState(Cb, TcpStateSynSent);
  TcpSendControl(Cb, TCP_FLAG_SYN, Iss);
  return EFI_SUCCESS;
}

VOID TcpListen(TCP_CB *Cb) {
  TcpSetState(Cb, TcpStateListen);
}

EFI_STATUS TcpAcceptSyn(TCP_CB *Cb, const TCP_CB &Listener, const TCP_SEGMENT &Syn, IP4_ADDR Source,
                        IP4_ADDR Destination, UINT32 Iss, UINT64 Now) {
  if (Cb->State != TcpStateClosed || (Syn.Flags & (TCP_FLAG_SYN | TCP_FLAG_ACK | TCP_FLAG_RST)) != TCP_FLAG_SYN) {
    return EFI_INVALID_PARAMETER;
  }
  Cb->LocalAddress = Destination;
  Cb->LocalPort = Listener.LocalPort;
  Cb->RemoteAddress = Source;
  Cb->RemotePort = Syn.SourcePort;
  Cb->Irs = Syn.Seq;
  // The peer's SYN takes one sequence number, so its first data byte is Syn.Seq + 1. No window has
  // been offered yet, hence an advertised edge equal to RcvNxt.
  Cb->RcvNxt = Syn.Seq + 1;
  Cb->RcvAdvertisedEdge = Cb->RcvNxt;
  Cb->SndMss = Syn.Mss != 0 ? Syn.Mss : TCP_DEFAULT_MSS;
  if (Cb->Settings.EnableWindowScaling && Syn.WindowScale != TCP_NO_WINDOW_SCALE) {
    Cb->PeerOffersScale = TRUE;
    Cb->SndScale = Syn.WindowScale;
  } else {
    Cb->RcvScale = 0;
  }
  // The window in a SYN is never scaled, even when the SYN offers a scale.
  Cb->SndWnd = Syn.Window;
  Cb->SndWl1 = Syn.Seq;
  StartSending(Cb, Iss, Now);
  TcpSetState(Cb, TcpStateSynReceived);
  TcpSendControl(Cb, TCP_FLAG_SYN | TCP_FLAG_ACK, Iss);
  return EFI_SUCCESS;
}

UINT32 TcpBuffer(TCP_CB *Cb, CONST UINT8 *Data, UINT32 Length) {
  // The FIN is to follow the bytes already buffered, so none may be added behind them.
  if (Cb->CloseQueued) {
    return 0;
  }
  switch (Cb->State) {
    // Data is accepted during the handshake too and waits in the ring until it can be sent.
    case TcpStateSynSent:
    case TcpStateSynReceived:
    case TcpStateEstablished:
    case TcpStateCloseWait:
      break;
    default:
      return 0;
  }
  return TcpRingAppend(&Cb->SendBuffer, Data, Length);
}

UINT32 TcpReadable(const TCP_CB &Cb) {
  return Cb.ReceiveBuffer.Count;
}

UINT32 TcpReceiveWindow(const TCP_CB &Cb) {
  return TcpRingFree(Cb.ReceiveBuffer);
}

UINT32 TcpReceive(TCP_CB *Cb, UINT8 *Out, UINT32 Length) {
  const UINT32 Taken = TcpRingPeek(Cb->ReceiveBuffer, 0, Out, Length);
  TcpRingDiscard(&Cb->ReceiveBuffer, Taken);
  // Tell the peer when the window has opened by a worthwhile amount, so a
  // sender stopped by a full buffer goes on (receiver-side silly window
  // avoidance, RFC 1122 4.2.3.3). Only what the header can state counts:
  // beyond it, the acknowledgement would repeat the last one, and a peer
  // takes three such for a loss and sends again.
  const UINT32 Edge = Cb->RcvNxt + TcpAdvertisableWindow(*Cb);
  // Example: with a capacity of 262144 and an Mss of 1460, half the buffer is 131072, so the Mss
  // decides: an update goes out once the edge has moved 1460 bytes past the last offer. For very
  // small buffers the half decides.
  UINT32 Worthwhile = Cb->ReceiveBuffer.Capacity / 2;
  if (Worthwhile > Cb->Settings.Mss) {
    Worthwhile = Cb->Settings.Mss;
  }
  // The comparison relies on the order of TCP_STATE: closed, listening and both SYN states come
  // before Established.
  if (Taken != 0 && TcpSeqGeq(Edge, Cb->RcvAdvertisedEdge + Worthwhile) && Cb->State >= TcpStateEstablished) {
    Cb->AckNow = TRUE;
    TcpOutput(Cb);
  }
  return Taken;
}

VOID TcpClose(TCP_CB *Cb) {
  switch (Cb->State) {
    case TcpStateClosed:
    case TcpStateListen:
    case TcpStateSynSent:
      // The peer has no established connection to finish, so this ends at once without a FIN.
      TcpEnd(Cb, EFI_SUCCESS);
      return;
    case TcpStateSynReceived:
    case TcpStateEstablished:
    case TcpStateCloseWait:
      // Only marks the wish to close; TcpOutput sends the FIN when the buffered bytes allow it.
      Cb->CloseQueued = TRUE;
      TcpOutput(Cb);
      return;
    default:
      return;  // already closing
  }
}

VOID TcpAbort(TCP_CB *Cb) {
  switch (Cb->State) {
    case TcpStateSynReceived:
    case TcpStateEstablished:
    case TcpStateFinWait1:
    case TcpStateFinWait2:
    case TcpStateCloseWait:
      // The reset goes out before TcpEnd changes the state. States not listed end without telling
      // the peer.
      TcpSendControl(Cb, TCP_FLAG_RST | TCP_FLAG_ACK, Cb->SndNxt);
      break;
    default:
      break;
  }
  TcpEnd(Cb, EFI_ABORTED);
}

VOID TcpSetState(TCP_CB *Cb, TCP_STATE State) {
  Cb->State = State;
  // The idle time counts from Cb->Now, so callers must have brought the clock up to date.
  if (State == TcpStateEstablished && Cb->Settings.KeepAliveTime != 0) {
    Cb->KeepAliveAt = Cb->Now + Cb->Settings.KeepAliveTime;
  }
}

// State, error and timers are settled before Notify, so the owner sees a finished connection.
// Notify is last because the owner may act on the connection from within it. The rings are kept,
// so received bytes can still be read.
VOID TcpEnd(TCP_CB *Cb, EFI_STATUS Error) {
  Cb->State = TcpStateClosed;
  Cb->Error = Error;
  Cb->RetransmitAt = 0;
  Cb->PersistAt = 0;
  Cb->DelayedAckAt = 0;
  Cb->StateTimerAt = 0;
  Cb->KeepAliveAt = 0;
  Cb->Ops->Notify(Cb, TcpEventClosed);
}
