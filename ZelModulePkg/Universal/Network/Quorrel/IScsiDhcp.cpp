// One DHCP exchange before the login: the lease gives the initiator's
// address, mask, gateway, DNS servers and DHCP server; when the target comes
// from DHCP too, only an offer with a sound root path is taken.
#include "IScsiDhcp.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Runs one DHCP exchange on a temporary child of the interface and copies the result into the
// caller's session settings. IScsiDoDhcp configures and starts the child; once that has succeeded,
// IScsiParseDhcpAck reads the addresses from the bound lease and its reply packet. When the target
// is to come from DHCP, IScsiDhcpSelectOffer is registered as well and, during the start, writes
// the target fields into the same settings through its context pointer. Both readers get their
// options through ParseOptions.
constexpr UINT8 kParameterRequest = 55;
constexpr UINT8 kSubnetMask = 1;
constexpr UINT8 kRouter = 3;
constexpr UINT8 kDnsServers = 6;
constexpr UINT8 kServerIdentifier = 54;

// The options of Packet in a pool table the caller frees.
EFI_STATUS ParseOptions(EFI_DHCP4_PROTOCOL *Dhcp4, EFI_DHCP4_PACKET *Packet, UINT32 *Count,
                        EFI_DHCP4_PACKET_OPTION ***Table) {
  *Count = 0;
  *Table = NULL;
  // The first call passes no table and only learns the count, so "too small" is the one answer
  // that lets the work go on.
  if (Dhcp4->Parse(Dhcp4, Packet, Count, NULL) != EFI_BUFFER_TOO_SMALL) {
    return EFI_DEVICE_ERROR;
  }
  *Table = static_cast<EFI_DHCP4_PACKET_OPTION **>(AllocateZeroPool(*Count * sizeof(EFI_DHCP4_PACKET_OPTION *)));
  if (*Table == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The entries filled in point into Packet itself, so the table is freed alone and must not be
  // used after the packet is gone.
  if (EFI_ERROR(Dhcp4->Parse(Dhcp4, Packet, Count, *Table))) {
    FreePool(*Table);
    *Table = NULL;
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// Offers without a usable root path are refused so that the DHCP driver
// waits for another; the values of the one taken land in the settings.
EFI_STATUS EFIAPI IScsiDhcpSelectOffer(IN EFI_DHCP4_PROTOCOL *This, IN VOID *Context, IN EFI_DHCP4_STATE CurrentState,
                                       IN EFI_DHCP4_EVENT Dhcp4Event, IN EFI_DHCP4_PACKET *Packet OPTIONAL,
                                       OUT EFI_DHCP4_PACKET **NewPacket OPTIONAL) {
  // Other DHCP events are let through unchanged, since an error here would disturb the exchange.
  if ((Dhcp4Event != Dhcp4RcvdOffer && Dhcp4Event != Dhcp4SelectOffer) || Packet == NULL) {
    return EFI_SUCCESS;
  }
  UINT32 Count = 0;
  EFI_DHCP4_PACKET_OPTION **Raw = NULL;
  if (EFI_ERROR(ParseOptions(This, Packet, &Count, &Raw))) {
    return EFI_NOT_READY;
  }
  Zel::PoolPtr<EFI_DHCP4_PACKET_OPTION *> Options(Raw);
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Raw[Index]->OpCode == ISCSI_ROOT_PATH_OPTION) {
      // The first root path option decides; later ones are not looked at. The data has no
      // terminator, so its length goes along.
      const EFI_STATUS Status = IScsiDhcpExtractRootPath((CONST CHAR8 *)Raw[Index]->Data, Raw[Index]->Length,
                                                         static_cast<ISCSI_SESSION_CONFIG_DATA *>(Context));
      return EFI_ERROR(Status) ? EFI_NOT_READY : EFI_SUCCESS;
    }
  }
  return EFI_NOT_READY;
}

EFI_STATUS IScsiParseDhcpAck(EFI_DHCP4_PROTOCOL *Dhcp4, ISCSI_SESSION_CONFIG_DATA *ConfigData) {
  EFI_DHCP4_MODE_DATA Mode;
  EFI_STATUS Status = Dhcp4->GetModeData(Dhcp4, &Mode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Mode.State != Dhcp4Bound) {
    return EFI_NO_MAPPING;
  }
  // The DHCP driver has already decoded these three, so the loop below looks only for the DNS
  // servers and the server identifier.
  ConfigData->NvData.LocalIp = Mode.ClientAddress;
  ConfigData->NvData.SubnetMask = Mode.SubnetMask;
  ConfigData->NvData.Gateway = Mode.RouterAddress;
  UINT32 Count = 0;
  EFI_DHCP4_PACKET_OPTION **Raw = NULL;
  Status = ParseOptions(Dhcp4, Mode.ReplyPacket, &Count, &Raw);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<EFI_DHCP4_PACKET_OPTION *> Options(Raw);
  for (UINT32 Index = 0; Index < Count; Index++) {
    CONST EFI_DHCP4_PACKET_OPTION *Option = Raw[Index];
    if (Option->OpCode == kDnsServers) {
      // Addresses are 4 bytes each: a length of 4 sets the primary only, 8 sets both, 12 sets both
      // and ignores the third, and 6 is refused.
      if (Option->Length == 0 || Option->Length % 4 != 0) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem(&ConfigData->PrimaryDns, Option->Data, 4);
      if (Option->Length > 4) {
        CopyMem(&ConfigData->SecondaryDns, Option->Data + 4, 4);
      }
    } else if (Option->OpCode == kServerIdentifier) {
      if (Option->Length != 4) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem(&ConfigData->DhcpServer, Option->Data, 4);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS IScsiDoDhcp(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN OUT ISCSI_SESSION_CONFIG_DATA *ConfigData) {
  BOOLEAN MediaPresent = TRUE;
  // The status is ignored: if detection fails and leaves the flag at TRUE, the exchange is still
  // tried.
  NetLibDetectMedia(Controller, &MediaPresent);
  if (!MediaPresent) {
    return EFI_NO_MEDIA;
  }
  EFI_HANDLE Child = NULL;
  EFI_STATUS Status = NetLibCreateServiceChild(Controller, Image, &gEfiDhcp4ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DHCP4_PROTOCOL *Dhcp4 = NULL;
  Status =
      gBS->OpenProtocol(Child, &gEfiDhcp4ProtocolGuid, (VOID **)&Dhcp4, Image, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status)) {
    const BOOLEAN WantRootPath = ConfigData->NvData.TargetInfoFromDhcp;
    // Code and length, then the codes asked for; the root path only when
    // the target comes from DHCP.
    UINT8 Request[6] = {kParameterRequest, (UINT8)(WantRootPath ? 4 : 3), kSubnetMask, kRouter,
                        kDnsServers,       ISCSI_ROOT_PATH_OPTION};
    // The option's code, length and data are plain bytes, so the array can stand in for it. All
    // requested codes form a single option, and the root path comes last so that a length of 3
    // leaves it out.
    EFI_DHCP4_PACKET_OPTION *OptionList[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(Request)};
    EFI_DHCP4_CONFIG_DATA Config;
    ZeroMem(&Config, sizeof(Config));
    Config.OptionCount = 1;
    Config.OptionList = OptionList;
    if (WantRootPath) {
      Config.Dhcp4Callback = IScsiDhcpSelectOffer;
      Config.CallbackContext = ConfigData;
    }
    Status = Dhcp4->Configure(Dhcp4, &Config);
    if (!EFI_ERROR(Status)) {
      // Without a completion event the start waits for the exchange to end, so the lease can be
      // read straight after.
      Status = Dhcp4->Start(Dhcp4, NULL);
    }
    if (!EFI_ERROR(Status)) {
      Status = IScsiParseDhcpAck(Dhcp4, ConfigData);
    }
    // Runs after a failure too; the lease is already copied, and the child must be idle before it
    // is closed and destroyed.
    Dhcp4->Stop(Dhcp4);
    Dhcp4->Configure(Dhcp4, NULL);
    gBS->CloseProtocol(Child, &gEfiDhcp4ProtocolGuid, Image, Controller);
  }
  // Outside the block above, so a child whose protocol could not be opened is destroyed as well.
  NetLibDestroyServiceChild(Controller, Image, &gEfiDhcp4ServiceBindingProtocolGuid, Child);
  return Status;
}
