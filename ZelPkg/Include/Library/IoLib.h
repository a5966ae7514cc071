// Memory-mapped device registers and processor port I/O.
//
// MMIO accesses are single volatile accesses of the given width, without a
// barrier; the wider ones need an address aligned to their width. This
// processor has no port I/O: the port reads give 0 and the writes do nothing.
#pragma once

#include <Base.h>

UINT8 EFIAPI MmioRead8(IN UINTN Address);
UINT16 EFIAPI MmioRead16(IN UINTN Address);
UINT32 EFIAPI MmioRead32(IN UINTN Address);
UINT64 EFIAPI MmioRead64(IN UINTN Address);

// The writes return the value written.
UINT8 EFIAPI MmioWrite8(IN UINTN Address, IN UINT8 Value);
UINT16 EFIAPI MmioWrite16(IN UINTN Address, IN UINT16 Value);
UINT32 EFIAPI MmioWrite32(IN UINTN Address, IN UINT32 Value);
UINT64 EFIAPI MmioWrite64(IN UINTN Address, IN UINT64 Value);

UINT8 EFIAPI IoRead8(IN UINTN Port);
UINT16 EFIAPI IoRead16(IN UINTN Port);
UINT32 EFIAPI IoRead32(IN UINTN Port);
UINT64 EFIAPI IoRead64(IN UINTN Port);

UINT8 EFIAPI IoWrite8(IN UINTN Port, IN UINT8 Value);
UINT16 EFIAPI IoWrite16(IN UINTN Port, IN UINT16 Value);
UINT32 EFIAPI IoWrite32(IN UINTN Port, IN UINT32 Value);
UINT64 EFIAPI IoWrite64(IN UINTN Port, IN UINT64 Value);
