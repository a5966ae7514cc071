// EDID discovered protocol (UEFI specification, section 12.9): the EDID the
// display reported, unchanged.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiEdidDiscoveredProtocolGuid = {
    0x1c0c34f6, 0xd380, 0x41fa, {0xa0, 0x49, 0x8a, 0xd0, 0x6c, 0x1a, 0x66, 0xaa}};

struct EFI_EDID_DISCOVERED_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};
static_assert(OFFSET_OF(EFI_EDID_DISCOVERED_PROTOCOL, Edid) == 8, "EFI_EDID_DISCOVERED_PROTOCOL layout");
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16, "EFI_EDID_DISCOVERED_PROTOCOL layout");
