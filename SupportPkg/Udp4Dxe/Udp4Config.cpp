// Configure and the members that pass through to the IPv4 child: the
// instance's ports and addresses are checked here, its filters are IPv4's.
#include "Udp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// A fixed station address needs a contiguous mask and a unicast address in
// it; 0.0.0.0 with mask 0 is the "no address yet" source a DHCP client uses.
BOOLEAN StationIsValid(CONST EFI_UDP4_CONFIG_DATA *Config) {
  if (Config->UseDefaultAddress) {
    return TRUE;
  }
  const IP4_ADDR Station = Udp4Address(Config->StationAddress);
  const IP4_ADDR Mask = Udp4Address(Config->SubnetMask);
  if (NetGetMaskLength(Mask) == IP4_MASK_NUM) {
    return FALSE;
  }
  if (Station == 0) {
    return Mask == 0;
  }
  return Mask != 0 && NetIp4IsUnicast(Station, Mask);
}

// Whether New differs from the configured Old only in what a configured
// instance may change: type of service, time to live, fragmentation and
// timeouts (a port of 0 leaves the chosen one).
BOOLEAN OnlyTunablesDiffer(CONST EFI_UDP4_CONFIG_DATA *Old, CONST EFI_UDP4_CONFIG_DATA *New) {
  EFI_UDP4_CONFIG_DATA Probe = *New;
  Probe.TypeOfService = Old->TypeOfService;
  Probe.TimeToLive = Old->TimeToLive;
  Probe.DoNotFragment = Old->DoNotFragment;
  Probe.ReceiveTimeout = Old->ReceiveTimeout;
  Probe.TransmitTimeout = Old->TransmitTimeout;
  if (Probe.StationPort == 0) {
    Probe.StationPort = Old->StationPort;
  }
  if (Old->UseDefaultAddress) {
    Probe.StationAddress = Old->StationAddress;
    Probe.SubnetMask = Old->SubnetMask;
  }
  return Probe.AcceptBroadcast == Old->AcceptBroadcast && Probe.AcceptPromiscuous == Old->AcceptPromiscuous &&
         Probe.AcceptAnyPort == Old->AcceptAnyPort && Probe.AllowDuplicatePort == Old->AllowDuplicatePort &&
         Probe.UseDefaultAddress == Old->UseDefaultAddress &&
         CompareMem(&Probe.StationAddress, &Old->StationAddress, sizeof(EFI_IPv4_ADDRESS)) == 0 &&
         CompareMem(&Probe.SubnetMask, &Old->SubnetMask, sizeof(EFI_IPv4_ADDRESS)) == 0 &&
         Probe.StationPort == Old->StationPort &&
         CompareMem(&Probe.RemoteAddress, &Old->RemoteAddress, sizeof(EFI_IPv4_ADDRESS)) == 0 &&
         Probe.RemotePort == Old->RemotePort;
}

EFI_STATUS ConfigureIp(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config) {
  EFI_IP4_CONFIG_DATA Ip{};
  Ip.DefaultProtocol = UDP4_PROTOCOL;
  Ip.AcceptIcmpErrors = TRUE;
  Ip.AcceptBroadcast = Config->AcceptBroadcast;
  Ip.AcceptPromiscuous = Config->AcceptPromiscuous;
  Ip.UseDefaultAddress = Config->UseDefaultAddress;
  Ip.StationAddress = Config->StationAddress;
  Ip.SubnetMask = Config->SubnetMask;
  Ip.TypeOfService = Config->TypeOfService;
  Ip.TimeToLive = Config->TimeToLive;
  Ip.DoNotFragment = Config->DoNotFragment;
  return Instance->Ip4->Configure(Instance->Ip4, &Ip);
}

// Takes the IPv4 child back to unconfigured and settles the receive token
// it gave back, so that a notification still queued for it finds nothing.
VOID ResetIp(UDP4_INSTANCE *Instance) {
  Instance->Ip4->Cancel(Instance->Ip4, nullptr);
  Instance->Ip4->Configure(Instance->Ip4, nullptr);
  EFI_IP4_COMPLETION_TOKEN &Token = Instance->IpRxToken;
  if (Token.Status == EFI_SUCCESS && Token.Packet.RxData != nullptr) {
    gBS->SignalEvent(Token.Packet.RxData->RecycleSignal);
  }
  Token.Status = EFI_NOT_READY;
  Token.Packet.RxData = nullptr;
  Instance->IpRxPosted = FALSE;
}

// Ends every datagram still with IPv4 with EFI_ABORTED, at once: their
// IPv4 tokens were given back by the reset.
VOID AbortSending(UDP4_INSTANCE *Instance) {
  while (!IsListEmpty(&Instance->Sending)) {
    auto *Wrap = BASE_CR(Instance->Sending.ForwardLink, UDP4_TX_WRAP, Link);
    RemoveListNode(&Wrap->Link);
    gBS->CloseEvent(Wrap->IpToken.Event);
    Wrap->Token->Status = EFI_ABORTED;
    gBS->SignalEvent(Wrap->Token->Event);
    FreePool(Wrap);
  }
}

}  // namespace

VOID Udp4Reset(UDP4_INSTANCE *Instance) {
  Instance->Configured = FALSE;
  ResetIp(Instance);
  AbortSending(Instance);
  while (!NetMapIsEmpty(&Instance->RxTokens)) {
    auto *Token = static_cast<EFI_UDP4_COMPLETION_TOKEN *>(NetMapRemoveHead(&Instance->RxTokens, nullptr));
    Token->Status = EFI_ABORTED;
    gBS->SignalEvent(Token->Event);
  }
  Udp4FlushReceived(Instance, FALSE);
  Instance->IcmpError = EFI_SUCCESS;
}

EFI_STATUS EFIAPI Udp4Configure(IN EFI_UDP4_PROTOCOL *This, IN EFI_UDP4_CONFIG_DATA *UdpConfigData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (UdpConfigData == nullptr) {
    if (Instance->Configured) {
      Udp4Reset(Instance);
    }
    return EFI_SUCCESS;
  }
  if (!StationIsValid(UdpConfigData)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_UDP4_CONFIG_DATA Config = *UdpConfigData;
  if (Instance->Configured) {
    if (!OnlyTunablesDiffer(&Instance->Config, &Config)) {
      return EFI_ALREADY_STARTED;
    }
    Config.StationPort = Instance->Config.StationPort;
    Config.StationAddress = Instance->Config.StationAddress;
    Config.SubnetMask = Instance->Config.SubnetMask;
    ResetIp(Instance);
  } else if (Config.StationPort == 0) {
    Config.StationPort = Udp4PickPort(Instance, &Config);
    if (Config.StationPort == 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (!Udp4PortIsFree(Instance, &Config)) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = ConfigureIp(Instance, &Config);
  // Without a default address yet the IPv4 child waits for one, configured:
  // so does this instance, and its datagrams fail until the address comes.
  if (EFI_ERROR(Status) && Status != EFI_NO_MAPPING) {
    if (Instance->Configured) {
      Udp4Reset(Instance);
    }
    return Status;
  }
  Instance->Config = Config;
  Instance->Configured = TRUE;
  const EFI_STATUS Posted = Udp4PostIpReceive(Instance);
  if (EFI_ERROR(Posted) && Status != EFI_NO_MAPPING) {
    Udp4Reset(Instance);
    return Posted;
  }
  return Status;
}

EFI_STATUS EFIAPI Udp4GetModeData(IN EFI_UDP4_PROTOCOL *This, OUT EFI_UDP4_CONFIG_DATA *Udp4ConfigData OPTIONAL,
                                  OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                  OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                  OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  EFI_STATUS Status = Instance->Ip4->GetModeData(Instance->Ip4, Ip4ModeData, MnpConfigData, SnpModeData);
  if (Udp4ConfigData != nullptr) {
    if (!Instance->Configured) {
      return EFI_NOT_STARTED;
    }
    *Udp4ConfigData = Instance->Config;
  }
  return Status;
}

EFI_STATUS EFIAPI Udp4Groups(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN JoinFlag,
                             IN EFI_IPv4_ADDRESS *MulticastAddress OPTIONAL) {
  if (This == nullptr || (JoinFlag && MulticastAddress == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (MulticastAddress != nullptr && NetGetIpClass(Udp4Address(*MulticastAddress)) != IP4_ADDR_CLASSD) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Instance->Ip4->Groups(Instance->Ip4, JoinFlag, MulticastAddress);
}

EFI_STATUS EFIAPI Udp4Routes(IN EFI_UDP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
                             IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress) {
  if (This == nullptr || SubnetAddress == nullptr || SubnetMask == nullptr || GatewayAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UDP4_INSTANCE *Instance = UDP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  return Instance->Ip4->Routes(Instance->Ip4, DeleteRoute, SubnetAddress, SubnetMask, GatewayAddress);
}
