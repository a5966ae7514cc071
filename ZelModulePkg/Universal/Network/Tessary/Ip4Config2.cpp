// The IPv4 configuration protocol of each controller: the interface
// information, the static or DHCP policy, the manual address, gateways and
// DNS servers, each item with the events registered for it. Setting the
// manual address, or a DHCP lease, gives the service its default address;
// every change that took is stored in the interface's variable.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Every instance of the driver, in ascending IfIndex order.
constinit LIST_ENTRY mIp4Config2InstanceList = {&mIp4Config2InstanceList, &mIp4Config2InstanceList};

// The instance is embedded in its service, so this is pointer arithmetic and cannot fail for an
// instance that lives there.
IP4_SERVICE *Ip4Config2Service(IP4_CONFIG2_INSTANCE *Instance) {
  return IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
}

// The registered event is the map key itself. Success is returned because NetMapIterate stops at
// the first error, which would leave later watchers without their signal.
EFI_STATUS EFIAPI Ip4Config2SignalEvent(IN NET_MAP *Map, IN NET_MAP_ITEM *Item, IN VOID *Arg) {
  gBS->SignalEvent(static_cast<EFI_EVENT>(Item->Key));
  return EFI_SUCCESS;
}

// Empties an item that a policy change makes stale and tells its watchers.
VOID Ip4Config2ResetItem(IP4_CONFIG2_DATA_ITEM *Item) {
  if (Item->Data != nullptr) {
    FreePool(Item->Data);
  }
  Item->Data = nullptr;
  Item->DataSize = 0;
  // GetData hands this status to its caller, while SetData still accepts a new value, since it
  // refuses only EFI_NOT_READY.
  Item->Status = EFI_NOT_FOUND;
  NetMapIterate(&Item->EventMap, Ip4Config2SignalEvent, nullptr);
}

// A fresh default interface and route table for the new policy, with no
// half-assembled datagram of the old address left; DHCP starts its run.
EFI_STATUS Ip4Config2OnPolicyChanged(IP4_SERVICE *IpSb, UINT32 NewPolicy) {
  Ip4CleanAssembleTable(&IpSb->Reassembly);
  const EFI_STATUS Status = Ip4RenewDefaultInterface(IpSb);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (NewPolicy == Ip4Config2PolicyDhcp) {
    // Without a DHCP4 driver yet, the run starts when one arrives.
    Ip4StartAutoConfig(&IpSb->Ip4Config2Instance);
  }
  return EFI_SUCCESS;
}

// A real change first empties the address, gateway and DNS items, then settles DHCP, and renews
// the interface last. EFI_ABORTED reports that the policy was already in force: SetData then
// signals the watchers and returns success, but stores nothing.
EFI_STATUS Ip4Config2SetPolicy(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data) {
  if (DataSize != sizeof(EFI_IP4_CONFIG2_POLICY)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT32 NewPolicy;
  CopyMem(&NewPolicy, Data, sizeof(NewPolicy));
  if (NewPolicy >= Ip4Config2PolicyMax) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  if (NewPolicy == Instance->Policy) {
    // Asking for DHCP again after a run that got no lease tries once more.
    if (NewPolicy != Ip4Config2PolicyDhcp || Instance->DhcpSuccess) {
      return EFI_ABORTED;
    }
    return Ip4Config2OnPolicyChanged(IpSb, NewPolicy);
  }
  // The loop relies on the manual address, gateway and DNS server types being neighbours in the
  // enumeration.
  for (UINTN Type = Ip4Config2DataTypeManualAddress; Type <= Ip4Config2DataTypeDnsServer; Type++) {
    Ip4Config2ResetItem(&Instance->DataItem[Type]);
  }
  if (NewPolicy == Ip4Config2PolicyDhcp) {
    // Servers a lease brings belong to that lease, not to the stored settings.
    Instance->DataItem[Ip4Config2DataTypeDnsServer].Volatile = TRUE;
  } else {
    // The DHCP child goes before the static policy takes over, so that its completion cannot put a
    // lease on a static interface.
    Ip4Config2CleanDhcp4(Instance);
  }
  Instance->Policy = NewPolicy;
  // Cleared for the new policy, so that a repeated request for DHCP is allowed to try again until
  // a lease has been applied.
  Instance->DhcpSuccess = FALSE;
  return Ip4Config2OnPolicyChanged(IpSb, NewPolicy);
}

// The whole list is stored, but only its first entry becomes the default address. The checks come
// before any change, so a bad size, the wrong policy or an unusable first address leaves the item
// as it was.
EFI_STATUS Ip4Config2SetManualAddress(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data) {
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[Ip4Config2DataTypeManualAddress];
  ASSERT_REPORTING(
      Item->Status != EFI_NOT_READY,
      "Instance->DataItem[Ip4Config2DataTypeManualAddress].Status != ((RETURN_STATUS)(0x8000000000000000ULL "
      "| (6)))");
  if (DataSize == 0 || DataSize % sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Instance->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS First;
  CopyMem(&First, Data, sizeof(First));
  const IP4_ADDR StationAddress = Ip4FromEfi(First.Address);
  const IP4_ADDR SubnetMask = Ip4FromEfi(First.SubnetMask);
  // The same test a child's own address passes.
  if (!Ip4StationAddressValid(StationAddress, SubnetMask)) {
    return EFI_INVALID_PARAMETER;
  }
  // Copied before the old data is freed, so running out of memory leaves the old list in place.
  VOID *Copy = AllocateCopyPool(DataSize, Data);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Item->Data != nullptr) {
    FreePool(Item->Data);
  }
  Item->Data = Copy;
  Item->DataSize = DataSize;
  // While the item has this status, SetData answers EFI_ACCESS_DENIED to further changes. The
  // result of applying the address replaces it below.
  Item->Status = EFI_NOT_READY;
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  // Tells Ip4Config2SetDefaultIf to move to a fresh interface if the current one already has an
  // address.
  IpSb->Reconfig = TRUE;
  const EFI_STATUS Status = Ip4Config2SetDefaultIf(IpSb, StationAddress, SubnetMask);
  Item->Status = Status;
  // EFI_NOT_READY is not a failure here: the data is kept and the item stays closed to changes.
  // Any other error leaves the item empty, with that error as the status GetData returns.
  if (EFI_ERROR(Status) && Status != EFI_NOT_READY) {
    FreePool(Item->Data);
    Item->Data = nullptr;
    Item->DataSize = 0;
  }
  return Status;
}

// Every address of a list given as bytes, network order.
IP4_ADDR Ip4Config2AddressAt(const VOID *Data, UINTN Index) {
  EFI_IPv4_ADDRESS Address;
  // Copied bytewise, because the list carries no promise of alignment. Index 2 reads bytes 8 to
  // 11.
  CopyMem(&Address, static_cast<const UINT8 *>(Data) + Index * sizeof(Address), sizeof(Address));
  return Ip4FromEfi(Address);
}

// Replaces the whole gateway list. All entries are checked and the copy is allocated before the
// first route is touched, so a refused list leaves both the stored item and the routes alone.
EFI_STATUS Ip4Config2SetGateway(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data) {
  if (DataSize == 0 || DataSize % sizeof(EFI_IPv4_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Instance->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  IP4_INTERFACE *IpIf = IpSb->DefaultInterface;
  if (IpIf == nullptr || IpSb->DefaultRouteTable == nullptr) {
    return EFI_NOT_READY;
  }
  const UINTN NewCount = DataSize / sizeof(EFI_IPv4_ADDRESS);
  for (UINTN Index = 0; Index < NewCount; Index++) {
    const IP4_ADDR Gateway = Ip4Config2AddressAt(Data, Index);
    // A router must be on the subnet: no default route through one off it.
    if (IpIf->SubnetMask != 0 &&
        (!NetIp4IsUnicast(Gateway, IpIf->SubnetMask) || !IP4_NET_EQUAL(Gateway, IpIf->Ip, IpIf->SubnetMask))) {
      return EFI_INVALID_PARAMETER;
    }
    // Each entry is compared with those after it, which covers every pair once. A gateway listed
    // twice refuses the whole list.
    for (UINTN Other = Index + 1; Other < NewCount; Other++) {
      if (Gateway == Ip4Config2AddressAt(Data, Other)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  VOID *Copy = AllocateCopyPool(DataSize, Data);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[Ip4Config2DataTypeGateway];
  // Destination 0 with mask 0 is the default route, one for each stored gateway. An empty item has
  // DataSize 0, so nothing is deleted the first time.
  for (UINTN Index = 0; Index < Item->DataSize / sizeof(EFI_IPv4_ADDRESS); Index++) {
    Ip4DeleteRoute(IpSb->DefaultRouteTable, 0, 0, Ip4Config2AddressAt(Item->Data, Index));
  }
  // Added only after the old routes are gone, so a gateway found in both lists ends up with its
  // route instead of losing it to the deletion.
  for (UINTN Index = 0; Index < NewCount; Index++) {
    Ip4AddRoute(IpSb->DefaultRouteTable, 0, 0, Ip4Config2AddressAt(Data, Index));
  }
  if (Item->Data != nullptr) {
    FreePool(Item->Data);
  }
  Item->Data = Copy;
  Item->DataSize = DataSize;
  Item->Status = EFI_SUCCESS;
  return EFI_SUCCESS;
}

// The setter for callers of the protocol. A DHCP lease goes straight to
// Ip4Config2SetDnsServerWorker, since the policy test here would refuse it.
EFI_STATUS Ip4Config2SetDnsServer(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data) {
  if (Instance->Policy != Ip4Config2PolicyStatic) {
    return EFI_WRITE_PROTECTED;
  }
  Instance->DataItem[Ip4Config2DataTypeDnsServer].Volatile = FALSE;
  return Ip4Config2SetDnsServerWorker(Instance, DataSize, Data);
}

// The size is worked out anew on each call because the route count changes, so the item's own
// DataSize is not used. The routes go right behind the structure in the caller's buffer.
EFI_STATUS Ip4Config2GetIfInfo(IP4_CONFIG2_INSTANCE *Instance, UINTN *DataSize, VOID *Data) {
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  const UINT32 Routes = IpSb->DefaultRouteTable != nullptr ? IpSb->DefaultRouteTable->TotalNum : 0;
  const UINTN Needed = sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) + sizeof(EFI_IP4_ROUTE_TABLE) * Routes;
  // The structure alone makes Needed more than zero, so a size query with a null buffer always
  // ends here, before Data is written.
  if (*DataSize < Needed) {
    *DataSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *IfInfo = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Data);
  CopyMem(IfInfo, &Instance->InterfaceInfo, sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO));
  if (IpSb->DefaultInterface != nullptr) {
    IfInfo->StationAddress = Ip4ToEfi(IpSb->DefaultInterface->Ip);
    IfInfo->SubnetMask = Ip4ToEfi(IpSb->DefaultInterface->SubnetMask);
  }
  IfInfo->RouteTableSize = 0;
  IfInfo->RouteTable = nullptr;
  if (Routes != 0) {
    // This points into the caller's own buffer, so it is good only as long as that buffer is; a
    // bytewise copy elsewhere would still point back here.
    IfInfo->RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(IfInfo + 1);
    IfInfo->RouteTableSize = Ip4FillEfiRoutes(IpSb->DefaultRouteTable, 1, IfInfo->RouteTable, Routes);
  }
  return EFI_SUCCESS;
}

// The common entry for changes: it dispatches to the item's setter, then signals the item's
// watchers and stores the configuration. The task priority stays raised throughout, which keeps
// the callbacks that run at TPL_CALLBACK, such as the end of a DHCP run, from changing the
// instance midway.
EFI_STATUS EFIAPI Ip4Config2SetData(IN EFI_IP4_CONFIG2_PROTOCOL *This, IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                    IN UINTN DataSize, IN VOID *Data) {
  if (This == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_UNSUPPORTED;
  }
  IP4_CONFIG2_INSTANCE *Instance = IP4_CONFIG2_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[DataType];
  if (Item->Status == EFI_NOT_READY) {
    return EFI_ACCESS_DENIED;
  }
  // The interface information is given no setter in Ip4Config2InitDataItems, which makes it
  // read-only.
  if (Item->SetData == nullptr) {
    return EFI_WRITE_PROTECTED;
  }
  const EFI_STATUS Status = Item->SetData(Instance, DataSize, Data);
  // EFI_ABORTED is a setter's word for a value that was already in place. The watchers are told
  // all the same and the caller sees success, but there is nothing new to write.
  if (!EFI_ERROR(Status) || Status == EFI_ABORTED) {
    NetMapIterate(&Item->EventMap, Ip4Config2SignalEvent, nullptr);
    if (Status != EFI_ABORTED) {
      // The change took; a variable store that refuses it costs only the
      // copy for the next start.
      Ip4Config2WriteConfigData(Ip4Config2Service(Instance)->MacString, Instance);
    }
    return EFI_SUCCESS;
  }
  return Status;
}

// A caller can ask for the size first, with *DataSize 0 and a null Data, and call again with a
// buffer of the size returned.
EFI_STATUS EFIAPI Ip4Config2GetData(IN EFI_IP4_CONFIG2_PROTOCOL *This, IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                    IN OUT UINTN *DataSize, IN VOID *Data OPTIONAL) {
  if (This == nullptr || DataSize == nullptr || (*DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_NOT_FOUND;
  }
  IP4_CONFIG2_INSTANCE *Instance = IP4_CONFIG2_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[DataType];
  // An item that was never set, or was emptied by a policy change, answers EFI_NOT_FOUND here.
  if (EFI_ERROR(Item->Status)) {
    return Item->Status;
  }
  if (DataType == Ip4Config2DataTypeInterfaceInfo) {
    return Ip4Config2GetIfInfo(Instance, DataSize, Data);
  }
  if (*DataSize < Item->DataSize) {
    *DataSize = Item->DataSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = Item->DataSize;
  CopyMem(Data, Item->Data, Item->DataSize);
  return EFI_SUCCESS;
}

// Each item has its own map, so one event may watch several items but can be registered only once
// for each of them.
EFI_STATUS EFIAPI Ip4Config2RegisterDataNotify(IN EFI_IP4_CONFIG2_PROTOCOL *This, IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                               IN EFI_EVENT Event) {
  if (This == nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_UNSUPPORTED;
  }
  IP4_CONFIG2_INSTANCE *Instance = IP4_CONFIG2_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  NET_MAP *EventMap = &Instance->DataItem[DataType].EventMap;
  if (NetMapFindKey(EventMap, Event) != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_ERROR(NetMapInsertTail(EventMap, Event, nullptr)) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Only the map entry is removed. The event still belongs to the caller, who has to close it.
EFI_STATUS EFIAPI Ip4Config2UnregisterDataNotify(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                 IN EFI_IP4_CONFIG2_DATA_TYPE DataType, IN EFI_EVENT Event) {
  if (This == nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_NOT_FOUND;
  }
  IP4_CONFIG2_INSTANCE *Instance = IP4_CONFIG2_INSTANCE_FROM_PROTOCOL(This);
  Zel::TplGuard Raised(TPL_CALLBACK);
  NET_MAP *EventMap = &Instance->DataItem[DataType].EventMap;
  NET_MAP_ITEM *Item = NetMapFindKey(EventMap, Event);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  NetMapRemoveItem(EventMap, Item, nullptr);
  return EFI_SUCCESS;
}

// IfIndex must be assigned before this runs, as the name is made from it: index 2 gives "eth2".
VOID Ip4Config2InitIfInfo(IP4_SERVICE *IpSb, EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo) {
  UnicodeSPrint(IfInfo->Name, sizeof(IfInfo->Name), u"eth%d", IpSb->Ip4Config2Instance.IfIndex);
  IfInfo->IfType = IpSb->SnpMode.IfType;
  IfInfo->HwAddressSize = IpSb->SnpMode.HwAddressSize;
  CopyMem(&IfInfo->HwAddress, &IpSb->SnpMode.CurrentAddress, IfInfo->HwAddressSize);
}

}  // namespace

// The shared path for a manual address and a DHCP lease. It picks or renews the default interface,
// sets the address, opens ARP for the waiting children, adds the subnet routes and starts
// receiving. The service counts as configured only after all of this, so an error on the way does
// not leave it marked as such.
EFI_STATUS Ip4Config2SetDefaultIf(IP4_SERVICE *IpSb, IP4_ADDR StationAddress, IP4_ADDR SubnetMask) {
  // A stop that could not allocate left no default interface: make one.
  if (IpSb->DefaultInterface == nullptr) {
    const EFI_STATUS Status = Ip4RenewDefaultInterface(IpSb);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  IP4_INTERFACE *IpIf = IpSb->DefaultInterface;
  // The same address and mask again need no new interface, so existing children and routes are not
  // disturbed.
  if (IpIf->Configured && IpIf->Ip == StationAddress && IpIf->SubnetMask == SubnetMask) {
    IpSb->State = IP4_SERVICE_CONFIGED;
    return EFI_SUCCESS;
  }
  if (IpSb->Reconfig && IpIf->Configured) {
    // Children on the old default address keep their reference to it; the
    // service takes a fresh interface and table for the new one. An
    // interface that has no address yet takes it in place, so that the
    // children waiting on it start working.
    const EFI_STATUS Status = Ip4RenewDefaultInterface(IpSb);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The renewal replaced the default interface, so the old pointer must not be used for the new
    // address.
    IpIf = IpSb->DefaultInterface;
  }
  // Taken back before the address changes, so that a failure below does not leave the service
  // looking configured.
  if (IpSb->State == IP4_SERVICE_CONFIGED) {
    IpSb->State = IP4_SERVICE_UNSTARTED;
  }
  EFI_STATUS Status = Ip4SetAddress(IpIf, StationAddress, SubnetMask);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (IpIf->Arp != nullptr) {
    for (LIST_ENTRY *Entry = IpIf->IpInstances.ForwardLink; Entry != &IpIf->IpInstances; Entry = Entry->ForwardLink) {
      IP4_INSTANCE *IpInstance = BASE_CR(Entry, IP4_INSTANCE, AddrLink);
      EFI_ARP_PROTOCOL *Arp = nullptr;
      // The returned pointer is not used. The open is made for its record, which ties each child
      // to the ARP protocol it depends on.
      Status = gBS->OpenProtocol(IpIf->ArpHandle, &gEfiArpProtocolGuid, reinterpret_cast<VOID **>(&Arp),
                                 gIp4DriverBinding.DriverBindingHandle, IpInstance->Handle,
                                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  Ip4AddRoute(IpSb->DefaultRouteTable, StationAddress, SubnetMask, 0);
  Ip4AddRoute(IpSb->DefaultRouteTable, StationAddress & SubnetMask, SubnetMask, 0);
  // The receive may have been lost to a failed allocation; one that runs
  // already is fine.
  Status = Ip4ReceiveFrame(IpIf, nullptr, Ip4AcceptFrame, IpSb);
  if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
    return Status;
  }
  IpSb->State = IP4_SERVICE_CONFIGED;
  IpSb->Reconfig = FALSE;
  return EFI_SUCCESS;
}

// Used for a lease, with GatewayAddress 0 when there is no usable router. The interface is set
// first because that may replace DefaultRouteTable, and the default route has to go into the table
// then in use.
EFI_STATUS Ip4Config2SetDefaultAddr(IP4_CONFIG2_INSTANCE *Instance, IP4_ADDR StationAddress, IP4_ADDR SubnetMask,
                                    IP4_ADDR GatewayAddress) {
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  const EFI_STATUS Status = Ip4Config2SetDefaultIf(IpSb, StationAddress, SubnetMask);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (GatewayAddress != 0) {
    Ip4AddRoute(IpSb->DefaultRouteTable, 0, 0, GatewayAddress);
  }
  return EFI_SUCCESS;
}

// Also used to filter a lease's servers one by one, so that a single bad address does not cost the
// lease its good ones.
BOOLEAN Ip4Config2DnsServerValid(IP4_ADDR Server) {
  // A server has no subnet here: only the class of its address counts.
  const INTN Class = NetGetIpClass(Server);
  return Server != 0 && Server != IP4_ALLONE_ADDRESS && Class != IP4_ADDR_CLASSD && Class != IP4_ADDR_CLASSE;
}

// Shared by the static setter and the DHCP lease, so it does not test the policy. The list must be
// non-empty, valid throughout and free of duplicates before anything is replaced.
EFI_STATUS Ip4Config2SetDnsServerWorker(IP4_CONFIG2_INSTANCE *Instance, UINTN DataSize, VOID *Data) {
  if (DataSize == 0 || DataSize % sizeof(EFI_IPv4_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const UINTN Count = DataSize / sizeof(EFI_IPv4_ADDRESS);
  for (UINTN Index = 0; Index < Count; Index++) {
    const IP4_ADDR Server = Ip4Config2AddressAt(Data, Index);
    if (!Ip4Config2DnsServerValid(Server)) {
      return EFI_INVALID_PARAMETER;
    }
    for (UINTN Other = Index + 1; Other < Count; Other++) {
      if (Server == Ip4Config2AddressAt(Data, Other)) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[Ip4Config2DataTypeDnsServer];
  // The comparison is bytewise, so the same servers in another order count as a change. Equal
  // sizes are nonzero here, so the item does have data to compare.
  if (Item->DataSize == DataSize && CompareMem(Item->Data, Data, DataSize) == 0) {
    Item->Status = EFI_SUCCESS;
    return EFI_ABORTED;
  }
  VOID *Copy = AllocateCopyPool(DataSize, Data);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Item->Data != nullptr) {
    FreePool(Item->Data);
  }
  Item->Data = Copy;
  Item->DataSize = DataSize;
  Item->Status = EFI_SUCCESS;
  return EFI_SUCCESS;
}

// Two items point at fields inside the instance and are marked SizeFixed, so that cleaning up does
// not free them; the others hold pool copies. Data and DataSize of those others are not set here,
// so the instance must arrive zeroed.
VOID Ip4Config2InitDataItems(IP4_CONFIG2_INSTANCE *Instance) {
  for (IP4_CONFIG2_DATA_ITEM &Item : Instance->DataItem) {
    NetMapInit(&Item.EventMap);
  }
  IP4_CONFIG2_DATA_ITEM *Item = &Instance->DataItem[Ip4Config2DataTypeInterfaceInfo];
  Item->Data = &Instance->InterfaceInfo;
  Item->DataSize = sizeof(Instance->InterfaceInfo);
  Item->SizeFixed = TRUE;
  Item->Volatile = TRUE;
  Item->Status = EFI_SUCCESS;

  Item = &Instance->DataItem[Ip4Config2DataTypePolicy];
  Item->SetData = Ip4Config2SetPolicy;
  Item->Data = &Instance->Policy;
  Item->DataSize = sizeof(Instance->Policy);
  Item->SizeFixed = TRUE;
  Item->Status = EFI_SUCCESS;
  // The starting policy, in place before Ip4Config2InitInstance reads the stored settings.
  Instance->Policy = Ip4Config2PolicyStatic;

  Instance->DataItem[Ip4Config2DataTypeManualAddress].SetData = Ip4Config2SetManualAddress;
  Instance->DataItem[Ip4Config2DataTypeGateway].SetData = Ip4Config2SetGateway;
  Instance->DataItem[Ip4Config2DataTypeDnsServer].SetData = Ip4Config2SetDnsServer;
  for (UINTN Type = Ip4Config2DataTypeManualAddress; Type <= Ip4Config2DataTypeDnsServer; Type++) {
    Instance->DataItem[Type].Status = EFI_NOT_FOUND;
  }
}

// The order matters: the index comes before the interface name, and the items with their setters
// before the stored settings are read.
EFI_STATUS Ip4Config2InitInstance(IP4_CONFIG2_INSTANCE *Instance) {
  IP4_SERVICE *IpSb = Ip4Config2Service(Instance);
  Instance->Signature = IP4_CONFIG2_INSTANCE_SIGNATURE;
  // The smallest free index, keeping the list in order.
  UINT16 Index = 0;
  LIST_ENTRY *Entry = mIp4Config2InstanceList.ForwardLink;
  for (; Entry != &mIp4Config2InstanceList; Entry = Entry->ForwardLink) {
    // With 0, 1 and 3 in use, Index reaches 2 at the third entry, 3 is greater, and the new
    // instance takes 2 and goes in before it. Without a gap Entry ends at the list head, and
    // inserting before that appends.
    if (BASE_CR(Entry, IP4_CONFIG2_INSTANCE, Link)->IfIndex > Index) {
      break;
    }
    Index++;
  }
  Instance->IfIndex = Index;
  NetListInsertBefore(Entry, &Instance->Link);
  Ip4Config2InitDataItems(Instance);
  Ip4Config2InitIfInfo(IpSb, &Instance->InterfaceInfo);
  Instance->Ip4Config2 = {Ip4Config2SetData, Ip4Config2GetData, Ip4Config2RegisterDataNotify,
                          Ip4Config2UnregisterDataNotify};
  // Set before the read, so that Ip4Config2CleanInstance undoes the work above even when reading
  // or writing the settings fails.
  Instance->Configured = TRUE;
  EFI_STATUS Status = Ip4Config2ReadConfigData(IpSb->MacString, Instance);
  // No stored configuration exists yet, so the defaults are written as the first one.
  if (Status == EFI_NOT_FOUND) {
    Status = Ip4Config2WriteConfigData(IpSb->MacString, Instance);
  }
  return Status;
}

// Configured guards against a second run. DHCP is stopped first, since its completion callback
// works on the instance and would otherwise find its items already freed.
VOID Ip4Config2CleanInstance(IP4_CONFIG2_INSTANCE *Instance) {
  if (!Instance->Configured) {
    return;
  }
  Ip4Config2CleanDhcp4(Instance);
  Ip4Config2FormUnload(Instance);
  if (Instance->Dhcp4SbNotifyEvent != nullptr) {
    gBS->CloseEvent(Instance->Dhcp4SbNotifyEvent);
    Instance->Dhcp4SbNotifyEvent = nullptr;
  }
  for (IP4_CONFIG2_DATA_ITEM &Item : Instance->DataItem) {
    // Interface information and policy live inside the instance and are not pool memory; freeing
    // them would corrupt the pool.
    if (!Item.SizeFixed && Item.Data != nullptr) {
      FreePool(Item.Data);
      Item.Data = nullptr;
      Item.DataSize = 0;
    }
    NetMapClean(&Item.EventMap);
  }
  // Leaving the list also frees the IfIndex for the next instance that starts.
  RemoveListNode(&Instance->Link);
  Instance->Configured = FALSE;
}
