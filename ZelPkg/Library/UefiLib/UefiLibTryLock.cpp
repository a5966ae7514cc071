// Task-priority locks set up at run time and taken without waiting.
#include <Library/UefiLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_LOCK *EFIAPI InitializeLock(IN OUT EFI_LOCK *Lock, IN EFI_TPL Priority) {
  ASSERT_NOT_NULL(Lock);
  ASSERT_REPORTING(Priority <= TPL_HIGH_LEVEL, "Priority <= 31");
  *Lock = EfiInitializeLock(Priority);
  return Lock;
}

EFI_STATUS EFIAPI AcquireLockOrFail(IN EFI_LOCK *Lock) {
  ASSERT_NOT_NULL(Lock);
  ASSERT(Lock->Lock != EfiLockUninitialized);
  // A held lock is refused at once: the holder runs at or above this level,
  // so waiting for it could never end.
  if (Lock->Lock == EfiLockAcquired) {
    return EFI_ACCESS_DENIED;
  }
  Lock->OwnerTpl = gBS->RaiseTPL(Lock->Tpl);
  Lock->Lock = EfiLockAcquired;
  return EFI_SUCCESS;
}
