// The vendor GUID of the UEFI global variables ("Lang", "PlatformLang",
// "BootOrder", ...).
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiGlobalVariableGuid = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
