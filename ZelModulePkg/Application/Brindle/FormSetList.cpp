// The pages the front page lists: every formset whose FORM_SET opcode
// carries the front-page class, each as a goto to that formset.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>

#include "FrontPage.h"

namespace {

// One listed page. The three string IDs belong to the front page's own package list, not to the
// list the formset came from.
struct FRONT_PAGE_DRIVER_ENTRY {
  EFI_STRING_ID PromptId;  // 0 ends the list
  EFI_STRING_ID HelpId;
  // 0 when the formset's driver has no device path text.
  EFI_STRING_ID DevicePathId;
  EFI_GUID FormSetGuid;
};

constexpr UINTN kListGrowth = 8;

// Pool memory that lasts from one AddFrontPageFormSetList call until the next, or until
// FreeFrontPageFormSetList.
FRONT_PAGE_DRIVER_ENTRY *gHiiDriverList = NULL;

// A new front page string holding string Id of HiiHandle, or "Missing
// String" when that package has none.
EFI_STRING_ID CopiedString(IN EFI_HII_HANDLE FrontPage, IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID Id) {
  Zel::PoolPtr<CHAR16> Text(HiiGetString(HiiHandle, Id, NULL));
  if (!Text) {
    Text.Reset(GetApplicationString(STR_MISSING_STRING));
  }
  // String ID 0 makes HiiSetString add a new string instead of replacing one; a result of 0 means
  // no string could be stored.
  return Text ? HiiSetString(FrontPage, 0, Text.Get(), NULL) : 0;
}

// Grows the list by kListGrowth zeroed entries, keeping the Count it has.
BOOLEAN GrowList(IN UINTN Count) {
  auto *Grown = static_cast<FRONT_PAGE_DRIVER_ENTRY *>(
      ReallocatePool(Count * sizeof(FRONT_PAGE_DRIVER_ENTRY), (Count + kListGrowth) * sizeof(FRONT_PAGE_DRIVER_ENTRY),
                     gHiiDriverList));
  // The old list is untouched when the allocation fails, so gHiiDriverList stays usable.
  if (Grown == NULL) {
    return FALSE;
  }
  ZeroMem(Grown + Count, kListGrowth * sizeof(FRONT_PAGE_DRIVER_ENTRY));
  gHiiDriverList = Grown;
  return TRUE;
}

}  // namespace

// Returns pool text that the caller frees, or NULL when the list's driver handle is not found or
// carries no device path.
CHAR16 *HiiHandleDevicePathText(IN EFI_HII_HANDLE HiiHandle) {
  ASSERT_NOT_NULL(HiiHandle);
  EFI_HANDLE DriverHandle = NULL;
  if (EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(DriverHandle);
  return Path != NULL ? ConvertDevicePathToText(Path, FALSE, FALSE) : NULL;
}

// Rebuilds the list in two passes: copy the matching formsets' strings into HiiHandle, the front
// page's package list, then append a goto per entry to StartOpCodeHandle.
VOID AddFrontPageFormSetList(IN EFI_HII_HANDLE HiiHandle, IN EFI_GUID *ClassGuid, IN VOID *StartOpCodeHandle) {
  FreeFrontPageFormSetList();
  Zel::PoolPtr<EFI_HII_HANDLE> Handles(HiiListHandles(NULL));
  ASSERT_NOT_NULL(Handles.Get());
  BOOLEAN Grown = GrowList(0);
  ASSERT(Grown);
  UINTN Count = 0, Capacity = kListGrowth;
  for (EFI_HII_HANDLE *Handle = Handles.Get(); *Handle != NULL; ++Handle) {
    Zel::PoolPtr<EFI_IFR_FORM_SET> FormSets;
    UINTN Size = 0;
    EFI_STRING_ID Prompt = 0, Help = 0;
    EFI_GUID FormSetGuid;
    // The scan reports a single match, so a package list adds at most one entry even if several of
    // its formsets carry the class.
    if (EFI_ERROR(HiiCollectFormSetOpCodes(*Handle, FormSets.Out(), &Size)) ||
        !FindFormSetByClassIn(reinterpret_cast<CONST UINT8 *>(FormSets.Get()), Size, ClassGuid, &Prompt, &Help,
                              &FormSetGuid)) {
      continue;
    }
    // One zero entry always ends the list.
    if (Count + 1 >= Capacity) {
      // With Capacity 8, entries 0 to 6 fill without growing; the eighth match, at Count 7, first
      // grows the list to 16. If that fails, the entries so far are kept and entry 7 stays zero as
      // the end.
      if (!GrowList(Capacity)) {
        break;
      }
      Capacity += kListGrowth;
    }
    Zel::PoolPtr<CHAR16> PathText(HiiHandleDevicePathText(*Handle));
    gHiiDriverList[Count] = {CopiedString(HiiHandle, *Handle, Prompt), CopiedString(HiiHandle, *Handle, Help),
                             PathText ? HiiSetString(HiiHandle, 0, PathText.Get(), NULL) : EFI_STRING_ID{0},
                             FormSetGuid};
    ++Count;
  }
  for (UINTN Index = 0; Index < Count && gHiiDriverList[Index].PromptId != 0; ++Index) {
    // The question ID less FRONT_PAGE_FIRST_PAGE_QUESTION is the entry's index in gHiiDriverList.
    HiiCreateGotoExOpCode(StartOpCodeHandle, 0, gHiiDriverList[Index].PromptId, gHiiDriverList[Index].HelpId, 0,
                          static_cast<EFI_QUESTION_ID>(FRONT_PAGE_FIRST_PAGE_QUESTION + Index), 0,
                          &gHiiDriverList[Index].FormSetGuid, gHiiDriverList[Index].DevicePathId);
  }
}

VOID FreeFrontPageFormSetList(VOID) {
  if (gHiiDriverList != NULL) {
    FreePool(gHiiDriverList);
    // GrowList passes this pointer to ReallocatePool, so it must not keep pointing at freed
    // memory.
    gHiiDriverList = NULL;
  }
}
