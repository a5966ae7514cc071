// The routing protocol instance and its installation.
#include <Library/HiiConfigRoutingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "RoutingInternal.h"

// The initializers are positional, so their order has to follow the protocol's members.
EFI_HII_CONFIG_ROUTING_PROTOCOL gZelHiiConfigRouting = {
    RoutingExtractConfig, RoutingExportConfig,  RoutingRouteConfig,
    RoutingBlockToConfig, RoutingConfigToBlock, RoutingGetAltConfig,
};

EFI_STATUS EFIAPI HiiConfigRoutingInstall(IN OUT EFI_HANDLE *Handle) {
  // The database goes into the global that the export code calls through, so it is located before
  // the protocol is published; without one, nothing is installed.
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&gRoutingHiiDatabase);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->InstallMultipleProtocolInterfaces(Handle, &gEfiHiiConfigRoutingProtocolGuid, &gZelHiiConfigRouting, NULL);
}
