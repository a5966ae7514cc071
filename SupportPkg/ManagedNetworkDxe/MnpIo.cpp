// Transmit, receive, cancel and poll of a managed network instance.
#include "MnpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The frame a transmit token describes, checked against the interface:
// either the caller's fragments hold the media header (HeaderLength) or the
// driver writes it from the token's addresses and type.
EFI_STATUS CheckTransmit(MNP_INSTANCE *Instance, EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData, UINT32 *FrameLength) {
  if (TxData == nullptr || TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_SIMPLE_NETWORK_MODE *Mode = Instance->Service->Device->Snp->Mode;
  // Total has 64 bits so that a sum of 32-bit fragment lengths cannot wrap round and pass the
  // length check below.
  UINT64 Total = 0;
  for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
    const EFI_MANAGED_NETWORK_FRAGMENT_DATA &Fragment = TxData->FragmentTable[Index];
    if (Fragment.FragmentLength == 0 || Fragment.FragmentBuffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Total += Fragment.FragmentLength;
  }
  // A nonzero HeaderLength means that the fragments begin with a full media header, so it must
  // equal the interface's header size. With zero the header has to be built, which needs a
  // destination address; the source address may be missing.
  if (TxData->HeaderLength != 0) {
    if (TxData->HeaderLength != Mode->MediaHeaderSize) {
      return EFI_INVALID_PARAMETER;
    }
  } else if (TxData->DestinationAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The fragments must add up to exactly header plus data, because the copy loops go by the
  // fragment lengths and the buffer by FrameLength. With 100 data bytes and a 14-byte header the
  // frame takes 118 bytes on a VLAN (100 + 14 + 4) and 114 untagged, whoever supplies the header.
  if (Total != static_cast<UINT64>(TxData->DataLength) + TxData->HeaderLength ||
      TxData->DataLength > MnpMaxPacketSize(Instance->Service)) {
    return EFI_INVALID_PARAMETER;
  }
  *FrameLength = static_cast<UINT32>(Total) + (TxData->HeaderLength == 0 ? Mode->MediaHeaderSize : 0) +
                 (Instance->Service->VlanId != 0 ? MNP_VLAN_TAG_SIZE : 0);
  return EFI_SUCCESS;
}

// Stores the high byte first, as Ethernet and IEEE 802.1Q fields need it: 0x8100 becomes 81 00.
VOID Put16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value >> 8);
  At[1] = static_cast<UINT8>(Value);
}

// Lays out a VLAN's frame in Frame (FrameLength bytes): the addresses, the
// IEEE 802.1Q tag (priority and VLAN id), the type, then the payload.
VOID BuildTaggedFrame(CONST MNP_SERVICE *Service, CONST EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData, UINT8 *Frame) {
  // The type belongs at offset 16, after 12 address bytes and the 4-byte tag. The payload starts
  // at 18 either way: here past the type, below because the caller's 14-byte header is copied to
  // offset 4.
  UINT8 *At = Frame + 2 * 6 + MNP_VLAN_TAG_SIZE;  // where the type goes
  if (TxData->HeaderLength == 0) {
    CopyMem(Frame, TxData->DestinationAddress->Addr, 6);
    CopyMem(
        Frame + 6,
        (TxData->SourceAddress != nullptr ? TxData->SourceAddress : &Service->Device->Snp->Mode->CurrentAddress)->Addr,
        6);
    Put16(At, TxData->ProtocolType);
    At += 2;
  } else {
    At = Frame + MNP_VLAN_TAG_SIZE;  // the caller's header lands after room for the tag
  }
  for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
    CopyMem(At, TxData->FragmentTable[Index].FragmentBuffer, TxData->FragmentTable[Index].FragmentLength);
    At += TxData->FragmentTable[Index].FragmentLength;
  }
  // The caller's header now lies at 4 to 17, so its type is already in place at 16 and just the
  // addresses move down. This has to come before the tag is written, since bytes 12 to 15 still
  // hold the end of the source address.
  if (TxData->HeaderLength != 0) {
    UINT8 Addresses[2 * 6];  // they move to the front, over their own bytes
    CopyMem(Addresses, Frame + MNP_VLAN_TAG_SIZE, sizeof(Addresses));
    CopyMem(Frame, Addresses, sizeof(Addresses));
  }
  Put16(Frame + 12, MNP_VLAN_TYPE);
  // Priority takes the top three bits and the VLAN id the low twelve: priority 3 on VLAN 100 gives
  // 0x6000 | 0x0064 = 0x6064.
  Put16(Frame + 14, static_cast<UINT16>(Service->Priority << 13 | Service->VlanId));
}

// Waits (boundedly) for the interface to give the buffer back, so that the
// caller's token can end and the buffer be freed.
VOID ReclaimTransmit(EFI_SIMPLE_NETWORK_PROTOCOL *Snp, VOID *Buffer) {
  for (UINTN Attempt = 0; Attempt < 1000; Attempt++) {
    VOID *Done = nullptr;
    if (EFI_ERROR(Snp->GetStatus(Snp, nullptr, &Done)) || Done == Buffer) {
      return;
    }
    // Pause only when nothing came back; after some other buffer, ask again at once. A thousand
    // pauses of 10 microseconds bound the stalling to about 10 ms.
    if (Done == nullptr) {
      gBS->Stall(10);
    }
  }
}

// The status goes in first, because the event's notify function may run inside SignalEvent and
// read it.
VOID SignalToken(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  Token->Status = Status;
  gBS->SignalEvent(Token->Event);
}

}  // namespace

EFI_STATUS MnpEndTokens(LIST_ENTRY *List, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  EFI_STATUS Result = Token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  for (LIST_ENTRY *Entry = List->ForwardLink; Entry != List;) {
    LIST_ENTRY *Next = Entry->ForwardLink;
    MNP_TOKEN_ENTRY *Waiting = BASE_CR(Entry, MNP_TOKEN_ENTRY, Link);
    if (Token == nullptr || Waiting->Token == Token) {
      // The entry is unlinked and freed before the signal, so a notify function that runs at once
      // no longer finds this entry waiting. The token itself belongs to the caller and is not
      // freed.
      RemoveListNode(Entry);
      EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Ended = Waiting->Token;
      FreePool(Waiting);
      SignalToken(Ended, Status);
      Result = EFI_SUCCESS;
    }
    Entry = Next;
  }
  return Result;
}

// Pairs the oldest token with the oldest frame until one list runs out, which hands frames over in
// order of arrival. It is called from both sides: when MnpReceive queues a token and when a frame
// is queued.
VOID MnpMatchTokens(MNP_INSTANCE *Instance) {
  BOOLEAN Signalled = FALSE;
  while (!IsListEmpty(&Instance->RxTokens) && !IsListEmpty(&Instance->RxFrames)) {
    LIST_ENTRY *TokenLink = Instance->RxTokens.ForwardLink;
    LIST_ENTRY *FrameLink = Instance->RxFrames.ForwardLink;
    RemoveListNode(TokenLink);
    RemoveListNode(FrameLink);
    Instance->RxFrameCount--;
    MNP_TOKEN_ENTRY *Waiting = BASE_CR(TokenLink, MNP_TOKEN_ENTRY, Link);
    MNP_DELIVERY *Delivery = BASE_CR(FrameLink, MNP_DELIVERY, Link);
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token = Waiting->Token;
    FreePool(Waiting);
    // From here the delivery belongs to the token's holder, who gives it back by signalling its
    // recycle event.
    Token->Packet.RxData = &Delivery->RxData;
    SignalToken(Token, EFI_SUCCESS);
    Signalled = TRUE;
  }
  if (Signalled) {
    // Upper layers finish their work in deferred procedures.
    DispatchDpc();
  }
}

EFI_STATUS EFIAPI MnpTransmit(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  UINT32 FrameLength = 0;
  EFI_STATUS Status = CheckTransmit(Instance, TxData, &FrameLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MNP_SERVICE *Service = Instance->Service;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Service->Device->Snp;
  Zel::PoolPtr<UINT8> Frame(static_cast<UINT8 *>(AllocatePool(FrameLength)));
  if (!Frame) {
    return EFI_OUT_OF_RESOURCES;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (Service->VlanId != 0) {
    BuildTaggedFrame(Service, TxData, Frame.Get());
    Status = Snp->Transmit(Snp, 0, FrameLength, Frame.Get(), nullptr, nullptr, nullptr);
  } else {
    // Without a caller's header the payload starts after a gap of MediaHeaderSize bytes, which the
    // interface fills from the addresses and type given to Transmit. A header size of zero, as in
    // the other calls, means that the frame is already complete.
    UINT8 *At = Frame.Get() + (TxData->HeaderLength == 0 ? Snp->Mode->MediaHeaderSize : 0);
    for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
      CopyMem(At, TxData->FragmentTable[Index].FragmentBuffer, TxData->FragmentTable[Index].FragmentLength);
      At += TxData->FragmentTable[Index].FragmentLength;
    }
    UINT16 Type = TxData->ProtocolType;
    Status = TxData->HeaderLength == 0 ? Snp->Transmit(Snp, Snp->Mode->MediaHeaderSize, FrameLength, Frame.Get(),
                                                       TxData->SourceAddress, TxData->DestinationAddress, &Type)
                                       : Snp->Transmit(Snp, 0, FrameLength, Frame.Get(), nullptr, nullptr, nullptr);
  }
  // This error ends the token and the call still returns success; after the errors below the event
  // stays unsignalled, and the caller learns of the failure from the return value alone.
  if (Status == EFI_NOT_READY) {
    // The interface has no room (or no cable) now: the token ends with it.
    SignalToken(Token, EFI_NOT_READY);
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return EFI_DEVICE_ERROR;
  }
  // The interface may still be reading the frame after Transmit returns, so its return is awaited
  // before the buffer goes out of scope.
  ReclaimTransmit(Snp, Frame.Get());
  SignalToken(Token, EFI_SUCCESS);
  DispatchDpc();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpReceive(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // A token or an event that is already waiting is refused: with a shared event the caller could
  // not tell which receive had ended.
  for (LIST_ENTRY *Entry = Instance->RxTokens.ForwardLink; Entry != &Instance->RxTokens; Entry = Entry->ForwardLink) {
    MNP_TOKEN_ENTRY *Waiting = BASE_CR(Entry, MNP_TOKEN_ENTRY, Link);
    if (Waiting->Token == Token || Waiting->Token->Event == Token->Event) {
      return EFI_ACCESS_DENIED;
    }
  }
  auto *Waiting = static_cast<MNP_TOKEN_ENTRY *>(AllocatePool(sizeof(MNP_TOKEN_ENTRY)));
  if (Waiting == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Waiting->Token = Token;
  InsertNodeAtTail(&Instance->RxTokens, &Waiting->Link);
  // A frame may have been queued before any token came, in which case this token ends before the
  // call returns.
  MnpMatchTokens(Instance);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpCancel(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                            IN EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // Transmit tokens end before Transmit returns, so only receives can wait.
  Zel::TplGuard Raised(TPL_CALLBACK);
  const EFI_STATUS Status = MnpEndTokens(&Instance->RxTokens, Token, EFI_ABORTED);
  DispatchDpc();
  return Status;
}

EFI_STATUS EFIAPI MnpPoll(IN EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  // This polls the whole device, so frames for other instances and VLANs are delivered too, and
  // success does not mean that a frame arrived.
  MnpPollInterface(Instance->Service->Device);
  return EFI_SUCCESS;
}
