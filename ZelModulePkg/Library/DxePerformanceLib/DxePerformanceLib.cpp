// Measurements through the platform's performance protocols, found once.
#include <Library/PerformanceLib.h>

#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Performance.h>

namespace {

PERFORMANCE_EX_PROTOCOL *mPerformanceEx = NULL;
PERFORMANCE_PROTOCOL *mPerformance = NULL;

constexpr UINT8 kPropertyMask = PcdGet8(PcdPerformanceLibraryPropertyMask);

EFI_STATUS PerfLocateProtocol(VOID) {
  if (mPerformanceEx != NULL || mPerformance != NULL) {
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(gBS->LocateProtocol(&gPerformanceExProtocolGuid, NULL, reinterpret_cast<VOID **>(&mPerformanceEx)))) {
    return EFI_SUCCESS;
  }
  mPerformanceEx = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gPerformanceProtocolGuid, NULL, reinterpret_cast<VOID **>(&mPerformance)))) {
    return EFI_SUCCESS;
  }
  mPerformance = NULL;
  return EFI_NOT_FOUND;
}

}  // namespace

BOOLEAN EFIAPI PerfMeasurementEnabled(VOID) {
  return (kPropertyMask & BIT0) != 0;
}

EFI_STATUS EFIAPI PerfStartGaugeEx(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                   IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp, IN UINT32 Identifier) {
  if (EFI_ERROR(PerfLocateProtocol())) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mPerformanceEx != NULL ? mPerformanceEx->StartGaugeEx(Handle, Token, Module, TimeStamp, Identifier)
                                : mPerformance->StartGauge(Handle, Token, Module, TimeStamp);
}

EFI_STATUS EFIAPI PerfEndGaugeEx(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                 IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp, IN UINT32 Identifier) {
  if (EFI_ERROR(PerfLocateProtocol())) {
    return EFI_NOT_FOUND;
  }
  return mPerformanceEx != NULL ? mPerformanceEx->EndGaugeEx(Handle, Token, Module, TimeStamp, Identifier)
                                : mPerformance->EndGauge(Handle, Token, Module, TimeStamp);
}

EFI_STATUS EFIAPI PerfStartGauge(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                                 IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp) {
  return PerfStartGaugeEx(Handle, Token, Module, TimeStamp, 0);
}

EFI_STATUS EFIAPI PerfEndGauge(IN CONST VOID *Handle OPTIONAL, IN CONST CHAR8 *Token OPTIONAL,
                               IN CONST CHAR8 *Module OPTIONAL, IN UINT64 TimeStamp) {
  return PerfEndGaugeEx(Handle, Token, Module, TimeStamp, 0);
}

UINTN EFIAPI PerfGetGaugeEx(IN UINTN LogEntryKey, OUT CONST VOID **Handle, OUT CONST CHAR8 **Token,
                            OUT CONST CHAR8 **Module, OUT UINT64 *StartTimeStamp, OUT UINT64 *EndTimeStamp,
                            OUT UINT32 *Identifier) {
  ASSERT_NOT_NULL(Handle);
  ASSERT_NOT_NULL(Token);
  ASSERT_NOT_NULL(Module);
  ASSERT_NOT_NULL(StartTimeStamp);
  ASSERT_NOT_NULL(EndTimeStamp);
  ASSERT_NOT_NULL(Identifier);
  if (EFI_ERROR(PerfLocateProtocol())) {
    return 0;
  }
  EFI_STATUS Status;
  if (mPerformanceEx != NULL) {
    GAUGE_DATA_ENTRY_EX *Entry = NULL;
    Status = mPerformanceEx->GetGaugeEx(LogEntryKey++, &Entry);
    ASSERT(Status != EFI_INVALID_PARAMETER);
    if (EFI_ERROR(Status) || Entry == NULL) {
      return 0;
    }
    *Handle = reinterpret_cast<VOID *>(static_cast<UINTN>(Entry->Handle));
    *Token = Entry->Token;
    *Module = Entry->Module;
    *StartTimeStamp = Entry->StartTimeStamp;
    *EndTimeStamp = Entry->EndTimeStamp;
    *Identifier = Entry->Identifier;
    return LogEntryKey;
  }
  GAUGE_DATA_ENTRY *Entry = NULL;
  Status = mPerformance->GetGauge(LogEntryKey++, &Entry);
  ASSERT(Status != EFI_INVALID_PARAMETER);
  if (EFI_ERROR(Status) || Entry == NULL) {
    return 0;
  }
  *Handle = reinterpret_cast<VOID *>(static_cast<UINTN>(Entry->Handle));
  *Token = Entry->Token;
  *Module = Entry->Module;
  *StartTimeStamp = Entry->StartTimeStamp;
  *EndTimeStamp = Entry->EndTimeStamp;
  *Identifier = 0;
  return LogEntryKey;
}

UINTN EFIAPI PerfGetGauge(IN UINTN LogEntryKey, OUT CONST VOID **Handle, OUT CONST CHAR8 **Token,
                          OUT CONST CHAR8 **Module, OUT UINT64 *StartTimeStamp, OUT UINT64 *EndTimeStamp) {
  UINT32 Identifier = 0;
  return PerfGetGaugeEx(LogEntryKey, Handle, Token, Module, StartTimeStamp, EndTimeStamp, &Identifier);
}
