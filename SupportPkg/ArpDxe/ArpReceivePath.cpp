// ARP messages from the wire (RFC 826's merge rule): a sender already in
// the cache is refreshed; a message for one of the children's station
// addresses adds its sender and, when it is a request, is answered.
#include "ArpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

UINT16 Get16(CONST UINT8 *At) {
  return static_cast<UINT16>(At[0] << 8 | At[1]);
}

// The child whose station address is SwAddress, if any.
ARP_INSTANCE *OwnerOf(ARP_SERVICE *Service, CONST UINT8 *SwAddress) {
  for (LIST_ENTRY *Link = Service->Children.ForwardLink; Link != &Service->Children; Link = Link->ForwardLink) {
    ARP_INSTANCE *Instance = BASE_CR(Link, ARP_INSTANCE, Link);
    if (Instance->Configured && CompareMem(Instance->Station, SwAddress, ARP_SW_LENGTH) == 0) {
      return Instance;
    }
  }
  return nullptr;
}

VOID Learn(ARP_ENTRY *Entry, CONST UINT8 *SenderHw, UINT32 Timeout) {
  CopyMem(Entry->HwAddress, SenderHw, ARP_HW_LENGTH);
  if (!Entry->Static) {
    Entry->Remaining = Timeout;
    Entry->DefaultTimeout = Timeout;
  }
  Entry->Resolved = TRUE;
  Entry->RetriesLeft = 0;
  ArpResolveWaiters(Entry);
}

}  // namespace

VOID ArpOnMessage(ARP_SERVICE *Service, CONST UINT8 *Message, UINT32 Length) {
  if (Message == nullptr || Length < ARP_MESSAGE_LENGTH) {
    return;
  }
  if (Get16(&Message[0]) != ARP_HW_ETHERNET || Get16(&Message[2]) != ARP_IPV4_TYPE || Message[4] != ARP_HW_LENGTH ||
      Message[5] != ARP_SW_LENGTH) {
    return;
  }
  const UINT16 Operation = Get16(&Message[6]);
  if (Operation != ARP_OP_REQUEST && Operation != ARP_OP_REPLY) {
    return;
  }
  CONST UINT8 *SenderHw = &Message[8];
  CONST UINT8 *SenderSw = &Message[14];
  CONST UINT8 *TargetSw = &Message[24];
  // Our own frames and senders that claim a group address teach nothing.
  if (CompareMem(SenderHw, Service->StationMac, ARP_HW_LENGTH) == 0 || (SenderHw[0] & 0x01) != 0) {
    return;
  }
  ARP_INSTANCE *Owner = OwnerOf(Service, TargetSw);
  ARP_ENTRY *Entry = ArpFindEntry(Service, SenderSw);
  if (Entry != nullptr && Entry->Deny) {
    return;
  }
  if (Entry != nullptr && !(Entry->Static && Entry->Resolved)) {
    Learn(Entry, SenderHw, Owner != nullptr ? Owner->Config.EntryTimeOut : ARP_DEFAULT_ENTRY_TIMEOUT);
  }
  if (Owner == nullptr) {
    return;
  }
  if (Entry == nullptr) {
    Entry = ArpNewEntry(Service, SenderSw);
    if (Entry != nullptr) {
      Learn(Entry, SenderHw, Owner->Config.EntryTimeOut);
    }
  }
  if (Operation == ARP_OP_REQUEST) {
    ArpSend(Service, ARP_OP_REPLY, SenderHw, Owner->Station, SenderSw);
  }
}

VOID EFIAPI ArpRxNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = static_cast<ARP_SERVICE *>(Context);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN &Token = Service->RxToken;
  if (Token.Status == EFI_ABORTED) {
    return;  // the managed network child was reset: the service is going
  }
  if (!EFI_ERROR(Token.Status) && Token.Packet.RxData != nullptr) {
    EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData = Token.Packet.RxData;
    ArpOnMessage(Service, static_cast<CONST UINT8 *>(RxData->PacketData), RxData->DataLength);
    gBS->SignalEvent(RxData->RecycleEvent);
  }
  Token.Packet.RxData = nullptr;
  Service->Mnp->Receive(Service->Mnp, &Token);
}
