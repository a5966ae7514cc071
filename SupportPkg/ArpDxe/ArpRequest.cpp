// Configuration, requests and cancels of an ARP child, and the messages
// the service puts on the wire through its managed network child.
#include "ArpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Turns a child's Configure, Request and Cancel calls into lookups, waiters and frames on the
// service's shared cache and network child. A child must be configured before it may request or
// cancel, because its station address is the sender in the requests it puts on the wire. A request
// is either answered at once or leaves a waiter on the cache entry, which the receive path
// resolves or a cancel drops. Work on shared entries runs at TPL_CALLBACK, held by a guard until
// the function returns.
constexpr UINT8 kBroadcastMac[ARP_HW_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Network byte order, high byte first: 0x0800 is stored as 08 00.
VOID Put16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value >> 8);
  At[1] = static_cast<UINT8>(Value);
}

BOOLEAN IsLimitedBroadcast(CONST UINT8 *Ip) {
  return Ip[0] == 0xFF && Ip[1] == 0xFF && Ip[2] == 0xFF && Ip[3] == 0xFF;
}

}  // namespace

// A null TargetMac means the address is still being asked for: the target hardware field stays
// zero and the frame is broadcast. With a TargetMac, as in a reply, the frame goes to that station
// alone.
EFI_STATUS ArpSend(ARP_SERVICE *Service, UINT16 Operation, CONST UINT8 *TargetMac, CONST UINT8 *SenderSw,
                   CONST UINT8 *TargetSw) {
  // RFC 826: hardware and protocol types and lengths, the operation, then
  // sender and target hardware and protocol addresses.
  UINT8 Message[ARP_MESSAGE_LENGTH] = {};
  Put16(&Message[0], ARP_HW_ETHERNET);
  Put16(&Message[2], ARP_IPV4_TYPE);
  Message[4] = ARP_HW_LENGTH;
  Message[5] = ARP_SW_LENGTH;
  Put16(&Message[6], Operation);
  CopyMem(&Message[8], Service->StationMac, ARP_HW_LENGTH);
  CopyMem(&Message[14], SenderSw, ARP_SW_LENGTH);
  if (TargetMac != nullptr) {
    CopyMem(&Message[18], TargetMac, ARP_HW_LENGTH);
  }
  CopyMem(&Message[24], TargetSw, ARP_SW_LENGTH);

  EFI_MAC_ADDRESS Destination{};
  CopyMem(Destination.Addr, TargetMac != nullptr ? TargetMac : kBroadcastMac, ARP_HW_LENGTH);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{};
  TxData.DestinationAddress = &Destination;
  TxData.ProtocolType = ARP_ETHER_TYPE;
  TxData.DataLength = ARP_MESSAGE_LENGTH;
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0].FragmentLength = ARP_MESSAGE_LENGTH;
  // The fragment, the destination and the token all point into this stack frame, so the transmit
  // has to be finished before the function returns.
  TxData.FragmentTable[0].FragmentBuffer = Message;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token{};
  // One event serves every send. The CheckEvent after the transmit clears its signalled state, so
  // the next send starts with it unsignalled.
  Token.Event = Service->TxEvent;
  Token.Packet.TxData = &TxData;
  const EFI_STATUS Status = Service->Mnp->Transmit(Service->Mnp, &Token);
  // The managed network ends a transmit token before it returns.
  gBS->CheckEvent(Service->TxEvent);
  return EFI_ERROR(Status) ? Status : Token.Status;
}

EFI_STATUS EFIAPI ArpConfigure(IN EFI_ARP_PROTOCOL *This, IN EFI_ARP_CONFIG_DATA *ConfigData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (ConfigData == nullptr) {
    // Unconfigured: what the child waited for is given up.
    ArpDropWaiters(Instance->Service, Instance, nullptr, nullptr);
    Instance->Configured = FALSE;
    return EFI_SUCCESS;
  }
  if (ConfigData->SwAddressType != ARP_IPV4_TYPE || ConfigData->SwAddressLength != ARP_SW_LENGTH ||
      ConfigData->StationAddress == nullptr) {
    // A zero length or a missing station address is a malformed call; a complete address of
    // another kind is merely unsupported. Type 0x86DD with length 16 gives EFI_UNSUPPORTED, the
    // same type with length 0 gives EFI_INVALID_PARAMETER.
    return ConfigData->SwAddressLength == 0 || ConfigData->StationAddress == nullptr ? EFI_INVALID_PARAMETER
                                                                                     : EFI_UNSUPPORTED;
  }
  if (Instance->Configured && CompareMem(Instance->Station, ConfigData->StationAddress, ARP_SW_LENGTH) != 0) {
    return EFI_ACCESS_DENIED;  // a configured child keeps its station address
  }
  CopyMem(Instance->Station, ConfigData->StationAddress, ARP_SW_LENGTH);
  Instance->Config = *ConfigData;
  // The structure copy brought along the caller's pointer; aiming it at the child's own copy keeps
  // the configuration valid once the caller's buffer is gone.
  Instance->Config.StationAddress = Instance->Station;
  if (Instance->Config.EntryTimeOut == 0) {
    Instance->Config.EntryTimeOut = ARP_DEFAULT_ENTRY_TIMEOUT;
  }
  if (Instance->Config.RetryTimeOut == 0) {
    Instance->Config.RetryTimeOut = ARP_DEFAULT_RETRY_TIMEOUT;
  }
  if (Instance->Config.RetryCount == 0) {
    Instance->Config.RetryCount = ARP_DEFAULT_RETRY_COUNT;
  }
  Instance->Configured = TRUE;
  return EFI_SUCCESS;
}

// EFI_NOT_READY means the answer comes later through ResolvedEvent. The waiter keeps the
// TargetHwAddress pointer itself, so that buffer must stay valid for as long as the waiter is
// queued.
EFI_STATUS EFIAPI ArpRequest(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                             IN EFI_EVENT ResolvedEvent OPTIONAL, OUT VOID *TargetHwAddress) {
  if (This == nullptr || TargetHwAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ARP_SERVICE *Service = Instance->Service;
  auto *Hw = static_cast<UINT8 *>(TargetHwAddress);
  const auto *Sw = static_cast<const UINT8 *>(TargetSwAddress);
  if (Sw == nullptr || IsLimitedBroadcast(Sw)) {
    CopyMem(Hw, kBroadcastMac, ARP_HW_LENGTH);
    return EFI_SUCCESS;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  ARP_ENTRY *Entry = ArpFindEntry(Service, Sw);
  if (Entry != nullptr && Entry->Deny) {
    return EFI_ACCESS_DENIED;
  }
  if (Entry != nullptr && Entry->Resolved) {
    CopyMem(Hw, Entry->HwAddress, ARP_HW_LENGTH);
    return EFI_SUCCESS;
  }
  // Only the call that creates the entry sends a frame. A second request for the same pending
  // address just adds its waiter to the existing entry.
  const BOOLEAN New = Entry == nullptr;
  if (New) {
    Entry = ArpNewEntry(Service, Sw);
    if (Entry == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->Asker = Instance;
    Entry->RetriesLeft = Instance->Config.RetryCount;
    Entry->Remaining = Instance->Config.RetryTimeOut;
  } else if (Entry->Asker == nullptr) {
    Entry->Asker = Instance;
  }
  if (ResolvedEvent != nullptr) {
    auto *Waiter = static_cast<ARP_WAITER *>(AllocateZeroPool(sizeof(ARP_WAITER)));
    if (Waiter == nullptr) {
      // An entry that was there before this call may carry other waiters, so only a new one is
      // taken back.
      if (New) {
        ArpRemoveEntry(Service, Entry);
      }
      return EFI_OUT_OF_RESOURCES;
    }
    Waiter->Instance = Instance;
    Waiter->Event = ResolvedEvent;
    Waiter->HwAddress = Hw;
    InsertNodeAtTail(&Entry->Waiters, &Waiter->Link);
  }
  // The frame goes out after the waiter is linked, so that an answer finds it in place.
  if (New) {
    ArpSend(Service, ARP_OP_REQUEST, nullptr, Instance->Station, Sw);
  }
  return EFI_NOT_READY;
}

// Two null arguments are refused here, although ArpDropWaiters accepts them when a child is
// unconfigured or destroyed. Cancelling the same wait twice gives EFI_SUCCESS, then EFI_NOT_FOUND.
EFI_STATUS EFIAPI ArpCancel(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                            IN EFI_EVENT ResolvedEvent OPTIONAL) {
  if (This == nullptr || (TargetSwAddress == nullptr && ResolvedEvent == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  ARP_INSTANCE *Instance = ARP_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  const UINTN Dropped =
      ArpDropWaiters(Instance->Service, Instance, static_cast<const UINT8 *>(TargetSwAddress), ResolvedEvent);
  return Dropped == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}
