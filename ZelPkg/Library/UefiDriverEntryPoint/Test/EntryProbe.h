// What the entry-probe fixtures record: one character per event, appended
// to a volatile variable the test reads back after each step.
//   C  a library constructor ran      D  a library destructor ran
//   E  the module entry ran           U  the module unload routine ran
#pragma once

#include <Uefi.h>

inline EFI_GUID gEntryProbeVariableGuid = {
    0x5d0c9b1e, 0x2f64, 0x4c3a, {0x9a, 0x71, 0x0e, 0x55, 0x8b, 0x42, 0xd3, 0x16}};
#define ENTRY_PROBE_VARIABLE u"EntryProbe"
