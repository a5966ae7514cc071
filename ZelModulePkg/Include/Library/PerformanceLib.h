// Performance measurement through the platform's performance protocols
// (the extended one when it exists), switched on by bit 0 of the build's
// performance property mask.
#pragma once

#include <Uefi.h>

BOOLEAN EFIAPI PerfMeasurementEnabled(VOID);
EFI_STATUS EFIAPI PerfStartGaugeEx(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                   IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp, IN UINT32 Identifier);
EFI_STATUS EFIAPI PerfEndGaugeEx(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                 IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp, IN UINT32 Identifier);
EFI_STATUS EFIAPI PerfStartGauge(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                 IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp);
EFI_STATUS EFIAPI PerfEndGauge(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                               IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp);
// The next log-entry key after LogEntryKey's measurement, 0 at the end.
UINTN EFIAPI PerfGetGaugeEx(IN UINTN LogEntryKey, OUT CONST VOID **Handle, OUT CONST CHAR8 **Token,
                            OUT CONST CHAR8 **Module, OUT UINT64 *StartTimeStamp, OUT UINT64 *EndTimeStamp,
                            OUT UINT32 *Identifier);
UINTN EFIAPI PerfGetGauge(IN UINTN LogEntryKey, OUT CONST VOID **Handle, OUT CONST CHAR8 **Token,
                          OUT CONST CHAR8 **Module, OUT UINT64 *StartTimeStamp, OUT UINT64 *EndTimeStamp);
