// The interface layer: one local address on the controller, sending IPv4
// packets as link frames through the service's managed network child and
// resolving next hops with the interface's own ARP child. Completions of
// both arrive at TPL_NOTIFY and only queue deferred procedures; the lists
// are changed at TPL_CALLBACK.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

VOID EFIAPI Ip4OnFrameSent(IN EFI_EVENT Event, IN VOID *Context);
VOID EFIAPI Ip4OnArpResolved(IN EFI_EVENT Event, IN VOID *Context);
VOID EFIAPI Ip4OnFrameReceived(IN EFI_EVENT Event, IN VOID *Context);

// Builds everything one transmit needs in a single allocation: both MAC addresses, the completion
// event and the fragment table. The packet is only referenced, so it must outlive the token, and
// freeing the token does not free it.
IP4_LINK_TX_TOKEN *Ip4WrapLinkTxToken(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, NET_BUF *Packet,
                                      IP4_LINK_CALLBACK CallBack, VOID *Context) {
  // The structure already holds one fragment, so only the others are added: a packet of three
  // blocks gets room for two more. The table therefore has to stay at the very end of the token.
  const UINTN Size = sizeof(IP4_LINK_TX_TOKEN) + sizeof(EFI_MANAGED_NETWORK_FRAGMENT_DATA) * (Packet->BlockOpNum - 1);
  auto *Token = static_cast<IP4_LINK_TX_TOKEN *>(AllocatePool(Size));
  if (Token == nullptr) {
    return nullptr;
  }
  Token->Signature = IP4_FRAME_TX_SIGNATURE;
  InitializeListHead(&Token->Link);
  Token->Interface = Interface;
  Token->IpInstance = IpInstance;
  Token->CallBack = CallBack;
  Token->Packet = Packet;
  Token->Context = Context;
  // Left at zero until the next hop is known. Ip4SendFrame fills it in directly, or
  // Ip4OnArpResolvedDpc does so once the address has been resolved.
  ZeroMem(&Token->DstMac, sizeof(EFI_MAC_ADDRESS));
  CopyMem(&Token->SrcMac, &Interface->Mac, sizeof(EFI_MAC_ADDRESS));
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *MnpToken = &Token->CompletionToken;
  MnpToken->Status = EFI_NOT_READY;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Ip4OnFrameSent, Token, &MnpToken->Event))) {
    FreePool(Token);
    return nullptr;
  }
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = &Token->TransmitData;
  MnpToken->Packet.TxData = TxData;
  TxData->DestinationAddress = &Token->DstMac;
  TxData->SourceAddress = &Token->SrcMac;
  TxData->ProtocolType = IP4_ETHER_PROTO;
  TxData->DataLength = Packet->TotalSize;
  // Zero tells the managed network that the packet has no link header yet, so it builds one from
  // the two addresses and the protocol type.
  TxData->HeaderLength = 0;
  // Goes in as the capacity of the table and comes back as the number of fragments written.
  UINT32 Count = Packet->BlockOpNum;
  NetbufBuildExt(Packet, reinterpret_cast<NET_FRAGMENT *>(TxData->FragmentTable), &Count);
  TxData->FragmentCount = static_cast<UINT16>(Count);
  return Token;
}

// For tokens that are on no list and no longer in use by the managed network. The packet stays
// with whoever was told the outcome.
VOID Ip4FreeLinkTxToken(IP4_LINK_TX_TOKEN *Token) {
  ASSERT(Token->Signature == IP4_FRAME_TX_SIGNATURE);
  gBS->CloseEvent(Token->CompletionToken.Event);
  FreePool(Token);
}

// One queue stands for one unresolved next hop. DestIp is in network byte order, because the
// address of the Ip field is later given to ARP as it is.
IP4_ARP_QUE *Ip4CreateArpQue(IP4_INTERFACE *Interface, IP4_ADDR DestIp) {
  auto *ArpQue = static_cast<IP4_ARP_QUE *>(AllocatePool(sizeof(IP4_ARP_QUE)));
  if (ArpQue == nullptr) {
    return nullptr;
  }
  ArpQue->Signature = IP4_FRAME_ARP_SIGNATURE;
  InitializeListHead(&ArpQue->Link);
  InitializeListHead(&ArpQue->Frames);
  ArpQue->Interface = Interface;
  // Notifies at TPL_CALLBACK, unlike the frame events at TPL_NOTIFY, because this notification
  // works on the lists itself instead of queueing a procedure.
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ip4OnArpResolved, ArpQue, &ArpQue->OnResolved))) {
    FreePool(ArpQue);
    return nullptr;
  }
  ArpQue->Ip = DestIp;
  // Must start out as zero: the resolution handler takes a MAC that is still zero as a failure.
  ZeroMem(&ArpQue->Mac, sizeof(EFI_MAC_ADDRESS));
  return ArpQue;
}

// A null filter selects every waiting frame. These frames were accepted earlier with EFI_SUCCESS,
// so the callback is the only way their sender learns of the failure. The queue itself is kept,
// even when it ends up empty.
VOID Ip4CancelFrameArp(IP4_ARP_QUE *ArpQue, EFI_STATUS IoStatus, IP4_FRAME_TO_CANCEL FrameToCancel, VOID *Context) {
  LIST_ENTRY *Next = nullptr;
  for (LIST_ENTRY *Entry = ArpQue->Frames.ForwardLink; Entry != &ArpQue->Frames; Entry = Next) {
    // Read before the token is freed, since the entry lies inside the token.
    Next = Entry->ForwardLink;
    IP4_LINK_TX_TOKEN *Token = BASE_CR(Entry, IP4_LINK_TX_TOKEN, Link);
    if (FrameToCancel == nullptr || FrameToCancel(Token, Context)) {
      RemoveListNode(Entry);
      Token->CallBack(Token->IpInstance, Token->Packet, IoStatus, 0, Token->Context);
      Ip4FreeLinkTxToken(Token);
    }
  }
}

// Frames still waiting are completed with IoStatus first. The queue must already be off the
// interface's list, as it is not unlinked here.
VOID Ip4FreeArpQue(IP4_ARP_QUE *ArpQue, EFI_STATUS IoStatus) {
  ASSERT(ArpQue->Signature == IP4_FRAME_ARP_SIGNATURE);
  Ip4CancelFrameArp(ArpQue, IoStatus, nullptr, nullptr);
  gBS->CloseEvent(ArpQue->OnResolved);
  FreePool(ArpQue);
}

IP4_LINK_RX_TOKEN *Ip4CreateLinkRxToken(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, IP4_LINK_CALLBACK CallBack,
                                        VOID *Context) {
  auto *Token = static_cast<IP4_LINK_RX_TOKEN *>(AllocatePool(sizeof(IP4_LINK_RX_TOKEN)));
  if (Token == nullptr) {
    return nullptr;
  }
  Token->Signature = IP4_FRAME_RX_SIGNATURE;
  Token->Interface = Interface;
  Token->IpInstance = IpInstance;
  Token->CallBack = CallBack;
  Token->Context = Context;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *MnpToken = &Token->CompletionToken;
  MnpToken->Status = EFI_NOT_READY;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Ip4OnFrameReceived, Token, &MnpToken->Event))) {
    FreePool(Token);
    return nullptr;
  }
  // Filled in by the managed network on completion. A value that is still null lets the completion
  // handler notice that no data came.
  MnpToken->Packet.RxData = nullptr;
  return Token;
}

VOID Ip4FreeFrameRxToken(IP4_LINK_RX_TOKEN *Token) {
  ASSERT(Token->Signature == IP4_FRAME_RX_SIGNATURE);
  gBS->CloseEvent(Token->CompletionToken.Event);
  FreePool(Token);
}

// Matches frames by owner. A null Context selects the frames sent without an instance, not all
// frames; for all of them the filter itself has to be null.
BOOLEAN Ip4CancelInstanceFrame(IP4_LINK_TX_TOKEN *Frame, VOID *Context) {
  return Frame->IpInstance == static_cast<IP4_INSTANCE *>(Context);
}

// Runs when the received packet is finally freed. Until then the packet's data lies in the managed
// network's buffer, so the recycle event may not be signalled earlier, and the token must live on
// because it holds the pointer to that event.
VOID EFIAPI Ip4RecycleFrame(IN VOID *Context) {
  auto *Token = static_cast<IP4_LINK_RX_TOKEN *>(Context);
  ASSERT(Token->Signature == IP4_FRAME_RX_SIGNATURE);
  gBS->SignalEvent(Token->CompletionToken.Packet.RxData->RecycleEvent);
  Ip4FreeFrameRxToken(Token);
}

// Finishes one receive. On failure the callback gets a null packet and the token is freed here. On
// success the packet owns the token, and Ip4RecycleFrame releases both the buffer and the token
// later.
VOID EFIAPI Ip4OnFrameReceivedDpc(IN VOID *Context) {
  auto *Token = static_cast<IP4_LINK_RX_TOKEN *>(Context);
  ASSERT(Token->Signature == IP4_FRAME_RX_SIGNATURE);
  // Cleared before the callback, so that the callback can start the next receive; otherwise
  // Ip4ReceiveFrame would answer EFI_ALREADY_STARTED.
  Token->Interface->RecvRequest = nullptr;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *MnpToken = &Token->CompletionToken;
  EFI_MANAGED_NETWORK_RECEIVE_DATA *MnpRxData = MnpToken->Packet.RxData;
  if (EFI_ERROR(MnpToken->Status) || MnpRxData == nullptr) {
    Token->CallBack(Token->IpInstance, nullptr, EFI_ERROR(MnpToken->Status) ? MnpToken->Status : EFI_DEVICE_ERROR, 0,
                    Token->Context);
    Ip4FreeFrameRxToken(Token);
    return;
  }
  // One fragment is used in place: the whole packet is one block of the
  // managed network's receive buffer.
  NET_FRAGMENT Fragment{MnpRxData->DataLength, static_cast<UINT8 *>(MnpRxData->PacketData)};
  NET_BUF *Packet = NetbufFromExt(&Fragment, 1, 0, IP4_MAX_HEADLEN, Ip4RecycleFrame, Token);
  if (Packet == nullptr) {
    // No packet exists to trigger Ip4RecycleFrame, so the buffer has to be given back by hand.
    gBS->SignalEvent(MnpRxData->RecycleEvent);
    Token->CallBack(Token->IpInstance, nullptr, EFI_OUT_OF_RESOURCES, 0, Token->Context);
    Ip4FreeFrameRxToken(Token);
    return;
  }
  const UINT32 Flag = (MnpRxData->BroadcastFlag ? IP4_LINK_BROADCAST : 0) |
                      (MnpRxData->MulticastFlag ? IP4_LINK_MULTICAST : 0) |
                      (MnpRxData->PromiscuousFlag ? IP4_LINK_PROMISC : 0);
  // The callback may free the packet and, with it, the token. Nothing may use the token after this
  // call.
  Token->CallBack(Token->IpInstance, Packet, EFI_SUCCESS, Flag, Token->Context);
}

VOID EFIAPI Ip4OnFrameReceived(IN EFI_EVENT Event, IN VOID *Context) {
  QueueDpc(TPL_CALLBACK, Ip4OnFrameReceivedDpc, Context);
}

// Handles sent, failed and cancelled frames alike, with the token's status telling them apart.
// Unlinking comes first, so the callback no longer finds this frame among those in flight.
VOID EFIAPI Ip4OnFrameSentDpc(IN VOID *Context) {
  auto *Token = static_cast<IP4_LINK_TX_TOKEN *>(Context);
  ASSERT(Token->Signature == IP4_FRAME_TX_SIGNATURE);
  RemoveListNode(&Token->Link);
  Token->CallBack(Token->IpInstance, Token->Packet, Token->CompletionToken.Status, 0, Token->Context);
  Ip4FreeLinkTxToken(Token);
}

VOID EFIAPI Ip4OnFrameSent(IN EFI_EVENT Event, IN VOID *Context) {
  QueueDpc(TPL_CALLBACK, Ip4OnFrameSentDpc, Context);
}

// Looks only at the bytes the link really uses, and never beyond the array, whatever length the
// interface reports. A length of zero counts as a zero address.
BOOLEAN Ip4MacIsZero(const EFI_MAC_ADDRESS &Mac, UINT32 Length) {
  for (UINT32 Index = 0; Index < Length && Index < sizeof(Mac.Addr); Index++) {
    if (Mac.Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// Sends the frames that waited for this next hop, in queue order, and then frees the queue. If the
// address is missing, each of them is completed with EFI_NO_MAPPING instead.
VOID EFIAPI Ip4OnArpResolvedDpc(IN VOID *Context) {
  auto *ArpQue = static_cast<IP4_ARP_QUE *>(Context);
  ASSERT(ArpQue->Signature == IP4_FRAME_ARP_SIGNATURE);
  // Off the list before any callback runs, so a frame sent from a callback to the same next hop
  // cannot join a queue that is about to be freed.
  RemoveListNode(&ArpQue->Link);
  IP4_INTERFACE *Interface = ArpQue->Interface;
  // A zero address means that resolution failed or was cancelled.
  if (Ip4MacIsZero(ArpQue->Mac, Interface->HwaddrLen)) {
    Ip4FreeArpQue(ArpQue, EFI_NO_MAPPING);
    return;
  }
  while (!IsListEmpty(&ArpQue->Frames)) {
    IP4_LINK_TX_TOKEN *Token = BASE_CR(ArpQue->Frames.ForwardLink, IP4_LINK_TX_TOKEN, Link);
    RemoveListNode(&Token->Link);
    CopyMem(&Token->DstMac, &ArpQue->Mac, sizeof(EFI_MAC_ADDRESS));
    InsertNodeAtTail(&Interface->SentFrames, &Token->Link);
    const EFI_STATUS Status = Interface->Mnp->Transmit(Interface->Mnp, &Token->CompletionToken);
    // Ip4SendFrame has long since reported success for this frame, so a refused transmit is passed
    // on through the callback. The loop then goes on with the next frame.
    if (EFI_ERROR(Status)) {
      RemoveListNode(&Token->Link);
      Token->CallBack(Token->IpInstance, Token->Packet, Status, 0, Token->Context);
      Ip4FreeLinkTxToken(Token);
    }
  }
  Ip4FreeArpQue(ArpQue, EFI_SUCCESS);
}

// ARP signals from its own receive path without running the deferred
// procedures afterwards, so a queued procedure could wait for the next
// unrelated dispatch: the notify runs at TPL_CALLBACK and does the work.
VOID EFIAPI Ip4OnArpResolved(IN EFI_EVENT Event, IN VOID *Context) {
  Ip4OnArpResolvedDpc(Context);
}

// The protocol is closed before the child that carries it is destroyed. Both fields are cleared
// and checked separately, so this can be called again, or after a setup that stopped halfway.
VOID Ip4DestroyArpChild(IP4_INTERFACE *Interface) {
  if (Interface->Arp != nullptr) {
    gBS->CloseProtocol(Interface->ArpHandle, &gEfiArpProtocolGuid, Interface->Image, Interface->Controller);
    Interface->Arp = nullptr;
  }
  if (Interface->ArpHandle != nullptr) {
    NetLibDestroyServiceChild(Interface->Controller, Interface->Image, &gEfiArpServiceBindingProtocolGuid,
                              Interface->ArpHandle);
    Interface->ArpHandle = nullptr;
  }
}

}  // namespace

// The interface starts with one reference, no IP address and Configured still false: Ip4SetAddress
// has to succeed before Ip4SendFrame may be used. Returns null if there is no managed network
// child, no memory or no mode data.
IP4_INTERFACE *Ip4CreateInterface(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, EFI_HANDLE Controller, EFI_HANDLE ImageHandle) {
  if (Mnp == nullptr) {
    return nullptr;
  }
  auto *Interface = static_cast<IP4_INTERFACE *>(AllocateZeroPool(sizeof(IP4_INTERFACE)));
  if (Interface == nullptr) {
    return nullptr;
  }
  Interface->Signature = IP4_INTERFACE_SIGNATURE;
  InitializeListHead(&Interface->Link);
  Interface->RefCnt = 1;
  Interface->Controller = Controller;
  Interface->Image = ImageHandle;
  Interface->Mnp = Mnp;
  InitializeListHead(&Interface->ArpQues);
  InitializeListHead(&Interface->SentFrames);
  InitializeListHead(&Interface->IpInstances);
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  if (EFI_ERROR(Mnp->GetModeData(Mnp, nullptr, &SnpMode))) {
    FreePool(Interface);
    return nullptr;
  }
  CopyMem(&Interface->Mac, &SnpMode.CurrentAddress, sizeof(EFI_MAC_ADDRESS));
  CopyMem(&Interface->BroadcastMac, &SnpMode.BroadcastAddress, sizeof(EFI_MAC_ADDRESS));
  Interface->HwaddrLen = SnpMode.HwAddressSize;
  return Interface;
}

// Can be called again to change the address: the old ARP child is destroyed and a new one made for
// the new station address. Addresses are in host byte order.
EFI_STATUS Ip4SetAddress(IP4_INTERFACE *Interface, IP4_ADDR IpAddr, IP4_ADDR SubnetMask) {
  ASSERT(Interface->Signature == IP4_INTERFACE_SIGNATURE);
  // NetGetMaskLength returns this value for a mask whose one bits are not contiguous, such as
  // 255.0.255.0.
  if (NetGetMaskLength(SubnetMask) == IP4_MASK_NUM) {
    return EFI_INVALID_PARAMETER;
  }
  Interface->Ip = IpAddr;
  Interface->SubnetMask = SubnetMask;
  Interface->SubnetBrdcast = IpAddr | ~SubnetMask;
  Ip4DestroyArpChild(Interface);
  // An interface without an address takes no ARP child.
  if (IpAddr == 0) {
    Interface->Configured = TRUE;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = NetLibCreateServiceChild(Interface->Controller, Interface->Image,
                                               &gEfiArpServiceBindingProtocolGuid, &Interface->ArpHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->OpenProtocol(Interface->ArpHandle, &gEfiArpProtocolGuid, reinterpret_cast<VOID **>(&Interface->Arp),
                             Interface->Image, Interface->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status)) {
    // ARP expects the address in network byte order; the conversion is the same swap in both
    // directions.
    IP4_ADDR Station = Ip4Ntohl(IpAddr);
    // The 4 is the length of an IPv4 address in bytes. The three zeros leave the entry timeout,
    // retry count and retry timeout at the ARP driver's defaults.
    EFI_ARP_CONFIG_DATA ArpConfig{IP4_ETHER_PROTO, 4, &Station, 0, 0, 0};
    Status = Interface->Arp->Configure(Interface->Arp, &ArpConfig);
  }
  // Reached by a failed open as well as a failed configure; the cleanup copes with either, because
  // Arp is still null when the open failed.
  if (EFI_ERROR(Status)) {
    Ip4DestroyArpChild(Interface);
    return Status;
  }
  Interface->Configured = TRUE;
  return EFI_SUCCESS;
}

// Frames waiting for ARP are completed at once with IoStatus. Frames already handed to the managed
// network are only cancelled there: they stay on SentFrames until Ip4OnFrameSentDpc runs, and
// their status comes from the managed network.
VOID Ip4CancelFrames(IP4_INTERFACE *Interface, EFI_STATUS IoStatus, IP4_FRAME_TO_CANCEL FrameToCancel, VOID *Context) {
  LIST_ENTRY *Next = nullptr;
  for (LIST_ENTRY *Entry = Interface->ArpQues.ForwardLink; Entry != &Interface->ArpQues; Entry = Next) {
    Next = Entry->ForwardLink;
    IP4_ARP_QUE *ArpQue = BASE_CR(Entry, IP4_ARP_QUE, Link);
    Ip4CancelFrameArp(ArpQue, IoStatus, FrameToCancel, Context);
    if (!IsListEmpty(&ArpQue->Frames)) {
      continue;
    }
    // Nobody waits for this next hop any more. The queue goes now, its
    // event closed first, so that an ARP that signals a cancelled request
    // signals nothing and one that does not leaves nothing behind.
    RemoveListNode(&ArpQue->Link);
    gBS->CloseEvent(ArpQue->OnResolved);
    if (Interface->Arp != nullptr) {
      Interface->Arp->Cancel(Interface->Arp, &ArpQue->Ip, ArpQue->OnResolved);
    }
    FreePool(ArpQue);
  }
  for (LIST_ENTRY *Entry = Interface->SentFrames.ForwardLink; Entry != &Interface->SentFrames; Entry = Next) {
    Next = Entry->ForwardLink;
    IP4_LINK_TX_TOKEN *Token = BASE_CR(Entry, IP4_LINK_TX_TOKEN, Link);
    if (FrameToCancel == nullptr || FrameToCancel(Token, Context)) {
      Interface->Mnp->Cancel(Interface->Mnp, &Token->CompletionToken);
    }
  }
}

// Drops one reference. The given instance's frames are cancelled each time, even while others
// still use the interface; the rest is torn down with the last reference. Instances must have left
// IpInstances by then.
EFI_STATUS Ip4FreeInterface(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance) {
  ASSERT(Interface->Signature == IP4_INTERFACE_SIGNATURE);
  ASSERT(Interface->RefCnt > 0);
  Ip4CancelFrames(Interface, EFI_ABORTED, Ip4CancelInstanceFrame, IpInstance);
  if (--Interface->RefCnt > 0) {
    return EFI_SUCCESS;
  }
  // With a null instance the filter picks the frames sent on behalf of the service itself, which
  // no instance's release would have cancelled.
  Ip4CancelFrames(Interface, EFI_ABORTED, Ip4CancelInstanceFrame, nullptr);
  Ip4CancelReceive(Interface);
  // The cancels above completed in deferred procedures; run them so that
  // nothing still refers to the interface.
  DispatchDpc();
  ASSERT(IsListEmpty(&Interface->IpInstances));
  ASSERT(IsListEmpty(&Interface->ArpQues));
  ASSERT(IsListEmpty(&Interface->SentFrames));
  Ip4DestroyArpChild(Interface);
  // Also works for an interface that was never put on a list, since its link was initialised to
  // point to itself.
  RemoveListNode(&Interface->Link);
  FreePool(Interface);
  return EFI_SUCCESS;
}

// On EFI_SUCCESS the outcome arrives later through CallBack. On an error the callback is not
// called and the packet still belongs to the caller, which is why the failure paths free only the
// token.
EFI_STATUS Ip4SendFrame(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, NET_BUF *Packet, IP4_ADDR NextHop,
                        IP4_LINK_CALLBACK CallBack, VOID *Context) {
  ASSERT(Interface->Configured);
  IP4_LINK_TX_TOKEN *Token = Ip4WrapLinkTxToken(Interface, IpInstance, Packet, CallBack, Context);
  if (Token == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // Broadcast and multicast addresses map to a MAC without asking ARP, so they also work on an
  // interface that has no ARP child.
  if (NextHop == IP4_ALLONE_ADDRESS) {
    CopyMem(&Token->DstMac, &Interface->BroadcastMac, sizeof(EFI_MAC_ADDRESS));
  } else if (IP4_IS_MULTICAST(NextHop)) {
    Status = Ip4GetMulticastMac(Interface->Mnp, NextHop, &Token->DstMac);
  } else if (Interface->Arp == nullptr) {
    Status = EFI_NO_MAPPING;
  } else {
    IP4_ADDR Target = Ip4Ntohl(NextHop);
    // The first request passes no event and serves as a cache lookup: a known address is filled in
    // and the frame goes out directly. EFI_NOT_READY means that it has to be resolved first.
    Status = Interface->Arp->Request(Interface->Arp, &Target, nullptr, &Token->DstMac);
    if (Status == EFI_NOT_READY) {
      // One ARP request per next hop: later frames wait in its queue.
      for (LIST_ENTRY *Entry = Interface->ArpQues.ForwardLink; Entry != &Interface->ArpQues;
           Entry = Entry->ForwardLink) {
        IP4_ARP_QUE *ArpQue = BASE_CR(Entry, IP4_ARP_QUE, Link);
        if (ArpQue->Ip == Target) {
          InsertNodeAtTail(&ArpQue->Frames, &Token->Link);
          return EFI_SUCCESS;
        }
      }
      IP4_ARP_QUE *ArpQue = Ip4CreateArpQue(Interface, Target);
      if (ArpQue == nullptr) {
        Ip4FreeLinkTxToken(Token);
        return EFI_OUT_OF_RESOURCES;
      }
      // This time with the queue's own event and MAC field, which remain valid for as long as the
      // request is open. A result of success is treated like a pending one: the queue is linked
      // and the event does the sending.
      Status = Interface->Arp->Request(Interface->Arp, &ArpQue->Ip, ArpQue->OnResolved, ArpQue->Mac.Addr);
      if (EFI_ERROR(Status) && Status != EFI_NOT_READY) {
        // The queue is still empty, so this runs no callback; the token has to be freed
        // separately.
        Ip4FreeArpQue(ArpQue, EFI_NO_MAPPING);
        Ip4FreeLinkTxToken(Token);
        return Status;
      }
      InsertNodeAtHead(&ArpQue->Frames, &Token->Link);
      InsertNodeAtHead(&Interface->ArpQues, &ArpQue->Link);
      return EFI_SUCCESS;
    }
  }
  if (EFI_ERROR(Status)) {
    Ip4FreeLinkTxToken(Token);
    return Status;
  }
  // Linked before the transmit because the completion procedure unlinks the token, and could
  // otherwise find it on no list.
  InsertNodeAtTail(&Interface->SentFrames, &Token->Link);
  Status = Interface->Mnp->Transmit(Interface->Mnp, &Token->CompletionToken);
  if (EFI_ERROR(Status)) {
    RemoveListNode(&Token->Link);
    Ip4FreeLinkTxToken(Token);
    return Status;
  }
  return EFI_SUCCESS;
}

// Only one receive can be outstanding per interface. An error return means that the callback will
// not be called for this request.
EFI_STATUS Ip4ReceiveFrame(IP4_INTERFACE *Interface, IP4_INSTANCE *IpInstance, IP4_LINK_CALLBACK CallBack,
                           VOID *Context) {
  ASSERT(Interface->Signature == IP4_INTERFACE_SIGNATURE);
  if (Interface->RecvRequest != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  IP4_LINK_RX_TOKEN *Token = Ip4CreateLinkRxToken(Interface, IpInstance, CallBack, Context);
  if (Token == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Stored before the request is issued: a completion that ran during the call would clear the
  // field, and storing it afterwards would leave a stale pointer.
  Interface->RecvRequest = Token;
  const EFI_STATUS Status = Interface->Mnp->Receive(Interface->Mnp, &Token->CompletionToken);
  if (EFI_ERROR(Status)) {
    Interface->RecvRequest = nullptr;
    Ip4FreeFrameRxToken(Token);
    return Status;
  }
  return EFI_SUCCESS;
}

// Does nothing when no receive is pending. The token is not freed here; the cancelled request
// completes through Ip4OnFrameReceivedDpc, which reports to the callback and frees it.
VOID Ip4CancelReceive(IP4_INTERFACE *Interface) {
  if (Interface->RecvRequest == nullptr) {
    return;
  }
  // Keeps procedures at TPL_CALLBACK from finishing and freeing the token between the read of
  // RecvRequest and the cancel.
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_LINK_RX_TOKEN *Token = Interface->RecvRequest;
  Interface->RecvRequest = nullptr;
  Interface->Mnp->Cancel(Interface->Mnp, &Token->CompletionToken);
}
