// The initiator's settings from one DHCP exchange, and the target from the
// root path an offer carries ("iscsi:server:protocol:port:lun:name").
#pragma once

#include <Uefi.h>
#include <Protocol/Dhcp4.h>

#include "IScsiConfigNVData.h"

#define ISCSI_ROOT_PATH_OPTION 17

// Parses a root path (option data, not terminated) into the target fields
// of ConfigData, which change only when the whole text is sound.
// EFI_NOT_FOUND when it is not an iSCSI root path.
EFI_STATUS IScsiDhcpExtractRootPath(IN CONST CHAR8 *RootPath, IN UINT8 Length,
                                    IN OUT ISCSI_SESSION_CONFIG_DATA *ConfigData);

// The lease and, when the target comes from DHCP, the root path of the
// offer taken, into ConfigData.
EFI_STATUS IScsiDoDhcp(IN EFI_HANDLE Image, IN EFI_HANDLE Controller, IN OUT ISCSI_SESSION_CONFIG_DATA *ConfigData);
