// The driver's entry: build the databases, publish the four protocols on
// one handle, and lock the flagged variables of variable-backed tokens as
// soon as the platform's variable-lock protocol exists.
#include "PcdDatabase.h"

#include <Library/UefiLib.h>
#include <Protocol/VariableLock.h>

namespace {

EFI_HANDLE mPcdHandle = NULL;
EFI_EVENT mVariableLockEvent = NULL;
VOID *mVariableLockRegistration = NULL;

}  // namespace

// Token numbers run through the earlier phase's tokens first and then the driver's own, so one
// database is walked as a contiguous range. With 10 earlier-phase tokens and 5 of the driver's,
// TRUE covers 1 to 10 and FALSE covers 11 to 15.
VOID PcdLockHiiVariables(IN BOOLEAN PeiFlag, IN VARIABLE_LOCK_PROTOCOL *VariableLock) {
  UINT32 Count = PeiFlag ? mPcd.PeiLocalTokenCount : mPcd.DxeLocalTokenCount;
  for (UINT32 Index = 1; Index <= Count; Index++) {
    UINTN TokenNumber = PeiFlag ? Index : Index + mPcd.PeiLocalTokenCount;
    UINT32 LocalTokenNumber = PcdLocalTokenOf(PeiFlag, TokenNumber);
    // The entry lookup below reinterprets the bytes at the descriptor's offset, so other storage
    // kinds must be skipped before it.
    if (!PcdIsHiiKind(LocalTokenNumber)) {
      continue;
    }
    CONST PCD_HII_VARIABLE_ENTRY *Entry = PcdHiiEntryOf(PeiFlag, LocalTokenNumber);
    if ((Entry->Property & PCD_HII_PROPERTY_LOCK) == 0) {
      continue;
    }
    EFI_STATUS Status = VariableLock->RequestToLock(VariableLock, PcdHiiVariableName(PeiFlag, Entry),
                                                    PcdHiiVariableGuid(PeiFlag, Entry));
    ASSERT_EFI_ERROR(Status);
  }
}

// Creating the notify event also signals it once, so this can run before the protocol exists; the
// failed lookup then simply ends the call and a later installation runs it again.
VOID EFIAPI PcdVariableLockNotify(IN EFI_EVENT Event, IN VOID *Context) {
  VARIABLE_LOCK_PROTOCOL *VariableLock = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gVariableLockProtocolGuid, NULL, reinterpret_cast<VOID **>(&VariableLock)))) {
    return;
  }
  PcdLockHiiVariables(TRUE, VariableLock);
  PcdLockHiiVariables(FALSE, VariableLock);
}

EFI_STATUS EFIAPI InitializePcdDatabaseDriver(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  DEBUG_CODE_BEGIN();
  VOID *Existing = NULL;
  ASSERT_REPORTING(EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, NULL, &Existing)),
                   "&gPcdProtocolGuid already installed in database");
  DEBUG_CODE_END();

  // The databases must be in place before the install calls below, because a protocol member can
  // be called as soon as its interface is published.
  EFI_STATUS Status = PcdBuildDatabase();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // A NULL handle makes the first install create one; the second install receives that handle,
  // which puts all four protocols on it.
  mPcdHandle = NULL;
  Status = gBS->InstallMultipleProtocolInterfaces(&mPcdHandle, &gPcdProtocolGuid, &mPcdInstance, &gEfiPcdProtocolGuid,
                                                  &mEfiPcdInstance, NULL);
  ASSERT_EFI_ERROR(Status);
  Status = gBS->InstallMultipleProtocolInterfaces(&mPcdHandle, &gGetPcdInfoProtocolGuid, &mPcdInfoInstance,
                                                  &gEfiGetPcdInfoProtocolGuid, &mEfiPcdInfoInstance, NULL);
  ASSERT_EFI_ERROR(Status);

  // A variable-lock protocol that already exists is handled as soon as the
  // TPL drops; later installations signal the event again.
  mVariableLockEvent = CreateProtocolNotifyEvent(&gVariableLockProtocolGuid, TPL_CALLBACK, PcdVariableLockNotify, NULL,
                                                 &mVariableLockRegistration);
  return Status;
}
