// The collation protocol the case-insensitive comparators use.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiSortLibInternal.h"

// Located on every use rather than kept: a kept pointer outlives the
// platform that gave it when the library runs on a later machine (as the
// tests' machines come and go within one program).
EFI_UNICODE_COLLATION_PROTOCOL *InternalSortLibCollation() {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&Collation);
  ASSERT_EFI_ERROR(Status);
  return Collation;
}
