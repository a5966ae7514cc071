// Where the driver's databases come from when it starts: its own database
// as a section read would hand it over (a pool buffer the caller frees),
// here the image the build generated from the driver's settings file and
// linked into the driver; the earlier phase's from its hand-off block.
#include "PcdDatabase.h"

#include <Library/HobLib.h>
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
  // Without the hand-off block there is no earlier phase's database, and
  // every token is the driver's own.
  VOID *PeiDatabase = NULL;
  UINTN PeiDatabaseSize = 0;
  VOID *Hob = FindFirstGuidHob(&gPcdDatabaseHobGuid);
  if (Hob != NULL) {
    PeiDatabase = GET_GUID_HOB_DATA(Hob);
    PeiDatabaseSize = GET_GUID_HOB_DATA_SIZE(Hob);
  }
  return PcdInstallDatabases(DxeSection, Size, PeiDatabase, PeiDatabaseSize);
}
