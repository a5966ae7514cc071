// Users' tokens against the connection end: transmit tokens are copied into
// the send buffer, receive tokens filled from the receive buffer, and the
// connect, accept and close tokens completed as the state moves.
#include "Tcp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Gives the user's token, not the queue's own node. Null for an empty queue is what ends the loops
// below.
EFI_TCP4_COMPLETION_TOKEN *First(LIST_ENTRY *Queue) {
  return IsListEmpty(Queue) ? nullptr : BASE_CR(Queue->ForwardLink, TCP4_TOKEN, Link)->Token;
}

// The queue must not be empty. Only the node is freed; the token belongs to the user, so callers
// fetch it with First before dropping.
VOID DropFirst(LIST_ENTRY *Queue) {
  TCP4_TOKEN *Entry = BASE_CR(Queue->ForwardLink, TCP4_TOKEN, Link);
  RemoveListNode(&Entry->Link);
  FreePool(Entry);
}

VOID FlushQueue(LIST_ENTRY *Queue, EFI_STATUS Status) {
  while (EFI_TCP4_COMPLETION_TOKEN *Token = First(Queue)) {
    // The node goes before the event is signalled, because the signal may run user code that
    // queues or reuses the token. The head is read afresh on each turn for the same reason.
    DropFirst(Queue);
    Tcp4CompleteToken(Token, Status);
  }
}

// The status of I/O on a connection that has ended.
EFI_STATUS EndedStatus(const TCP_CB &Cb) {
  return Cb.Error != EFI_SUCCESS ? Cb.Error : EFI_CONNECTION_FIN;
}

// Copies the transmit tokens into the send buffer, completing each that fits
// whole.
VOID BufferTransmits(TCP4_INSTANCE *Instance) {
  // The cast works because the completion token is the first member of an I/O token.
  while (auto *Token = reinterpret_cast<EFI_TCP4_IO_TOKEN *>(First(&Instance->TxTokens))) {
    if (Instance->Cb.State == TcpStateClosed) {
      DropFirst(&Instance->TxTokens);
      // TxTaken counts bytes of the head token only, so it returns to zero whenever that token
      // leaves.
      Instance->TxTaken = 0;
      Tcp4CompleteToken(&Token->CompletionToken, EndedStatus(Instance->Cb));
      continue;
    }
    const EFI_TCP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
    // Fragments were checked when the token was queued; walk to TxTaken.
    UINT32 Skip = Instance->TxTaken;
    // Example: fragments of 20 and 1000 bytes with TxTaken 320. The first is passed over and
    // leaves Skip at 300, so the second is copied from offset 300 with Want 700. If 500 fit,
    // TxTaken becomes 820 and the next call resumes at offset 800 of that fragment.
    for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
      const EFI_TCP4_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
      if (Skip >= Fragment.FragmentLength) {
        Skip -= Fragment.FragmentLength;
        continue;
      }
      const UINT32 Want = Fragment.FragmentLength - Skip;
      const UINT32 Taken = TcpBuffer(&Instance->Cb, static_cast<CONST UINT8 *>(Fragment.FragmentBuffer) + Skip, Want);
      Instance->TxTaken += Taken;
      Skip = 0;
      // The token stays at the head, with TxTaken marking where to go on. TcpBuffer also takes
      // nothing once a close is queued, and the token then waits for the connection to end.
      if (Taken < Want) {
        return;  // the send buffer is full
      }
    }
    DropFirst(&Instance->TxTokens);
    Instance->TxTaken = 0;
    // Success means the bytes were copied and the user's fragments are free again, not that the
    // peer has acknowledged them.
    Tcp4CompleteToken(&Token->CompletionToken, EFI_SUCCESS);
  }
}

// All the tokens' fragments go into the buffer before any segment is built:
// a PDU's header and its data leave in full segments.
VOID ServeTransmits(TCP4_INSTANCE *Instance) {
  const UINT32 Before = Instance->Cb.SendBuffer.Count;
  BufferTransmits(Instance);
  if (Instance->Cb.SendBuffer.Count != Before) {
    TcpOutput(&Instance->Cb);
  }
}

VOID ServeReceives(TCP4_INSTANCE *Instance) {
  while (auto *Token = reinterpret_cast<EFI_TCP4_IO_TOKEN *>(First(&Instance->RxTokens))) {
    TCP_CB &Cb = Instance->Cb;
    // Readable bytes are looked at before the state, so data that arrived ahead of a FIN or an end
    // is still delivered. With none left, a live stream keeps the token waiting, while an ended
    // one completes it with length zero and the reason.
    if (TcpReadable(Cb) == 0) {
      if (!Cb.FinReceived && Cb.State != TcpStateClosed) {
        return;
      }
      DropFirst(&Instance->RxTokens);
      Token->Packet.RxData->DataLength = 0;
      Tcp4CompleteToken(&Token->CompletionToken, EndedStatus(Cb));
      continue;
    }
    EFI_TCP4_RECEIVE_DATA *RxData = Token->Packet.RxData;
    UINT32 Filled = 0;
    for (UINT32 Index = 0; Index < RxData->FragmentCount && Filled < RxData->DataLength; Index++) {
      EFI_TCP4_FRAGMENT_DATA &Fragment = RxData->FragmentTable[Index];
      // Room is bounded by both the fragment and what remains of DataLength. Example: DataLength
      // 1500, two fragments of 1000, 1200 bytes readable. The first takes 1000, the second has
      // Room 500 and gets 200, and DataLength is reported as 1200.
      const UINT32 Room =
          Fragment.FragmentLength < RxData->DataLength - Filled ? Fragment.FragmentLength : RxData->DataLength - Filled;
      const UINT32 Got = TcpReceive(&Cb, static_cast<UINT8 *>(Fragment.FragmentBuffer), Room);
      Fragment.FragmentLength = Got;
      Filled += Got;
      if (Got < Room) {
        for (Index++; Index < RxData->FragmentCount; Index++) {
          RxData->FragmentTable[Index].FragmentLength = 0;
        }
        break;
      }
    }
    // A token completes with whatever was there; it does not wait to be filled.
    RxData->DataLength = Filled;
    RxData->UrgentFlag = FALSE;
    DropFirst(&Instance->RxTokens);
    Tcp4CompleteToken(&Token->CompletionToken, EFI_SUCCESS);
  }
}

// A listener hands out connections that completed their handshake.
VOID ServeAccepts(TCP4_INSTANCE *Listener) {
  for (LIST_ENTRY *Entry = Listener->Backlog.ForwardLink; Entry != &Listener->Backlog;) {
    TCP4_INSTANCE *Child = BASE_CR(Entry, TCP4_INSTANCE, BacklogLink);
    Entry = Entry->ForwardLink;
    // An unfinished handshake is not ready to hand out, and a closed child is left for
    // Tcp4ServeTokens to destroy. Neither uses up a listen token.
    if (Child->Cb.State == TcpStateSynReceived || Child->Cb.State == TcpStateClosed) {
      continue;
    }
    auto *Token = reinterpret_cast<EFI_TCP4_LISTEN_TOKEN *>(First(&Listener->ListenTokens));
    // With no Accept pending, finished connections stay in the backlog for the next one.
    if (Token == nullptr) {
      return;
    }
    DropFirst(&Listener->ListenTokens);
    RemoveListNode(&Child->BacklogLink);
    Listener->BacklogCount--;
    // From here Tcp4ServeTokens treats the child as an ordinary connection. This comes before the
    // completion, whose event may let the user work with the child at once.
    Child->Listener = nullptr;
    Token->NewChildHandle = Child->Handle;
    Tcp4CompleteToken(&Token->CompletionToken, EFI_SUCCESS);
  }
}

}  // namespace

EFI_STATUS Tcp4QueueToken(LIST_ENTRY *Queue, EFI_TCP4_COMPLETION_TOKEN *Token) {
  // A token still waiting in this queue may not be queued again, or it would be completed twice.
  for (LIST_ENTRY *Entry = Queue->ForwardLink; Entry != Queue; Entry = Entry->ForwardLink) {
    if (BASE_CR(Entry, TCP4_TOKEN, Link)->Token == Token) {
      return EFI_ACCESS_DENIED;
    }
  }
  // The node is freed by DropFirst or Tcp4CancelTokens. If it cannot be allocated the token is not
  // queued, and its event will not be signalled.
  auto *Entry = static_cast<TCP4_TOKEN *>(AllocateZeroPool(sizeof(TCP4_TOKEN)));
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Token = Token;
  InsertNodeAtTail(Queue, &Entry->Link);
  return EFI_SUCCESS;
}

VOID Tcp4CompleteToken(EFI_TCP4_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  // The status is written first because the event's handler may run inside SignalEvent and read
  // it.
  Token->Status = Status;
  gBS->SignalEvent(Token->Event);
}

// Ends all pending work with one status: the three queues, then the connect and close tokens,
// which are single pointers rather than queues.
VOID Tcp4FlushTokens(TCP4_INSTANCE *Instance, EFI_STATUS Status) {
  FlushQueue(&Instance->TxTokens, Status);
  Instance->TxTaken = 0;
  FlushQueue(&Instance->RxTokens, Status);
  FlushQueue(&Instance->ListenTokens, Status);
  if (Instance->ConnectToken != nullptr) {
    Tcp4CompleteToken(&Instance->ConnectToken->CompletionToken, Status);
    Instance->ConnectToken = nullptr;
  }
  if (Instance->CloseToken != nullptr) {
    Tcp4CompleteToken(&Instance->CloseToken->CompletionToken, Status);
    Instance->CloseToken = nullptr;
  }
}

// Brings the tokens in line with the connection's present state, so it can be called after any
// change. Connect is settled first, then data moves, and the close token comes last.
VOID Tcp4ServeTokens(TCP4_INSTANCE *Instance) {
  TCP_CB &Cb = Instance->Cb;
  if (Instance->Listener != nullptr) {
    // Not handed out yet: a connection that died in the backlog goes; one
    // that is up waits for an Accept of its listener.
    TCP4_INSTANCE *Listener = Instance->Listener;
    if (Cb.State == TcpStateClosed) {
      // Destroying the child frees Instance, so neither it nor Cb may be touched afterwards.
      Instance->Service->ServiceBinding.DestroyChild(&Instance->Service->ServiceBinding, Instance->Handle);
      return;
    }
    ServeAccepts(Listener);
    return;
  }
  if (Cb.State == TcpStateListen) {
    ServeAccepts(Instance);
    return;
  }
  // Leaving the two SYN states settles the connect: closed means it failed, and any other state
  // means the handshake was completed.
  if (Instance->ConnectToken != nullptr && Cb.State != TcpStateSynSent && Cb.State != TcpStateSynReceived) {
    Tcp4CompleteToken(&Instance->ConnectToken->CompletionToken,
                      Cb.State == TcpStateClosed ? EndedStatus(Cb) : EFI_SUCCESS);
    Instance->ConnectToken = nullptr;
  }
  ServeTransmits(Instance);
  ServeReceives(Instance);
  if (Instance->CloseToken != nullptr && (Cb.State == TcpStateClosed || Cb.State == TcpStateTimeWait)) {
    // TcpAbort ends a connection with EFI_ABORTED. For a waiting close that is the wanted outcome,
    // so it is reported as success; other errors pass through. TIME-WAIT counts as closed here,
    // since only the timer remains.
    const EFI_STATUS Status = Cb.Error == EFI_ABORTED ? EFI_SUCCESS : Cb.Error;
    Tcp4CompleteToken(&Instance->CloseToken->CompletionToken, Status);
    Instance->CloseToken = nullptr;
  }
}

// A null Token cancels all that can be cancelled. Connect and close tokens are not in these queues
// and so are not found here.
EFI_STATUS Tcp4CancelTokens(TCP4_INSTANCE *Instance, EFI_TCP4_COMPLETION_TOKEN *Token) {
  BOOLEAN Found = FALSE;
  LIST_ENTRY *Queues[] = {&Instance->TxTokens, &Instance->RxTokens, &Instance->ListenTokens};
  for (LIST_ENTRY *Queue : Queues) {
    for (LIST_ENTRY *Entry = Queue->ForwardLink; Entry != Queue;) {
      TCP4_TOKEN *Each = BASE_CR(Entry, TCP4_TOKEN, Link);
      // The next entry is taken first because the current node may be freed below.
      Entry = Entry->ForwardLink;
      if (Token != nullptr && Each->Token != Token) {
        continue;
      }
      // A transmit token partly buffered cannot be taken back.
      if (Queue == &Instance->TxTokens && Each == BASE_CR(Queue->ForwardLink, TCP4_TOKEN, Link) &&
          Instance->TxTaken != 0) {
        continue;
      }
      EFI_TCP4_COMPLETION_TOKEN *Cancelled = Each->Token;
      RemoveListNode(&Each->Link);
      FreePool(Each);
      Tcp4CompleteToken(Cancelled, EFI_ABORTED);
      Found = TRUE;
    }
  }
  // EFI_NOT_FOUND also results when the only match was a partly buffered transmit token.
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
