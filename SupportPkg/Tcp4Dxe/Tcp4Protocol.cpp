// The TCP protocol's members: each checks its arguments and the child's
// state, then hands the work to the connection end and its token queues.
#include "Tcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Implements the calls a TCP child offers its users. Most of them follow one path: check the
// arguments, get from the protocol pointer to the instance, raise the TPL, check that the instance
// is configured and its connection state fits, then change the connection end or queue a token and
// let Tcp4ServeTokens complete what it can. A returned success therefore often means only that the
// work has begun, and the token's event reports the end. GetModeData, Routes and Poll also reach
// through the shared endpoint to the IPv4 child.
EFI_IPv4_ADDRESS NetworkOrder(IP4_ADDR Address) {
  return {{static_cast<UINT8>(Address >> 24), static_cast<UINT8>(Address >> 16), static_cast<UINT8>(Address >> 8),
           static_cast<UINT8>(Address)}};
}

// Completion is reported through the event, so a token without one could never tell its owner that
// it is done.
BOOLEAN TokenUsable(const EFI_TCP4_COMPLETION_TOKEN *Token) {
  return Token != nullptr && Token->Event != nullptr;
}

// Queues a checked token and serves the instance's queues at once, so a
// token that can complete now does.
EFI_STATUS QueueAndServe(TCP4_INSTANCE *Instance, LIST_ENTRY *Queue, EFI_TCP4_COMPLETION_TOKEN *Token) {
  const EFI_STATUS Status = Tcp4QueueToken(Queue, Token);
  if (!EFI_ERROR(Status)) {
    Tcp4ServeTokens(Instance);
  }
  // This tells only whether the token was queued; how the transfer went is in the token itself.
  return Status;
}

// Fragments that are present and add up to DataLength without wrapping.
BOOLEAN FragmentsUsable(UINT32 DataLength, UINT32 FragmentCount, const EFI_TCP4_FRAGMENT_DATA *Fragments) {
  if (DataLength == 0 || FragmentCount == 0) {
    return FALSE;
  }
  // 64 bits keep the sum exact: lengths 0x80000000 and 0x80000010 make 0x100000010, where 32 bits
  // would wrap to 0x10 and could match a small DataLength.
  UINT64 Total = 0;
  for (UINT32 Index = 0; Index < FragmentCount; Index++) {
    // A null buffer is allowed for a fragment of length zero.
    if (Fragments[Index].FragmentBuffer == nullptr && Fragments[Index].FragmentLength != 0) {
      return FALSE;
    }
    Total += Fragments[Index].FragmentLength;
  }
  return Total == DataLength;
}

EFI_STATUS EFIAPI Tcp4GetModeData(IN EFI_TCP4_PROTOCOL *This, OUT EFI_TCP4_CONNECTION_STATE *Tcp4State OPTIONAL,
                                  OUT EFI_TCP4_CONFIG_DATA *Tcp4ConfigData OPTIONAL,
                                  OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                  OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                  OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  // The timer and receive notifications run at TPL_CALLBACK too, so they can't change the instance
  // until this call returns.
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // The two state lists are in the same order.
  if (Tcp4State != nullptr) {
    *Tcp4State = static_cast<EFI_TCP4_CONNECTION_STATE>(Instance->Cb.State);
  }
  if (Tcp4ConfigData != nullptr) {
    // The structure copy below overwrites the caller's option pointer with the instance's own, so
    // it is saved here, put back, and its target filled in separately.
    EFI_TCP4_OPTION *Option = Tcp4ConfigData->ControlOption;
    *Tcp4ConfigData = Instance->Config;
    Tcp4ConfigData->ControlOption = Option;
    if (Option != nullptr) {
      *Option = Instance->Option;
    }
    // A listener's connection reports the peer it was made for.
    if (Instance->Cb.RemotePort != 0) {
      Tcp4ConfigData->AccessPoint.RemoteAddress = NetworkOrder(Instance->Cb.RemoteAddress);
      Tcp4ConfigData->AccessPoint.RemotePort = Instance->Cb.RemotePort;
    }
  }
  if (Ip4ModeData == nullptr && MnpConfigData == nullptr && SnpModeData == nullptr) {
    return EFI_SUCCESS;
  }
  // Endpoint is used without a null check, so a configured instance must hold one.
  EFI_IP4_PROTOCOL *Ip = Instance->Endpoint->Ip;
  return Ip->GetModeData(Ip, Ip4ModeData, MnpConfigData, SnpModeData);
}

EFI_STATUS EFIAPI Tcp4Routes(IN EFI_TCP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
                             IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_IP4_PROTOCOL *Ip = Instance->Endpoint->Ip;
  // The IPv4 child is shared, so a changed route affects every instance on this endpoint. The
  // addresses are passed on unchecked for the child to judge.
  return Ip->Routes(Ip, DeleteRoute, SubnetAddress, SubnetMask, GatewayAddress);
}

EFI_STATUS EFIAPI Tcp4Connect(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONNECTION_TOKEN *ConnectionToken) {
  if (This == nullptr || ConnectionToken == nullptr || !TokenUsable(&ConnectionToken->CompletionToken)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // Only an active child that is closed, has no connect pending and carries no earlier error may
  // connect. Since Error counts too, a connection that failed can't simply be started again,
  // although its state is closed.
  if (!Instance->Config.AccessPoint.ActiveFlag || Instance->Cb.State != TcpStateClosed ||
      Instance->ConnectToken != nullptr || Instance->Cb.Error != EFI_SUCCESS) {
    return EFI_ACCESS_DENIED;
  }
  const UINT32 Iss = NetRandomSeed() + static_cast<UINT32>(Instance->Service->Now * 250);
  const EFI_STATUS Status = TcpConnect(&Instance->Cb, Iss, Instance->Service->Now);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Stored only after TcpConnect succeeds, so after a failed call the driver holds no pointer to
  // the caller's token.
  Instance->ConnectToken = ConnectionToken;
  Tcp4ServeTokens(Instance);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Tcp4Accept(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_LISTEN_TOKEN *ListenToken) {
  if (This == nullptr || ListenToken == nullptr || !TokenUsable(&ListenToken->CompletionToken)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // Connected and closed children have no backlog to hand out from, so only a listener gets past
  // this point.
  if (Instance->Cb.State != TcpStateListen) {
    return EFI_ACCESS_DENIED;
  }
  // The queue holds a pointer to the completion part, the first member of the listen token, so the
  // whole token can be reached from it. The caller must keep it alive until it is signalled.
  return QueueAndServe(Instance, &Instance->ListenTokens, &ListenToken->CompletionToken);
}

EFI_STATUS EFIAPI Tcp4Transmit(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || !TokenUsable(&Token->CompletionToken) || Token->Packet.TxData == nullptr ||
      !FragmentsUsable(Token->Packet.TxData->DataLength, Token->Packet.TxData->FragmentCount,
                       Token->Packet.TxData->FragmentTable)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // Data may be queued before the handshake ends. In CloseWait only the peer has finished sending,
  // so this side may still transmit.
  switch (Instance->Cb.State) {
    case TcpStateSynSent:
    case TcpStateSynReceived:
    case TcpStateEstablished:
    case TcpStateCloseWait:
      break;
    default:
      return EFI_ACCESS_DENIED;
  }
  // After Tcp4Close the state can still be one of those above, so the queued close has to be
  // checked as well.
  if (Instance->Cb.CloseQueued) {
    return EFI_ACCESS_DENIED;
  }
  return QueueAndServe(Instance, &Instance->TxTokens, &Token->CompletionToken);
}

EFI_STATUS EFIAPI Tcp4Receive(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_IO_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || !TokenUsable(&Token->CompletionToken) || Token->Packet.RxData == nullptr ||
      !FragmentsUsable(Token->Packet.RxData->DataLength, Token->Packet.RxData->FragmentCount,
                       Token->Packet.RxData->FragmentTable)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  const TCP_CB &Cb = Instance->Cb;
  // Buffered data comes before any end or error: those are reported only when nothing is readable
  // and no earlier token waits. Otherwise the new token joins the queue, which keeps the receive
  // order.
  if (TcpReadable(Cb) == 0 && IsListEmpty(&Instance->RxTokens)) {
    if (Cb.FinReceived) {
      return EFI_CONNECTION_FIN;
    }
    if (Cb.State == TcpStateClosed || Cb.State == TcpStateListen) {
      // A closed connection that failed returns its own error; one that closed without an error,
      // like a listener, gives EFI_ACCESS_DENIED.
      return Cb.Error != EFI_SUCCESS && Cb.State == TcpStateClosed ? Cb.Error : EFI_ACCESS_DENIED;
    }
  }
  return QueueAndServe(Instance, &Instance->RxTokens, &Token->CompletionToken);
}

EFI_STATUS EFIAPI Tcp4Close(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CLOSE_TOKEN *CloseToken) {
  if (This == nullptr || CloseToken == nullptr || !TokenUsable(&CloseToken->CompletionToken)) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  // One close per connection: a second call is refused even after the first token has been
  // completed, as long as CloseQueued is set.
  if (Instance->CloseToken != nullptr || Instance->Cb.CloseQueued) {
    return EFI_ACCESS_DENIED;
  }
  // Stored before the connection end is touched, so that serving the tokens below finds it even if
  // the close finishes at once.
  Instance->CloseToken = CloseToken;
  if (CloseToken->AbortOnClose) {
    TcpAbort(&Instance->Cb);
  } else {
    TcpClose(&Instance->Cb);
  }
  Tcp4ServeTokens(Instance);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Tcp4Cancel(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_COMPLETION_TOKEN *Token OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Tcp4CancelTokens(Instance, Token);
}

// Does not raise the TPL as the other calls here do. For a caller below TPL_CALLBACK,
// notifications that the poll sets off, RxDone among them, can then run before it returns.
EFI_STATUS EFIAPI Tcp4Poll(IN EFI_TCP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  EFI_IP4_PROTOCOL *Ip = Instance->Endpoint->Ip;
  return Ip->Poll(Ip);
}

}  // namespace

// The entries are positional and must keep the order of the members in EFI_TCP4_PROTOCOL.
const EFI_TCP4_PROTOCOL gTcp4Protocol = {Tcp4GetModeData, Tcp4Configure, Tcp4Routes, Tcp4Connect, Tcp4Accept,
                                         Tcp4Transmit,    Tcp4Receive,   Tcp4Close,  Tcp4Cancel,  Tcp4Poll};
