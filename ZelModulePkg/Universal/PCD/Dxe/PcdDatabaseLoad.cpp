// Where the driver's databases come from when it starts: its own is the raw
// section of its firmware file (a pool buffer the caller frees), the
// earlier phase's lies in its hand-off block.
#include "PcdDatabase.h"

#include <Library/HobLib.h>
#include <Protocol/FirmwareVolume2.h>

VOID *PcdLoadDxeDatabase(OUT UINTN *Size) {
  VOID *Section = NULL;
  EFI_STATUS Status = ReadOwnFileSection(EFI_SECTION_RAW, 0, &Section, Size);
  ASSERT_EFI_ERROR(Status);
  return EFI_ERROR(Status) ? NULL : Section;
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
