// The handle-parsing library's constructor and destructor.
#include <Library/DebugLib.h>

#include "UefiHandleParsingLibInternal.h"

// Construction resets the handle numbering and empties the run-time GUID names with FALSE;
// destruction passes TRUE so that those names are freed.
EFI_STATUS EFIAPI HandleParsingConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  InternalResetHandleIndex();
  InternalResetGuidNames(FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleParsingDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  InternalResetGuidNames(TRUE);
  return EFI_SUCCESS;
}
