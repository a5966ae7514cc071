// The clock of a connection end: retransmission with a measured timeout
// (RFC 6298) and exponential backoff, window probes, delayed
// acknowledgements, keep-alive probes and the timers of the handshake,
// FIN-WAIT-2 and TIME-WAIT.
#include "TcpConnection.h"

namespace {

BOOLEAN Due(UINT64 At, UINT64 Now) {
  return At != 0 && At <= Now;
}

// Sends everything from SndUna again, starting with one segment (RFC 5681
// 3.1: the window restarts at one segment after a timeout).
VOID Retransmit(TCP_CB *Cb) {
  Cb->Retries++;
  if (Cb->Retries > Cb->Settings.DataRetries) {
    TcpEnd(Cb, EFI_TIMEOUT);
    return;
  }
  Cb->Rto = Cb->Rto >= TCP_MAX_RTO / 2 ? TCP_MAX_RTO : Cb->Rto * 2;
  Cb->RttTiming = FALSE;
  Cb->RetransmitAt = 0;
  switch (Cb->State) {
    case TcpStateSynSent:
      TcpSendControl(Cb, TCP_FLAG_SYN, Cb->Iss);
      break;
    case TcpStateSynReceived:
      TcpSendControl(Cb, TCP_FLAG_SYN | TCP_FLAG_ACK, Cb->Iss);
      break;
    default: {
      const UINT32 InFlight = Cb->SndMax - Cb->SndUna;
      Cb->Ssthresh = InFlight / 2 > 2 * Cb->SndMss ? InFlight / 2 : 2 * Cb->SndMss;
      Cb->Cwnd = Cb->SndMss;
      Cb->DupAcks = 0;
      Cb->SndNxt = Cb->SndUna;
      if (Cb->FinSent && Cb->SndMax != Cb->SndUna) {
        Cb->FinSent = FALSE;  // goes out again after the data
      }
      TcpOutput(Cb);
      break;
    }
  }
  TcpRestartRetransmitTimer(Cb);
}

// A segment the peer must answer with its window: one below what it has
// acknowledged, so it carries no new sequence space.
VOID Probe(TCP_CB *Cb) {
  TcpSendControl(Cb, TCP_FLAG_ACK, Cb->SndUna - 1);
}

}  // namespace

VOID TcpRestartRetransmitTimer(TCP_CB *Cb) {
  Cb->RetransmitAt = Cb->SndMax != Cb->SndUna ? Cb->Now + Cb->Rto : 0;
}

VOID TcpSampleRtt(TCP_CB *Cb, UINT32 Ack) {
  if (!Cb->RttTiming || TcpSeqLeq(Ack, Cb->RttSeq)) {
    return;
  }
  Cb->RttTiming = FALSE;
  const UINT64 Elapsed = Cb->Now - Cb->RttStart;
  const UINT32 Sample = Elapsed > TCP_MAX_RTO ? TCP_MAX_RTO : static_cast<UINT32>(Elapsed);
  if (!Cb->RttMeasured) {
    Cb->RttMeasured = TRUE;
    Cb->Srtt = Sample * 8;
    Cb->Rttvar = Sample * 2;
  } else {
    const INT32 Error = static_cast<INT32>(Sample) - static_cast<INT32>(Cb->Srtt / 8);
    Cb->Srtt = static_cast<UINT32>(static_cast<INT32>(Cb->Srtt) + Error);
    const UINT32 Deviation = static_cast<UINT32>(Error < 0 ? -Error : Error);
    Cb->Rttvar = Cb->Rttvar - Cb->Rttvar / 4 + Deviation;
  }
  // RTO = SRTT + max(G, 4 RTTVAR) with a clock granularity of 1 ms.
  UINT32 Rto = Cb->Srtt / 8 + (Cb->Rttvar > 1 ? Cb->Rttvar : 1);
  Rto = Rto < TCP_MIN_RTO ? TCP_MIN_RTO : Rto;
  Cb->Rto = Rto > TCP_MAX_RTO ? TCP_MAX_RTO : Rto;
}

VOID TcpTick(TCP_CB *Cb, UINT64 Now) {
  Cb->Now = Now;
  if (Cb->State == TcpStateClosed || Cb->State == TcpStateListen) {
    return;
  }
  if (Due(Cb->StateTimerAt, Now)) {
    // A handshake that ran out of time fails; FIN-WAIT-2 and TIME-WAIT end
    // an orderly close.
    const BOOLEAN Handshake = Cb->State == TcpStateSynSent || Cb->State == TcpStateSynReceived;
    TcpEnd(Cb, Handshake ? EFI_TIMEOUT : EFI_SUCCESS);
    return;
  }
  if (Due(Cb->RetransmitAt, Now)) {
    Retransmit(Cb);
    if (Cb->State == TcpStateClosed) {
      return;
    }
  }
  if (Due(Cb->PersistAt, Now)) {
    Probe(Cb);
    Cb->Rto = Cb->Rto >= TCP_MAX_RTO / 2 ? TCP_MAX_RTO : Cb->Rto * 2;
    Cb->PersistAt = Cb->SndWnd == 0 ? Now + Cb->Rto : 0;
  }
  if (Due(Cb->KeepAliveAt, Now)) {
    if (Cb->KeepAliveSent >= Cb->Settings.KeepAliveProbes) {
      TcpEnd(Cb, EFI_TIMEOUT);
      return;
    }
    Cb->KeepAliveSent++;
    Probe(Cb);
    Cb->KeepAliveAt = Now + Cb->Settings.KeepAliveInterval;
  }
  if (Due(Cb->DelayedAckAt, Now)) {
    Cb->AckNow = TRUE;
    TcpOutput(Cb);
  }
}
