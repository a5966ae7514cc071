// Task priority levels: the current level and task-priority locks.
#include <Library/UefiLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_TPL EFIAPI GetCurrentTpl(VOID) {
  // Raising to the highest level hands back the level in force.
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);
  return Current;
}

VOID EFIAPI AcquireLock(IN EFI_LOCK *Lock) {
  ASSERT_NOT_NULL(Lock);
  ASSERT(Lock->Lock == EfiLockReleased);
  Lock->OwnerTpl = gBS->RaiseTPL(Lock->Tpl);
  Lock->Lock = EfiLockAcquired;
}

VOID EFIAPI ReleaseLock(IN EFI_LOCK *Lock) {
  ASSERT_NOT_NULL(Lock);
  ASSERT(Lock->Lock == EfiLockAcquired);
  Lock->Lock = EfiLockReleased;
  gBS->RestoreTPL(Lock->OwnerTpl);
}

VOID EFIAPI EmptyEventNotify(IN EFI_EVENT Event, IN VOID *Context) {}
