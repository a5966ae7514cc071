// The platform's performance-measurement protocols: gauges started and
// ended by handle, token and module, and read back one by one. The
// extended protocol also records an identifier.
#pragma once

#include <Uefi.h>

// Fixes the binary contract for timing gauges: each GUID goes with one table of function pointers,
// and entries are read back by log-entry key in the record layout of that same table.
inline EFI_GUID gPerformanceProtocolGuid = {
    0x76b6bdfa, 0x2acd, 0x4462, {0x9e, 0x3f, 0xcb, 0x58, 0xc9, 0x69, 0xd9, 0x37}};
inline EFI_GUID gPerformanceExProtocolGuid = {
    0x1ea81bec, 0xf01a, 0x4d98, {0xa2, 0x01, 0x4a, 0x61, 0xce, 0x2f, 0xc0, 0x22}};

// The size counts the terminating NUL, so a terminated token or module name holds at most 31
// characters.
constexpr UINTN kPerformanceStringSize = 32;

struct GAUGE_DATA_ENTRY {
  // Held as a 64-bit integer, so the field keeps its width whatever the pointer size.
  EFI_PHYSICAL_ADDRESS Handle;
  CHAR8 Token[kPerformanceStringSize];
  CHAR8 Module[kPerformanceStringSize];
  UINT64 StartTimeStamp;
  UINT64 EndTimeStamp;
};

// The first 88 bytes match GAUGE_DATA_ENTRY, but Identifier makes each record longer, so an array
// of one type cannot be stepped through as the other.
struct GAUGE_DATA_ENTRY_EX {
  EFI_PHYSICAL_ADDRESS Handle;
  CHAR8 Token[kPerformanceStringSize];
  CHAR8 Module[kPerformanceStringSize];
  UINT64 StartTimeStamp;
  UINT64 EndTimeStamp;
  UINT32 Identifier;
};

struct PERFORMANCE_PROTOCOL {
  EFI_STATUS(EFIAPI *StartGauge)
  (IN CONST VOID *Handle, IN CONST CHAR8 *Token, IN CONST CHAR8 *Module, IN UINT64 TimeStamp);
  EFI_STATUS(EFIAPI *EndGauge)
  (IN CONST VOID *Handle, IN CONST CHAR8 *Token, IN CONST CHAR8 *Module, IN UINT64 TimeStamp);
  EFI_STATUS(EFIAPI *GetGauge)(IN UINTN LogEntryKey, OUT GAUGE_DATA_ENTRY **GaugeDataEntry);
};

// Callers reach these members by position, so their order must stay.
struct PERFORMANCE_EX_PROTOCOL {
  EFI_STATUS(EFIAPI *StartGaugeEx)
  (IN CONST VOID *Handle, IN CONST CHAR8 *Token, IN CONST CHAR8 *Module, IN UINT64 TimeStamp, IN UINT32 Identifier);
  EFI_STATUS(EFIAPI *EndGaugeEx)
  (IN CONST VOID *Handle, IN CONST CHAR8 *Token, IN CONST CHAR8 *Module, IN UINT64 TimeStamp, IN UINT32 Identifier);
  EFI_STATUS(EFIAPI *GetGaugeEx)(IN UINTN LogEntryKey, OUT GAUGE_DATA_ENTRY_EX **GaugeDataEntryEx);
};
