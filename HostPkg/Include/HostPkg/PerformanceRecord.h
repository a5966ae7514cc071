// The memory a platform reserves for the boot performance record: 16 KiB
// of reserved pages, named by the volatile variable "PerfDataMemAddr"
// (UINT64) of the performance protocol's GUID, as a boot manager expects.
// Machines do not make it by themselves; tests and zelhost ask for it.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

inline constexpr UINTN kPerformanceRecordSize = 16384;

// Reserves the pages and writes the variable; returns the address.
EFI_PHYSICAL_ADDRESS ReservePerformanceRecord(Machine &Owner);

}  // namespace Host
