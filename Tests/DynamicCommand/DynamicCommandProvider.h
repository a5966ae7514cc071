// What the dynamic-command fixture driver and its test share: the
// protocols its handler installs for the duration of a call, and the
// variable in which each command leaves its name when it runs.
#pragma once

#include <Uefi.h>

inline EFI_GUID gProviderShellProtocolGuid = {
    0x6302d008, 0x7f9b, 0x4f30, {0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e}};
inline EFI_GUID gProviderShellParametersProtocolGuid = {
    0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}};

inline EFI_GUID gProviderRanVariableGuid = {
    0x0b6c1e52, 0x8d4f, 0x4a37, {0x9e, 0x20, 0x5c, 0x71, 0x3d, 0xa8, 0x46, 0x19}};
#define PROVIDER_RAN_VARIABLE u"DynamicCommandRan"
