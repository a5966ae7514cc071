// ping: ICMP echo requests through an IPv4 child of a configured interface,
// one a second, each reply matched by sequence number and time stamp, with
// round-trip times counted in ticks of a calibrated 1 ms timer.
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>

#include "PingReply.h"
#include "UefiShellNetwork1CommandsLib.h"

namespace {

// Stored in the private data and checked by the timer and reply callbacks before they use the rest
// of it.
constexpr UINT32 kPingSignature = SIGNATURE_32('P', 'i', 'n', 'g');
constexpr UINT32 kDefaultCount = 10;
// The limit also keeps the counts and sequence numbers within their UINT16 fields.
constexpr UINT32 kMaxCount = 10000;
constexpr UINT32 kReplyTimeoutMs = 5000;
constexpr UINT64 kOneMs = 10 * 1000;  // 100 ns units
constexpr UINT64 kOneSecond = 10000 * 1000;
// A timer that never ticks ends the calibration after this many 1 ms stalls.
constexpr UINT32 kCalibrationStallLimit = 1000;

constexpr SHELL_OPTION_ROW kPingOptions[] = {{u"-l", OptionValue},  {u"-n", OptionValue},   {u"-s", OptionValue},
                                             {u"-_s", OptionValue}, {u"-_ip6", OptionFlag}, {NULL, OptionKindEnd}};

// A request that was sent and has neither been answered nor timed out. The entry owns its token,
// the token's event and the transmit data with its fragment buffers; FreeTxEntry releases them
// together. SequenceNum and TimeStamp repeat what the message carries and form the key a reply is
// matched by.
struct PING_TX_ENTRY {
  LIST_ENTRY Link;
  UINT16 SequenceNum;
  UINT32 TimeStamp;
  EFI_IP4_COMPLETION_TOKEN *Token;
};

// The state of one run, shared by RunPing and the two event callbacks. It comes from zeroed pool,
// so CleanUp can tell from NULL handles and events how far the setup got.
struct PING_PRIVATE_DATA {
  UINT32 Signature;
  EFI_HANDLE NicHandle;
  EFI_HANDLE IpChildHandle;
  EFI_EVENT Timer;
  UINT32 TimerPeriod;
  // Counted up by CountTick at TPL_NOTIFY; a tick lasts TimerPeriod ms, which need not be 1.
  UINT32 RttTimerTick;
  EFI_EVENT RttTimer;
  // Drives the polling loop: EFI_NOT_READY means the run goes on, and any other value set by a
  // callback or by a user break ends it.
  EFI_STATUS Status;
  LIST_ENTRY TxList;
  // Counts requests that are settled, by a reply or by a timeout. FailedCount holds the timeouts
  // alone, so the replies received are the difference.
  UINT16 RxCount;
  UINT16 TxCount;
  UINT64 RttSum;
  UINT64 RttMin;
  UINT64 RttMax;
  UINT32 SendNum;
  UINT32 BufferSize;
  EFI_IP4_PROTOCOL *Ip;
  EFI_IPv4_ADDRESS SrcAddress;
  EFI_IPv4_ADDRESS DstAddress;
  EFI_IP4_COMPLETION_TOKEN RxToken;
  UINT16 FailedCount;
  CONST CHAR16 *TargetText;
  CONST CHAR16 *SourceText;
};

BOOLEAN IsLinkLocal(CONST EFI_IPv4_ADDRESS &Address) {
  return Address.Addr[0] == 169 && Address.Addr[1] == 254 && Address.Addr[2] != 0 && Address.Addr[2] != 255;
}

BOOLEAN IsUnspecified(CONST EFI_IPv4_ADDRESS &Address) {
  return Address.Addr[0] == 0 && Address.Addr[1] == 0 && Address.Addr[2] == 0 && Address.Addr[3] == 0;
}

// Serves both the calibration and the round-trip timer; Context is the counter to raise.
VOID EFIAPI CountTick(IN EFI_EVENT Event, IN VOID *Context) {
  (*static_cast<UINT32 *>(Context))++;
}

// Nothing to do on completion, since the token's Status tells OnTimerTick whether the send is
// over. The event still needs a notify function because it is of type EVT_NOTIFY_SIGNAL.
VOID EFIAPI TransmitDone(IN EFI_EVENT Event, IN VOID *Context) {}

// The length in ms of one tick of a 1 ms periodic timer, measured against
// Stall; 0 when the timer cannot be made or never ticks.
UINT32 CalibrateTimerPeriod() {
  UINT32 Ticks = 0;
  EFI_EVENT Event = NULL;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountTick, &Ticks, &Event))) {
    return 0;
  }
  UINT32 Stalls = 0;
  // At TPL_CALLBACK other callbacks cannot stretch the loop between stalls, while CountTick, at
  // TPL_NOTIFY, still gets through.
  const EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  if (!EFI_ERROR(gBS->SetTimer(Event, TimerPeriodic, kOneMs))) {
    // Waiting for ten ticks spreads the error of a single one. The stall limit ends the loop after
    // about a second if the timer stays silent.
    while (Ticks < 10 && Stalls < kCalibrationStallLimit) {
      gBS->Stall(1000);
      Stalls++;
    }
  }
  gBS->RestoreTPL(Old);
  gBS->SetTimer(Event, TimerCancel, 0);
  gBS->CloseEvent(Event);
  // Also covers a SetTimer that failed, where the loop never ran and Ticks is 0.
  if (Ticks < 10) {
    return 0;
  }
  // A stall lasts at least as long as asked, so on a real clock ten ticks
  // can come within nine stalls: the length rounds to the nearest ms and a
  // timer that ticks is never taken as one of 0 ms.
  const UINT32 Period = (Stalls + Ticks / 2) / Ticks;
  // With 100 stalls for 10 ticks the period is (100 + 5) / 10 = 10 ms; with 9 stalls it is 14 / 10
  // = 1 ms. Fewer than 5 stalls would give 0, which callers take as a failure, so it becomes 1.
  return Period == 0 ? 1 : Period;
}

// Has to run before the first request is sent, because requests are stamped with RttTimerTick and
// times are scaled by TimerPeriod.
EFI_STATUS StartRttTimer(PING_PRIVATE_DATA *Private) {
  Private->TimerPeriod = CalibrateTimerPeriod();
  if (Private->TimerPeriod == 0) {
    return EFI_ABORTED;
  }
  Private->RttTimerTick = 0;
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountTick, &Private->RttTimerTick,
                                       &Private->RttTimer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->SetTimer(Private->RttTimer, TimerPeriodic, kOneMs);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Private->RttTimer);
    // Cleared so that StopRttTimer, called later from CleanUp, does not close the event a second
    // time.
    Private->RttTimer = NULL;
  }
  return Status;
}

VOID StopRttTimer(PING_PRIVATE_DATA *Private) {
  if (Private->RttTimer != NULL) {
    gBS->SetTimer(Private->RttTimer, TimerCancel, 0);
    gBS->CloseEvent(Private->RttTimer);
    Private->RttTimer = NULL;
  }
}

// Turns a span of ticks into ms: from tick 100 to 103 with a 10 ms period gives 30. An End below
// Begin, as after the counter wraps, gives 0 instead of a huge unsigned difference.
UINT32 ElapsedMs(CONST PING_PRIVATE_DATA *Private, UINT32 Begin, UINT32 End) {
  return End < Begin ? 0 : (End - Begin) * Private->TimerPeriod;
}

// Accepts NULL and an entry whose token was never built, so SendEchoRequest can use it on its
// failure paths. A listed entry must be unlinked first.
VOID FreeTxEntry(PING_TX_ENTRY *Entry) {
  if (Entry == NULL) {
    return;
  }
  if (Entry->Token != NULL) {
    gBS->CloseEvent(Entry->Token->Event);
    EFI_IP4_TRANSMIT_DATA *TxData = Entry->Token->Packet.TxData;
    if (TxData != NULL) {
      for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
        FreePool(TxData->FragmentTable[Index].FragmentBuffer);
      }
      FreePool(TxData);
    }
    FreePool(Entry->Token);
  }
  FreePool(Entry);
}

// Returns a complete token or NULL, never a partial one. The three blocks stay with their PoolPtr
// owners until nothing can fail any more, and each Take then passes one on: the message to the
// fragment table, the transmit data to the token and the token to the caller.
EFI_IP4_COMPLETION_TOKEN *BuildEchoRequest(PING_PRIVATE_DATA *Private, UINT32 TimeStamp, UINT16 SequenceNum) {
  Zel::PoolPtr<UINT8> Message(static_cast<UINT8 *>(AllocateZeroPool(Private->BufferSize)));
  Zel::PoolPtr<EFI_IP4_TRANSMIT_DATA> TxData(
      static_cast<EFI_IP4_TRANSMIT_DATA *>(AllocateZeroPool(sizeof(EFI_IP4_TRANSMIT_DATA))));
  Zel::PoolPtr<EFI_IP4_COMPLETION_TOKEN> Token(
      static_cast<EFI_IP4_COMPLETION_TOKEN *>(AllocateZeroPool(sizeof(EFI_IP4_COMPLETION_TOKEN))));
  if (!Message || !TxData || !Token) {
    return NULL;
  }
  PingFillEchoRequest(Message.Get(), Private->BufferSize, SequenceNum, TimeStamp);
  TxData->DestinationAddress = Private->DstAddress;
  TxData->TotalDataLength = Private->BufferSize;
  TxData->FragmentCount = 1;
  TxData->FragmentTable[0].FragmentLength = Private->BufferSize;
  // The last step that can fail. A failure after it would have to close the event as well, which
  // the pool owners do not do.
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TransmitDone, Private, &Token->Event))) {
    return NULL;
  }
  TxData->FragmentTable[0].FragmentBuffer = Message.Take();
  // Stands for "not sent yet" until the driver writes the result; OnTimerTick cancels a timed-out
  // token only while its Status is an error.
  Token->Status = EFI_ABORTED;
  Token->Packet.TxData = TxData.Take();
  return Token.Take();
}

// Called by RunPing for the first request and by OnTimerTick for the others. An entry joins TxList
// only after Transmit has accepted its token, so a failed one is freed here without unlinking.
EFI_STATUS SendEchoRequest(PING_PRIVATE_DATA *Private) {
  auto *Entry = static_cast<PING_TX_ENTRY *>(AllocateZeroPool(sizeof(PING_TX_ENTRY)));
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->TimeStamp = Private->RttTimerTick;
  // TxCount rises only after a successful send, so numbers start at 1 and a failed request's
  // number is used again by the next attempt.
  Entry->SequenceNum = static_cast<UINT16>(Private->TxCount + 1);
  Entry->Token = BuildEchoRequest(Private, Entry->TimeStamp, Entry->SequenceNum);
  if (Entry->Token == NULL) {
    FreeTxEntry(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  // A peer on a fast link answers before Transmit has returned, and a timer
  // due while the send restores its TPL can deliver that reply: the reply
  // handler runs at TPL_CALLBACK, so it must wait until the request it
  // answers is listed, or the reply is dropped and the request times out.
  Zel::TplGuard Raised(TPL_CALLBACK);
  const EFI_STATUS Status = Private->Ip->Transmit(Private->Ip, Entry->Token);
  if (EFI_ERROR(Status)) {
    FreeTxEntry(Entry);
    return Status;
  }
  InsertNodeAtTail(&Private->TxList, &Entry->Link);
  Private->TxCount++;
  return EFI_SUCCESS;
}

// Declared ahead because the reply handler asks for the next packet through it, and it in turn
// names the handler when it creates the event.
EFI_STATUS ReceiveEchoReply(PING_PRIVATE_DATA *Private);

// The pending request a reply answers, unlinked and freed; FALSE when none.
BOOLEAN MatchEchoReply(PING_PRIVATE_DATA *Private, CONST PING_ECHO_ID &Id) {
  for (LIST_ENTRY *Link = Private->TxList.ForwardLink; Link != &Private->TxList; Link = Link->ForwardLink) {
    PING_TX_ENTRY *Entry = BASE_CR(Link, PING_TX_ENTRY, Link);
    // Both values must agree, so a stale reply with a current sequence number is not counted. A
    // second copy of a reply finds nothing, as the first removed the entry.
    if (Entry->SequenceNum == Id.SequenceNum && Entry->TimeStamp == Id.TimeStamp) {
      Private->RxCount++;
      RemoveListNode(&Entry->Link);
      FreeTxEntry(Entry);
      // Returning at once matters: the entry holding Link has just been freed, and the loop step
      // would read it.
      return TRUE;
    }
  }
  return FALSE;
}

// Runs for each completed receive. A packet that is no matching reply changes no figures, but the
// receive is still issued again, since otherwise one stray packet would stop the run from hearing
// later replies.
VOID EFIAPI OnEchoReplyReceived(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Private = static_cast<PING_PRIVATE_DATA *>(Context);
  // After a user break or a failed receive no further packet is requested.
  if (Private == NULL || Private->Status == EFI_ABORTED || Private->Signature != kPingSignature) {
    return;
  }
  EFI_IP4_RECEIVE_DATA *RxData = Private->RxToken.Packet.RxData;
  // A receive can complete without a packet, for instance when its token is cancelled.
  if (RxData == NULL) {
    return;
  }
  PING_ECHO_ID Id{};
  if (PingReadEchoReply(RxData, Private->DstAddress, Private->BufferSize, &Id) && MatchEchoReply(Private, Id)) {
    // The time stamp comes back in the reply and was checked against the pending entry, so the
    // time can be worked out although that entry is already freed.
    const UINT32 Elapsed = ElapsedMs(Private, Id.TimeStamp, Private->RttTimerTick);
    Private->RttSum += Elapsed;
    Private->RttMin = Elapsed < Private->RttMin ? Elapsed : Private->RttMin;
    Private->RttMax = Elapsed > Private->RttMax ? Elapsed : Private->RttMax;
    // The time is printed as a range, because a tick counter cannot resolve less than one period:
    // 2 ticks of 10 ms show as 20 to 30.
    ShellPrintHiiString(-1, -1, NULL, STR_PING_REPLY_INFO, gShellNetwork1HiiHandle, RxData->DataLength,
                        Private->TargetText, Id.SequenceNum, 0, Elapsed, Elapsed + Private->TimerPeriod);
  }
  const EFI_EVENT Recycle = RxData->RecycleSignal;
  // RxCount includes timeouts, so the run completes once every request is settled, not only when
  // all are answered.
  if (Private->RxCount < Private->SendNum) {
    Private->RxToken.Status = EFI_ABORTED;
    if (EFI_ERROR(ReceiveEchoReply(Private))) {
      Private->Status = EFI_ABORTED;
    }
  } else {
    Private->Status = EFI_SUCCESS;
  }
  // Gives the packet back to the IP driver, so it must come after the last use of RxData.
  gBS->SignalEvent(Recycle);
}

// Creates the event on the first call and reuses it for later receives, with the one RxToken
// serving the whole run.
EFI_STATUS ReceiveEchoReply(PING_PRIVATE_DATA *Private) {
  if (Private->RxToken.Event == NULL && EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnEchoReplyReceived,
                                                                   Private, &Private->RxToken.Event))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Marks the receive as outstanding, which is what CleanUp looks at to decide whether to cancel
  // it. Clearing RxData keeps the handler from taking the previous packet for a new one.
  Private->RxToken.Status = EFI_NOT_READY;
  Private->RxToken.Packet.RxData = NULL;
  return Private->Ip->Receive(Private->Ip, &Private->RxToken);
}

// Once a second, sends the next request if some remain and then retires those that waited too
// long. It runs at TPL_CALLBACK like the reply handler, so neither interrupts the other while
// TxList is being changed.
VOID EFIAPI OnTimerTick(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Private = static_cast<PING_PRIVATE_DATA *>(Context);
  if (Private->Signature != kPingSignature) {
    Private->Status = EFI_NOT_FOUND;
    return;
  }
  // A failed send is reported only once an earlier one has worked. Until then the interface may
  // still be getting ready, and the attempt is repeated silently on the next tick.
  if (Private->TxCount < Private->SendNum && EFI_ERROR(SendEchoRequest(Private)) && Private->TxCount != 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_SEND_REQUEST, gShellNetwork1HiiHandle, Private->TxCount + 1);
  }
  for (LIST_ENTRY *Link = Private->TxList.ForwardLink; Link != &Private->TxList;) {
    PING_TX_ENTRY *Entry = BASE_CR(Link, PING_TX_ENTRY, Link);
    // The next link is read first because the entry may be freed below.
    Link = Link->ForwardLink;
    // A request of exactly 5000 ms is kept; with a 1 ms period it expires at the 5001st tick.
    if (ElapsedMs(Private, Entry->TimeStamp, Private->RttTimerTick) <= kReplyTimeoutMs) {
      continue;
    }
    // The driver still holds a token whose send is not over, so it must let go before the token is
    // freed.
    if (EFI_ERROR(Entry->Token->Status)) {
      Private->Ip->Cancel(Private->Ip, Entry->Token);
    }
    ShellPrintHiiString(-1, -1, NULL, STR_PING_TIMEOUT, gShellNetwork1HiiHandle, Entry->SequenceNum);
    RemoveListNode(&Entry->Link);
    FreeTxEntry(Entry);
    // A timeout settles the request just as a reply does. Without this count RxCount could not
    // reach SendNum after a loss, and the reply handler would go on asking for packets.
    Private->RxCount++;
    Private->FailedCount++;
  }
  // Both conditions are needed: the list is also empty between a quick reply and the next send.
  if (IsListEmpty(&Private->TxList) && Private->TxCount == Private->SendNum) {
    Private->Status = EFI_TIMEOUT;
  }
}

// Whether the interface of Handle can carry the run: its configuration
// gives an address that matches the source (or any usable one without a
// source). EFI_NOT_STARTED skips it; other failures end the selection.
EFI_STATUS InterfaceMatches(PING_PRIVATE_DATA *Private, EFI_HANDLE Handle, BOOLEAN *Matches) {
  *Matches = FALSE;
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding);
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Handle, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Size = 0;
  // A call with size 0 asks only for the length, so EFI_BUFFER_TOO_SMALL is the expected answer
  // and leaves the needed size in Size.
  Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
  // Reported as success with *Matches FALSE, because the caller gives up the whole search on an
  // error.
  if (Status == EFI_NOT_STARTED) {
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Info;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // The buffer is made to hold at least the full structure, so reading StationAddress stays
    // within it whatever size was reported.
    if (Size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) {
      Size = sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO);
    }
    Info.Reset(static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocateZeroPool(Size)));
    if (!Info) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info.Get());
  } else if (!EFI_ERROR(Status)) {
    Status = EFI_PROTOCOL_ERROR;  // an answer without a buffer to hold it
  }
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_GETDATA, gShellNetwork1HiiHandle, Status);
    return Status;
  }
  // Without a source, an interface with no address yet or with a link-local one is passed over.
  if (IsUnspecified(Private->SrcAddress)) {
    *Matches = !IsUnspecified(Info->StationAddress) && !IsLinkLocal(Info->StationAddress);
  } else {
    *Matches = CompareMem(&Info->StationAddress, &Private->SrcAddress, sizeof(EFI_IPv4_ADDRESS)) == 0;
  }
  return EFI_SUCCESS;
}

// Takes the first interface that matches and makes a configured IPv4 child on it. On failure the
// child is destroyed and both IpChildHandle and Ip are NULL, so CleanUp has nothing left to undo
// here.
EFI_STATUS CreateIpInstance(PING_PRIVATE_DATA *Private) {
  Zel::HandleBuffer Handles;
  EFI_STATUS Status = Handles.Locate(ByProtocol, &gEfiIp4ServiceBindingProtocolGuid);
  if (EFI_ERROR(Status) || Handles.Count == 0) {
    return EFI_ABORTED;
  }
  const BOOLEAN NoSource = IsUnspecified(Private->SrcAddress);
  // The automatic choice passes over link-local interfaces, so a link-local target can be reached
  // only with a source named by the user.
  if (IsLinkLocal(Private->DstAddress) && NoSource) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_INVALID_SOURCE, gShellNetwork1HiiHandle);
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Chosen = NULL;
  for (EFI_HANDLE Handle : Handles) {
    if (NoSource) {
      BOOLEAN Present = TRUE;
      // An interface is skipped only when the detection worked and found no link; if the detection
      // itself fails, the interface stays a candidate. With a source given, the link state is not
      // asked for.
      if (!EFI_ERROR(NetLibDetectMedia(Handle, &Present)) && !Present) {
        continue;
      }
    }
    BOOLEAN Matches = FALSE;
    Status = InterfaceMatches(Private, Handle, &Matches);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Matches) {
      Chosen = Handle;
      break;
    }
  }
  if (Chosen == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_NOSOURCE_INDO, gShellNetwork1HiiHandle, u"ping");
    return EFI_NOT_FOUND;
  }
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  gBS->HandleProtocol(Chosen, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding);
  Private->NicHandle = Chosen;
  Status = Binding->CreateChild(Binding, &Private->IpChildHandle);
  if (!EFI_ERROR(Status)) {
    Status = gBS->OpenProtocol(Private->IpChildHandle, &gEfiIp4ProtocolGuid, (VOID **)&Private->Ip, gImageHandle,
                               Private->IpChildHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  if (!EFI_ERROR(Status)) {
    EFI_IP4_CONFIG_DATA Config{};
    // Protocol number 1 is ICMP, so the child receives echo replies.
    Config.DefaultProtocol = 1;
    Config.AcceptIcmpErrors = TRUE;
    // The child uses the address the interface already has, which is the one InterfaceMatches
    // looked at.
    Config.UseDefaultAddress = TRUE;
    Config.TimeToLive = 128;
    Status = Private->Ip->Configure(Private->Ip, &Config);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_PING_CONFIG, gShellNetwork1HiiHandle, Status);
    }
  }
  if (EFI_ERROR(Status)) {
    if (Private->IpChildHandle != NULL) {
      Binding->DestroyChild(Binding, Private->IpChildHandle);
      Private->IpChildHandle = NULL;
    }
    Private->Ip = NULL;
  }
  return Status;
}

// Needs NicHandle, since the service binding that made the child lives on the interface's handle
// and must also destroy it.
VOID DestroyIpInstance(PING_PRIVATE_DATA *Private) {
  gBS->CloseProtocol(Private->IpChildHandle, &gEfiIp4ProtocolGuid, gImageHandle, Private->IpChildHandle);
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Private->NicHandle, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding))) {
    Binding->DestroyChild(Binding, Private->IpChildHandle);
  }
  Private->IpChildHandle = NULL;
  Private->Ip = NULL;
}

// Undoes whatever part of the setup was reached and frees Private. Everything that needs the IP
// child, above all the cancelling of tokens, comes before the child is destroyed.
VOID CleanUp(PING_PRIVATE_DATA *Private) {
  while (!IsListEmpty(&Private->TxList)) {
    PING_TX_ENTRY *Entry = BASE_CR(Private->TxList.ForwardLink, PING_TX_ENTRY, Link);
    if (Private->Ip != NULL && Entry->Token != NULL) {
      // Cancelled whatever its state, so the driver no longer refers to the token when FreeTxEntry
      // releases it.
      Private->Ip->Cancel(Private->Ip, Entry->Token);
    }
    RemoveListNode(&Entry->Link);
    FreeTxEntry(Entry);
  }
  StopRttTimer(Private);
  if (Private->Timer != NULL) {
    gBS->CloseEvent(Private->Timer);
  }
  // EFI_NOT_READY is the mark ReceiveEchoReply leaves. The cancel comes before the event is
  // closed, because the driver signals that event when it completes the token.
  if (Private->Ip != NULL && Private->RxToken.Status == EFI_NOT_READY) {
    Private->Ip->Cancel(Private->Ip, &Private->RxToken);
  }
  if (Private->RxToken.Event != NULL) {
    gBS->CloseEvent(Private->RxToken.Event);
  }
  if (Private->IpChildHandle != NULL) {
    DestroyIpInstance(Private);
  }
  FreePool(Private);
}

SHELL_STATUS ReportFirstSendFailure(PING_PRIVATE_DATA *Private, EFI_STATUS Status) {
  if (Status == EFI_NOT_FOUND) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_NOSOURCE, gShellNetwork1HiiHandle, Private->TargetText);
  } else if (Status == EFI_NO_MAPPING) {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_NOROUTE_FOUND, gShellNetwork1HiiHandle, Private->TargetText,
                        Private->SourceText);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_PING_NETWORK_ERROR, gShellNetwork1HiiHandle, u"ping", Status);
  }
  return SHELL_ACCESS_DENIED;
}

// One run of ping against DstAddress.
SHELL_STATUS RunPing(PING_PRIVATE_DATA *Private) {
  // CreateIpInstance prints its own message for several failures, so none is added. The early
  // returns here release nothing; Ping calls CleanUp whatever the result.
  if (EFI_ERROR(CreateIpInstance(Private))) {
    return SHELL_ACCESS_DENIED;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_PING_START, gShellNetwork1HiiHandle, Private->TargetText, Private->BufferSize);
  // The receive is posted before anything is sent, so that even an immediate reply finds a token
  // waiting, and the tick counter must be running before the first request is stamped.
  if (EFI_ERROR(ReceiveEchoReply(Private)) ||
      EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTimerTick, Private, &Private->Timer)) ||
      EFI_ERROR(StartRttTimer(Private))) {
    return SHELL_ACCESS_DENIED;
  }
  const EFI_STATUS First = SendEchoRequest(Private);
  // EFI_NOT_READY is tolerated: TxCount stays 0 and OnTimerTick tries again a second later. Other
  // errors end the run at once.
  if (EFI_ERROR(First) && First != EFI_NOT_READY) {
    return ReportFirstSendFailure(Private, First);
  }
  if (EFI_ERROR(gBS->SetTimer(Private->Timer, TimerPeriodic, kOneSecond))) {
    return SHELL_ACCESS_DENIED;
  }
  // A millisecond between polls lets the timers run where time moves only
  // while the machine waits (a virtual clock), and spares a real one.
  while (Private->Status == EFI_NOT_READY) {
    Private->Ip->Poll(Private->Ip);
    // A break ends the loop but not the function, so the statistics of the requests sent so far
    // are still printed.
    if (ShellCheckExecutionBreak()) {
      Private->Status = EFI_ABORTED;
    }
    gBS->Stall(1000);
  }
  // Stops further sends and timeouts, so the counts hold still while they are printed.
  gBS->SetTimer(Private->Timer, TimerCancel, 0);
  // With nothing sent there is nothing to report, and the loss figure would divide by zero.
  if (Private->TxCount != 0) {
    // With 10 requests settled and 2 of them timed out, 8 were received. Requests still pending
    // after a break are in TxCount only and so count as lost.
    const UINT32 Received = static_cast<UINT32>(Private->RxCount - Private->FailedCount);
    // The division rounds down, so the loss rounds up: 2 of 3 received gives 100 - 66 = 34
    // percent.
    ShellPrintHiiString(-1, -1, NULL, STR_PING_STAT, gShellNetwork1HiiHandle, Private->TxCount, Received,
                        100 - Received * 100 / Private->TxCount, static_cast<UINT32>(Private->RttSum));
    // Without a reply RttMin still holds its starting maximum and the average would divide by
    // zero.
    if (Received != 0) {
      // Times are whole ms counts well within 32 bits, as %d prints them.
      const auto Min = static_cast<UINT32>(Private->RttMin);
      const auto Max = static_cast<UINT32>(Private->RttMax);
      const auto Average = static_cast<UINT32>(Private->RttSum / Received);
      ShellPrintHiiString(-1, -1, NULL, STR_PING_RTT, gShellNetwork1HiiHandle, Min, Min + Private->TimerPeriod, Max,
                          Max + Private->TimerPeriod, Average, Average + Private->TimerPeriod);
    }
  }
  return SHELL_SUCCESS;
}

// Owns Private for the whole run. TargetText and SourceText are kept as pointers, so the caller's
// strings must last until this returns.
SHELL_STATUS Ping(UINT32 SendNumber, UINT32 BufferSize, CONST EFI_IPv4_ADDRESS &Source, CONST EFI_IPv4_ADDRESS &Target,
                  CONST CHAR16 *TargetText, CONST CHAR16 *SourceText) {
  auto *Private = static_cast<PING_PRIVATE_DATA *>(AllocateZeroPool(sizeof(PING_PRIVATE_DATA)));
  if (Private == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  Private->Signature = kPingSignature;
  Private->SendNum = SendNumber;
  Private->BufferSize = BufferSize;
  // Starts at the maximum so that the first reply replaces it.
  Private->RttMin = MAX_UINT64;
  Private->Status = EFI_NOT_READY;
  Private->SrcAddress = Source;
  Private->DstAddress = Target;
  Private->TargetText = TargetText;
  Private->SourceText = SourceText;
  // Must precede RunPing, because CleanUp walks the list even when the run fails at its first
  // step.
  InitializeListHead(&Private->TxList);
  const SHELL_STATUS Result = RunPing(Private);
  CleanUp(Private);
  return Result;
}

SHELL_STATUS InvalidArgument(CONST CHAR16 *Text) {
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellNetwork1HiiHandle, u"ping", Text);
  return SHELL_INVALID_PARAMETER;
}

// Checks options before positional words, so a bad -n is reported even if the target is missing
// too.
SHELL_STATUS RunPingCommand(CONST LIST_ENTRY *Package) {
  if (ShellParamHasFlag(Package, u"-_ip6")) {
    // This machine has no IPv6 service to send ICMPv6 through.
    ShellPrintHiiString(-1, -1, NULL, STR_PING_NETWORK_ERROR, gShellNetwork1HiiHandle, u"ping", EFI_UNSUPPORTED);
    return SHELL_ACCESS_DENIED;
  }
  UINT32 Count = kDefaultCount;
  if (CONST CHAR16 *Text = ShellParamGetValue(Package, u"-n")) {
    const UINTN Value = ShellParseUintn(Text);
    if (Value == 0 || Value > kMaxCount) {
      return InvalidArgument(Text);
    }
    Count = static_cast<UINT32>(Value);
  }
  UINT32 Size = PING_MIN_SIZE;
  if (CONST CHAR16 *Text = ShellParamGetValue(Package, u"-l")) {
    const UINTN Value = ShellParseUintn(Text);
    // Checked as UINTN before the cast, so a value too large for 32 bits is refused instead of
    // being cut down to one that fits.
    if (Value < PING_MIN_SIZE || Value > PING_MAX_SIZE) {
      return InvalidArgument(Text);
    }
    Size = static_cast<UINT32>(Value);
  }
  EFI_IPv4_ADDRESS Source{};
  CONST CHAR16 *SourceText = ShellParamGetValue(Package, u"-s");
  // -_s is read only when -s is absent; if both are given, -s wins.
  if (SourceText == NULL) {
    SourceText = ShellParamGetValue(Package, u"-_s");
  }
  if (SourceText != NULL && EFI_ERROR(NetLibStrToIp4(SourceText, &Source))) {
    return InvalidArgument(SourceText);
  }
  const UINTN Positionals = ShellParamCountPositional(Package);
  // Position 0 is the command name, so exactly two positional words mean one target.
  if (Positionals <= 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellNetwork1HiiHandle, u"ping");
    return SHELL_INVALID_PARAMETER;
  }
  if (Positionals > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellNetwork1HiiHandle, u"ping");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *TargetText = ShellParamGetPositional(Package, 1);
  EFI_IPv4_ADDRESS Target{};
  if (EFI_ERROR(NetLibStrToIp4(TargetText, &Target))) {
    return InvalidArgument(TargetText);
  }
  return Ping(Count, Size, Source, Target, TargetText, SourceText);
}

}  // namespace

// Package lives here until the command has finished, which keeps the argument strings that the run
// points to valid.
SHELL_STATUS EFIAPI ShellCommandRunPing(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Network1::ParamPackage Package;
  const SHELL_STATUS Status = Network1ParseArguments(u"ping", kPingOptions, Package);
  return Status == SHELL_SUCCESS ? RunPingCommand(Package.Get()) : Status;
}
