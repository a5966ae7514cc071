// The DHCP policy: a DHCP4 child on the controller runs the exchange, and
// its lease becomes the default address, the default route and the DNS
// servers. A lease is taken only when it could have been typed in: a
// contiguous mask, a usable station address, a router on the subnet and
// servers the DNS setter accepts.
#include "Ip4Impl.h"

#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr UINT8 kDhcpOptionSubnetMask = 1;
constexpr UINT8 kDhcpOptionRouter = 3;
constexpr UINT8 kDhcpOptionDnsServers = 6;
constexpr UINT8 kDhcpOptionParameterList = 55;

// The servers of a DNS option that the setter would take, each once, in
// the option's order, as a list in network order; none gives EFI_NOT_FOUND.
EFI_STATUS Ip4Config2LeaseDnsServers(IP4_CONFIG2_INSTANCE *Instance, const EFI_DHCP4_PACKET_OPTION *Option) {
  if (Option->Length == 0 || Option->Length % sizeof(EFI_IPv4_ADDRESS) != 0) {
    return EFI_NOT_FOUND;
  }
  EFI_IPv4_ADDRESS Servers[255 / sizeof(EFI_IPv4_ADDRESS)];
  UINTN Kept = 0;
  for (UINTN Offset = 0; Offset < Option->Length; Offset += sizeof(EFI_IPv4_ADDRESS)) {
    EFI_IPv4_ADDRESS Server;
    CopyMem(&Server, Option->Data + Offset, sizeof(Server));
    BOOLEAN Seen = !Ip4Config2DnsServerValid(Ip4FromEfi(Server));
    for (UINTN Index = 0; Index < Kept && !Seen; Index++) {
      Seen = CompareMem(&Servers[Index], &Server, sizeof(Server)) == 0;
    }
    if (!Seen) {
      Servers[Kept++] = Server;
    }
  }
  if (Kept == 0) {
    return EFI_NOT_FOUND;
  }
  return Ip4Config2SetDnsServerWorker(Instance, Kept * sizeof(EFI_IPv4_ADDRESS), Servers);
}

// The DNS servers of the reply, when it names any.
VOID Ip4Config2TakeLeaseDns(IP4_CONFIG2_INSTANCE *Instance, EFI_DHCP4_PACKET *Reply) {
  UINT32 Count = 0;
  if (Reply == nullptr || Instance->Dhcp4->Parse(Instance->Dhcp4, Reply, &Count, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  Zel::PoolPtr<EFI_DHCP4_PACKET_OPTION *> Options(
      static_cast<EFI_DHCP4_PACKET_OPTION **>(AllocateZeroPool(Count * sizeof(EFI_DHCP4_PACKET_OPTION *))));
  if (!Options || EFI_ERROR(Instance->Dhcp4->Parse(Instance->Dhcp4, Reply, &Count, Options.Get()))) {
    return;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Options[Index]->OpCode == kDhcpOptionDnsServers) {
      Ip4Config2LeaseDnsServers(Instance, Options[Index]);
      return;
    }
  }
}

// The lease of a bound run: its address under the same test a manual one
// passes, and a default route only through a router on its subnet.
EFI_STATUS Ip4Config2ApplyLease(IP4_CONFIG2_INSTANCE *Instance, const EFI_DHCP4_MODE_DATA &Mode) {
  const IP4_ADDR Station = Ip4FromEfi(Mode.ClientAddress);
  const IP4_ADDR Mask = Ip4FromEfi(Mode.SubnetMask);
  if (Station == 0 || !Ip4StationAddressValid(Station, Mask)) {
    return EFI_INVALID_PARAMETER;
  }
  IP4_ADDR Router = Ip4FromEfi(Mode.RouterAddress);
  if (!NetIp4IsUnicast(Router, Mask) || !IP4_NET_EQUAL(Router, Station, Mask)) {
    Router = 0;
  }
  const EFI_STATUS Status = Ip4Config2SetDefaultAddr(Instance, Station, Mask, Router);
  if (!EFI_ERROR(Status)) {
    Ip4Config2TakeLeaseDns(Instance, Mode.ReplyPacket);
  }
  return Status;
}

VOID EFIAPI Ip4Config2OnDhcp4Complete(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Instance = static_cast<IP4_CONFIG2_INSTANCE *>(Context);
  // A run stopped by a policy change may still report its end: the child
  // is gone and there is nothing to take.
  if (Instance->Dhcp4 == nullptr) {
    return;
  }
  EFI_DHCP4_MODE_DATA Mode{};
  if (!EFI_ERROR(Instance->Dhcp4->GetModeData(Instance->Dhcp4, &Mode)) && Mode.State == Dhcp4Bound &&
      !EFI_ERROR(Ip4Config2ApplyLease(Instance, Mode))) {
    Instance->DhcpSuccess = TRUE;
  } else {
    // No address: a child asking for the default one starts a new run.
    IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
    if (IpSb->State == IP4_SERVICE_STARTED) {
      IpSb->State = IP4_SERVICE_UNSTARTED;
    }
  }
  // The lease is the interface's now; the child has done its work.
  Ip4Config2CleanDhcp4(Instance);
  DispatchDpc();
}

VOID EFIAPI Ip4Config2OnDhcp4SbInstalled(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Instance = static_cast<IP4_CONFIG2_INSTANCE *>(Context);
  if (Instance->Dhcp4Handle == nullptr && Instance->Policy == Ip4Config2PolicyDhcp) {
    Ip4StartAutoConfig(Instance);
  }
}

// Configures the child to ask for the mask, the routers and the DNS
// servers, and starts its run with the completion event.
EFI_STATUS Ip4Config2RunDhcp4(IP4_CONFIG2_INSTANCE *Instance) {
  struct {
    UINT8 OpCode;
    UINT8 Length;
    UINT8 Data[3];
  } ParameterList = {kDhcpOptionParameterList, 3, {kDhcpOptionSubnetMask, kDhcpOptionRouter, kDhcpOptionDnsServers}};
  EFI_DHCP4_PACKET_OPTION *OptionList[1] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(&ParameterList)};
  EFI_DHCP4_CONFIG_DATA Config{};
  Config.OptionCount = 1;
  Config.OptionList = OptionList;
  EFI_STATUS Status = Instance->Dhcp4->Configure(Instance->Dhcp4, &Config);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ip4Config2OnDhcp4Complete, Instance, &Instance->Dhcp4Event);
  if (EFI_ERROR(Status)) {
    Instance->Dhcp4Event = nullptr;
    return Status;
  }
  return Instance->Dhcp4->Start(Instance->Dhcp4, Instance->Dhcp4Event);
}

VOID EFIAPI Ip4AutoReconfigCallBackDpc(IN VOID *Context) {
  auto *IpSb = static_cast<IP4_SERVICE *>(Context);
  ASSERT(IpSb->Signature == IP4_SERVICE_SIGNATURE);
  if (IpSb->State > IP4_SERVICE_UNSTARTED) {
    IpSb->State = IP4_SERVICE_UNSTARTED;
  }
  IpSb->Reconfig = TRUE;
  Ip4StartAutoConfig(&IpSb->Ip4Config2Instance);
}

}  // namespace

VOID EFIAPI Ip4AutoReconfigCallBack(IN EFI_EVENT Event, IN VOID *Context) {
  QueueDpc(TPL_CALLBACK, Ip4AutoReconfigCallBackDpc, Context);
}

EFI_STATUS Ip4StartAutoConfig(IP4_CONFIG2_INSTANCE *Instance) {
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
  // A static interface waits for its manual address; a run may be going.
  if (Instance->Policy != Ip4Config2PolicyDhcp || IpSb->State > IP4_SERVICE_UNSTARTED ||
      Instance->Dhcp4Handle != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = NetLibCreateServiceChild(IpSb->Controller, IpSb->Image, &gEfiDhcp4ServiceBindingProtocolGuid,
                                               &Instance->Dhcp4Handle);
  if (Status == EFI_UNSUPPORTED && Instance->Dhcp4SbNotifyEvent == nullptr) {
    // No DHCP4 driver on the controller yet: run when one arrives.
    Instance->Dhcp4SbNotifyEvent =
        CreateProtocolNotifyEvent(&gEfiDhcp4ServiceBindingProtocolGuid, TPL_CALLBACK, Ip4Config2OnDhcp4SbInstalled,
                                  Instance, &Instance->Registration);
  }
  if (EFI_ERROR(Status)) {
    Instance->Dhcp4Handle = nullptr;
    return Status;
  }
  if (Instance->Dhcp4SbNotifyEvent != nullptr) {
    gBS->CloseEvent(Instance->Dhcp4SbNotifyEvent);
    Instance->Dhcp4SbNotifyEvent = nullptr;
  }
  Status = gBS->OpenProtocol(Instance->Dhcp4Handle, &gEfiDhcp4ProtocolGuid, reinterpret_cast<VOID **>(&Instance->Dhcp4),
                             IpSb->Image, IpSb->Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    Instance->Dhcp4 = nullptr;
    Ip4Config2CleanDhcp4(Instance);
    return Status;
  }
  EFI_DHCP4_MODE_DATA Mode{};
  Status = Instance->Dhcp4->GetModeData(Instance->Dhcp4, &Mode);
  if (!EFI_ERROR(Status) && Mode.State == Dhcp4Bound) {
    Ip4Config2OnDhcp4Complete(nullptr, Instance);
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status)) {
    Status = Ip4Config2RunDhcp4(Instance);
  }
  if (EFI_ERROR(Status)) {
    // Nothing half-started stays behind: a later request tries afresh.
    Ip4Config2CleanDhcp4(Instance);
    return Status;
  }
  IpSb->State = IP4_SERVICE_STARTED;
  DispatchDpc();
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Config2DestroyDhcp4(IP4_CONFIG2_INSTANCE *Instance) {
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
  if (Instance->Dhcp4 != nullptr) {
    Instance->Dhcp4->Stop(Instance->Dhcp4);
    Instance->Dhcp4->Configure(Instance->Dhcp4, nullptr);
    const EFI_STATUS Status =
        gBS->CloseProtocol(Instance->Dhcp4Handle, &gEfiDhcp4ProtocolGuid, IpSb->Image, IpSb->Controller);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Instance->Dhcp4 = nullptr;
  }
  if (Instance->Dhcp4Handle != nullptr) {
    NetLibDestroyServiceChild(IpSb->Controller, IpSb->Image, &gEfiDhcp4ServiceBindingProtocolGuid,
                              Instance->Dhcp4Handle);
    Instance->Dhcp4Handle = nullptr;
  }
  return EFI_SUCCESS;
}

VOID Ip4Config2CleanDhcp4(IP4_CONFIG2_INSTANCE *Instance) {
  Ip4Config2DestroyDhcp4(Instance);
  if (Instance->Dhcp4Event != nullptr) {
    gBS->CloseEvent(Instance->Dhcp4Event);
    Instance->Dhcp4Event = nullptr;
  }
}
