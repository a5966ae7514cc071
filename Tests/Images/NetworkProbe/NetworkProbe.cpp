// The network check the U-Boot run (and zelhost) boots after the managed
// network and ARP drivers: it connects every simple network interface,
// reports whether both services bound to it, and resolves the gateway of a
// user-mode network (10.0.2.2 seen from 10.0.2.15) through an ARP child,
// waiting at most five seconds.
#include <Uefi.h>

#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Arp.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>

namespace {

constexpr UINTN kPolls = 500;
constexpr UINTN kPollMicroseconds = 10000;

BOOLEAN Has(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, &Interface));
}

// Resolves the gateway through a new ARP child of the service on Handle.
EFI_STATUS ResolveGateway(EFI_HANDLE Handle, UINT8 *GatewayMac) {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(Handle, &gEfiArpServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Child = nullptr;
  Status = Binding->CreateChild(Binding, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_ARP_PROTOCOL *Arp = nullptr;
  Status = gBS->HandleProtocol(Child, &gEfiArpProtocolGuid, reinterpret_cast<VOID **>(&Arp));
  UINT8 Station[4] = {10, 0, 2, 15};
  UINT8 Gateway[4] = {10, 0, 2, 2};
  EFI_ARP_CONFIG_DATA Config = {0x0800, 4, Station, 0, 0, 0};
  if (!EFI_ERROR(Status)) {
    Status = Arp->Configure(Arp, &Config);
  }
  EFI_EVENT Resolved = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Resolved);
  }
  if (!EFI_ERROR(Status)) {
    Status = Arp->Request(Arp, Gateway, Resolved, GatewayMac);
    for (UINTN Poll = 0; Status == EFI_NOT_READY && Poll < kPolls; Poll++) {
      if (gBS->CheckEvent(Resolved) == EFI_SUCCESS) {
        Status = EFI_SUCCESS;
        break;
      }
      gBS->Stall(kPollMicroseconds);
    }
    if (Status == EFI_NOT_READY) {
      Arp->Cancel(Arp, Gateway, Resolved);
      Status = EFI_TIMEOUT;
    }
    gBS->CloseEvent(Resolved);
  }
  if (Arp != nullptr) {
    Arp->Configure(Arp, nullptr);
  }
  Binding->DestroyChild(Binding, Child);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI NetworkProbeMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Zel::HandleBuffer Cards;
  if (EFI_ERROR(Cards.Locate(ByProtocol, &gEfiSimpleNetworkProtocolGuid))) {
    Print(u"Zel network probe: no simple network interface\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (EFI_HANDLE Card : Cards) {
    // A service one driver installs is what the next binds to; a firmware
    // whose connect makes a single pass needs one pass per layer.
    for (UINTN Pass = 0; Pass < 3 && !Has(Card, &gEfiArpServiceBindingProtocolGuid); Pass++) {
      gBS->ConnectController(Card, nullptr, nullptr, TRUE);
    }
    const BOOLEAN Mnp = Has(Card, &gEfiManagedNetworkServiceBindingProtocolGuid);
    const BOOLEAN Arp = Has(Card, &gEfiArpServiceBindingProtocolGuid);
    Print(u"Zel network probe: managed network %a, ARP %a\r\n", Mnp ? "bound" : "missing", Arp ? "bound" : "missing");
    if (!Mnp || !Arp) {
      continue;
    }
    UINT8 Mac[6] = {};
    Result = ResolveGateway(Card, Mac);
    if (EFI_ERROR(Result)) {
      Print(u"Zel network probe: the gateway did not resolve (%r)\r\n", Result);
      continue;
    }
    Print(u"Zel network probe: 10.0.2.2 is-at %02x:%02x:%02x:%02x:%02x:%02x\r\n", Mac[0], Mac[1], Mac[2], Mac[3],
          Mac[4], Mac[5]);
    break;
  }
  Print(u"Zel network probe done\r\n");
  return Result;
}
