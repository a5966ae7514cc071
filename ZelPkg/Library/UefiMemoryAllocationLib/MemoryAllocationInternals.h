// The pool routines by memory type; the public ones ask for boot-services
// data.
#pragma once

#include <Uefi.h>

VOID *InternalAllocatePool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize);
VOID *InternalAllocateZeroPool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize);
VOID *InternalAllocateCopyPool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize, IN CONST VOID *Buffer);
VOID *InternalReallocatePool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN OldSize, IN UINTN NewSize,
                             IN VOID *OldBuffer OPTIONAL);
// Pages of MemoryType at any address; NULL for 0 pages or on failure.
VOID *InternalAllocatePages(IN EFI_MEMORY_TYPE MemoryType, IN UINTN Pages);
