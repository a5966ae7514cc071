/*
 * Allocates pool memory, optionally zeroed or filled from a source buffer. The public routines
 * choose the memory type and pass on to the Internal ones, which all get their memory from
 * InternalAllocatePool. A failed status becomes NULL there, and the filling forms test for it
 * before they write.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "MemoryAllocationInternals.h"

VOID *InternalAllocatePool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize) {
  VOID *Memory = NULL;
  EFI_STATUS Status = gBS->AllocatePool(MemoryType, AllocationSize, &Memory);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  return Memory;
}

VOID *InternalAllocateZeroPool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize) {
  VOID *Memory = InternalAllocatePool(MemoryType, AllocationSize);
  if (Memory != NULL) {
    ZeroMem(Memory, AllocationSize);
  }
  return Memory;
}

VOID *InternalAllocateCopyPool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN AllocationSize, IN CONST VOID *Buffer) {
  ASSERT(Buffer != NULL);
  // The source may not run past the top of the address space: a Buffer at MAX_ADDRESS - 7 allows
  // at most 8 bytes.
  ASSERT(AllocationSize <= (MAX_ADDRESS - (UINTN)Buffer + 1));
  VOID *Memory = InternalAllocatePool(MemoryType, AllocationSize);
  if (Memory != NULL) {
    CopyMem(Memory, Buffer, AllocationSize);
  }
  return Memory;
}

VOID *EFIAPI AllocatePool(IN UINTN AllocationSize) {
  return InternalAllocatePool(EfiBootServicesData, AllocationSize);
}

VOID *EFIAPI AllocateZeroPool(IN UINTN AllocationSize) {
  return InternalAllocateZeroPool(EfiBootServicesData, AllocationSize);
}

VOID *EFIAPI AllocateCopyPool(IN UINTN AllocationSize, IN CONST VOID *Buffer) {
  return InternalAllocateCopyPool(EfiBootServicesData, AllocationSize, Buffer);
}
