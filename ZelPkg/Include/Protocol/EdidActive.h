// EDID active protocol (UEFI specification, section 12.9): the EDID the
// graphics output device uses, after any override.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiEdidActiveProtocolGuid = {
    0xbd8c1056, 0x9f36, 0x44ec, {0x92, 0xa8, 0xa6, 0x33, 0x7f, 0x81, 0x79, 0x86}};

struct EFI_EDID_ACTIVE_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};
static_assert(OFFSET_OF(EFI_EDID_ACTIVE_PROTOCOL, Edid) == 8, "EFI_EDID_ACTIVE_PROTOCOL layout");
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == 16, "EFI_EDID_ACTIVE_PROTOCOL layout");
