// Tessary's driver binding and service: one IP4_SERVICE on every controller
// with both the managed network and the ARP service bindings, publishing
// the IPv4 service binding and the IPv4 configuration protocol, with its
// one-second timer.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Puts an IPv4 service on a network controller and takes it off again. Start builds the record
// with Ip4CreateService, installs the two protocols embedded in it, replays the stored settings,
// starts the first receive and then the timer. Consumers make and destroy children through the
// service binding; these are linked on IpSb->Children, which the timer walks at TPL_CALLBACK. Stop
// works out from its handle what is going away: a DHCP4 child, listed children, the ARP child or
// the whole service. Ip4CleanService serves failed starts as well as stops. The struct carries
// Stop's arguments to the callback that destroys listed children.
struct IP4_DESTROY_CHILD_CONTEXT {
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding;
  UINTN NumberOfChildren;
  EFI_HANDLE *ChildHandleBuffer;
};

VOID EFIAPI Ip4TimerTicking(IN EFI_EVENT Event, IN VOID *Context) {
  auto *IpSb = static_cast<IP4_SERVICE *>(Context);
  ASSERT(IpSb->Signature == IP4_SERVICE_SIGNATURE);
  Ip4PacketTimerTicking(IpSb);
  Ip4IgmpTicking(IpSb);
  EFI_SIMPLE_NETWORK_MODE SnpModeData;
  const EFI_STATUS Status = IpSb->Mnp->GetModeData(IpSb->Mnp, nullptr, &SnpModeData);
  // EFI_NOT_STARTED still comes with mode data, so the media state is read in that case too. On
  // other errors the last known state stands until the next tick.
  if (EFI_ERROR(Status) && Status != EFI_NOT_STARTED) {
    return;
  }
  const BOOLEAN OldMediaPresent = IpSb->MediaPresent;
  IpSb->MediaPresent = SnpModeData.MediaPresent;
  // A cable plugged back in may lead to another network: ask it again.
  if (!OldMediaPresent && IpSb->MediaPresent && IpSb->Ip4Config2Instance.Policy == Ip4Config2PolicyDhcp &&
      IpSb->ReconfigEvent != nullptr) {
    gBS->SignalEvent(IpSb->ReconfigEvent);
    // Runs the queued deferred procedure calls now instead of leaving them for a later dispatch.
    DispatchDpc();
  }
}

// A null *ChildHandle makes the install create a new handle, so the handle is recorded after that
// call. Joining IpSb->Children is the last step, which means the failure paths have nothing to
// unlink.
EFI_STATUS EFIAPI Ip4ServiceBindingCreateChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_PROTOCOL(This);
  auto *IpInstance = static_cast<IP4_INSTANCE *>(AllocatePool(sizeof(IP4_INSTANCE)));
  if (IpInstance == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Ip4InitInstance(IpSb, IpInstance);
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(ChildHandle, &gEfiIp4ProtocolGuid, &IpInstance->Ip4Protocol, nullptr);
  if (EFI_ERROR(Status)) {
    Ip4CleanInstance(IpInstance);
    FreePool(IpInstance);
    return Status;
  }
  IpInstance->Handle = *ChildHandle;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
  // Opening the MNP child on behalf of the new handle records the parent and child relation that
  // the UEFI core follows when it disconnects a controller. Ip4ServiceBindingDestroyChild closes
  // this same open.
  Status = gBS->OpenProtocol(IpSb->MnpChildHandle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp),
                             gIp4DriverBinding.DriverBindingHandle, IpInstance->Handle,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    // The protocol must come off the handle before the memory it lies in is freed.
    gBS->UninstallMultipleProtocolInterfaces(*ChildHandle, &gEfiIp4ProtocolGuid, &IpInstance->Ip4Protocol, nullptr);
    Ip4CleanInstance(IpInstance);
    FreePool(IpInstance);
    return Status;
  }
  // The timer walks this list at TPL_CALLBACK, so the insertion runs at that level to keep a tick
  // from seeing it half done.
  Zel::TplGuard Raised(TPL_CALLBACK);
  InsertNodeAtTail(&IpSb->Children, &IpInstance->Link);
  IpSb->ChildCount++;
  return EFI_SUCCESS;
}

// Undoes Ip4ServiceBindingCreateChild: closes the child's opens on MNP and ARP, uninstalls its
// protocol, cleans it, and then unlinks and frees it. The record stays linked until cleaning has
// succeeded, so a failure leaves a child that can be destroyed again.
EFI_STATUS EFIAPI Ip4ServiceBindingDestroyChild(IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle) {
  if (This == nullptr || ChildHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_PROTOCOL(This);
  EFI_IP4_PROTOCOL *Ip4 = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ChildHandle, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Ip4),
                                  gIp4DriverBinding.DriverBindingHandle, ChildHandle,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  IP4_INSTANCE *IpInstance = IP4_INSTANCE_FROM_PROTOCOL(Ip4);
  // The handle may carry a valid IPv4 child that belongs to the service on another controller.
  if (IpInstance->Service != IpSb) {
    return EFI_INVALID_PARAMETER;
  }
  // Destroying is tested and set at TPL_CALLBACK, so a callback at that level cannot slip in
  // between the two.
  EFI_TPL OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
  // A nested call while the child goes does nothing.
  if (IpInstance->Destroying) {
    gBS->RestoreTPL(OldTpl);
    return EFI_SUCCESS;
  }
  IpInstance->Destroying = TRUE;
  gBS->CloseProtocol(IpSb->MnpChildHandle, &gEfiManagedNetworkProtocolGuid, gIp4DriverBinding.DriverBindingHandle,
                     ChildHandle);
  if (IpInstance->Interface != nullptr && IpInstance->Interface->Arp != nullptr) {
    gBS->CloseProtocol(IpInstance->Interface->ArpHandle, &gEfiArpProtocolGuid, gIp4DriverBinding.DriverBindingHandle,
                       ChildHandle);
  }
  // Uninstalling makes the core disconnect the drivers that use the child, and their teardown may
  // call back into this function. It therefore runs at the caller's level, and Destroying turns
  // such a nested call into a no-op.
  gBS->RestoreTPL(OldTpl);
  EFI_STATUS Status = gBS->UninstallProtocolInterface(ChildHandle, &gEfiIp4ProtocolGuid, &IpInstance->Ip4Protocol);
  OldTpl = gBS->RaiseTPL(TPL_CALLBACK);
  if (EFI_ERROR(Status)) {
    IpInstance->Destroying = FALSE;
    gBS->RestoreTPL(OldTpl);
    return Status;
  }
  Status = Ip4CleanInstance(IpInstance);
  if (EFI_ERROR(Status)) {
    // The child lives on when it cannot be cleaned: its protocol goes back on the same handle, and
    // Destroying is cleared so that a later call can try again.
    gBS->InstallMultipleProtocolInterfaces(&ChildHandle, &gEfiIp4ProtocolGuid, Ip4, nullptr);
    IpInstance->Destroying = FALSE;
    gBS->RestoreTPL(OldTpl);
    return Status;
  }
  RemoveListNode(&IpInstance->Link);
  IpSb->ChildCount--;
  gBS->RestoreTPL(OldTpl);
  FreePool(IpInstance);
  return EFI_SUCCESS;
}

// Called by NetDestroyLinkList for an entry of IpSb->Children. Success for a child that is not in
// the handle buffer lets the walk go on past it.
EFI_STATUS EFIAPI Ip4DestroyChildEntryInHandleBuffer(IN LIST_ENTRY *Entry, IN VOID *Context) {
  if (Entry == nullptr || Context == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_INSTANCE *IpInstance = CR(Entry, IP4_INSTANCE, Link, IP4_PROTOCOL_SIGNATURE);
  auto *Destroy = static_cast<IP4_DESTROY_CHILD_CONTEXT *>(Context);
  if (!NetIsInHandleBuffer(IpInstance->Handle, Destroy->NumberOfChildren, Destroy->ChildHandleBuffer)) {
    return EFI_SUCCESS;
  }
  // A successful DestroyChild unlinks and frees the record that contains Entry, so neither may be
  // used after this call.
  return Destroy->ServiceBinding->DestroyChild(Destroy->ServiceBinding, IpInstance->Handle);
}

// The controller qualifies when it carries both service bindings. EFI_OPEN_PROTOCOL_TEST_PROTOCOL
// only asks whether they are there, so there is nothing to close afterwards.
EFI_STATUS EFIAPI Ip4DriverBindingSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                            IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  const EFI_STATUS Status =
      gBS->OpenProtocol(ControllerHandle, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr,
                        This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->OpenProtocol(ControllerHandle, &gEfiArpServiceBindingProtocolGuid, nullptr, This->DriverBindingHandle,
                           ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// The order matters on the way up and on failure: what is installed here is uninstalled before
// Ip4CleanService runs, and the record is freed after that.
EFI_STATUS EFIAPI Ip4DriverBindingStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                        IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  // The IPv4 service binding on the handle doubles as the mark that this controller is already
  // served.
  if (!EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gEfiIp4ServiceBindingProtocolGuid, nullptr,
                                   This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_ALREADY_STARTED;
  }
  IP4_SERVICE *IpSb = nullptr;
  EFI_STATUS Status = Ip4CreateService(ControllerHandle, This->DriverBindingHandle, &IpSb);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Once this succeeds, consumers can reach the service through the handle, so later failures have
  // to uninstall both protocols and not just free the record.
  Status = gBS->InstallMultipleProtocolInterfaces(&ControllerHandle, &gEfiIp4ServiceBindingProtocolGuid,
                                                  &IpSb->ServiceBinding, &gEfiIp4Config2ProtocolGuid,
                                                  &IpSb->Ip4Config2Instance.Ip4Config2, nullptr);
  if (EFI_ERROR(Status)) {
    Ip4CleanService(IpSb);
    FreePool(IpSb);
    return Status;
  }
  Ip4Config2ReplayStoredSettings(IpSb);
  Status = Ip4ReceiveFrame(IpSb->DefaultInterface, nullptr, Ip4AcceptFrame, IpSb);
  // A receive that is already pending on the interface serves as well as a new one.
  if (Status == EFI_ALREADY_STARTED) {
    Status = EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status)) {
    // Periodic ticks begin after the receive has been started, and a failure to arm the timer
    // fails the whole start.
    Status = gBS->SetTimer(IpSb->Timer, TimerPeriodic, IP4_TIMER_INTERVAL);
  }
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(ControllerHandle, &gEfiIp4ServiceBindingProtocolGuid,
                                             &IpSb->ServiceBinding, &gEfiIp4Config2ProtocolGuid,
                                             &IpSb->Ip4Config2Instance.Ip4Config2, nullptr);
    Ip4CleanService(IpSb);
    FreePool(IpSb);
    return Status;
  }
  mIp4Identification = Ip4IdentificationSeed(NetRandomSeed());
  return EFI_SUCCESS;
}

// Handles several kinds of stop, told apart by the handle and the child count. The branches run
// from the most specific to the whole service, and the first that matches returns.
EFI_STATUS EFIAPI Ip4DriverBindingStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
                                       IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // ControllerHandle may be a child handle of a lower driver and not the network controller
  // itself. The lookups go through MNP, ARP and then DHCP4 to find the controller beneath it; the
  // DHCP4 case is remembered because it has its own teardown.
  EFI_HANDLE NicHandle = NetLibGetNicHandle(ControllerHandle, &gEfiManagedNetworkProtocolGuid);
  if (NicHandle == nullptr) {
    NicHandle = NetLibGetNicHandle(ControllerHandle, &gEfiArpProtocolGuid);
  }
  BOOLEAN Dhcp4Child = FALSE;
  if (NicHandle == nullptr) {
    NicHandle = NetLibGetNicHandle(ControllerHandle, &gEfiDhcp4ProtocolGuid);
    Dhcp4Child = NicHandle != nullptr;
  }
  // Called for the controller itself, it is the one the service is on.
  if (NicHandle == nullptr &&
      !EFI_ERROR(gBS->OpenProtocol(ControllerHandle, &gEfiIp4ServiceBindingProtocolGuid, nullptr,
                                   This->DriverBindingHandle, ControllerHandle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    NicHandle = ControllerHandle;
  }
  // The handle leads to no IPv4 service, so there is nothing to stop.
  if (NicHandle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_SERVICE_BINDING_PROTOCOL *ServiceBinding = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(NicHandle, &gEfiIp4ServiceBindingProtocolGuid,
                                  reinterpret_cast<VOID **>(&ServiceBinding), This->DriverBindingHandle, NicHandle,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_PROTOCOL(ServiceBinding);
  if (Dhcp4Child) {
    // The DHCP4 driver takes its child away: the run ends without a lease.
    const EFI_STATUS Status = Ip4Config2DestroyDhcp4(&IpSb->Ip4Config2Instance);
    Ip4Config2CleanDhcp4(&IpSb->Ip4Config2Instance);
    return Status;
  }
  // The UEFI core first passes the children to be stopped, then calls again with a count of 0 for
  // the controller itself.
  if (NumberOfChildren != 0) {
    IP4_DESTROY_CHILD_CONTEXT Context{ServiceBinding, NumberOfChildren, ChildHandleBuffer};
    return NetDestroyLinkList(&IpSb->Children, Ip4DestroyChildEntryInHandleBuffer, &Context, nullptr);
  }
  if (IpSb->DefaultInterface != nullptr && IpSb->DefaultInterface->ArpHandle == ControllerHandle) {
    // The platform stops the ARP child under the default interface: every
    // IPv4 child is gone, and the service starts over unconfigured.
    return Ip4RenewDefaultInterface(IpSb);
  }
  if (IsListEmpty(&IpSb->Children)) {
    const INTN State = IpSb->State;
    EFI_STATUS Status = Ip4CleanService(IpSb);
    if (EFI_ERROR(Status)) {
      IpSb->State = State;
      return Status;
    }
    // Both protocols are fields of the record, so it is freed after they are off the handle; if
    // the uninstall fails, the memory stays because the handle still points into it.
    Status = gBS->UninstallMultipleProtocolInterfaces(NicHandle, &gEfiIp4ServiceBindingProtocolGuid, ServiceBinding,
                                                      &gEfiIp4Config2ProtocolGuid, &IpSb->Ip4Config2Instance.Ip4Config2,
                                                      nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FreePool(IpSb);
  }
  return EFI_SUCCESS;
}

}  // namespace

// Both handles start out null. Creating and destroying children reads DriverBindingHandle from
// here as the agent of its opens, so it must be filled in before the first child is made. The
// number is the driver version, and UEFI prefers the higher one among competing drivers of
// otherwise equal rank.
constinit EFI_DRIVER_BINDING_PROTOCOL gIp4DriverBinding = {
    Ip4DriverBindingSupported, Ip4DriverBindingStart, Ip4DriverBindingStop, 0x0A, nullptr, nullptr};

// The arithmetic wraps at 32 bits and the low 16 bits are kept: a seed of 0 gives 12345, and a
// seed of 1 gives 0x41C67EA6, hence 0x7EA6.
UINT16 Ip4IdentificationSeed(UINT32 RandomSeed) {
  UINT32 Value = RandomSeed * 1103515245U + 12345U;
  if (Value == 0xFFFFFFFF) {
    Value = 0;
  }
  return static_cast<UINT16>(Value);
}

// Applies MnpConfigData to the MNP child. With Force it does so unconditionally, as the first
// configuration needs; without it, the children's wishes are gathered first and MNP is left alone
// unless the promiscuous setting changes.
EFI_STATUS Ip4ServiceConfigMnp(IP4_SERVICE *IpSb, BOOLEAN Force) {
  BOOLEAN Reconfig = Force;
  BOOLEAN Previous = IpSb->MnpConfigData.EnablePromiscuousReceive;
  if (!Force) {
    BOOLEAN Wanted = FALSE;
    for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
      IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
      // Recomputed from nothing on each pass, so the flag also drops when the last promiscuous
      // child on the interface is gone. Ip4InterfaceEnquePacket reads it to let in packets for
      // other hosts.
      IpIf->PromiscRecv = FALSE;
      for (LIST_ENTRY *Child = IpIf->IpInstances.ForwardLink; Child != &IpIf->IpInstances; Child = Child->ForwardLink) {
        if (BASE_CR(Child, IP4_INSTANCE, AddrLink)->ConfigData.AcceptPromiscuous) {
          IpIf->PromiscRecv = TRUE;
          Wanted = TRUE;
        }
      }
    }
    // Skipping the call when nothing changed spares MNP a needless reconfiguration.
    if (Wanted == Previous) {
      return EFI_SUCCESS;
    }
    IpSb->MnpConfigData.EnablePromiscuousReceive = Wanted;
    Reconfig = TRUE;
  }
  const EFI_STATUS Status = IpSb->Mnp->Configure(IpSb->Mnp, &IpSb->MnpConfigData);
  // The old value goes back because the next call compares against it; otherwise a failed switch
  // would look done and would not be tried again.
  if (EFI_ERROR(Status) && Reconfig && !Force) {
    IpSb->MnpConfigData.EnablePromiscuousReceive = Previous;
  }
  return Status;
}

// Builds the service in steps that run while Status is still good, so the first error skips the
// rest and ends in a single cleanup. *Service is set on success and stays null otherwise.
EFI_STATUS Ip4CreateService(EFI_HANDLE Controller, EFI_HANDLE ImageHandle, IP4_SERVICE **Service) {
  ASSERT_NOT_NULL(Service);
  *Service = nullptr;
  // Zeroed memory matters to the failure path: Ip4CleanService tells by null pointers which steps
  // were not reached.
  auto *IpSb = static_cast<IP4_SERVICE *>(AllocateZeroPool(sizeof(IP4_SERVICE)));
  if (IpSb == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IpSb->Signature = IP4_SERVICE_SIGNATURE;
  IpSb->ServiceBinding.CreateChild = Ip4ServiceBindingCreateChild;
  IpSb->ServiceBinding.DestroyChild = Ip4ServiceBindingDestroyChild;
  IpSb->State = IP4_SERVICE_UNSTARTED;
  InitializeListHead(&IpSb->Children);
  InitializeListHead(&IpSb->Interfaces);
  Ip4InitAssembleTable(&IpSb->Reassembly);
  InitializeListHead(&IpSb->Igmp.Groups);
  IpSb->Image = ImageHandle;
  IpSb->Controller = Controller;
  // Unicast, multicast and broadcast receive start enabled and promiscuous receive disabled;
  // Ip4ServiceConfigMnp switches the latter on when a child asks for it.
  IpSb->MnpConfigData = {0, 0, IP4_ETHER_PROTO, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE};
  // Assuming a link at the start keeps the first tick from taking a cable that was there all along
  // for one just plugged in.
  IpSb->MediaPresent = TRUE;

  // Preset to the error for a missing route table, since Ip4CreateRouteTable reports failure by
  // null and not by a status.
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  IpSb->DefaultRouteTable = Ip4CreateRouteTable();
  if (IpSb->DefaultRouteTable != nullptr) {
    Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ip4TimerTicking, IpSb, &IpSb->Timer);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Ip4AutoReconfigCallBack, IpSb, &IpSb->ReconfigEvent);
  }
  if (!EFI_ERROR(Status)) {
    Status = NetLibCreateServiceChild(Controller, ImageHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                      &IpSb->MnpChildHandle);
  }
  if (!EFI_ERROR(Status)) {
    Status =
        gBS->OpenProtocol(IpSb->MnpChildHandle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&IpSb->Mnp),
                          ImageHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }
  if (!EFI_ERROR(Status)) {
    Status = Ip4ServiceConfigMnp(IpSb, TRUE);
  }
  if (!EFI_ERROR(Status)) {
    Status = IpSb->Mnp->GetModeData(IpSb->Mnp, nullptr, &IpSb->SnpMode);
  }
  if (!EFI_ERROR(Status)) {
    Status = Ip4InitIgmp(IpSb);
  }
  if (!EFI_ERROR(Status)) {
    Status = NetLibGetMacString(Controller, ImageHandle, &IpSb->MacString);
  }
  if (!EFI_ERROR(Status)) {
    IpSb->DefaultInterface = Ip4CreateInterface(IpSb->Mnp, Controller, ImageHandle);
    if (IpSb->DefaultInterface == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      InsertNodeAtHead(&IpSb->Interfaces, &IpSb->DefaultInterface->Link);
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = Ip4Config2InitInstance(&IpSb->Ip4Config2Instance);
  }
  if (!EFI_ERROR(Status) && EFI_ERROR(Ip4Config2FormInit(&IpSb->Ip4Config2Instance))) {
    // A firmware whose HII database takes no forms still gets IPv4: the
    // card is then configured through the protocol alone.
    DEBUG((DEBUG_WARN, "Tessary: %s has no configuration page\n", IpSb->MacString));
  }
  if (EFI_ERROR(Status)) {
    Ip4CleanService(IpSb);
    FreePool(IpSb);
    return Status;
  }
  // What remains for the payload after a minimal header: a link limit of 1500 gives 1500 - 20 =
  // 1480, or 1476 on a VLAN.
  IpSb->MaxPacketSize = IpSb->SnpMode.MaxPacketSize - IP4_MIN_HEADLEN;
  if (NetLibGetVlanId(IpSb->Controller) != 0) {
    IpSb->MaxPacketSize -= 4;  // the VLAN tag
  }
  IpSb->OldMaxPacketSize = IpSb->MaxPacketSize;
  *Service = IpSb;
  return EFI_SUCCESS;
}

// Tears down a complete or a half-built service. Pointers are tested before release and set to
// null after it, so a second call skips what is already gone. An interface that cannot be freed
// ends the work early with its error, and the caller must allow for that.
EFI_STATUS Ip4CleanService(IP4_SERVICE *IpSb) {
  IpSb->State = IP4_SERVICE_DESTROY;
  // The timer goes first, because its ticks use the tables and the MNP pointer released below.
  if (IpSb->Timer != nullptr) {
    gBS->SetTimer(IpSb->Timer, TimerCancel, 0);
    gBS->CloseEvent(IpSb->Timer);
    IpSb->Timer = nullptr;
  }
  if (IpSb->DefaultInterface != nullptr) {
    const EFI_STATUS Status = Ip4FreeInterface(IpSb->DefaultInterface, nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    IpSb->DefaultInterface = nullptr;
  }
  if (IpSb->DefaultRouteTable != nullptr) {
    Ip4FreeRouteTable(IpSb->DefaultRouteTable);
    IpSb->DefaultRouteTable = nullptr;
  }
  Ip4CleanAssembleTable(&IpSb->Reassembly);
  Ip4FreeIgmpGroups(&IpSb->Igmp);
  // The open on the MNP child is closed before the child itself is destroyed, in reverse of the
  // order in Ip4CreateService.
  if (IpSb->Mnp != nullptr) {
    gBS->CloseProtocol(IpSb->MnpChildHandle, &gEfiManagedNetworkProtocolGuid, IpSb->Image, IpSb->Controller);
    IpSb->Mnp = nullptr;
  }
  if (IpSb->MnpChildHandle != nullptr) {
    NetLibDestroyServiceChild(IpSb->Controller, IpSb->Image, &gEfiManagedNetworkServiceBindingProtocolGuid,
                              IpSb->MnpChildHandle);
    IpSb->MnpChildHandle = nullptr;
  }
  if (IpSb->ReconfigEvent != nullptr) {
    gBS->CloseEvent(IpSb->ReconfigEvent);
    IpSb->ReconfigEvent = nullptr;
  }
  IpSb->Reconfig = FALSE;
  if (IpSb->MacString != nullptr) {
    FreePool(IpSb->MacString);
    IpSb->MacString = nullptr;
  }
  Ip4Config2CleanInstance(&IpSb->Ip4Config2Instance);
  return EFI_SUCCESS;
}

// Replaces the default interface and route table with fresh, unconfigured ones while the service,
// its MNP child and its protocols stay in place. After EFI_OUT_OF_RESOURCES the service has
// neither, so users of DefaultInterface must expect null.
EFI_STATUS Ip4RenewDefaultInterface(IP4_SERVICE *IpSb) {
  if (IpSb->DefaultInterface != nullptr) {
    // The pending receive refers to the old interface and has to be cancelled before that is
    // freed.
    Ip4CancelReceive(IpSb->DefaultInterface);
    Ip4FreeInterface(IpSb->DefaultInterface, nullptr);
    IpSb->DefaultInterface = nullptr;
  }
  if (IpSb->DefaultRouteTable != nullptr) {
    Ip4FreeRouteTable(IpSb->DefaultRouteTable);
    IpSb->DefaultRouteTable = nullptr;
  }
  IpSb->State = IP4_SERVICE_UNSTARTED;
  // Neither old record stays referenced when a new one cannot be made.
  IP4_INTERFACE *IpIf = Ip4CreateInterface(IpSb->Mnp, IpSb->Controller, IpSb->Image);
  if (IpIf == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IP4_ROUTE_TABLE *RouteTable = Ip4CreateRouteTable();
  if (RouteTable == nullptr) {
    FreePool(IpIf);
    return EFI_OUT_OF_RESOURCES;
  }
  // Both replacements exist before either is stored, so the service does not end up with a new
  // interface but no route table.
  InsertNodeAtHead(&IpSb->Interfaces, &IpIf->Link);
  IpSb->DefaultInterface = IpIf;
  IpSb->DefaultRouteTable = RouteTable;
  // Without its receive the service would be deaf: the caller learns so.
  const EFI_STATUS Status = Ip4ReceiveFrame(IpIf, nullptr, Ip4AcceptFrame, IpSb);
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : Status;
}

// Runs once when the image is loaded. No controller is touched here; services appear later, when
// the core calls Supported and Start through the installed binding.
EFI_STATUS EFIAPI Ip4DriverEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Ip4WatchIpSec();
  return InstallDriverBindingAndComponentNames(ImageHandle, SystemTable, &gIp4DriverBinding, ImageHandle, nullptr,
                                               nullptr);
}
