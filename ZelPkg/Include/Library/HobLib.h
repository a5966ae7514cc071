// Access to the hand-off block list that the earlier boot phase left in the
// system configuration table. The constructor finds the list once; every
// walk then starts from it.
//
// A walk never leaves the list: it ends at the end-of-list HOB, at a HOB
// whose HobLength is shorter than its own header (0 included) or would pass
// the end of the list that the hand-off information table records. A GUID
// HOB too short to hold its name matches no name. A list whose first HOB is
// no hand-off information table holds nothing to walk.
#pragma once

#include <Uefi.h>
#include <Pi/PiHob.h>

EFI_STATUS EFIAPI HobLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The first HOB of the list.
VOID *EFIAPI GetHobList(VOID);

// From HobStart on (HobStart itself included), the first HOB of Type; NULL
// when none comes before the end of the list. The end-of-list HOB is never
// returned. HobStart must lie within the list.
VOID *EFIAPI GetNextHob(IN UINT16 Type, IN CONST VOID *HobStart);

// From HobStart on, the first GUID HOB named Guid; NULL when none.
VOID *EFIAPI GetNextGuidHob(IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart);

// The first GUID HOB of the list named Guid; NULL when none.
VOID *EFIAPI FindFirstGuidHob(IN CONST EFI_GUID *Guid);

// The boot mode the hand-off information table records.
EFI_BOOT_MODE EFIAPI GetBootModeHob(VOID);

// The data of a GUID HOB and its size.
#define GET_GUID_HOB_DATA(HobStart) ((VOID *)((UINT8 *)(HobStart) + sizeof(EFI_HOB_GUID_TYPE)))
#define GET_GUID_HOB_DATA_SIZE(HobStart) \
  ((UINT16)(((EFI_HOB_GENERIC_HEADER *)(HobStart))->HobLength - sizeof(EFI_HOB_GUID_TYPE)))
