// HII configuration routing as firmware code: configuration strings routed
// by their header (GUID, NAME, PATH) to the configuration access protocol
// of the driver whose package lists the HII database holds, and the block
// conversions between configuration strings and varstore bytes.
#pragma once

#include <Uefi.h>
#include <Protocol/HiiConfigRouting.h>

// Installs the routing protocol on *Handle (a new handle when it is NULL);
// it reads the HII database protocol found now. The status of the
// installation, or of locating the database.
EFI_STATUS EFIAPI HiiConfigRoutingInstall(IN OUT EFI_HANDLE *Handle);

// The routing instance that HiiConfigRoutingInstall installs.
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gZelHiiConfigRouting;
