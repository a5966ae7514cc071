#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

// No NULL test of its own: the firmware refuses NULL, and that refusal is
// the assertion that points at the caller's mistake.
VOID EFIAPI FreePool(IN VOID *Buffer) {
  EFI_STATUS Status = gBS->FreePool(Buffer);
  ASSERT_EFI_ERROR(Status);
}
