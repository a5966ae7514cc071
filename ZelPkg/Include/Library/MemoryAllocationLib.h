// Pool memory through the boot services. Every buffer is boot-services data;
// whoever allocates frees with FreePool.
#pragma once

#include <Uefi.h>

// A pool buffer of AllocationSize bytes with undefined contents; NULL when
// the pool cannot give it.
VOID *EFIAPI AllocatePool(IN UINTN AllocationSize);

// The same, zero-filled.
VOID *EFIAPI AllocateZeroPool(IN UINTN AllocationSize);

// A new buffer holding a copy of AllocationSize bytes of Buffer (never NULL).
VOID *EFIAPI AllocateCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer);

// A new zero-filled buffer of NewSize bytes holding the first
// min (OldSize, NewSize) bytes of OldBuffer, which is then freed. On failure
// NULL, and OldBuffer is kept.
VOID *EFIAPI ReallocatePool(IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL);

// Returns a pool buffer. A pointer the firmware refuses (NULL, or not from
// the pool) is a status assertion, so callers test for NULL first.
VOID EFIAPI FreePool(IN VOID *Buffer);

// Pages of reserved memory at any address (the operating system keeps its
// hands off them); NULL for 0 pages or when none are left.
VOID *EFIAPI AllocateReservedPages(IN UINTN Pages);

// Returns Pages (not 0) pages from Buffer; a refusal is a status assertion.
VOID EFIAPI FreePages(IN VOID *Buffer, IN UINTN Pages);
