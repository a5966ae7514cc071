// References to another formset, such as the pages a front page lists:
// the formset is found in the HII database by its GUID and shown in a
// session of its own, with its own varstores, before the first session
// goes on.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

// Whether any FORM_SET opcode of the package list names FormSetGuid.
BOOLEAN HoldsFormSet(IN EFI_HII_HANDLE HiiHandle, IN CONST EFI_GUID *FormSetGuid) {
  Zel::PoolPtr<EFI_IFR_FORM_SET> FormSets;
  UINTN Size = 0;
  if (EFI_ERROR(HiiCollectFormSetOpCodes(HiiHandle, FormSets.Out(), &Size))) {
    return FALSE;
  }
  HII_WALK Walk;
  HiiWalkOpCodes(FormSets.Get(), Size, &Walk);
  while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&Walk)) {
    if (OpCode->Length >= OFFSET_OF(EFI_IFR_FORM_SET, Guid) + sizeof(EFI_GUID) &&
        CompareMem(reinterpret_cast<CONST UINT8 *>(OpCode) + OFFSET_OF(EFI_IFR_FORM_SET, Guid), FormSetGuid,
                   sizeof(EFI_GUID)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_HII_HANDLE FormSetHandle(IN CONST EFI_GUID *FormSetGuid) {
  Zel::PoolPtr<EFI_HII_HANDLE> Handles(HiiListHandles(NULL));
  for (EFI_HII_HANDLE *Handle = Handles.Get(); Handle != NULL && *Handle != NULL; ++Handle) {
    if (HoldsFormSet(*Handle, FormSetGuid)) {
      return *Handle;
    }
  }
  return NULL;
}

}  // namespace

EFI_STATUS ShowOtherFormSet(IN FORM_DISPLAY_PROTOCOL *Display, IN BROWSER_SESSION *Session,
                            IN CONST EFI_GUID *FormSetGuid, IN EFI_FORM_ID FormId) {
  EFI_HII_HANDLE HiiHandle = FormSetHandle(FormSetGuid);
  if (HiiHandle == NULL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<BROWSER_SESSION> Other(static_cast<BROWSER_SESSION *>(AllocateZeroPool(sizeof(BROWSER_SESSION))));
  if (!Other) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = LoadFormSet(HiiHandle, FormSetGuid, &Other->FormSet);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = RunSession(Display, Other.Get(), FormId);
  if (Other->Scratch != 0) {
    SetScratchString(Other.Get(), u"");
  }
  FreeFormSet(&Other->FormSet);
  gBrowserSession = Session;
  if (Other->Request == EFI_BROWSER_ACTION_REQUEST_RESET) {
    Session->Request = EFI_BROWSER_ACTION_REQUEST_RESET;
    Session->Leave = TRUE;
  }
  return Status == EFI_NOT_FOUND ? EFI_NOT_FOUND : EFI_SUCCESS;
}
