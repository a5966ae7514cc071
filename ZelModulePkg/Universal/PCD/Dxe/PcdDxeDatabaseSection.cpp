// The driver's own database as a section read would hand it over: a pool
// buffer the caller frees. The image is the one the build generated from
// the driver's settings file and linked into the driver.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>

extern const UINT8 gPcdDxeDatabase[];
extern const UINTN gPcdDxeDatabaseSize;

VOID *PcdLoadDxeDatabase(OUT UINTN *Size) {
  *Size = gPcdDxeDatabaseSize;
  return AllocateCopyPool(gPcdDxeDatabaseSize, gPcdDxeDatabase);
}
