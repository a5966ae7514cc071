// The EFI_IP4_PROTOCOL of every child: configuration with its own or the
// service's default address, multicast groups, the child's own routes,
// transmit with token bookkeeping and time-outs, receive, cancel and poll.
// Every member but Poll runs at TPL_CALLBACK.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The default address is asked for but not known yet.
BOOLEAN Ip4WaitsForDefaultAddress(IP4_INSTANCE *IpInstance) {
  // Configured belongs to the interface, which children share, so once the default address is set
  // there the children on it stop waiting with no change to their own records. A child without an
  // interface gets FALSE here.
  return IpInstance->ConfigData.UseDefaultAddress && IpInstance->Interface != nullptr &&
         !IpInstance->Interface->Configured;
}

// NetMapIterate stops at the first error and returns it, so EFI_ACCESS_DENIED means a clash and
// EFI_SUCCESS means look at the next item. A different token with the same event also clashes,
// because one signal could not tell which of the two had completed.
EFI_STATUS EFIAPI Ip4TokenExist(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Context) {
  auto *Token = static_cast<EFI_IP4_COMPLETION_TOKEN *>(Context);
  auto *TokenInItem = static_cast<EFI_IP4_COMPLETION_TOKEN *>(Item->Key);
  if (Token == TokenInItem || Token->Event == TokenInItem->Event) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

// Cancels the one token in Context, or each token when Context is null. The map item is not
// removed here: that happens in Ip4FreeTxToken, when the last reference to the packet goes.
EFI_STATUS EFIAPI Ip4CancelTxTokens(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Context) {
  auto *Token = static_cast<EFI_IP4_COMPLETION_TOKEN *>(Context);
  if (Token != nullptr && Token != Item->Key) {
    return EFI_SUCCESS;
  }
  auto *Wrap = static_cast<IP4_TXTOKEN_WRAP *>(Item->Value);
  ASSERT_NOT_NULL(Wrap);
  Ip4CancelPacket(Wrap->IpInstance->Interface, Wrap->Packet, EFI_ABORTED);
  // The error only ends the iteration once the wanted token is found; Ip4InstanceCancelToken does
  // not treat it as a failure.
  return Token != nullptr ? EFI_ABORTED : EFI_SUCCESS;
}

// A receive token has no packet or wrap behind it, so it is completed right here, unlike a
// transmit token, whose completion waits for its packet to be freed.
EFI_STATUS EFIAPI Ip4CancelRxTokens(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Context) {
  auto *Token = static_cast<EFI_IP4_COMPLETION_TOKEN *>(Context);
  auto *This = static_cast<EFI_IP4_COMPLETION_TOKEN *>(Item->Key);
  if (Token != nullptr && Token != This) {
    return EFI_SUCCESS;
  }
  // Taken out of the map before the signal, so that a notify function may queue the same token
  // again without Ip4TokenExist refusing it.
  NetMapRemoveItem(Map, Item, nullptr);
  This->Status = EFI_ABORTED;
  This->Packet.RxData = nullptr;
  gBS->SignalEvent(This->Event);
  return Token != nullptr ? EFI_ABORTED : EFI_SUCCESS;
}

// Completion callback that Ip4TransmitLocked gives to Ip4Output; Context is the transmit's wrap.
VOID Ip4OnPacketSent(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag, VOID *Context) {
  auto *Wrap = static_cast<IP4_TXTOKEN_WRAP *>(Context);
  ASSERT(Wrap->IpInstance->Signature == IP4_PROTOCOL_SIGNATURE);
  // The status must be stored before the free: NetbufFree can run Ip4FreeTxToken, which signals
  // the token's event and frees the wrap. Neither Wrap nor Token may be used after it.
  Wrap->Token->Status = IoStatus;
  NetbufFree(Wrap->Packet);
}

EFI_STATUS Ip4InstanceGroups(IP4_INSTANCE *IpInstance, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress) {
  if (JoinFlag) {
    ASSERT_NOT_NULL(GroupAddress);
    IP4_ADDR Group;
    CopyMem(&Group, GroupAddress, sizeof(Group));
    for (UINT32 Index = 0; Index < IpInstance->GroupCount; Index++) {
      if (IpInstance->Groups[Index] == Group) {
        return EFI_ALREADY_STARTED;
      }
    }
    // The longer list is allocated before the join, so nothing can fail once the group is joined,
    // and a failed join leaves the old list and count as they were.
    IP4_ADDR *Members = Ip4AppendGroupAddress(IpInstance->Groups, IpInstance->GroupCount, Group);
    if (Members == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (EFI_ERROR(Ip4JoinGroup(IpInstance, Ip4Ntohl(Group)))) {
      FreePool(Members);
      return EFI_DEVICE_ERROR;
    }
    if (IpInstance->Groups != nullptr) {
      FreePool(IpInstance->Groups);
    }
    IpInstance->Groups = Members;
    IpInstance->GroupCount++;
    return EFI_SUCCESS;
  }
  IP4_ADDR Wanted = 0;
  if (GroupAddress != nullptr) {
    CopyMem(&Wanted, GroupAddress, sizeof(Wanted));
  }
  // Runs from the end so that removing an entry does not disturb the lower indices still to be
  // visited. The index is signed: with no groups it starts at -1 and the loop is skipped.
  for (INTN Index = static_cast<INTN>(IpInstance->GroupCount) - 1; Index >= 0; Index--) {
    const IP4_ADDR Group = IpInstance->Groups[Index];
    if (GroupAddress != nullptr && Group != Wanted) {
      continue;
    }
    // On a failure in the middle of a leave-all, the groups already left are gone from the list
    // and the rest stay, so a repeated call carries on from there.
    if (EFI_ERROR(Ip4LeaveGroup(IpInstance, Ip4Ntohl(Group)))) {
      return EFI_DEVICE_ERROR;
    }
    Ip4RemoveGroupAddress(IpInstance->Groups, IpInstance->GroupCount, Group);
    IpInstance->GroupCount--;
    if (IpInstance->GroupCount == 0) {
      ASSERT(Index == 0);
      FreePool(IpInstance->Groups);
      IpInstance->Groups = nullptr;
    }
    if (GroupAddress != nullptr) {
      return EFI_SUCCESS;
    }
  }
  // Reaching this point with a given address means it was not in the list; for a leave-all it
  // means that nothing is left, which is a success even if there was nothing to leave.
  return GroupAddress == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Expects settings that Ip4Configure has checked. A configured child only has its tokens cancelled
// and its settings replaced; an unconfigured one gets a route table, an interface and a place in
// that interface's list. EFI_NO_MAPPING has two meanings: from the missing-interface check the
// child stays unconfigured, from the last line it is configured and waits for its address.
EFI_STATUS Ip4ConfigureInstance(IP4_INSTANCE *IpInstance, EFI_IP4_CONFIG_DATA *Config) {
  IP4_SERVICE *IpSb = IpInstance->Service;
  if (IpInstance->State == IP4_STATE_CONFIGED) {
    // The address stays: only filters and parameters change.
    if (EFI_ERROR(Ip4InstanceCancelToken(IpInstance, nullptr))) {
      return EFI_DEVICE_ERROR;
    }
    CopyMem(&IpInstance->ConfigData, Config, sizeof(EFI_IP4_CONFIG_DATA));
    return EFI_SUCCESS;
  }
  IpInstance->RouteTable = Ip4CreateRouteTable();
  if (IpInstance->RouteTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IP4_INTERFACE *IpIf = nullptr;
  if (Config->UseDefaultAddress) {
    // The first child to want the default address starts the automatic configuration; in any later
    // service state it is not started again from here.
    if (IpSb->State == IP4_SERVICE_UNSTARTED) {
      const EFI_STATUS Status = Ip4StartAutoConfig(&IpSb->Ip4Config2Instance);
      if (EFI_ERROR(Status)) {
        Ip4FreeRouteTable(IpInstance->RouteTable);
        IpInstance->RouteTable = nullptr;
        return Status;
      }
    }
    IpIf = IpSb->DefaultInterface;
    // Both are needed, the interface to send from and the table to chain to, so a service that
    // lacks either cannot serve this child.
    if (IpIf == nullptr || IpSb->DefaultRouteTable == nullptr) {
      Ip4FreeRouteTable(IpInstance->RouteTable);
      IpInstance->RouteTable = nullptr;
      return EFI_NO_MAPPING;
    }
    // These two references are the child's own. Ip4CleanInstance gives them back through
    // Ip4FreeInterface and through Ip4FreeRouteTable on the Next table.
    IpIf->RefCnt++;
    IpSb->DefaultRouteTable->RefCnt++;
    // Chaining leaves the default routes shared, while Ip4Routes adds and deletes only in the
    // child's own table.
    IpInstance->RouteTable->Next = IpSb->DefaultRouteTable;
  } else {
    const IP4_ADDR Ip = Ip4FromEfi(Config->StationAddress);
    const IP4_ADDR Netmask = Ip4FromEfi(Config->SubnetMask);
    // Children with the same address and mask share one interface, so a new one is created only
    // when the search finds none.
    IpIf = Ip4FindStationAddress(IpSb, Ip, Netmask);
    if (IpIf != nullptr) {
      IpIf->RefCnt++;
    } else {
      IpIf = Ip4CreateInterface(IpSb->Mnp, IpSb->Controller, IpSb->Image);
      if (IpIf == nullptr) {
        Ip4FreeRouteTable(IpInstance->RouteTable);
        IpInstance->RouteTable = nullptr;
        return EFI_OUT_OF_RESOURCES;
      }
      // The interface joins the service's list only after its address is set; until then no one
      // else can find it, and a failure can free it without unlinking.
      if (EFI_ERROR(Ip4SetAddress(IpIf, Ip, Netmask))) {
        Ip4FreeInterface(IpIf, nullptr);
        Ip4FreeRouteTable(IpInstance->RouteTable);
        IpInstance->RouteTable = nullptr;
        return EFI_DEVICE_ERROR;
      }
      InsertNodeAtTail(&IpSb->Interfaces, &IpIf->Link);
    }
    Ip4AddRoute(IpInstance->RouteTable, Ip, Netmask, 0);
  }
  IpInstance->Interface = IpIf;
  if (IpIf->Arp != nullptr) {
    EFI_ARP_PROTOCOL *Arp = nullptr;
    const EFI_STATUS Status = gBS->OpenProtocol(IpIf->ArpHandle, &gEfiArpProtocolGuid, reinterpret_cast<VOID **>(&Arp),
                                                gIp4DriverBinding.DriverBindingHandle, IpInstance->Handle,
                                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(Status)) {
      Ip4FreeRouteTable(IpInstance->RouteTable);
      IpInstance->RouteTable = nullptr;
      return Status;
    }
  }
  InsertNodeAtTail(&IpIf->IpInstances, &IpInstance->AddrLink);
  // A full copy, so the caller's record is not needed after the call. The state changes last, when
  // interface, routes and settings are all in place, because the other members test it before
  // using them.
  CopyMem(&IpInstance->ConfigData, Config, sizeof(EFI_IP4_CONFIG_DATA));
  IpInstance->State = IP4_STATE_CONFIGED;
  // The child works once the default address arrives.
  return Config->UseDefaultAddress && !IpIf->Configured ? EFI_NO_MAPPING : EFI_SUCCESS;
}

// Each output is optional. The IP part is filled here, and the other two come from the managed
// network, whose status is the result.
EFI_STATUS EFIAPI Ip4GetModeData(IN CONST EFI_IP4_PROTOCOL *This, OUT EFI_IP4_MODE_DATA *Ip4ModeData OPTIONAL,
                                 OUT EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData OPTIONAL,
                                 OUT EFI_SIMPLE_NETWORK_MODE *SnpModeData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  IP4_SERVICE *IpSb = IpInstance->Service;
  if (Ip4ModeData != nullptr) {
    Ip4ModeData->IsStarted = IpInstance->State == IP4_STATE_CONFIGED;
    CopyMem(&Ip4ModeData->ConfigData, &IpInstance->ConfigData, sizeof(EFI_IP4_CONFIG_DATA));
    Ip4ModeData->IsConfigured = FALSE;
    Ip4ModeData->GroupCount = IpInstance->GroupCount;
    // Lent, not copied: this is the instance's own list, which a later join replaces and frees,
    // and which leaving the last group frees too.
    Ip4ModeData->GroupTable = reinterpret_cast<EFI_IPv4_ADDRESS *>(IpInstance->Groups);
    Ip4ModeData->IcmpTypeCount = 23;
    Ip4ModeData->IcmpTypeList = const_cast<EFI_IP4_ICMP_TYPE *>(mIp4SupportedIcmp);
    // These defaults stand for a child that is not started, which has no interface or route table
    // to read.
    Ip4ModeData->RouteTable = nullptr;
    Ip4ModeData->RouteCount = 0;
    Ip4ModeData->MaxPacketSize = IpSb->MaxPacketSize;
    if (Ip4ModeData->IsStarted) {
      // Taken from the interface because, with the default address, the stored settings hold only
      // what the caller passed in and not the address that was assigned.
      Ip4ModeData->ConfigData.StationAddress = Ip4ToEfi(IpInstance->Interface->Ip);
      Ip4ModeData->ConfigData.SubnetMask = Ip4ToEfi(IpInstance->Interface->SubnetMask);
      Ip4ModeData->IsConfigured = IpInstance->Interface->Configured;
      // The rows are built into the instance and stay its property: Ip4CleanInstance frees them,
      // so the pointer handed out must not be used after the child is reset.
      const EFI_STATUS Status = Ip4BuildEfiRouteTable(IpInstance);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Ip4ModeData->RouteTable = IpInstance->RouteRows;
      Ip4ModeData->RouteCount = IpInstance->RouteRowCount;
    }
  }
  return IpSb->Mnp->GetModeData(IpSb->Mnp, MnpConfigData, SnpModeData);
}

// Checks the request against the current state, then hands it to Ip4ConfigureInstance, or to
// Ip4CleanInstance when the settings are null.
EFI_STATUS EFIAPI Ip4Configure(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_CONFIG_DATA *IpConfigData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  if (IpConfigData != nullptr) {
    const IP4_ADDR Ip = Ip4FromEfi(IpConfigData->StationAddress);
    const IP4_ADDR Netmask = Ip4FromEfi(IpConfigData->SubnetMask);
    // With the default address, the caller's address and mask are ignored and may hold anything.
    if (!IpConfigData->UseDefaultAddress && !Ip4StationAddressValid(Ip, Netmask)) {
      return EFI_INVALID_PARAMETER;
    }
    if (IpInstance->State == IP4_STATE_CONFIGED) {
      const EFI_IP4_CONFIG_DATA &Current = IpInstance->ConfigData;
      // A configured child cannot change its address or switch between its own and the default
      // one; it must first be reset with null settings. Filters, time-outs and other parameters
      // may change in place.
      if (Current.UseDefaultAddress != IpConfigData->UseDefaultAddress) {
        return EFI_ALREADY_STARTED;
      }
      if (!Current.UseDefaultAddress &&
          (Ip4FromEfi(Current.StationAddress) != Ip || Ip4FromEfi(Current.SubnetMask) != Netmask)) {
        return EFI_ALREADY_STARTED;
      }
      if (Current.UseDefaultAddress && !IpInstance->Interface->Configured) {
        return EFI_NO_MAPPING;
      }
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (IpConfigData != nullptr) {
    Status = Ip4ConfigureInstance(IpInstance, IpConfigData);
  } else {
    Status = Ip4CleanInstance(IpInstance);
    if (IpInstance->State == IP4_STATE_CONFIGED) {
      IpInstance->State = IP4_STATE_UNCONFIGED;
    }
  }
  // Runs after a failed change as well. The caller gets the status of the instance's own work, not
  // of this call.
  Ip4ServiceConfigMnp(IpInstance->Service, FALSE);
  return Status;
}

EFI_STATUS EFIAPI Ip4Groups(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN JoinFlag,
                            IN EFI_IPv4_ADDRESS *GroupAddress OPTIONAL) {
  if (This == nullptr || (JoinFlag && GroupAddress == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (GroupAddress != nullptr && !IP4_IS_MULTICAST(Ip4FromEfi(*GroupAddress))) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  if (Ip4WaitsForDefaultAddress(IpInstance)) {
    return EFI_NO_MAPPING;
  }
  return Ip4InstanceGroups(IpInstance, JoinFlag, GroupAddress);
}

EFI_STATUS EFIAPI Ip4Routes(IN EFI_IP4_PROTOCOL *This, IN BOOLEAN DeleteRoute, IN EFI_IPv4_ADDRESS *SubnetAddress,
                            IN EFI_IPv4_ADDRESS *SubnetMask, IN EFI_IPv4_ADDRESS *GatewayAddress) {
  if (This == nullptr || SubnetAddress == nullptr || SubnetMask == nullptr || GatewayAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  if (Ip4WaitsForDefaultAddress(IpInstance)) {
    return EFI_NO_MAPPING;
  }
  const IP4_ADDR Dest = Ip4FromEfi(*SubnetAddress);
  const IP4_ADDR Netmask = Ip4FromEfi(*SubnetMask);
  const IP4_ADDR Nexthop = Ip4FromEfi(*GatewayAddress);
  // NetGetMaskLength gives 0 to 32 for a mask of leading ones and IP4_MASK_NUM for one with gaps,
  // such as 255.0.255.0.
  if (NetGetMaskLength(Netmask) == IP4_MASK_NUM) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INTERFACE *IpIf = IpInstance->Interface;
  if (Nexthop != 0 &&
      (!IP4_NET_EQUAL(Nexthop, IpIf->Ip, IpIf->SubnetMask) || IP4_IS_BROADCAST(Ip4GetNetCast(Nexthop, IpIf)))) {
    return EFI_INVALID_PARAMETER;
  }
  return DeleteRoute ? Ip4DeleteRoute(IpInstance->RouteTable, Dest, Netmask, Nexthop)
                     : Ip4AddRoute(IpInstance->RouteTable, Dest, Netmask, Nexthop);
}

// The header of a transmit: the caller's own for raw data (the first
// fragment is advanced past it for the duration of the call), else built
// from the override data or the configuration.
struct IP4_TX_HEADER {
  IPV4_HEADER Head;
  // Points into the caller's memory, either behind the raw header or at OptionsBuffer; nothing
  // here owns or frees it.
  UINT8 *Option;
  UINT32 OptLen;
  IP4_ADDR GateWay;
};

// Fills Tx in host order and leaves the caller's data unchanged. It relies on Ip4TxTokenValid
// having run, which ensures that a first fragment with a buffer exists. GateWay stays 0 unless
// override data gives one.
EFI_STATUS Ip4BuildTxHeader(IP4_INSTANCE *IpInstance, EFI_IP4_TRANSMIT_DATA *TxData, IP4_TX_HEADER *Tx) {
  const EFI_IP4_CONFIG_DATA &Config = IpInstance->ConfigData;
  ZeroMem(Tx, sizeof(*Tx));
  if (Config.RawData) {
    auto *Raw = static_cast<UINT8 *>(TxData->FragmentTable[0].FragmentBuffer);
    // The fixed part of the header must lie whole in the first fragment before it can be copied,
    // and the options too, which the next check ensures once the header length is known.
    if (TxData->FragmentTable[0].FragmentLength < IP4_MIN_HEADLEN) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(&Tx->Head, Raw, IP4_MIN_HEADLEN);
    // The field counts 32-bit words: 6 means 24 bytes and so 4 bytes of options, and its largest
    // value, 15, means 60 bytes and 40 of options.
    const UINT32 HeadLen = Tx->Head.HeaderLength * 4;
    if (Tx->Head.HeaderLength < 5 || HeadLen > TxData->FragmentTable[0].FragmentLength) {
      return EFI_INVALID_PARAMETER;
    }
    // The swap must come before the flag test, because IP4_HEAD_DF_MASK applies to the field in
    // host order.
    Ip4NtohHead(&Tx->Head);
    // Raw packets must forbid fragmentation, so one that is too large is refused by the size check
    // in Ip4TransmitLocked instead of being split.
    if (!IP4_DO_NOT_FRAGMENT(Tx->Head.FragmentField)) {
      return EFI_INVALID_PARAMETER;
    }
    Tx->OptLen = HeadLen - IP4_MIN_HEADLEN;
    Tx->Option = Tx->OptLen != 0 ? Raw + IP4_MIN_HEADLEN : nullptr;
    return EFI_SUCCESS;
  }
  Tx->Head.Destination = Ip4FromEfi(TxData->DestinationAddress);
  if (TxData->OverrideData != nullptr) {
    const EFI_IP4_OVERRIDE_DATA *Override = TxData->OverrideData;
    Tx->Head.Protocol = Override->Protocol;
    Tx->Head.TypeOfService = Override->TypeOfService;
    Tx->Head.TimeToLive = Override->TimeToLive;
    Tx->Head.FragmentField = Override->DoNotFragment ? IP4_HEAD_DF_MASK : 0;
    Tx->Head.Source = Ip4FromEfi(Override->SourceAddress);
    Tx->GateWay = Ip4FromEfi(Override->GatewayAddress);
  } else {
    Tx->Head.Source = IpInstance->Interface->Ip;
    Tx->Head.Protocol = Config.DefaultProtocol;
    Tx->Head.TypeOfService = Config.TypeOfService;
    Tx->Head.TimeToLive = Config.TimeToLive;
    Tx->Head.FragmentField = Config.DoNotFragment ? IP4_HEAD_DF_MASK : 0;
  }
  Tx->Option = static_cast<UINT8 *>(TxData->OptionsBuffer);
  Tx->OptLen = TxData->OptionsLength;
  return EFI_SUCCESS;
}

// Runs at the raised level set by Ip4Transmit. The order is: check the token, build the header,
// wrap the caller's fragments in a packet, record the token, send. Any error leaves the token out
// of TxTokens and its event unsignalled, so the caller learns of it from the return value alone.
EFI_STATUS Ip4TransmitLocked(IP4_INSTANCE *IpInstance, EFI_IP4_COMPLETION_TOKEN *Token) {
  IP4_SERVICE *IpSb = IpInstance->Service;
  if (Ip4WaitsForDefaultAddress(IpInstance)) {
    return EFI_NO_MAPPING;
  }
  EFI_STATUS Status = Ip4TxTokenValid(Token, IpInstance->Interface, IpInstance->ConfigData.RawData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (EFI_ERROR(NetMapIterate(&IpInstance->TxTokens, Ip4TokenExist, Token))) {
    return EFI_ACCESS_DENIED;
  }
  EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  IP4_TX_HEADER Tx;
  Status = Ip4BuildTxHeader(IpInstance, TxData, &Tx);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const BOOLEAN Raw = IpInstance->ConfigData.RawData;
  // A raw header is already counted in TotalDataLength. For other packets the options are added,
  // padded to whole words: 5 bytes count as 8.
  const UINT32 HeadLen = Raw ? 0 : ALIGN_VALUE(Tx.OptLen, 4);
  if (IP4_DO_NOT_FRAGMENT(Tx.Head.FragmentField) &&
      static_cast<UINT64>(TxData->TotalDataLength) + HeadLen > IpSb->MaxPacketSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  auto *Wrap = static_cast<IP4_TXTOKEN_WRAP *>(AllocateZeroPool(sizeof(IP4_TXTOKEN_WRAP)));
  if (Wrap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Wrap->IpInstance = IpInstance;
  Wrap->Token = Token;
  Wrap->Sent = FALSE;
  // Counted down by Ip4SentPacketTicking; a time-out of 0 gives life 0, which does not expire.
  Wrap->Life = Ip4LifeOfTimeout(IpInstance->ConfigData.TransmitTimeout);

  // The raw header is not data: the first fragment starts behind it while
  // the packet is built, and is given back as it was.
  EFI_IP4_FRAGMENT_DATA &First = TxData->FragmentTable[0];
  // The descriptor belongs to the caller. NetbufFromExt copies the descriptors but not the data,
  // so the entry can be restored at once, while the buffers must stay valid until the token
  // completes.
  const EFI_IP4_FRAGMENT_DATA Given = First;
  if (Raw) {
    const UINT32 RawHeadLen = IP4_MIN_HEADLEN + Tx.OptLen;
    First.FragmentBuffer = static_cast<UINT8 *>(First.FragmentBuffer) + RawHeadLen;
    First.FragmentLength -= RawHeadLen;
  }
  // A raw first fragment that was only a header leaves no data in it.
  const UINT32 Skip = (Raw && First.FragmentLength == 0) ? 1 : 0;
  // From here the wrap belongs to the packet, and Ip4FreeTxToken frees it with the last reference.
  // Only when no packet was made must it be freed by hand.
  Wrap->Packet = NetbufFromExt(reinterpret_cast<NET_FRAGMENT *>(TxData->FragmentTable) + Skip,
                               TxData->FragmentCount - Skip, IP4_MAX_HEADLEN, 0, Ip4FreeTxToken, Wrap);
  First = Given;
  if (Wrap->Packet == nullptr) {
    FreePool(Wrap);
    return EFI_OUT_OF_RESOURCES;
  }
  // Set before sending, since the packet may complete inside Ip4Output and its final status must
  // not be overwritten.
  Token->Status = EFI_NOT_READY;
  Status = NetMapInsertTail(&IpInstance->TxTokens, Token, Wrap);
  if (EFI_ERROR(Status)) {
    NetbufFree(Wrap->Packet);  // its free callback frees the wrap without signalling
    return Status;
  }
  // Tells Ip4FreeTxToken to signal the event. It must be set before Ip4Output for the same reason,
  // and after a successful return the wrap may already be gone.
  Wrap->Sent = TRUE;
  Status = Ip4Output(IpSb, IpInstance, Wrap->Packet, &Tx.Head, Tx.Option, Tx.OptLen, Tx.GateWay, Ip4OnPacketSent, Wrap);
  if (EFI_ERROR(Status)) {
    // Cleared first so that the free removes the token and the wrap without a signal; the caller
    // gets the error directly.
    Wrap->Sent = FALSE;
    NetbufFree(Wrap->Packet);
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Transmit(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  Zel::TplGuard Raised(TPL_CALLBACK);
  return Ip4TransmitLocked(IpInstance, Token);
}

// Queues the token and at once tries to match it with packets that have already arrived. There is
// no test for a pending default address, so a child may queue receives before its address is
// known.
EFI_STATUS EFIAPI Ip4Receive(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token) {
  if (This == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  if (EFI_ERROR(NetMapIterate(&IpInstance->RxTokens, Ip4TokenExist, Token))) {
    return EFI_ACCESS_DENIED;
  }
  // The value is null because a receive needs no bookkeeping beyond the token itself, which is the
  // key.
  EFI_STATUS Status = NetMapInsertTail(&IpInstance->RxTokens, Token, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Ip4InstanceDeliverPacket(IpInstance);
  // Runs the deferred procedures that notify functions queued when delivery signalled their
  // events, instead of leaving them for a later dispatch.
  DispatchDpc();
  return Status;
}

// A null token cancels all pending transmits and receives of the child.
EFI_STATUS EFIAPI Ip4Cancel(IN EFI_IP4_PROTOCOL *This, IN EFI_IP4_COMPLETION_TOKEN *Token OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  if (Ip4WaitsForDefaultAddress(IpInstance)) {
    return EFI_NO_MAPPING;
  }
  return Ip4InstanceCancelToken(IpInstance, Token);
}

EFI_STATUS EFIAPI Ip4Poll(IN EFI_IP4_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(This);
  if (IpInstance->State == IP4_STATE_UNCONFIGED) {
    return EFI_NOT_STARTED;
  }
  // Polling goes to the managed network child that the whole service shares, so it can move
  // packets for other children as well. It runs at the caller's own task level.
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = IpInstance->Service->Mnp;
  return Mnp->Poll(Mnp);
}

// Filled by position, so the order must match the members of EFI_IP4_PROTOCOL. Ip4InitInstance
// copies it into each child.
constexpr EFI_IP4_PROTOCOL mIp4ProtocolTemplate = {Ip4GetModeData, Ip4Configure, Ip4Groups, Ip4Routes,
                                                   Ip4Transmit,    Ip4Receive,   Ip4Cancel, Ip4Poll};

}  // namespace

// Runs when the last reference to the packet goes, whether it was sent, cancelled or failed before
// sending, and is the one place where a wrap with a packet ends.
VOID EFIAPI Ip4FreeTxToken(IN VOID *Context) {
  auto *Wrap = static_cast<IP4_TXTOKEN_WRAP *>(Context);
  // IPsec gets its buffers back once the packet over them is gone.
  if (Wrap->IpSecRecycleEvent != nullptr) {
    gBS->SignalEvent(Wrap->IpSecRecycleEvent);
  }
  // The token leaves the map before its event is signalled, so the notify function can transmit
  // with it again. It may be absent, as when the insert itself failed.
  NET_MAP_ITEM *Item = NetMapFindKey(&Wrap->IpInstance->TxTokens, Wrap->Token);
  if (Item != nullptr) {
    NetMapRemoveItem(&Wrap->IpInstance->TxTokens, Item, nullptr);
  }
  // FALSE means that Ip4TransmitLocked is returning the error itself, so a signal would report the
  // same transmit twice.
  if (Wrap->Sent) {
    gBS->SignalEvent(Wrap->Token->Event);
    DispatchDpc();
  }
  FreePool(Wrap);
}

UINT32 Ip4LifeOfTimeout(UINT32 TimeoutUs) {
  // Dividing first avoids the overflow that adding 999,999 to a large 32-bit value would cause.
  // 1,000,000 gives 1 + 0 = 1, 1,500,000 gives 1 + 1 = 2, and 0 gives 0.
  return TimeoutUs / IP4_US_TO_SEC + (TimeoutUs % IP4_US_TO_SEC != 0 ? 1 : 0);
}

// Checks a token before anything is allocated for it. IpIf is the sender's interface, used to
// judge the override addresses.
EFI_STATUS Ip4TxTokenValid(EFI_IP4_COMPLETION_TOKEN *Token, IP4_INTERFACE *IpIf, BOOLEAN RawData) {
  if (Token == nullptr || Token->Event == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  if (TxData->TotalDataLength == 0 || TxData->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (TxData->TotalDataLength > IP4_MAX_PACKET_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Summed wide, so that lengths that wrap a 32-bit sum cannot match.
  UINT64 Count = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    // Empty fragments are refused even when the total would still add up.
    if (TxData->FragmentTable[Index].FragmentLength == 0 || TxData->FragmentTable[Index].FragmentBuffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Count += TxData->FragmentTable[Index].FragmentLength;
  }
  if (Count != TxData->TotalDataLength) {
    return EFI_INVALID_PARAMETER;
  }
  // Options and override data are not used for raw packets; Ip4BuildTxHeader checks the header
  // they carry.
  if (RawData) {
    return EFI_SUCCESS;
  }
  if (TxData->OptionsLength != 0 &&
      (TxData->OptionsLength > IP4_MAX_OPTION_LEN || TxData->OptionsBuffer == nullptr ||
       !Ip4OptionIsValid(static_cast<UINT8 *>(TxData->OptionsBuffer), TxData->OptionsLength, FALSE))) {
    return EFI_INVALID_PARAMETER;
  }
  if (TxData->OverrideData != nullptr) {
    const IP4_ADDR Src = Ip4FromEfi(TxData->OverrideData->SourceAddress);
    const IP4_ADDR Gateway = Ip4FromEfi(TxData->OverrideData->GatewayAddress);
    // A source must be a single host: multicast and reserved classes and the broadcast addresses
    // are refused.
    if (NetGetIpClass(Src) > IP4_ADDR_CLASSC || Src == IP4_ALLONE_ADDRESS ||
        IP4_IS_BROADCAST(Ip4GetNetCast(Src, IpIf))) {
      return EFI_INVALID_PARAMETER;
    }
    // Gateway 0 means none was given; any other must be a host on the interface's own subnet, as
    // in Ip4Routes.
    if (Gateway != 0 &&
        (NetGetIpClass(Gateway) > IP4_ADDR_CLASSC || !IP4_NET_EQUAL(Gateway, IpIf->Ip, IpIf->SubnetMask) ||
         IP4_IS_BROADCAST(Ip4GetNetCast(Gateway, IpIf)))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Header and data together must fit the 16-bit total length. With 5 bytes of options the header
  // is 20 + 8 = 28 bytes, which leaves at most 65,507 for data.
  const UINT32 HeadLen = IP4_MIN_HEADLEN + ALIGN_VALUE(TxData->OptionsLength, 4);
  if (HeadLen > IP4_MAX_HEADLEN || TxData->TotalDataLength + HeadLen > IP4_MAX_PACKET_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

// Map callback that ages one pending transmit per call.
EFI_STATUS EFIAPI Ip4SentPacketTicking(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Context) {
  auto *Wrap = static_cast<IP4_TXTOKEN_WRAP *>(Item->Value);
  ASSERT_NOT_NULL(Wrap);
  // Only the step from 1 to 0 cancels, so a life that began at 0 is left alone. A time-out of
  // 2,500,000 microseconds gives life 3 and is cancelled on the third call. The wrap must not be
  // used after the cancel, which may free it.
  if (Wrap->Life > 0 && --Wrap->Life == 0) {
    Ip4CancelPacket(Wrap->IpInstance->Interface, Wrap->Packet, EFI_ABORTED);
  }
  return EFI_SUCCESS;
}

// Looks for a given token among the transmits first, then among the receives, and returns
// EFI_NOT_FOUND if it is pending in neither, for example because it has already completed.
EFI_STATUS Ip4InstanceCancelToken(IP4_INSTANCE *IpInstance, EFI_IP4_COMPLETION_TOKEN *Token) {
  if (Token != nullptr) {
    if (NetMapFindKey(&IpInstance->TxTokens, Token) != nullptr) {
      NetMapIterate(&IpInstance->TxTokens, Ip4CancelTxTokens, Token);
      DispatchDpc();
      return EFI_SUCCESS;
    }
    if (NetMapFindKey(&IpInstance->RxTokens, Token) != nullptr) {
      NetMapIterate(&IpInstance->RxTokens, Ip4CancelRxTokens, Token);
      DispatchDpc();
      return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
  }
  NetMapIterate(&IpInstance->TxTokens, Ip4CancelTxTokens, nullptr);
  NetMapIterate(&IpInstance->RxTokens, Ip4CancelRxTokens, nullptr);
  DispatchDpc();
  // Checked after the deferred procedures have run. A token still in either map, whether not
  // released or newly queued by a notify function, makes this an error, and Ip4ConfigureInstance
  // and Ip4CleanInstance then stop.
  return NetMapIsEmpty(&IpInstance->TxTokens) && NetMapIsEmpty(&IpInstance->RxTokens) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Prepares a zeroed record with no interface, routes or groups; those come with
// Ip4ConfigureInstance. Service is only a reference, and linking the child into the service's list
// is left to the caller.
VOID Ip4InitInstance(IP4_SERVICE *IpSb, IP4_INSTANCE *IpInstance) {
  ASSERT_NOT_NULL(IpSb);
  ASSERT_NOT_NULL(IpInstance);
  ZeroMem(IpInstance, sizeof(IP4_INSTANCE));
  // IP4_INSTANCE_FROM_PROTOCOL checks this value when it goes from the protocol pointer back to
  // the instance.
  IpInstance->Signature = IP4_PROTOCOL_SIGNATURE;
  CopyMem(&IpInstance->Ip4Protocol, &mIp4ProtocolTemplate, sizeof(EFI_IP4_PROTOCOL));
  IpInstance->State = IP4_STATE_UNCONFIGED;
  IpInstance->Service = IpSb;
  InitializeListHead(&IpInstance->Link);
  NetMapInit(&IpInstance->RxTokens);
  NetMapInit(&IpInstance->TxTokens);
  InitializeListHead(&IpInstance->Received);
  InitializeListHead(&IpInstance->Delivered);
  InitializeListHead(&IpInstance->AddrLink);
  InitializeLock(&IpInstance->DeliveredLock, TPL_NOTIFY);
}

// Undoes Ip4ConfigureInstance and empties the instance without freeing it, so it can be configured
// again. It also works on a child that was not configured, since each part is tested for null
// first. The state is left to the caller.
EFI_STATUS Ip4CleanInstance(IP4_INSTANCE *IpInstance) {
  // Tokens and groups go first, while the interface is still attached. If either step fails,
  // nothing below has been released yet.
  if (EFI_ERROR(Ip4InstanceCancelToken(IpInstance, nullptr)) ||
      EFI_ERROR(Ip4InstanceGroups(IpInstance, FALSE, nullptr))) {
    return EFI_DEVICE_ERROR;
  }
  if (IpInstance->Interface != nullptr) {
    RemoveListNode(&IpInstance->AddrLink);
    // Makes the node an empty list of its own again, so it keeps no pointers into the interface's
    // list.
    InitializeListHead(&IpInstance->AddrLink);
    // Must come before Ip4FreeInterface: the handle is read from the interface, which may be gone
    // once this child's reference is dropped.
    if (IpInstance->Interface->Arp != nullptr) {
      gBS->CloseProtocol(IpInstance->Interface->ArpHandle, &gEfiArpProtocolGuid, gIp4DriverBinding.DriverBindingHandle,
                         IpInstance->Handle);
    }
    Ip4FreeInterface(IpInstance->Interface, IpInstance);
    IpInstance->Interface = nullptr;
  }
  if (IpInstance->RouteTable != nullptr) {
    // Gives back the reference to the default table that was taken when the child was configured.
    // It comes before the child's own table is freed, because the pointer is stored there.
    if (IpInstance->RouteTable->Next != nullptr) {
      Ip4FreeRouteTable(IpInstance->RouteTable->Next);
    }
    Ip4FreeRouteTable(IpInstance->RouteTable);
    IpInstance->RouteTable = nullptr;
  }
  if (IpInstance->RouteRows != nullptr) {
    FreePool(IpInstance->RouteRows);
    IpInstance->RouteRows = nullptr;
  }
  IpInstance->RouteRowCount = 0;
  if (IpInstance->Groups != nullptr) {
    FreePool(IpInstance->Groups);
    IpInstance->Groups = nullptr;
  }
  IpInstance->GroupCount = 0;
  NetMapClean(&IpInstance->TxTokens);
  NetMapClean(&IpInstance->RxTokens);
  // A child that is configured again or destroyed starts with no packets;
  // wraps still with the user no longer refer to it.
  Ip4ReleaseInstancePackets(IpInstance);
  return EFI_SUCCESS;
}
