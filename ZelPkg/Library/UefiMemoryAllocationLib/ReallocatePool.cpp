/*
 * Resizes a pool buffer by moving it: a new zeroed buffer is allocated, the contents are copied
 * and the old buffer is freed.
 */
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include "MemoryAllocationInternals.h"

VOID *InternalReallocatePool(IN EFI_MEMORY_TYPE MemoryType, IN UINTN OldSize, IN UINTN NewSize,
                             IN VOID *OldBuffer OPTIONAL) {
  VOID *NewBuffer = InternalAllocateZeroPool(MemoryType, NewSize);
  // On failure the caller still owns the old buffer, untouched.
  if (NewBuffer != NULL && OldBuffer != NULL) {
    // OldSize is trusted as given, so it must not exceed the old buffer's real size.
    CopyMem(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    FreePool(OldBuffer);
  }
  return NewBuffer;
}

VOID *EFIAPI ReallocatePool(IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL) {
  return InternalReallocatePool(EfiBootServicesData, OldSize, NewSize, OldBuffer);
}
