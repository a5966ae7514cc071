// Driver diagnostics protocol (UEFI): tests a driver runs on a controller.
// Only its GUID is needed so far: callers test for its presence.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDriverDiagnostics2ProtocolGuid = {
    0x4d330321, 0x025f, 0x4aac, {0x90, 0xd8, 0x5e, 0xd9, 0x00, 0x17, 0x3b, 0x63}};
