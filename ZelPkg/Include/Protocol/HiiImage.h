// HII image protocol (UEFI specification, HII protocols). Only the GUID and the
// protocol's name so far; its members come with the code that calls them.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiHiiImageProtocolGuid = {
    0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}};

struct EFI_HII_IMAGE_PROTOCOL;
