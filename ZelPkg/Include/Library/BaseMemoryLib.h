// Checked copy, fill and compare of memory and GUIDs.
//
// Each routine checks its arguments (assertions) and then hands the work to
// the processor's fast routine, which guarantees only the stated effect.
#pragma once

#include <Uefi/DataTypes.h>

// Copies Length bytes, correct also when the ranges overlap; returns
// DestinationBuffer.
VOID *EFIAPI CopyMem(OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);

// Fills Length bytes with Value; returns Buffer.
VOID *EFIAPI SetMem(OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value);

// Fills Length bytes (even, Buffer 2-byte aligned) with the 16-bit Value.
VOID *EFIAPI SetMem16(OUT VOID *Buffer, IN UINTN Length, IN UINT16 Value);

// Fills Length bytes with zero; returns Buffer.
VOID *EFIAPI ZeroMem(OUT VOID *Buffer, IN UINTN Length);

// 0 when the Length bytes are equal (always for Length 0), else the first
// differing byte of DestinationBuffer minus that of SourceBuffer, both taken
// unsigned.
INTN EFIAPI CompareMem(IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);

// Copies the 16 bytes of SourceGuid; returns DestinationGuid.
GUID *EFIAPI CopyGuid(OUT GUID *DestinationGuid, IN CONST GUID *SourceGuid);

// TRUE when all 16 bytes are equal.
BOOLEAN EFIAPI CompareGuid(IN CONST GUID *Guid1, IN CONST GUID *Guid2);

// TRUE when all 16 bytes are zero: the GUID names nothing.
BOOLEAN EFIAPI GuidIsZero(IN CONST GUID *Guid);
