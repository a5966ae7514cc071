// Reporting status codes to the platform's status-code runtime protocol.
// Each kind of code (progress, error, debug) is reported only when its bit
// of the build's property mask is set; callers test the same bit before
// they build a report. The protocol is found at the first report after it
// appears.
#pragma once

#include <Uefi.h>
#include <Pi/PiStatusCode.h>

// The caller named when a report names none: the front-page application's
// module.
inline constexpr EFI_GUID gBrindleFileGuid = {
    0x462caa21, 0x7614, 0x4503, {0x83, 0x6e, 0x8a, 0xb6, 0xf4, 0x66, 0x23, 0x31}};

BOOLEAN EFIAPI StatusCodeProgressEnabled(VOID);
BOOLEAN EFIAPI StatusCodeErrorEnabled(VOID);
BOOLEAN EFIAPI StatusCodeDebugEnabled(VOID);

// Finds the protocol when it is not known yet and the boot services can look.
VOID EFIAPI StatusCodeLibLocateProtocol(VOID);

// Reports one code when its kind is enabled and the protocol exists: the
// protocol's status; otherwise EFI_UNSUPPORTED.
EFI_STATUS EFIAPI InternalReportStatusCode(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                           IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                           IN EFI_STATUS_CODE_DATA *Data OPTIONAL);

// A code without extended data, from the default caller, instance 0.
EFI_STATUS EFIAPI ReportStatusCodeValue(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value);

// A code with ExtendedDataSize bytes of ExtendedData (both or neither),
// wrapped in a status-code data header of type ExtendedDataGuid (the
// specific-data GUID when NULL). EFI_UNSUPPORTED without boot services;
// EFI_OUT_OF_RESOURCES when the data does not fit a record: more than 0xFFFF
// bytes, or above TPL_NOTIFY (no pool memory there) more than the 492 bytes
// a 512-byte record on the stack holds.
EFI_STATUS EFIAPI ReportStatusCodeWithExtendedData(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                   IN UINT32 Instance, IN CONST EFI_GUID *CallerId OPTIONAL,
                                                   IN CONST EFI_GUID *ExtendedDataGuid OPTIONAL,
                                                   IN CONST VOID *ExtendedData OPTIONAL, IN UINTN ExtendedDataSize);
