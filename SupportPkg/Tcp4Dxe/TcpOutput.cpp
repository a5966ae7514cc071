// What a connection end sends: data as far as the peer's window, the
// congestion window and Nagle's rule allow, its FIN after the last byte,
// control segments and acknowledgements.
#include "TcpConnection.h"

#include <Library/MemoryAllocationLib.h>

namespace {

// Outside a SYN the window is already in whole scale units, at most MAX_UINT16 of them, so neither
// the shift nor the cast loses anything.
UINT16 OfferedWindow(const TCP_CB &Cb, BOOLEAN Syn) {
  // A SYN's window is never scaled (RFC 7323, 2.2).
  if (Syn) {
    const UINT32 Window = TcpReceiveWindow(Cb);
    return static_cast<UINT16>(Window > MAX_UINT16 ? MAX_UINT16 : Window);
  }
  return static_cast<UINT16>(TcpAdvertisableWindow(Cb) >> Cb.RcvScale);
}

// Builds and sends one segment; Data (DataLength bytes) from the send
// buffer at DataOffset.
EFI_STATUS Transmit(TCP_CB *Cb, UINT8 Flags, UINT32 Seq, UINT32 DataOffset, UINT32 DataLength) {
  TCP_SEGMENT Segment{};
  Segment.SourcePort = Cb->LocalPort;
  Segment.DestinationPort = Cb->RemotePort;
  Segment.Seq = Seq;
  Segment.Ack = (Flags & TCP_FLAG_ACK) != 0 ? Cb->RcvNxt : 0;
  Segment.Flags = Flags;
  Segment.Window = (Flags & TCP_FLAG_RST) != 0 ? 0 : OfferedWindow(*Cb, (Flags & TCP_FLAG_SYN) != 0);
  Segment.WindowScale = TCP_NO_WINDOW_SCALE;
  if ((Flags & TCP_FLAG_SYN) != 0) {
    Segment.Mss = Cb->Settings.Mss;
    // A SYN-ACK offers scaling only when the peer's SYN did.
    if (Cb->Settings.EnableWindowScaling && ((Flags & TCP_FLAG_ACK) == 0 || Cb->PeerOffersScale)) {
      Segment.WindowScale = Cb->RcvScale;
    }
  }
  const UINT32 Size = TcpHeaderLengthOf(Segment) + DataLength;
  auto *Bytes = static_cast<UINT8 *>(AllocatePool(Size));
  if (Bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (DataLength != 0) {
    // The data goes straight behind the header in the same buffer.
    TcpRingPeek(Cb->SendBuffer, DataOffset, Bytes + TcpHeaderLengthOf(Segment), DataLength);
    Segment.Data = Bytes + TcpHeaderLengthOf(Segment);
    Segment.DataLength = DataLength;
  }
  const UINT32 Length = TcpBuildSegment(Segment, Cb->LocalAddress, Cb->RemoteAddress, Bytes, Size);
  // Bytes is freed as soon as Output returns, so Output must not keep the pointer.
  const EFI_STATUS Status = Cb->Ops->Output(Cb, Bytes, Length);
  FreePool(Bytes);
  // A segment with ACK carries the current RcvNxt and so settles a pending acknowledgement. The
  // edge follows from the field as sent: a window of 1000 with RcvScale 3 puts it at RcvNxt +
  // 8000, in a SYN-ACK at RcvNxt + 1000.
  if ((Flags & TCP_FLAG_ACK) != 0) {
    Cb->AckNow = FALSE;
    Cb->SegmentsUnacked = 0;
    Cb->DelayedAckAt = 0;
    Cb->RcvAdvertisedEdge =
        Cb->RcvNxt + (static_cast<UINT32>(Segment.Window) << ((Flags & TCP_FLAG_SYN) != 0 ? 0 : Cb->RcvScale));
  }
  return Status;
}

BOOLEAN SynOutstanding(const TCP_CB &Cb) {
  return Cb.State == TcpStateSynSent || Cb.State == TcpStateSynReceived;
}

}  // namespace

// Rounds the receive window down to what the scaled field can express: with RcvScale 3, 1003 bytes
// become 125 units, or 1000 bytes.
UINT32 TcpAdvertisableWindow(const TCP_CB &Cb) {
  const UINT32 Units = TcpReceiveWindow(Cb) >> Cb.RcvScale;
  return (Units > MAX_UINT16 ? MAX_UINT16 : Units) << Cb.RcvScale;
}

// SndNxt stays as it is; the sequence number a SYN takes is the caller's to count.
VOID TcpSendControl(TCP_CB *Cb, UINT8 Flags, UINT32 Seq) {
  Transmit(Cb, Flags, Seq, 0, 0);
}

VOID TcpOutput(TCP_CB *Cb) {
  if (Cb->State == TcpStateClosed || Cb->State == TcpStateListen || SynOutstanding(*Cb)) {
    // No data leaves in these states; a pending acknowledgement in SYN-RECEIVED is answered by
    // repeating the SYN-ACK from Iss.
    if (Cb->AckNow && Cb->State == TcpStateSynReceived) {
      TcpSendControl(Cb, TCP_FLAG_SYN | TCP_FLAG_ACK, Cb->Iss);
    }
    return;
  }
  BOOLEAN SentAny = FALSE;
  for (;;) {
    const UINT32 InFlight = Cb->SndNxt - Cb->SndUna;
    // A FIN in flight takes a sequence number but no byte of the buffer: with 10 bytes and the FIN
    // sent, InFlight is 11, so the offset is held at 10 and Available is 0 instead of wrapping.
    const UINT32 DataOffset = InFlight < Cb->SendBuffer.Count ? InFlight : Cb->SendBuffer.Count;
    const UINT32 Available = Cb->SendBuffer.Count - DataOffset;
    const UINT32 Window = Cb->SndWnd < Cb->Cwnd ? Cb->SndWnd : Cb->Cwnd;
    const UINT32 Usable = Window > InFlight ? Window - InFlight : 0;
    UINT32 Length = Available < Usable ? Available : Usable;
    if (Length > Cb->SndMss) {
      Length = Cb->SndMss;
    }
    // The FIN goes with the segment that empties the buffer, or alone, and is not held to the
    // window. FIN-WAIT-1, CLOSING and LAST-ACK are listed because Retransmit clears FinSent
    // without leaving them.
    const BOOLEAN Fin = Cb->CloseQueued && !Cb->FinSent && Length == Available &&
                        (Cb->State == TcpStateEstablished || Cb->State == TcpStateCloseWait ||
                         Cb->State == TcpStateFinWait1 || Cb->State == TcpStateClosing || Cb->State == TcpStateLastAck);
    // Nagle: a small segment waits while data is unacknowledged.
    if (Cb->Settings.EnableNagle && Length < Cb->SndMss && InFlight != 0 && !Fin) {
      break;
    }
    if (Length == 0 && !Fin) {
      break;
    }
    UINT8 Flags = TCP_FLAG_ACK;
    if (Length != 0 && Length == Available) {
      Flags |= TCP_FLAG_PSH;
    }
    if (Fin) {
      Flags |= TCP_FLAG_FIN;
    }
    // On failure SndNxt stays put, so a later call takes up the same bytes.
    if (EFI_ERROR(Transmit(Cb, Flags, Cb->SndNxt, DataOffset, Length))) {
      break;
    }
    SentAny = TRUE;
    // One segment is timed at a time, and it must be new data: an acknowledgement of resent bytes
    // could belong to either copy.
    if (!Cb->RttTiming && Length != 0 && Cb->SndNxt == Cb->SndMax) {
      Cb->RttTiming = TRUE;
      Cb->RttSeq = Cb->SndNxt;
      Cb->RttStart = Cb->Now;
    }
    Cb->SndNxt += Length + (Fin ? 1 : 0);
    // SndMax keeps the highest number sent while a retransmission walks SndNxt up again from
    // SndUna. It has to move before the timer is armed below, which compares it with SndUna.
    if (TcpSeqGt(Cb->SndNxt, Cb->SndMax)) {
      Cb->SndMax = Cb->SndNxt;
    }
    if (Fin) {
      Cb->FinSent = TRUE;
      if (Cb->State == TcpStateEstablished) {
        TcpSetState(Cb, TcpStateFinWait1);
      } else if (Cb->State == TcpStateCloseWait) {
        TcpSetState(Cb, TcpStateLastAck);
      }
    }
    if (Cb->RetransmitAt == 0) {
      TcpRestartRetransmitTimer(Cb);
    }
    if (Fin) {
      break;
    }
  }
  // A closed window with data waiting: probe it until it opens.
  if (!SentAny && Cb->SndWnd == 0 && Cb->SendBuffer.Count > 0 && Cb->SndNxt == Cb->SndUna && Cb->PersistAt == 0) {
    // With nothing in flight no retransmission timer runs, so a lost window update would otherwise
    // stall the connection.
    Cb->PersistAt = Cb->Now + (Cb->Rto < TCP_MIN_RTO ? TCP_MIN_RTO : Cb->Rto);
  }
  if (Cb->AckNow) {
    TcpSendControl(Cb, TCP_FLAG_ACK, Cb->SndNxt);
  }
}

// Source and Destination are those of the segment being refused, so they swap places in the reset.
// With ACK the reset takes the number the peer expects; without it, a bare SYN with Seq 100 gets
// Ack 101. A reset gets no answer, or two ends could keep resetting each other.
UINT32 TcpBuildResetFor(const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination, UINT8 *Out, UINT32 OutSize) {
  if ((Segment.Flags & TCP_FLAG_RST) != 0) {
    return 0;
  }
  TCP_SEGMENT Reset{};
  Reset.SourcePort = Segment.DestinationPort;
  Reset.DestinationPort = Segment.SourcePort;
  Reset.WindowScale = TCP_NO_WINDOW_SCALE;
  if ((Segment.Flags & TCP_FLAG_ACK) != 0) {
    Reset.Seq = Segment.Ack;
    Reset.Flags = TCP_FLAG_RST;
  } else {
    Reset.Ack = Segment.Seq + TcpSegmentSpace(Segment);
    Reset.Flags = TCP_FLAG_RST | TCP_FLAG_ACK;
  }
  return TcpBuildSegment(Reset, Destination, Source, Out, OutSize);
}
