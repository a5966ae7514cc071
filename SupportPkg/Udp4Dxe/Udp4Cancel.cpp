// Cancel and Poll, and the search both Transmit and Receive make for a
// token already in use.
#include "Udp4Internal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Ends tokens the caller no longer wants. A token waits in one of two places: receive tokens in
// the RxTokens map, keyed by the token itself, and sent ones in the Sending list, each inside a
// wrap that also holds the token given to IPv4. Receives are aborted by this driver alone, while a
// transmit can be aborted only if IPv4 agrees to give its own token back.
UDP4_TX_WRAP *FindSending(UDP4_INSTANCE *Instance, EFI_UDP4_COMPLETION_TOKEN *Token) {
  for (LIST_ENTRY *Node = GetFirstNode(&Instance->Sending); !IsListHead(&Instance->Sending, Node);
       Node = GetNextNode(&Instance->Sending, Node)) {
    UDP4_TX_WRAP *Wrap = BASE_CR(Node, UDP4_TX_WRAP, Link);
    if (Wrap->Token == Token) {
      return Wrap;
    }
  }
  return nullptr;
}

// Takes a datagram back from IPv4 and ends its token with EFI_ABORTED at
// once; FALSE when IPv4 had finished with it already (its completion is
// then on its way).
BOOLEAN CancelSending(UDP4_INSTANCE *Instance, UDP4_TX_WRAP *Wrap) {
  if (EFI_ERROR(Instance->Ip4->Cancel(Instance->Ip4, &Wrap->IpToken))) {
    return FALSE;
  }
  // Unlinked before the signal, so a notify function that runs inside SignalEvent can use the
  // token again without Udp4TokenIsQueued finding it.
  RemoveListNode(&Wrap->Link);
  gBS->CloseEvent(Wrap->IpToken.Event);
  Wrap->Token->Status = EFI_ABORTED;
  gBS->SignalEvent(Wrap->Token->Event);
  FreePool(Wrap);
  return TRUE;
}

// The result is filled in before the signal, since the caller's notify function may run at once.
VOID AbortReceive(EFI_UDP4_COMPLETION_TOKEN *Token) {
  Token->Status = EFI_ABORTED;
  Token->Packet.RxData = nullptr;
  gBS->SignalEvent(Token->Event);
}

}  // namespace

BOOLEAN Udp4TokenIsQueued(UDP4_INSTANCE *Instance, EFI_UDP4_COMPLETION_TOKEN *Token) {
  return NetMapFindKey(&Instance->RxTokens, Token) != nullptr || FindSending(Instance, Token) != nullptr;
}

EFI_STATUS EFIAPI Udp4Cancel(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_COMPLETION_TOKEN *Token OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  if (Token == nullptr) {
    while (!NetMapIsEmpty(&Instance->RxTokens)) {
      auto *Waiting = static_cast<EFI_UDP4_COMPLETION_TOKEN *>(NetMapRemoveHead(&Instance->RxTokens, nullptr));
      AbortReceive(Waiting);
    }
    LIST_ENTRY *Node = GetFirstNode(&Instance->Sending);
    while (!IsListHead(&Instance->Sending, Node)) {
      // Read before CancelSending, which frees the wrap holding this node.
      LIST_ENTRY *Next = GetNextNode(&Instance->Sending, Node);
      // A wrap IPv4 won't give back stays listed for its completion, and the call still succeeds.
      CancelSending(Instance, BASE_CR(Node, UDP4_TX_WRAP, Link));
      Node = Next;
    }
    return EFI_SUCCESS;
  }
  if (NET_MAP_ITEM *Item = NetMapFindKey(&Instance->RxTokens, Token); Item != nullptr) {
    NetMapRemoveItem(&Instance->RxTokens, Item, nullptr);
    AbortReceive(Token);
    return EFI_SUCCESS;
  }
  if (UDP4_TX_WRAP *Wrap = FindSending(Instance, Token); Wrap != nullptr && CancelSending(Instance, Wrap)) {
    return EFI_SUCCESS;
  }
  // Also the answer when IPv4 had already finished with the datagram.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Udp4Poll(IN EFI_UDP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Instance->Ip4->Poll(Instance->Ip4);
}
