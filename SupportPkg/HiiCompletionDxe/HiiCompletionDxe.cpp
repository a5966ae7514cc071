// Completes a firmware's HII services with a configuration-routing
// protocol when the firmware has none, so that images whose HII services
// library requires one can start there. Every member answers
// EFI_UNSUPPORTED: nothing is routed, the protocol only has to exist. A
// firmware that has its own keeps it.
#include <Uefi.h>

#include <Library/DpcServiceLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiConfigRouting.h>

namespace {

EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ExportConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, OUT EFI_STRING *Results) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                              OUT EFI_STRING *Progress) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BlockToConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigRequest,
                                IN CONST UINT8 *Block, IN CONST UINTN BlockSize, OUT EFI_STRING *Config,
                                OUT EFI_STRING *Progress) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ConfigToBlock(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                IN OUT UINT8 *Block, IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetAltConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                               IN CONST EFI_GUID *Guid, IN CONST EFI_STRING Name,
                               IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST UINT16 *AltCfgId,
                               OUT EFI_STRING *AltCfgResp) {
  return EFI_UNSUPPORTED;
}

constinit EFI_HII_CONFIG_ROUTING_PROTOCOL mConfigRouting = {ExtractConfig, ExportConfig,  RouteConfig,
                                                            BlockToConfig, ConfigToBlock, GetAltConfig};

}  // namespace

EFI_STATUS EFIAPI HiiCompletionDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The DPC service, where the firmware lacks it, keeps the driver resident.
  const BOOLEAN DpcInstalled = DpcServiceInstall() == EFI_SUCCESS;
  VOID *Existing = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, &Existing))) {
    // Nothing to complete; not staying resident is the driver's way to say so.
    return DpcInstalled ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  }
  EFI_HANDLE Handle = NULL;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiHiiConfigRoutingProtocolGuid, &mConfigRouting, NULL);
}
