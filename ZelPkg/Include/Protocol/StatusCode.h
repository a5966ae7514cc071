// The status-code runtime protocol (PI specification, volume 2): where
// firmware reports progress, errors and debug events to the platform.
#pragma once

#include <Pi/PiStatusCode.h>

inline EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = {
    0xd2b2b828, 0x0826, 0x48a7, {0xb3, 0xdf, 0x98, 0x3c, 0x00, 0x60, 0x24, 0xf0}};

typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                   IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                                   IN CONST EFI_STATUS_CODE_DATA *Data OPTIONAL);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};
