// What the routing members share: the HII database they route through and
// the members themselves.
#pragma once

#include <Library/HiiConfigStringLib.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>

extern EFI_HII_DATABASE_PROTOCOL *gRoutingHiiDatabase;

EFI_STATUS EFIAPI RoutingExtractConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Request,
                                       OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI RoutingExportConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI RoutingRouteConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                     OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI RoutingBlockToConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                       IN CONST EFI_STRING ConfigRequest, IN CONST UINT8 *Block,
                                       IN CONST UINTN BlockSize, OUT EFI_STRING *Config, OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI RoutingConfigToBlock(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                       IN OUT UINT8 *Block, IN OUT UINTN *BlockSize, OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI RoutingGetAltConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, IN CONST EFI_STRING ConfigResp,
                                      IN CONST EFI_GUID *Guid, IN CONST EFI_STRING Name,
                                      IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST UINT16 *AltCfgId,
                                      OUT EFI_STRING *AltCfgResp);

// The configuration access protocol of the driver whose device path the
// header names, found through the package lists' driver handles;
// EFI_NOT_FOUND when no registered driver has that path.
EFI_STATUS RoutingFindConfigAccess(IN CONST HII_CONFIG_HEADER *Header, OUT EFI_HII_CONFIG_ACCESS_PROTOCOL **Access);

// Every package list of the database, as a pool array of *Count handles.
EFI_STATUS RoutingListPackageLists(OUT EFI_HII_HANDLE **Lists, OUT UINTN *Count);

// A pool copy of Length characters with a terminator, or NULL.
CHAR16 *RoutingCopyText(IN CONST CHAR16 *Start, IN UINTN Length);

// Appends Part to *Results, joined by "&" when *Results is not empty;
// frees the old string. EFI_OUT_OF_RESOURCES leaves *Results as it was.
EFI_STATUS RoutingAppend(IN OUT CHAR16 **Results, IN CONST CHAR16 *Part);
