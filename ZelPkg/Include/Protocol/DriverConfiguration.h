// Driver configuration protocol, older form: a driver's own set-up of a controller.
// Only its GUID is needed so far: callers test for its presence.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDriverConfigurationProtocolGuid = {
    0x107a772b, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
