// The hand-off block list and walks over it that never leave it: every
// length is checked against the list's end before the walk steps on.
#include <Library/HobLib.h>

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiLib.h>

#include <Guid/HobList.h>

namespace {

VOID *mHobList = NULL;

// HOBs are laid out on 8-byte boundaries and their lengths are multiples of 8.
constexpr UINTN kHobAlignment = 8;

// The hand-off information table that opens the list, or NULL when the list
// does not start with a usable one.
CONST EFI_HOB_HANDOFF_INFO_TABLE *HandOffTable() {
  auto *Table = (CONST EFI_HOB_HANDOFF_INFO_TABLE *)mHobList;
  if (Table == NULL || (UINTN)Table % kHobAlignment != 0) {
    return NULL;
  }
  if (Table->Header.HobType != EFI_HOB_TYPE_HANDOFF || Table->Header.HobLength < sizeof(*Table)) {
    return NULL;
  }
  // The end-of-list HOB lies at or after the table's own end.
  if (Table->EfiEndOfHobList < (UINTN)Table || Table->EfiEndOfHobList - (UINTN)Table < Table->Header.HobLength) {
    return NULL;
  }
  return Table;
}

}  // namespace

EFI_STATUS EFIAPI HobLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = LookUpConfigurationTable(&gEfiHobListGuid, &mHobList);
  ASSERT_EFI_ERROR(Status);
  ASSERT_NOT_NULL(mHobList);
  return Status;
}

VOID *EFIAPI GetHobList(VOID) {
  ASSERT_NOT_NULL(mHobList);
  return mHobList;
}

VOID *EFIAPI GetNextHob(IN UINT16 Type, IN CONST VOID *HobStart) {
  ASSERT_NOT_NULL(HobStart);
  CONST EFI_HOB_HANDOFF_INFO_TABLE *Table = HandOffTable();
  if (Table == NULL || HobStart == NULL) {
    return NULL;
  }
  // Offsets from the list's start up to its end-of-list HOB; a start outside
  // the list, or between two HOBs, finds nothing.
  UINTN End = (UINTN)(Table->EfiEndOfHobList - (UINTN)Table);
  UINTN At = (UINTN)HobStart - (UINTN)Table;
  if ((UINTN)HobStart < (UINTN)Table || At % kHobAlignment != 0) {
    return NULL;
  }
  while (At < End && End - At >= sizeof(EFI_HOB_GENERIC_HEADER)) {
    auto *Hob = (CONST EFI_HOB_GENERIC_HEADER *)((CONST UINT8 *)Table + At);
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return NULL;
    }
    // A length of 0 would never move on, one shorter than a header or off
    // the 8-byte grid is no HOB, and one past the end reads beyond the list.
    if (Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Hob->HobLength % kHobAlignment != 0 ||
        Hob->HobLength > End - At) {
      return NULL;
    }
    if (Hob->HobType == Type) {
      return (VOID *)Hob;
    }
    At += Hob->HobLength;
  }
  return NULL;
}

VOID *EFIAPI GetNextGuidHob(IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart) {
  ASSERT_NOT_NULL(Guid);
  CONST VOID *From = HobStart;
  for (;;) {
    auto *Hob = (CONST EFI_HOB_GUID_TYPE *)GetNextHob(EFI_HOB_TYPE_GUID_EXTENSION, From);
    if (Hob == NULL) {
      return NULL;
    }
    // A GUID HOB too short to hold its name names nothing; the walk steps
    // over it like any other HOB.
    if (Hob->Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE) && CompareGuid(Guid, &Hob->Name)) {
      return (VOID *)Hob;
    }
    From = (CONST UINT8 *)Hob + Hob->Header.HobLength;
  }
}

VOID *EFIAPI FindFirstGuidHob(IN CONST EFI_GUID *Guid) {
  return GetNextGuidHob(Guid, GetHobList());
}

EFI_BOOT_MODE EFIAPI GetBootModeHob(VOID) {
  CONST EFI_HOB_HANDOFF_INFO_TABLE *Table = HandOffTable();
  ASSERT_NOT_NULL(Table);
  return Table != NULL ? Table->BootMode : BOOT_WITH_FULL_CONFIGURATION;
}
