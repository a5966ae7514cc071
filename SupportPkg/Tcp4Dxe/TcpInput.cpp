// A segment arriving for a connection end (RFC 793, 3.9, with the reset and
// SYN checks of RFC 5961): acceptability, reset, acknowledgement with
// round-trip timing and congestion control, data in and out of order, FIN.
#include "TcpConnection.h"

namespace {

UINT32 Min32(UINT32 A, UINT32 B) {
  return A < B ? A : B;
}

VOID OpenCongestionWindow(TCP_CB *Cb) {
  // Ten segments, but no more than the larger of 14600 bytes and two segments. Examples: an SndMss
  // of 536 gives 5360, 1460 gives 14600, and 9000 gives 18000.
  Cb->Cwnd = Min32(10 * Cb->SndMss, 14600 > 2 * Cb->SndMss ? 14600 : 2 * Cb->SndMss);
}

// Scale: that of the segment's window (none for a SYN's).
VOID Established(TCP_CB *Cb, const TCP_SEGMENT &Segment, UINT8 Scale) {
  Cb->SndWnd = static_cast<UINT32>(Segment.Window) << Scale;
  Cb->SndWl1 = Segment.Seq;
  Cb->SndWl2 = Segment.Ack;
  // With the threshold at its maximum the connection begins in slow start; the first loss sets a
  // real value.
  Cb->Ssthresh = MAX_UINT32;
  OpenCongestionWindow(Cb);
  // The handshake met its deadline. The same timer later serves FIN-WAIT-2 and TIME-WAIT.
  Cb->StateTimerAt = 0;
  TcpSetState(Cb, TcpStateEstablished);
  Cb->Ops->Notify(Cb, TcpEventConnected);
}

VOID OnSynSent(TCP_CB *Cb, const TCP_SEGMENT &Segment) {
  const BOOLEAN HasAck = (Segment.Flags & TCP_FLAG_ACK) != 0;
  // A valid acknowledgement covers our SYN: above Iss and at most SndMax. Any other belongs to
  // some other connection and is answered with a reset, unless it is itself a reset.
  if (HasAck && (TcpSeqLeq(Segment.Ack, Cb->Iss) || TcpSeqGt(Segment.Ack, Cb->SndMax))) {
    if ((Segment.Flags & TCP_FLAG_RST) == 0) {
      TcpSendControl(Cb, TCP_FLAG_RST, Segment.Ack);
    }
    return;
  }
  if ((Segment.Flags & TCP_FLAG_RST) != 0) {
    // Only a reset that acknowledges our SYN is believed; without the ACK it is ignored and the
    // SYN stays pending.
    if (HasAck) {
      TcpEnd(Cb, EFI_CONNECTION_REFUSED);
    }
    return;
  }
  if ((Segment.Flags & TCP_FLAG_SYN) == 0) {
    return;
  }
  Cb->Irs = Segment.Seq;
  Cb->RcvNxt = Segment.Seq + 1;
  // The smaller of what the peer takes and our own Mss; a SYN without the option means the
  // default.
  Cb->SndMss = Segment.Mss != 0 ? Min32(Segment.Mss, Cb->Settings.Mss) : TCP_DEFAULT_MSS;
  if (Cb->Settings.EnableWindowScaling && Segment.WindowScale != TCP_NO_WINDOW_SCALE) {
    Cb->PeerOffersScale = TRUE;
    Cb->SndScale = Segment.WindowScale;
  } else {
    Cb->SndScale = 0;
    Cb->RcvScale = 0;
  }
  if (!HasAck) {
    // Both ends opened at once: answer with our SYN again, acknowledged.
    TcpSetState(Cb, TcpStateSynReceived);
    Cb->SndWnd = Segment.Window;
    Cb->SndWl1 = Segment.Seq;
    // The sequence number is Iss again, because this repeats the same SYN rather than sending a
    // new one.
    TcpSendControl(Cb, TCP_FLAG_SYN | TCP_FLAG_ACK, Cb->Iss);
    return;
  }
  Cb->SndUna = Segment.Ack;
  TcpSampleRtt(Cb, Segment.Ack);
  TcpRestartRetransmitTimer(Cb);
  // Scale 0, because this window came in a SYN-ACK.
  Established(Cb, Segment, 0);
  // This acknowledgement completes the handshake for the peer, and TcpOutput can send data
  // buffered meanwhile along with it.
  Cb->AckNow = TRUE;
  TcpOutput(Cb);
}

// RFC 793's four acceptability cases.
BOOLEAN Acceptable(const TCP_CB &Cb, const TCP_SEGMENT &Segment) {
  const UINT32 Window = TcpReceiveWindow(Cb);
  const UINT32 Space = TcpSegmentSpace(Segment);
  const BOOLEAN StartsIn = TcpSeqGeq(Segment.Seq, Cb.RcvNxt) && TcpSeqLt(Segment.Seq, Cb.RcvNxt + Window);
  if (Space == 0) {
    return Window == 0 ? Segment.Seq == Cb.RcvNxt
                       : TcpSeqGeq(Segment.Seq, Cb.RcvNxt) && TcpSeqLt(Segment.Seq, Cb.RcvNxt + Window);
  }
  // With a closed window anything that takes sequence space is refused; TcpInput then answers with
  // an acknowledgement, which is how a probing peer learns the current window.
  if (Window == 0) {
    return FALSE;
  }
  const UINT32 Last = Segment.Seq + Space - 1;
  return StartsIn || (TcpSeqGeq(Last, Cb.RcvNxt) && TcpSeqLt(Last, Cb.RcvNxt + Window));
}

// Cuts what lies before RcvNxt and beyond the window off the segment.
VOID Trim(const TCP_CB &Cb, TCP_SEGMENT *Segment) {
  if (TcpSeqLt(Segment->Seq, Cb.RcvNxt)) {
    // Example: RcvNxt 1000 and a segment at 900 with 150 bytes. Before and Cut are 100, leaving 50
    // bytes at 1000. An old SYN takes the first number but no byte, so it is removed separately
    // and Before drops by one.
    UINT32 Before = Cb.RcvNxt - Segment->Seq;
    if ((Segment->Flags & TCP_FLAG_SYN) != 0) {
      Segment->Flags &= static_cast<UINT8>(~TCP_FLAG_SYN);
      Segment->Seq++;
      Before--;
    }
    const UINT32 Cut = Min32(Before, Segment->DataLength);
    Segment->Data += Cut;
    Segment->DataLength -= Cut;
    Segment->Seq += Cut;
    if (Before > Cut) {
      // Only a FIN already seen was left before RcvNxt.
      Segment->Flags &= static_cast<UINT8>(~TCP_FLAG_FIN);
    }
  }
  const UINT32 Window = TcpReceiveWindow(Cb);
  const UINT32 Offset = Segment->Seq - Cb.RcvNxt;
  // Example: a window of 500 and a segment 100 bytes past RcvNxt have Room 400. The FIN stands
  // after the last byte, so cutting the tail must drop it too; otherwise it would end the stream
  // early.
  const UINT32 Room = Window > Offset ? Window - Offset : 0;
  if (Segment->DataLength > Room) {
    Segment->DataLength = Room;
    Segment->Flags &= static_cast<UINT8>(~TCP_FLAG_FIN);
  }
}

// The acknowledgement field. FALSE when the segment must go no further.
BOOLEAN OnAck(TCP_CB *Cb, const TCP_SEGMENT &Segment) {
  if (Cb->State == TcpStateSynReceived) {
    // SndUna is still Iss here, so the acknowledgement must cover our SYN.
    if (TcpSeqLeq(Segment.Ack, Cb->SndUna) || TcpSeqGt(Segment.Ack, Cb->SndMax)) {
      TcpSendControl(Cb, TCP_FLAG_RST, Segment.Ack);
      return FALSE;
    }
    // Passing the SYN here leaves the code below to count only data bytes as acknowledged. The
    // window is scaled, as this segment is not a SYN.
    Cb->SndUna = Cb->Iss + 1;
    TcpSampleRtt(Cb, Segment.Ack);
    Established(Cb, Segment, Cb->SndScale);
    TcpRestartRetransmitTimer(Cb);
  }
  if (TcpSeqGt(Segment.Ack, Cb->SndMax)) {
    // The peer acknowledges something never sent. The segment is dropped, and TcpInput sends the
    // acknowledgement owed.
    Cb->AckNow = TRUE;
    return FALSE;
  }
  const UINT32 InFlight = Cb->SndMax - Cb->SndUna;
  if (TcpSeqGt(Segment.Ack, Cb->SndUna)) {
    UINT32 Acked = Segment.Ack - Cb->SndUna;
    // The FIN has a sequence number but no byte in the buffer. Example: SndUna 5000, 100 bytes and
    // a FIN make SndMax 5101; an acknowledgement of 5101 gives Acked 101, of which 100 are
    // discarded from the ring.
    const BOOLEAN FinAcked = Cb->FinSent && Segment.Ack == Cb->SndMax;
    TcpRingDiscard(&Cb->SendBuffer, Min32(Acked - (FinAcked ? 1 : 0), Cb->SendBuffer.Count));
    Cb->SndUna = Segment.Ack;
    // Sending must not resume at bytes already acknowledged and gone from the buffer.
    if (TcpSeqLt(Cb->SndNxt, Cb->SndUna)) {
      Cb->SndNxt = Cb->SndUna;
    }
    TcpSampleRtt(Cb, Segment.Ack);
    Cb->Retries = 0;
    Cb->KeepAliveSent = 0;
    if (Cb->DupAcks >= 3) {
      Cb->Cwnd = Cb->Ssthresh;  // recovery ends
    } else if (Cb->Cwnd < Cb->Ssthresh) {
      Cb->Cwnd += Min32(Acked, Cb->SndMss);
    } else {
      Cb->Cwnd += Cb->SndMss * Cb->SndMss / (Cb->Cwnd == 0 ? 1 : Cb->Cwnd) + 1;
    }
    Cb->DupAcks = 0;
    TcpRestartRetransmitTimer(Cb);
    Cb->Ops->Notify(Cb, TcpEventSendSpace);
    if (FinAcked) {
      // Our FIN has arrived, so the sending side is finished. What follows depends on whether the
      // peer's FIN has been seen: FIN-WAIT-1 still waits for it, the other two do not.
      switch (Cb->State) {
        case TcpStateFinWait1:
          TcpSetState(Cb, TcpStateFinWait2);
          if (Cb->Settings.FinTimeout != 0) {
            Cb->StateTimerAt = Cb->Now + Cb->Settings.FinTimeout;
          }
          break;
        case TcpStateClosing:
          TcpSetState(Cb, TcpStateTimeWait);
          Cb->StateTimerAt = Cb->Now + Cb->Settings.TimeWaitTimeout;
          break;
        case TcpStateLastAck:
          TcpEnd(Cb, EFI_SUCCESS);
          // The connection is over; TcpInput checks for the closed state and sends nothing more.
          return FALSE;
        default:
          break;
      }
    }
  } else if (Segment.Ack == Cb->SndUna && Segment.DataLength == 0 && (Segment.Flags & TCP_FLAG_FIN) == 0 &&
             InFlight != 0 && (static_cast<UINT32>(Segment.Window) << Cb->SndScale) == Cb->SndWnd) {
    // Three duplicates: the segment at SndUna is lost (fast retransmit,
    // RFC 5681 3.2); further ones each mean a segment has left the network.
    Cb->DupAcks++;
    if (Cb->DupAcks == 3) {
      // Half of what is in flight, but at least two segments: 29200 bytes in flight give 14600.
      Cb->Ssthresh = InFlight / 2 > 2 * Cb->SndMss ? InFlight / 2 : 2 * Cb->SndMss;
      const UINT32 Next = Cb->SndNxt;
      // Moving SndNxt back and shrinking Cwnd to one segment makes TcpOutput send just the missing
      // piece. Both are then set anew, so new data continues where it had stopped. The three extra
      // segments stand for those the duplicates show have arrived.
      Cb->SndNxt = Cb->SndUna;
      Cb->Cwnd = Cb->SndMss;
      // An acknowledgement could now answer either copy of the segment, so the timing is given up.
      Cb->RttTiming = FALSE;
      TcpOutput(Cb);
      Cb->SndNxt = Next;
      Cb->Cwnd = Cb->Ssthresh + 3 * Cb->SndMss;
    } else if (Cb->DupAcks > 3) {
      Cb->Cwnd += Cb->SndMss;
    }
  }
  // The window is taken only from a segment at least as recent as the last one used, by sequence
  // and then by acknowledgement, so a delayed old segment cannot bring back a stale window.
  if (TcpSeqLt(Cb->SndWl1, Segment.Seq) || (Cb->SndWl1 == Segment.Seq && TcpSeqLeq(Cb->SndWl2, Segment.Ack))) {
    Cb->SndWnd = static_cast<UINT32>(Segment.Window) << Cb->SndScale;
    Cb->SndWl1 = Segment.Seq;
    Cb->SndWl2 = Segment.Ack;
    // The persist timer is only for probing a closed window.
    if (Cb->SndWnd != 0) {
      Cb->PersistAt = 0;
    }
  }
  return TRUE;
}

// The bytes already lie in the ring; TcpRingGrow merely counts them as in order. Example: RcvNxt
// 2000 with ranges 3000 to 3500 and 2000 to 3000. The second is taken first, and the new scan then
// finds the other, ending at 3500.
VOID TakeOutOfOrder(TCP_CB *Cb) {
  BOOLEAN Merged = TRUE;
  while (Merged) {
    Merged = FALSE;
    for (UINT32 Index = 0; Index < Cb->OutOfOrderCount; Index++) {
      TCP_RANGE &Range = Cb->OutOfOrder[Index];
      if (TcpSeqGt(Range.Start, Cb->RcvNxt)) {
        continue;
      }
      if (TcpSeqGt(Range.End, Cb->RcvNxt)) {
        TcpRingGrow(&Cb->ReceiveBuffer, Range.End - Cb->RcvNxt);
        Cb->RcvNxt = Range.End;
      }
      // The last range fills the gap, so the list has no order. The scan starts over because
      // RcvNxt may now reach a range passed by earlier.
      Cb->OutOfOrder[Index] = Cb->OutOfOrder[--Cb->OutOfOrderCount];
      Merged = TRUE;
      break;
    }
  }
}

// Keeps bytes that arrived ahead of RcvNxt in the ring beyond its bytes in
// order and notes their range; when every range slot is taken they are
// dropped and the peer sends them again.
VOID KeepOutOfOrder(TCP_CB *Cb, const TCP_SEGMENT &Segment) {
  UINT32 Start = Segment.Seq;
  UINT32 End = Segment.Seq + Segment.DataLength;
  UINT32 Index = 0;
  // Ranges that overlap or merely touch are joined. Example: 3000 to 4000 and 5000 to 6000, with a
  // segment from 4000 to 5000, become one range from 3000 to 6000. Index stays put after a merge
  // because another range has moved into that slot.
  while (Index < Cb->OutOfOrderCount) {
    TCP_RANGE &Range = Cb->OutOfOrder[Index];
    if (TcpSeqLt(End, Range.Start) || TcpSeqGt(Start, Range.End)) {
      Index++;
      continue;
    }
    Start = TcpSeqLt(Range.Start, Start) ? Range.Start : Start;
    End = TcpSeqGt(Range.End, End) ? Range.End : End;
    Cb->OutOfOrder[Index] = Cb->OutOfOrder[--Cb->OutOfOrderCount];
  }
  if (Cb->OutOfOrderCount == TCP_MAX_OUT_OF_ORDER) {
    return;
  }
  // The offset is the distance from RcvNxt, so the bytes are already in position when the hole
  // before them fills. Only the segment's own bytes are copied, even if its range was widened by
  // merging.
  if (!TcpRingPlace(&Cb->ReceiveBuffer, Segment.Seq - Cb->RcvNxt, Segment.Data, Segment.DataLength)) {
    return;
  }
  Cb->OutOfOrder[Cb->OutOfOrderCount++] = {Start, End};
}

VOID OnData(TCP_CB *Cb, const TCP_SEGMENT &Segment) {
  if (Segment.DataLength == 0) {
    return;
  }
  if (Segment.Seq != Cb->RcvNxt) {
    KeepOutOfOrder(Cb, Segment);
    Cb->AckNow = TRUE;  // a duplicate acknowledgement tells the sender
    return;
  }
  const UINT32 Taken = TcpRingAppend(&Cb->ReceiveBuffer, Segment.Data, Segment.DataLength);
  Cb->RcvNxt += Taken;
  // Read before TakeOutOfOrder, which may empty the list.
  const BOOLEAN FilledHole = Cb->OutOfOrderCount != 0;
  TakeOutOfOrder(Cb);
  Cb->SegmentsUnacked++;
  // A second segment, a push or ranges that were waiting call for an immediate acknowledgement.
  // Otherwise it may wait TCP_DELAYED_ACK for company; a timer already running is not pushed back.
  if (FilledHole || Cb->SegmentsUnacked >= 2 || (Segment.Flags & TCP_FLAG_PSH) != 0) {
    Cb->AckNow = TRUE;
  } else if (Cb->DelayedAckAt == 0) {
    Cb->DelayedAckAt = Cb->Now + TCP_DELAYED_ACK;
  }
  Cb->Ops->Notify(Cb, TcpEventDataArrived);
}

VOID OnFin(TCP_CB *Cb, const TCP_SEGMENT &Segment) {
  // The FIN counts only when every byte before it has arrived. One beyond a hole is ignored, and
  // the peer must send it again.
  if ((Segment.Flags & TCP_FLAG_FIN) == 0 || Segment.Seq + Segment.DataLength != Cb->RcvNxt) {
    return;
  }
  if (!Cb->FinReceived) {
    Cb->RcvNxt++;
    Cb->FinReceived = TRUE;
  }
  Cb->AckNow = TRUE;
  switch (Cb->State) {
    case TcpStateSynReceived:
    case TcpStateEstablished:
      TcpSetState(Cb, TcpStateCloseWait);
      break;
    case TcpStateFinWait1:
      // OnAck ran first and would have moved to FIN-WAIT-2 had our FIN been acknowledged, so here
      // both FINs are sent and ours is still unanswered.
      TcpSetState(Cb, TcpStateClosing);
      break;
    case TcpStateFinWait2:
    case TcpStateTimeWait:
      TcpSetState(Cb, TcpStateTimeWait);
      Cb->StateTimerAt = Cb->Now + Cb->Settings.TimeWaitTimeout;
      break;
    default:
      break;
  }
  // Lets the owner complete receive tokens that no further data will fill.
  Cb->Ops->Notify(Cb, TcpEventDataArrived);
}

BOOLEAN TakesData(TCP_STATE State) {
  // The other states either come before the handshake is complete or follow the peer's FIN, after
  // which no new data is due.
  return State == TcpStateEstablished || State == TcpStateFinWait1 || State == TcpStateFinWait2;
}

}  // namespace

// The order matters: acceptability, reset, trimming, SYN, acknowledgement, data, then FIN. OnAck
// must come before OnData because it can complete the handshake and so make the segment's data
// welcome.
VOID TcpInput(TCP_CB *Cb, const TCP_SEGMENT &Arrived, UINT64 Now) {
  Cb->Now = Now;
  if (Cb->State == TcpStateClosed || Cb->State == TcpStateListen) {
    return;
  }
  if (Cb->State == TcpStateSynSent) {
    OnSynSent(Cb, Arrived);
    return;
  }
  if (!Acceptable(*Cb, Arrived)) {
    // A reset is never answered, or two ends could go on replying to each other.
    if ((Arrived.Flags & TCP_FLAG_RST) == 0) {
      Cb->AckNow = TRUE;
      TcpOutput(Cb);
    }
    return;
  }
  if ((Arrived.Flags & TCP_FLAG_RST) != 0) {
    // Only a reset at exactly RcvNxt ends the connection; one elsewhere in
    // the window gets a challenge acknowledgement (RFC 5961, 3.2).
    if (Arrived.Seq == Cb->RcvNxt) {
      TcpEnd(Cb, Cb->State == TcpStateSynReceived ? EFI_CONNECTION_REFUSED : EFI_CONNECTION_RESET);
    } else {
      Cb->AckNow = TRUE;
      TcpOutput(Cb);
    }
    return;
  }
  // A copy, because Trim moves its start and drops flags while the caller's segment is const.
  TCP_SEGMENT Segment = Arrived;
  Trim(*Cb, &Segment);
  if ((Segment.Flags & TCP_FLAG_SYN) != 0) {
    Cb->AckNow = TRUE;  // a SYN in the window: challenge (RFC 5961, 4.2)
    TcpOutput(Cb);
    return;
  }
  if ((Segment.Flags & TCP_FLAG_ACK) == 0 || !OnAck(Cb, Segment)) {
    if (Cb->State != TcpStateClosed) {
      TcpOutput(Cb);
    }
    return;
  }
  // Traffic from the peer proves it is alive, so the idle time starts again.
  if (Cb->Settings.KeepAliveTime != 0 && Cb->State == TcpStateEstablished) {
    Cb->KeepAliveAt = Now + Cb->Settings.KeepAliveTime;
  }
  if (TakesData(Cb->State)) {
    OnData(Cb, Segment);
  }
  // The state is checked again because the owner may have ended the connection when told of new
  // data. The single TcpOutput at the end lets the acknowledgement travel with any data now
  // allowed to go.
  if (Cb->State != TcpStateClosed) {
    OnFin(Cb, Segment);
    TcpOutput(Cb);
  }
}
