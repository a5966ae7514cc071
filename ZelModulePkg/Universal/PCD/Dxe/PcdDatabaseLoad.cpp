// Where the driver's databases come from when it starts: its own database
// as a section read would hand it over (a pool buffer the caller frees),
// here the image the build generated from the driver's settings file and
// linked into the driver.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>

extern const UINT8 gPcdDxeDatabase[];
extern const UINTN gPcdDxeDatabaseSize;

VOID *PcdLoadDxeDatabase(OUT UINTN *Size) {
  *Size = gPcdDxeDatabaseSize;
  return AllocateCopyPool(gPcdDxeDatabaseSize, gPcdDxeDatabase);
}

EFI_STATUS PcdBuildDatabase(VOID) {
  UINTN Size = 0;
  VOID *DxeSection = PcdLoadDxeDatabase(&Size);
  // No hand-off block list reaches this driver yet: every token is the driver's own.
  return PcdInstallDatabases(DxeSection, Size, NULL, 0);
}
