// Configuration, groups and mode data of a managed network instance, and
// the interface filters that follow from all instances.
#include "MnpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

UINT32 MnpMaxPacketSize(CONST MNP_SERVICE *Service) {
  const UINT32 Interface = Service->Device->Snp->Mode->MaxPacketSize;
  return Service->VlanId == 0 ? Interface : Interface - MNP_VLAN_TAG_SIZE;
}

EFI_STATUS MnpUpdateFilters(MNP_DEVICE *Device) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Device->Snp;
  UINT32 Wanted = 0;
  EFI_MAC_ADDRESS Groups[MAX_MCAST_FILTER_CNT];
  UINTN GroupCount = 0;
  BOOLEAN TooManyGroups = FALSE;
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    MNP_SERVICE *Service = BASE_CR(Link, MNP_SERVICE, Link);
    for (LIST_ENTRY *Entry = Service->Children.ForwardLink; Entry != &Service->Children; Entry = Entry->ForwardLink) {
      MNP_INSTANCE *Instance = BASE_CR(Entry, MNP_INSTANCE, Link);
      if (!Instance->Configured) {
        continue;
      }
      const EFI_MANAGED_NETWORK_CONFIG_DATA &Config = Instance->Config;
      Wanted |= Config.EnableUnicastReceive ? EFI_SIMPLE_NETWORK_RECEIVE_UNICAST : 0;
      Wanted |= Config.EnableBroadcastReceive ? EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST : 0;
      Wanted |= Config.EnablePromiscuousReceive ? EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS : 0;
      if (!Config.EnableMulticastReceive) {
        continue;
      }
      // An instance that takes multicast without naming groups takes them all.
      Wanted |= Instance->GroupCount == 0 ? EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST : 0;
      for (UINT32 Index = 0; Index < Instance->GroupCount; Index++) {
        if (GroupCount == Snp->Mode->MaxMCastFilterCount || GroupCount == MAX_MCAST_FILTER_CNT) {
          TooManyGroups = TRUE;
          break;
        }
        Groups[GroupCount++] = Instance->Groups[Index].Address;
      }
    }
  }
  if (GroupCount != 0) {
    Wanted |= EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST;
  }
  if (TooManyGroups) {
    Wanted |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  }
  // An interface that cannot filter multicast by address takes all of it.
  if ((Wanted & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) != 0 &&
      (Snp->Mode->ReceiveFilterMask & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) == 0) {
    Wanted = (Wanted & ~EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  }
  Wanted &= Snp->Mode->ReceiveFilterMask;
  const UINT32 Disable = Snp->Mode->ReceiveFilterMask & ~Wanted;
  const EFI_STATUS Status = Snp->ReceiveFilters(Snp, Wanted, Disable, GroupCount == 0 ? TRUE : FALSE, GroupCount,
                                                GroupCount == 0 ? nullptr : Groups);
  // An interface that cannot change its filters (UEFI lets it refuse)
  // passes up what it receives; the instances' own filters still choose.
  return Status == EFI_UNSUPPORTED ? EFI_SUCCESS : Status;
}

namespace {

VOID MnpDropReceivedFrames(MNP_INSTANCE *Instance) {
  while (!IsListEmpty(&Instance->RxFrames)) {
    LIST_ENTRY *Entry = Instance->RxFrames.ForwardLink;
    RemoveListNode(Entry);
    MnpFreeDelivery(BASE_CR(Entry, MNP_DELIVERY, Link));
  }
  Instance->RxFrameCount = 0;
}

}  // namespace

VOID MnpResetInstance(MNP_INSTANCE *Instance) {
  MnpEndTokens(&Instance->RxTokens, nullptr, EFI_ABORTED);
  MnpDropReceivedFrames(Instance);
  Instance->GroupCount = 0;
  Instance->Configured = FALSE;
  ZeroMem(&Instance->Config, sizeof(Instance->Config));
}

EFI_STATUS EFIAPI MnpGetModeData(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                                 OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                 OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (MnpConfigData != nullptr) {
    *MnpConfigData = Instance->Config;
  }
  if (SnpModeData != nullptr) {
    // The interface looks at its cable when asked for its status.
    EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Instance->Service->Device->Snp;
    Snp->GetStatus(Snp, nullptr, nullptr);
    *SnpModeData = *Snp->Mode;
    SnpModeData->MaxPacketSize = MnpMaxPacketSize(Instance->Service);
  }
  return Instance->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MnpConfigure(IN EFI_MANAGED_NETWORK_PROTOCOL *This,
                               IN EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (MnpConfigData == nullptr && !Instance->Configured) {
    return EFI_SUCCESS;  // nothing to reset
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (MnpConfigData == nullptr) {
    MnpResetInstance(Instance);
    return MnpUpdateFilters(Instance->Service->Device);
  }
  // A new configuration keeps the received frames unless asked to flush
  // them; the caller's waiting receives and its groups stay either way (a
  // change of filters is no reset, and without them the caller would go
  // deaf to its own groups and its own address).
  if (Instance->Configured && MnpConfigData->FlushQueuesOnReset) {
    MnpDropReceivedFrames(Instance);
  }
  Instance->Config = *MnpConfigData;
  Instance->Configured = TRUE;
  if (!Instance->Config.EnableMulticastReceive) {
    Instance->GroupCount = 0;
  }
  const EFI_STATUS Status = MnpUpdateFilters(Instance->Service->Device);
  if (EFI_ERROR(Status)) {
    MnpResetInstance(Instance);
    MnpUpdateFilters(Instance->Service->Device);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// RFC 1112 (IPv4: 01-00-5E and the low 23 bits) and RFC 2464 (IPv6: 33-33
// and the low 32 bits): computed here, since an interface may refuse it.
EFI_STATUS EFIAPI MnpMcastIpToMac(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN Ipv6Flag,
                                  IN EFI_IP_ADDRESS *IpAddress, OUT EFI_MAC_ADDRESS *MacAddress) {
  if (This == nullptr || IpAddress == nullptr || MacAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  const UINT8 *Ip = IpAddress->v6.Addr;
  if (Ipv6Flag ? Ip[0] != 0xFF : (Ip[0] & 0xF0) != 0xE0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  ZeroMem(MacAddress, sizeof(*MacAddress));
  if (Ipv6Flag) {
    MacAddress->Addr[0] = 0x33;
    MacAddress->Addr[1] = 0x33;
    CopyMem(&MacAddress->Addr[2], &Ip[12], 4);
  } else {
    MacAddress->Addr[0] = 0x01;
    MacAddress->Addr[1] = 0x00;
    MacAddress->Addr[2] = 0x5E;
    MacAddress->Addr[3] = Ip[1] & 0x7F;
    MacAddress->Addr[4] = Ip[2];
    MacAddress->Addr[5] = Ip[3];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpGroups(IN EFI_MANAGED_NETWORK_PROTOCOL *This, IN BOOLEAN JoinFlag,
                            IN EFI_MAC_ADDRESS *MacAddress OPTIONAL) {
  if (This == nullptr || (JoinFlag && MacAddress == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_INSTANCE *Instance = MNP_INSTANCE_FROM_PROTOCOL(This);
  if (MacAddress != nullptr && (MacAddress->Addr[0] & 0x01) == 0) {
    return EFI_INVALID_PARAMETER;  // not a group address (IEEE 802 I/G bit)
  }
  if (!Instance->Configured) {
    return EFI_NOT_STARTED;
  }
  if (!Instance->Config.EnableMulticastReceive) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Size = Instance->Service->Device->Snp->Mode->HwAddressSize;
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (JoinFlag) {
    for (UINT32 Index = 0; Index < Instance->GroupCount; Index++) {
      if (CompareMem(&Instance->Groups[Index].Address, MacAddress, Size) == 0) {
        return EFI_ALREADY_STARTED;
      }
    }
    if (Instance->GroupCount == MNP_MAX_GROUPS) {
      return EFI_OUT_OF_RESOURCES;
    }
    ZeroMem(&Instance->Groups[Instance->GroupCount].Address, sizeof(EFI_MAC_ADDRESS));
    CopyMem(&Instance->Groups[Instance->GroupCount].Address, MacAddress, Size);
    Instance->GroupCount++;
  } else if (MacAddress == nullptr) {
    Instance->GroupCount = 0;  // leaves every group
  } else {
    UINT32 Index = 0;
    while (Index < Instance->GroupCount && CompareMem(&Instance->Groups[Index].Address, MacAddress, Size) != 0) {
      Index++;
    }
    if (Index == Instance->GroupCount) {
      return EFI_NOT_FOUND;
    }
    Instance->Groups[Index] = Instance->Groups[--Instance->GroupCount];
  }
  return EFI_ERROR(MnpUpdateFilters(Instance->Service->Device)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}
