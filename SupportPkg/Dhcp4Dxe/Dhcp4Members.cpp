// The protocol members: the configured child steers the service's client;
// Build and Parse work for any child.
#include "Dhcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Turns protocol calls from several children into operations on the one service they share. A call
// finds its instance from the address of the embedded Protocol, so This must be an instance's own
// copy, not the template. Configure makes a child Active, and Start, RenewRebind, Release and Stop
// act only for that child. Members that touch the service raise to TPL_CALLBACK, the level of the
// tick and receive notifications, to keep those out. The two that start a run set Running and
// Completion, then return or wait for the notifications to end it.
DHCP4_SERVICE *ServiceOf(EFI_DHCP4_PROTOCOL *This) {
  return DHCP4_INSTANCE_FROM_PROTOCOL(This)->Service;
}

BOOLEAN IsActive(EFI_DHCP4_PROTOCOL *This) {
  DHCP4_INSTANCE *Instance = DHCP4_INSTANCE_FROM_PROTOCOL(This);
  return Instance->Service->Active == Instance;
}

// Checks pointers against their counts before anything is copied; a count of 0 makes its pointer
// irrelevant.
EFI_STATUS CheckConfig(CONST EFI_DHCP4_CONFIG_DATA *Config) {
  if ((Config->DiscoverTryCount != 0 && Config->DiscoverTimeout == nullptr) ||
      (Config->RequestTryCount != 0 && Config->RequestTimeout == nullptr) ||
      (Config->OptionCount != 0 && Config->OptionList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    if (Config->OptionList[Index] == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const IP4_ADDR Client = Dhcp4Address(Config->ClientAddress);
  return Client != 0 && NetGetIpClass(Client) >= IP4_ADDR_CLASSD ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// Null for a count of 0 is not a failure, so callers have to look at the count as well.
UINT32 *CopyTimeouts(CONST UINT32 *Timeouts, UINT32 Count) {
  return Count == 0 ? nullptr : static_cast<UINT32 *>(AllocateCopyPool(Count * sizeof(UINT32), Timeouts));
}

// A deep copy, so that the caller's buffers may go after Configure.
EFI_STATUS CopyConfig(CONST EFI_DHCP4_CONFIG_DATA *From, EFI_DHCP4_CONFIG_DATA *To) {
  *To = *From;
  // The struct assignment brought over the caller's pointers. They are all replaced before a
  // failure can reach Dhcp4FreeConfig, which would otherwise free the caller's memory.
  To->DiscoverTimeout = CopyTimeouts(From->DiscoverTimeout, From->DiscoverTryCount);
  To->RequestTimeout = CopyTimeouts(From->RequestTimeout, From->RequestTryCount);
  To->OptionList = nullptr;
  To->OptionCount = 0;
  if (From->OptionCount != 0) {
    To->OptionList = static_cast<EFI_DHCP4_PACKET_OPTION **>(
        AllocateZeroPool(From->OptionCount * sizeof(EFI_DHCP4_PACKET_OPTION *)));
  }
  BOOLEAN Failed = (From->DiscoverTryCount != 0 && To->DiscoverTimeout == nullptr) ||
                   (From->RequestTryCount != 0 && To->RequestTimeout == nullptr) ||
                   (From->OptionCount != 0 && To->OptionList == nullptr);
  for (UINT32 Index = 0; !Failed && Index < From->OptionCount; Index++) {
    // An option is a code byte, a length byte and Length data bytes, so one with Length 4 takes 6
    // bytes.
    To->OptionList[Index] = static_cast<EFI_DHCP4_PACKET_OPTION *>(
        AllocateCopyPool(2U + From->OptionList[Index]->Length, From->OptionList[Index]));
    Failed = To->OptionList[Index] == nullptr;
    // The count grows with the copies, so after a failure at index 2 it is 3: two copies are freed
    // and the null third is skipped.
    To->OptionCount = Index + 1;
  }
  if (Failed) {
    Dhcp4FreeConfig(To);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// A caller that gives no event waits here until the run ends.
EFI_STATUS WaitForRun(DHCP4_SERVICE *Service) {
  // Running is cleared from notifications at TPL_CALLBACK, so the caller must be below that level
  // or the wait cannot end. Polling UDP moves the replies along meanwhile.
  while (Service->Running) {
    Service->Udp->Poll(Service->Udp);
    gBS->Stall(DHCP4_POLL_STALL);
  }
  return Service->Result;
}

EFI_STATUS EFIAPI Dhcp4GetModeData(IN EFI_DHCP4_PROTOCOL *This, OUT EFI_DHCP4_MODE_DATA *Dhcp4ModeData) {
  if (This == nullptr || Dhcp4ModeData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  *Dhcp4ModeData = {};
  Dhcp4ModeData->State = Service->State;
  // Any child may read the state and the lease, but only the active one sees the configuration.
  if (IsActive(This)) {
    // A shallow copy: the timeout and option pointers still belong to the service and hold only
    // until the configuration is replaced or freed. ReplyPacket below is likewise the service's
    // own.
    Dhcp4ModeData->ConfigData = Service->Config;
  }
  Dhcp4ModeData->ClientAddress = Dhcp4Ip(Service->Lease.Client);
  Dhcp4ModeData->ClientMacAddress = Service->Mac;
  Dhcp4ModeData->ServerAddress = Dhcp4Ip(Service->Lease.Server);
  Dhcp4ModeData->RouterAddress = Dhcp4Ip(Service->Lease.Router);
  Dhcp4ModeData->SubnetMask = Dhcp4Ip(Service->Lease.Mask);
  Dhcp4ModeData->LeaseTime = Service->Lease.LeaseTime;
  Dhcp4ModeData->ReplyPacket = Service->Reply;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Dhcp4Configure(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData OPTIONAL) {
  if (This == nullptr || (Dhcp4CfgData != nullptr && EFI_ERROR(CheckConfig(Dhcp4CfgData)))) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_INSTANCE *Instance = DHCP4_INSTANCE_FROM_PROTOCOL(This);
  DHCP4_SERVICE *Service = Instance->Service;
  Zel::TplGuard Raised(TPL_CALLBACK);
  // Active outlives Stop, so a second child is refused until the first one configures with null.
  if (Service->Active != nullptr && Service->Active != Instance) {
    return EFI_ACCESS_DENIED;
  }
  // Reconfiguring is refused while an exchange with a server is under way, and so is a reset with
  // null; Stop is the way out of those states.
  if (Service->State != Dhcp4Stopped && Service->State != Dhcp4Init && Service->State != Dhcp4InitReboot &&
      Service->State != Dhcp4Bound) {
    return EFI_ACCESS_DENIED;
  }
  // A reset from a child that is not active gets here only when no child is, and succeeds without
  // change.
  if (Dhcp4CfgData == nullptr) {
    if (Service->Active == Instance) {
      Dhcp4ClearLease(Service);
      Dhcp4CloseUdp(Service);
      Dhcp4FreeConfig(&Service->Config);
      Service->State = Dhcp4Stopped;
      Service->Active = nullptr;
    }
    return EFI_SUCCESS;
  }
  EFI_DHCP4_CONFIG_DATA Copy;
  // Copying before freeing leaves the old configuration in force when memory runs out. It also
  // lets a caller pass back what GetModeData returned, whose pointers lead into the configuration
  // freed next.
  const EFI_STATUS Status = CopyConfig(Dhcp4CfgData, &Copy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Dhcp4FreeConfig(&Service->Config);
  Service->Config = Copy;
  Service->Active = Instance;
  // Only a stopped client moves to Init; a bound one keeps its lease and state under the new
  // configuration.
  if (Service->State == Dhcp4Stopped) {
    Service->State = Dhcp4Init;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Dhcp4Start(IN EFI_DHCP4_PROTOCOL *This, IN EFI_EVENT CompletionEvent OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  {
    // The guard's scope closes before WaitForRun, since the tick and receive notifications that
    // end the run cannot fire while the level is raised.
    Zel::TplGuard Raised(TPL_CALLBACK);
    if (!IsActive(This) || Service->State == Dhcp4Stopped) {
      return EFI_NOT_STARTED;
    }
    if (Service->State != Dhcp4Init && Service->State != Dhcp4InitReboot) {
      return EFI_ALREADY_STARTED;
    }
    EFI_STATUS Status = Dhcp4OpenUdp(Service);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Service->Naks = 0;
    // Set before the first message goes out, so that the run is already on record for whatever
    // ends it.
    Service->Running = TRUE;
    Service->Completion = CompletionEvent;
    Status = Dhcp4BeginDiscover(Service);
    // The caller learns of this failure from the return value, so the event is forgotten and not
    // signalled. UDP stays configured for the next Start.
    if (EFI_ERROR(Status)) {
      Service->Running = FALSE;
      Service->Completion = nullptr;
      Dhcp4ClearLease(Service);
      Service->State = Dhcp4Init;
      return Status;
    }
  }
  return CompletionEvent == nullptr ? WaitForRun(Service) : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Dhcp4RenewRebind(IN EFI_DHCP4_PROTOCOL *This, IN BOOLEAN RebindRequest,
                                   IN EFI_EVENT CompletionEvent OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  {
    Zel::TplGuard Raised(TPL_CALLBACK);
    if (!IsActive(This) || Service->State == Dhcp4Stopped) {
      return EFI_NOT_STARTED;
    }
    // Also refuses while the client is already renewing or rebinding on its own.
    if (Service->State != Dhcp4Bound) {
      return EFI_ACCESS_DENIED;
    }
    Service->Running = TRUE;
    Service->Completion = CompletionEvent;
    const EFI_STATUS Status = Dhcp4BeginRenew(Service, RebindRequest, TRUE);
    // Unlike a failed Start, this keeps the lease: the client goes back to Bound with the address
    // it had.
    if (EFI_ERROR(Status)) {
      Service->Running = FALSE;
      Service->Completion = nullptr;
      Service->State = Dhcp4Bound;
      return Status;
    }
  }
  return CompletionEvent == nullptr ? WaitForRun(Service) : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Dhcp4Release(IN EFI_DHCP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!IsActive(This)) {
    return EFI_NOT_STARTED;
  }
  if (Service->State != Dhcp4Bound && Service->State != Dhcp4Renewing && Service->State != Dhcp4Rebinding) {
    return EFI_ACCESS_DENIED;
  }
  // The release goes out first, while the lease still holds the client and server addresses. The
  // lease is dropped even if sending fails; the caller just gets that status.
  const EFI_STATUS Status = Dhcp4SendRelease(Service);
  // Ends a RenewRebind still under way with EFI_ABORTED, so its waiter does not hang.
  Dhcp4EndRun(Service, EFI_ABORTED);
  Dhcp4ClearLease(Service);
  // Configuration and UDP child stay, so Start can follow at once.
  Service->State = Dhcp4Init;
  return Status;
}

EFI_STATUS EFIAPI Dhcp4Stop(IN EFI_DHCP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!IsActive(This)) {
    return EFI_SUCCESS;
  }
  // The server is told nothing here; Release is the member that does that.
  Dhcp4EndRun(Service, EFI_ABORTED);
  Dhcp4ClearLease(Service);
  Dhcp4CloseUdp(Service);
  // Active and Config are kept, but Start answers EFI_NOT_STARTED until Configure moves the state
  // back to Init.
  Service->State = Dhcp4Stopped;
  return EFI_SUCCESS;
}

// Works on its arguments alone and reads nothing of the service, so it needs neither a
// configuration nor a raised level.
EFI_STATUS EFIAPI Dhcp4Build(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *SeedPacket, IN UINT32 DeleteCount,
                             IN UINT8 *DeleteList OPTIONAL, IN UINT32 AppendCount,
                             IN EFI_DHCP4_PACKET_OPTION *AppendList[] OPTIONAL, OUT EFI_DHCP4_PACKET **NewPacket) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dhcp4BuildPacket(SeedPacket, DeleteCount, DeleteList, AppendCount, AppendList, NewPacket);
}

EFI_STATUS EFIAPI Dhcp4TransmitReceive(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token) {
  if (This == nullptr || Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DHCP4_SERVICE *Service = ServiceOf(This);
  {
    Zel::TplGuard Raised(TPL_CALLBACK);
    // Goes ahead without asking IsActive, so the exchange is not reserved here for the configured
    // child.
    const EFI_STATUS Status = Dhcp4StartExchange(Service, Token);
    // Returning inside the block drops the guard too. With an event the caller is told later;
    // without one, the wait below runs at the caller's own level so that the tick can end the
    // exchange.
    if (EFI_ERROR(Status) || Token->CompletionEvent != nullptr) {
      return Status;
    }
  }
  // No event: wait here until the exchange's time is up.
  while (Token->Status == EFI_NOT_READY) {
    gBS->Stall(DHCP4_POLL_STALL);
  }
  return Token->Status;
}

EFI_STATUS EFIAPI Dhcp4Parse(IN EFI_DHCP4_PROTOCOL *This, IN EFI_DHCP4_PACKET *Packet, IN OUT UINT32 *OptionCount,
                             OUT EFI_DHCP4_PACKET_OPTION *PacketOptionList[] OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dhcp4ParsePacket(Packet, OptionCount, PacketOptionList);
}

}  // namespace

// Filled by position, so the order must follow EFI_DHCP4_PROTOCOL. Release and Stop have the same
// signature, and the compiler would not notice them swapped.
CONST EFI_DHCP4_PROTOCOL gDhcp4ProtocolTemplate = {Dhcp4GetModeData, Dhcp4Configure,       Dhcp4Start,
                                                   Dhcp4RenewRebind, Dhcp4Release,         Dhcp4Stop,
                                                   Dhcp4Build,       Dhcp4TransmitReceive, Dhcp4Parse};

// Accepts a zeroed or partly copied configuration, hence the null checks. Clearing it at the end
// leaves no stale pointers, so a second call frees nothing.
VOID Dhcp4FreeConfig(EFI_DHCP4_CONFIG_DATA *Config) {
  if (Config->DiscoverTimeout != nullptr) {
    FreePool(Config->DiscoverTimeout);
  }
  if (Config->RequestTimeout != nullptr) {
    FreePool(Config->RequestTimeout);
  }
  for (UINT32 Index = 0; Config->OptionList != nullptr && Index < Config->OptionCount; Index++) {
    if (Config->OptionList[Index] != nullptr) {
      FreePool(Config->OptionList[Index]);
    }
  }
  if (Config->OptionList != nullptr) {
    FreePool(Config->OptionList);
  }
  *Config = {};
}
