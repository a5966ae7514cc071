// HII configuration routing protocol (UEFI specification, HII protocols). Only the GUID and the
// protocol's name so far; its members come with the code that calls them.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {
    0x587e72d7, 0xcc50, 0x4f79, {0x82, 0x09, 0xca, 0x29, 0x1f, 0xc1, 0xa1, 0x0f}};

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;
