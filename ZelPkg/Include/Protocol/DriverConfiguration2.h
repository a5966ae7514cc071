// Driver configuration protocol (UEFI): a driver's own set-up of a controller.
// Only its GUID is needed so far: callers test for its presence.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDriverConfiguration2ProtocolGuid = {
    0xbfd7dc1d, 0x24f1, 0x40d9, {0x82, 0xe7, 0x2e, 0x09, 0xbb, 0x6b, 0x4e, 0xbe}};
