// A HOB list for a firmware without an earlier boot phase: the hand-off
// information table (a full-configuration boot, the list as its only
// memory) and the end of the list. Readers of the list then find no GUID
// HOBs, which is what such a firmware has to offer.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Guid/HobList.h>
#include <Pi/PiHob.h>

#include "Completions.h"

namespace {

struct INITIAL_HOB_LIST {
  EFI_HOB_HANDOFF_INFO_TABLE HandOff;
  EFI_HOB_GENERIC_HEADER End;
};
static_assert(sizeof(INITIAL_HOB_LIST) == 64, "INITIAL_HOB_LIST layout");

}  // namespace

EFI_STATUS CompleteHobList(IN EFI_HANDLE ImageHandle) {
  VOID *Existing = NULL;
  if (!EFI_ERROR(LookUpConfigurationTable(&gEfiHobListGuid, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  // Readers keep pointers into the list, so it stays for the boot's life.
  INITIAL_HOB_LIST *List = static_cast<INITIAL_HOB_LIST *>(AllocateZeroPool(sizeof(INITIAL_HOB_LIST)));
  if (List == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  const EFI_PHYSICAL_ADDRESS Bottom = reinterpret_cast<UINTN>(List);
  const EFI_PHYSICAL_ADDRESS Top = Bottom + sizeof(INITIAL_HOB_LIST);
  List->HandOff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
  List->HandOff.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  List->HandOff.BootMode = BOOT_WITH_FULL_CONFIGURATION;
  List->HandOff.EfiMemoryBottom = Bottom;
  List->HandOff.EfiMemoryTop = Top;
  List->HandOff.EfiFreeMemoryBottom = Top;
  List->HandOff.EfiFreeMemoryTop = Top;
  List->HandOff.EfiEndOfHobList = reinterpret_cast<UINTN>(&List->End);
  List->End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  EFI_STATUS Status = gBS->InstallConfigurationTable(&gEfiHobListGuid, List);
  if (EFI_ERROR(Status)) {
    FreePool(List);
  }
  return Status;
}
