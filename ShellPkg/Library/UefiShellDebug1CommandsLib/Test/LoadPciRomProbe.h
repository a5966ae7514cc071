// The protocol the loadpcirom probe driver installs once per start.
#pragma once

#include <Uefi.h>

inline EFI_GUID gLoadPciRomProbeGuid = {0x6b3e0c52, 0x8f1d, 0x4e27, {0x9a, 0x61, 0x2c, 0x74, 0xd0, 0x13, 0xb5, 0x8e}};
