// HII font protocol (UEFI specification, HII protocols). Only the GUID and the
// protocol's name so far; its members come with the code that calls them.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiHiiFontProtocolGuid = {
    0xe9ca4775, 0x8657, 0x47fc, {0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24}};

struct EFI_HII_FONT_PROTOCOL;
