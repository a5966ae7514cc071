// The connection's socket over the platform's TCP4: every operation submits
// one token and polls the instance until the token's event has raised its
// flag, so nothing runs behind the caller's back. The TCP driver reads and
// writes the NET_BUF's own memory through fragment tables.
#include "IScsiTcp4Io.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Large buffers and window scaling keep a whole burst in flight.
constexpr UINT32 kSocketBufferSize = 2097152;
constexpr UINT32 kDataRetries = 6;
constexpr UINT32 kKeepAliveProbes = 4;

// Context is the address of the token's BOOLEAN in TCP4_IO. This runs at TPL_NOTIFY, so a caller
// polling at that level or above would never see the flag rise.
VOID EFIAPI TcpIoCommonNotify(IN EFI_EVENT Event, IN VOID *Context) {
  *static_cast<BOOLEAN *>(Context) = TRUE;
}

struct TokenEvent {
  EFI_EVENT *Event;
  BOOLEAN *Flag;
};

VOID CloseEvents(TCP4_IO *TcpIo) {
  EFI_EVENT *Events[] = {&TcpIo->ConnToken.CompletionToken.Event, &TcpIo->TxToken.CompletionToken.Event,
                         &TcpIo->RxToken.CompletionToken.Event, &TcpIo->CloseToken.CompletionToken.Event};
  for (EFI_EVENT *Event : Events) {
    if (*Event != NULL) {
      gBS->CloseEvent(*Event);
      *Event = NULL;
    }
  }
}

// On failure the events already made stay in their tokens; TcpIoCreateSocket then calls
// TcpIoDestroySocket, which closes them.
EFI_STATUS CreateEvents(TCP4_IO *TcpIo) {
  TokenEvent Tokens[] = {{&TcpIo->ConnToken.CompletionToken.Event, &TcpIo->IsConnDone},
                         {&TcpIo->TxToken.CompletionToken.Event, &TcpIo->IsTxDone},
                         {&TcpIo->RxToken.CompletionToken.Event, &TcpIo->IsRxDone},
                         {&TcpIo->CloseToken.CompletionToken.Event, &TcpIo->IsCloseDone}};
  for (const TokenEvent &Token : Tokens) {
    EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, TcpIoCommonNotify, Token.Flag, Token.Event);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  TcpIo->IsTxDone = FALSE;
  TcpIo->IsRxDone = FALSE;
  return EFI_SUCCESS;
}

// Sets up an active open from the given addresses. StationPort stays zero, which lets the driver
// choose the local port.
EFI_STATUS ConfigureActive(TCP4_IO *TcpIo, CONST TCP4_IO_SETTINGS *Settings) {
  EFI_TCP4_OPTION Option;
  ZeroMem(&Option, sizeof(Option));
  Option.ReceiveBufferSize = kSocketBufferSize;
  Option.SendBufferSize = kSocketBufferSize;
  Option.DataRetries = kDataRetries;
  Option.KeepAliveProbes = kKeepAliveProbes;
  Option.EnableWindowScaling = TRUE;
  EFI_TCP4_CONFIG_DATA Config;
  ZeroMem(&Config, sizeof(Config));
  Config.TypeOfService = 8;
  Config.TimeToLive = 255;
  Config.AccessPoint.UseDefaultAddress = FALSE;
  Config.AccessPoint.StationAddress = Settings->LocalIp;
  Config.AccessPoint.SubnetMask = Settings->SubnetMask;
  Config.AccessPoint.RemoteAddress = Settings->RemoteIp;
  Config.AccessPoint.RemotePort = Settings->RemotePort;
  Config.AccessPoint.ActiveFlag = TRUE;
  Config.ControlOption = &Option;
  EFI_STATUS Status = TcpIo->Tcp4->Configure(TcpIo->Tcp4, &Config);
  // A failure and an absent gateway both end here, the latter with success. The OR is 0 only when
  // all four bytes are: bytes 0, 0, 0 and 1 give 1, and the route is added.
  if (EFI_ERROR(Status) || (Settings->Gateway.Addr[0] | Settings->Gateway.Addr[1] | Settings->Gateway.Addr[2] |
                            Settings->Gateway.Addr[3]) == 0) {
    return Status;
  }
  // A zero destination with a zero mask matches every address, which makes this the default route;
  // FALSE asks Routes to add rather than delete.
  EFI_IPv4_ADDRESS Any;
  ZeroMem(&Any, sizeof(Any));
  EFI_IPv4_ADDRESS Gateway = Settings->Gateway;
  return TcpIo->Tcp4->Routes(TcpIo->Tcp4, FALSE, &Any, &Any, &Gateway);
}

// The fragment table of Packet's non-empty windows, in pool memory.
NET_FRAGMENT *BuildFragments(NET_BUF *Packet, UINT32 *Count) {
  *Count = Packet->BlockOpNum;
  // At least one slot is asked for, so NULL means that memory ran out and not that Packet has no
  // blocks.
  auto *Fragments = static_cast<NET_FRAGMENT *>(AllocatePool(sizeof(NET_FRAGMENT) * (*Count == 0 ? 1 : *Count)));
  if (Fragments != NULL) {
    NetbufBuildExt(Packet, Fragments, Count);
  }
  return Fragments;
}

}  // namespace

EFI_STATUS TcpIoCreateSocket(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN TCP4_IO_SETTINGS *Settings,
                             OUT TCP4_IO *TcpIo) {
  // The cleared structure lets TcpIoDestroySocket undo a partial setup, since it skips whatever is
  // still NULL. A NULL Handle also makes the service binding create a new handle for the child.
  ZeroMem(TcpIo, sizeof(*TcpIo));
  EFI_STATUS Status = NetLibCreateServiceChild(Controller, Image, &gEfiTcp4ServiceBindingProtocolGuid, &TcpIo->Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TcpIo->Image = Image;
  TcpIo->Controller = Controller;
  Status = gBS->OpenProtocol(TcpIo->Handle, &gEfiTcp4ProtocolGuid, (VOID **)&TcpIo->Tcp4, Image, Controller,
                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    TcpIo->Tcp4 = NULL;
  } else {
    Status = ConfigureActive(TcpIo, Settings);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreateEvents(TcpIo);
  }
  if (EFI_ERROR(Status)) {
    TcpIoDestroySocket(TcpIo);
  }
  return Status;
}

VOID TcpIoDestroySocket(IN TCP4_IO *TcpIo) {
  if (TcpIo->Tcp4 != NULL) {
    // Resetting the instance ends every token still with it before the
    // events go.
    TcpIo->Tcp4->Configure(TcpIo->Tcp4, NULL);
  }
  CloseEvents(TcpIo);
  if (TcpIo->Tcp4 != NULL) {
    // The close must name the same agent and controller as the open, and it comes before the child
    // is destroyed, while the interface still exists.
    gBS->CloseProtocol(TcpIo->Handle, &gEfiTcp4ProtocolGuid, TcpIo->Image, TcpIo->Controller);
    TcpIo->Tcp4 = NULL;
  }
  if (TcpIo->Handle != NULL) {
    NetLibDestroyServiceChild(TcpIo->Controller, TcpIo->Image, &gEfiTcp4ServiceBindingProtocolGuid, TcpIo->Handle);
    TcpIo->Handle = NULL;
  }
}

EFI_STATUS TcpIoConnect(IN OUT TCP4_IO *TcpIo, IN EFI_EVENT TimeoutEvent) {
  TcpIo->IsConnDone = FALSE;
  EFI_STATUS Status = TcpIo->Tcp4->Connect(TcpIo->Tcp4, &TcpIo->ConnToken);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // CheckEvent returns an error until the timer has fired. The flag is read once more after the
  // loop, so a connection completed in the same poll as the timeout counts as made.
  while (!TcpIo->IsConnDone && EFI_ERROR(gBS->CheckEvent(TimeoutEvent))) {
    TcpIo->Tcp4->Poll(TcpIo->Tcp4);
  }
  // A token left pending stays with the instance until the socket is reset
  // or destroyed.
  return TcpIo->IsConnDone ? TcpIo->ConnToken.CompletionToken.Status : EFI_TIMEOUT;
}

VOID TcpIoReset(IN OUT TCP4_IO *TcpIo) {
  TcpIo->CloseToken.AbortOnClose = TRUE;
  TcpIo->IsCloseDone = FALSE;
  // If Close does not take the token, its event will not fire and the loop below would not end.
  if (EFI_ERROR(TcpIo->Tcp4->Close(TcpIo->Tcp4, &TcpIo->CloseToken))) {
    return;
  }
  while (!TcpIo->IsCloseDone) {
    TcpIo->Tcp4->Poll(TcpIo->Tcp4);
  }
}

EFI_STATUS TcpIoTransmit(IN TCP4_IO *TcpIo, IN NET_BUF *Packet) {
  // EFI_TCP4_TRANSMIT_DATA already contains one fragment entry, so only Slots - 1 more are added:
  // a packet of three blocks needs room for two extra.
  const UINT32 Slots = Packet->BlockOpNum == 0 ? 1 : Packet->BlockOpNum;
  Zel::PoolPtr<EFI_TCP4_TRANSMIT_DATA> TxData(static_cast<EFI_TCP4_TRANSMIT_DATA *>(
      AllocateZeroPool(sizeof(EFI_TCP4_TRANSMIT_DATA) + (Slots - 1) * sizeof(EFI_TCP4_FRAGMENT_DATA))));
  if (TxData.Get() == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  TxData->Push = TRUE;
  TxData->Urgent = FALSE;
  TxData->DataLength = Packet->TotalSize;
  TxData->FragmentCount = Slots;
  // The TCP fragment table has the layout of NET_FRAGMENT's, length first.
  NetbufBuildExt(Packet, reinterpret_cast<NET_FRAGMENT *>(TxData->FragmentTable), &TxData->FragmentCount);
  TcpIo->TxToken.Packet.TxData = TxData.Get();
  TcpIo->IsTxDone = FALSE;
  EFI_STATUS Status = TcpIo->Tcp4->Transmit(TcpIo->Tcp4, &TcpIo->TxToken);
  if (!EFI_ERROR(Status)) {
    // The driver uses TxData and Packet's memory until the flag rises, so the function cannot
    // return earlier. No timeout event applies here; the token's completion, good or bad, ends the
    // wait.
    while (!TcpIo->IsTxDone) {
      TcpIo->Tcp4->Poll(TcpIo->Tcp4);
    }
    Status = TcpIo->TxToken.CompletionToken.Status;
  }
  TcpIo->IsTxDone = FALSE;
  TcpIo->TxToken.Packet.TxData = NULL;
  return Status;
}

EFI_STATUS TcpIoReceive(IN OUT TCP4_IO *TcpIo, IN NET_BUF *Packet, IN BOOLEAN AsyncMode,
                        IN EFI_EVENT TimeoutEvent OPTIONAL) {
  UINT32 Count = 0;
  Zel::PoolPtr<NET_FRAGMENT> Fragments(BuildFragments(Packet, &Count));
  if (Fragments.Get() == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_TCP4_RECEIVE_DATA RxData;
  ZeroMem(&RxData, sizeof(RxData));
  RxData.FragmentCount = 1;
  TcpIo->RxToken.Packet.RxData = &RxData;
  EFI_STATUS Status = EFI_SUCCESS;
  // Index moves on only when a window is full, since TCP may deliver less than was asked for. With
  // a 48-byte window and 20 bytes received, Len becomes 28, Bulk advances by 20 and the same
  // window is submitted again. These edits touch the table, not Packet's own blocks. A packet
  // without windows gives success at once.
  for (UINT32 Index = 0; Index < Count && !EFI_ERROR(Status);) {
    NET_FRAGMENT *Fragment = &Fragments.Get()[Index];
    if (Fragment->Len == 0) {
      Index++;
      continue;
    }
    // The driver replaces DataLength with the count received, so it is set again for each
    // submission.
    RxData.DataLength = Fragment->Len;
    RxData.FragmentTable[0].FragmentLength = Fragment->Len;
    RxData.FragmentTable[0].FragmentBuffer = Fragment->Bulk;
    TcpIo->IsRxDone = FALSE;
    Status = TcpIo->Tcp4->Receive(TcpIo->Tcp4, &TcpIo->RxToken);
    if (EFI_ERROR(Status)) {
      break;
    }
    while (!TcpIo->IsRxDone && (TimeoutEvent == NULL || EFI_ERROR(gBS->CheckEvent(TimeoutEvent)))) {
      TcpIo->Tcp4->Poll(TcpIo->Tcp4);
    }
    // The flag decides, not the timer, so data that arrived just as the time ran out is kept. On a
    // timeout, bytes received earlier stay in Packet and the caller is not told how many.
    if (!TcpIo->IsRxDone) {
      // No late completion may write into the caller's buffer.
      TcpIo->Tcp4->Cancel(TcpIo->Tcp4, &TcpIo->RxToken.CompletionToken);
      Status = EFI_TIMEOUT;
      break;
    }
    TcpIo->IsRxDone = FALSE;
    Status = TcpIo->RxToken.CompletionToken.Status;
    const UINT32 Got = RxData.DataLength < Fragment->Len ? RxData.DataLength : Fragment->Len;
    Fragment->Len -= Got;
    Fragment->Bulk += Got;
  }
  // RxData lives in this stack frame, so the token must not keep its address.
  TcpIo->RxToken.Packet.RxData = NULL;
  return Status;
}
