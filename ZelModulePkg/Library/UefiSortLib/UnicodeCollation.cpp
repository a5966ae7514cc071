// The collation protocol the case-insensitive comparators use.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiSortLibInternal.h"

namespace {

EFI_UNICODE_COLLATION_PROTOCOL *mUnicodeCollation = NULL;

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL *InternalSortLibCollation() {
  if (mUnicodeCollation == NULL) {
    EFI_STATUS Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&mUnicodeCollation);
    ASSERT_EFI_ERROR(Status);
  }
  return mUnicodeCollation;
}

// The protocol goes with the image's platform: forget it, so that a later
// run of the same library (a test's next machine) finds its own.
EFI_STATUS EFIAPI UefiSortLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mUnicodeCollation = NULL;
  return EFI_SUCCESS;
}
