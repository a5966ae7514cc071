// HII string protocol (UEFI specification, HII protocols). Only the GUID and the
// protocol's name so far; its members come with the code that calls them.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiHiiStringProtocolGuid = {
    0x0fd96974, 0x23aa, 0x4cdc, {0xb9, 0xcb, 0x98, 0xd1, 0x77, 0x50, 0x32, 0x2a}};

struct EFI_HII_STRING_PROTOCOL;
