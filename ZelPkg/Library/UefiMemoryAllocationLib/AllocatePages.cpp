// Whole pages anywhere in memory, through the boot services.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "MemoryAllocationInternals.h"

VOID *InternalAllocatePages(IN EFI_MEMORY_TYPE MemoryType, IN UINTN Pages) {
  if (Pages == 0) {
    return NULL;
  }
  // AllocateAnyPages ignores the value passed in; Memory only carries the address out.
  EFI_PHYSICAL_ADDRESS Memory = 0;
  EFI_STATUS Status = gBS->AllocatePages(AllocateAnyPages, MemoryType, Pages, &Memory);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  return (VOID *)(UINTN)Memory;
}

VOID *EFIAPI AllocateReservedPages(IN UINTN Pages) {
  return InternalAllocatePages(EfiReservedMemoryType, Pages);
}

// Pages should be the count that was allocated, since the size is not recorded here. A refusal by
// the firmware, such as for pages already free, becomes a status assertion.
VOID EFIAPI FreePages(IN VOID *Buffer, IN UINTN Pages) {
  ASSERT(Pages != 0);
  EFI_STATUS Status = gBS->FreePages((EFI_PHYSICAL_ADDRESS)(UINTN)Buffer, Pages);
  ASSERT_EFI_ERROR(Status);
}
