// Driver diagnostics protocol, older form: tests a driver runs on a controller.
// Only its GUID is needed so far: callers test for its presence.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDriverDiagnosticsProtocolGuid = {
    0x0784924f, 0xe296, 0x11d4, {0x9a, 0x49, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
