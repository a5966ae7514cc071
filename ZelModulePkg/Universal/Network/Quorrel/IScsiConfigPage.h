// The "iSCSI Configuration" page: its handle with the config-access
// protocol, its packages, and one port entry per interface the driver
// has started on.
#pragma once

#include <Protocol/HiiConfigAccess.h>

// {6456ED61-3579-41C9-8A26-0A0BD62B78FC}: the formset, its varstore and
// the device list's vendor.
inline EFI_GUID gIScsiConfigFormSetGuid = {
    0x6456ed61, 0x3579, 0x41c9, {0x8a, 0x26, 0x0a, 0x0b, 0xd6, 0x2b, 0x78, 0xfc}};

// Installs the page's handle and registers its packages.
EFI_STATUS IScsiConfigFormInit(VOID);

// Removes every entry, the packages and the page's handle.
EFI_STATUS IScsiConfigFormUnload(VOID);

// Adds (AddForm) or removes the interface's entry and rewrites the port list.
EFI_STATUS IScsiConfigUpdateForm(IN EFI_HANDLE Controller, IN BOOLEAN AddForm);

// The page's config-access protocol, for those that drive it directly.
EFI_HII_CONFIG_ACCESS_PROTOCOL *IScsiConfigAccess(VOID);
