// The page's configuration access. Nothing is stored here: the varstore
// only carries the operator's input to the callback, which applies every
// change to the VLAN configuration protocol at once and reports a refused
// one in a popup.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>

#include "VlanConfigImpl.h"

namespace {

// Serves the page's varstore to the form browser and turns the operator's actions into VLAN
// changes. Extract answers from a zeroed block and route accepts without storing, so the real work
// runs through VlanCallback: it reads the browser's copy of the input, hands it to AddVlan or
// RemoveVlans, and writes the cleared copy back. Both helpers apply the change first, then rebuild
// the page's list with VlanConfigUpdateForm, and then connect drivers where needed. The record
// they share is recovered from the protocol embedded in it and checked by its signature. Its
// VlanId and NumberOfVlan give the marks in VlanList their meaning.
VLAN_CONFIG_PRIVATE_DATA *PrivateFromConfigAccess(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return Zel::SignedRecord<&VLAN_CONFIG_PRIVATE_DATA::ConfigAccess>(This, VLAN_CONFIG_PRIVATE_DATA_SIGNATURE);
}

BOOLEAN IsVlanStorage(IN CONST EFI_STRING ConfigHdr) {
  return HiiConfigHeaderMatches(ConfigHdr, &gVlanConfigFormSetGuid, mVlanStorageName);
}

// Tells the operator that the VLAN configuration refused a change, and
// waits for a key.
VOID ShowFailure(IN CONST CHAR16 *What, IN UINT16 VlanId, IN EFI_STATUS Status) {
  CHAR16 Line[80];
  // UnicodeSPrint takes the buffer's size in bytes, 160 here for 80 characters, and cuts a longer
  // text. %r prints the status as words, so a failed removal can read "Failed to remove VLAN 10:
  // Not Found".
  UnicodeSPrint(Line, sizeof(Line), u"Failed to %s VLAN %u: %r", What, static_cast<UINT32>(VlanId), Status);
  EFI_INPUT_KEY Key = {};
  DrawPopUpAndWaitForKey(EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Line, u"Press any key to continue", NULL);
}

// Connects with no driver preferred and down through all children, so a whole network stack can
// build up on the handle. The status is dropped: a connect that starts nothing is not reported as
// a failed change.
VOID ConnectRecursively(IN EFI_HANDLE Handle) {
  gBS->ConnectController(Handle, NULL, NULL, TRUE);
}

// Sets the VLAN from the operator's input; an id that is already configured gets the new priority.
// The list is rebuilt after a refusal too, so the page shows what the protocol really holds.
VOID AddVlan(IN VLAN_CONFIG_PRIVATE_DATA *PrivateData, IN OUT VLAN_NV_DATA *Configuration) {
  EFI_STATUS Status =
      PrivateData->VlanConfig->Set(PrivateData->VlanConfig, Configuration->VlanId, Configuration->Priority);
  if (EFI_ERROR(Status)) {
    ShowFailure(u"add", Configuration->VlanId, Status);
  }
  VlanConfigUpdateForm(PrivateData);
  // The new VLAN device (or, when none came, the card again) gets its
  // drivers now, so the network above it is there when the page closes.
  EFI_HANDLE VlanHandle = NetLibGetVlanHandle(PrivateData->ControllerHandle, Configuration->VlanId);
  ConnectRecursively(VlanHandle != NULL ? VlanHandle : PrivateData->ControllerHandle);
  Configuration->VlanId = 0;
  Configuration->Priority = 0;
}

// Removes each listed VLAN whose mark is set. VlanList and the record's VlanId are matched by
// place, so the list must not be rebuilt until the loop has ended.
VOID RemoveVlans(IN VLAN_CONFIG_PRIVATE_DATA *PrivateData, IN OUT VLAN_NV_DATA *Configuration) {
  ASSERT(PrivateData->NumberOfVlan <= MAX_VLAN_NUMBER);
  for (UINTN Index = 0; Index < PrivateData->NumberOfVlan; Index++) {
    if (Configuration->VlanList[Index] == 0) {
      continue;
    }
    EFI_STATUS Status = PrivateData->VlanConfig->Remove(PrivateData->VlanConfig, PrivateData->VlanId[Index]);
    // A refusal is shown and the loop goes on, so one VLAN that cannot be removed does not keep
    // the other marked ones.
    if (EFI_ERROR(Status)) {
      ShowFailure(u"remove", PrivateData->VlanId[Index], Status);
    }
  }
  VlanConfigUpdateForm(PrivateData);
  // NumberOfVlan is the count after the rebuild. At zero no VLAN device carries the network any
  // more, so the card itself gets its drivers back.
  if (PrivateData->NumberOfVlan == 0) {
    ConnectRecursively(PrivateData->ControllerHandle);
  }
  // The places have changed with the rebuild. After removing places 0 and 2 of 10, 20, 30, place 0
  // is VLAN 20, and an old mark there would remove it next time.
  ZeroMem(Configuration->VlanList, sizeof(Configuration->VlanList));
}

}  // namespace

EFI_STATUS EFIAPI VlanExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                    OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  // A null request is valid and asks for everything; only a request that names another storage is
  // refused, with Progress left at its start.
  if (Request != NULL && !IsVlanStorage(Request)) {
    return EFI_NOT_FOUND;
  }
  ASSERT(gHiiConfigRouting != NULL);
  VLAN_CONFIG_PRIVATE_DATA *PrivateData = PrivateFromConfigAccess(This);
  // The page always opens empty: VLANs are not values of the varstore.
  VLAN_NV_DATA Configuration = {};
  EFI_STRING ConfigRequest = Request;
  Zel::PoolPtr<CHAR16> BuiltRequest;
  // A header without any OFFSET element names no part of the block, so it is treated like a null
  // request.
  const BOOLEAN WholeBlock = Request == NULL || StrStr(Request, u"OFFSET") == NULL;
  if (WholeBlock) {
    Zel::PoolPtr<CHAR16> ConfigHdr(
        HiiBuildConfigHeader(&gVlanConfigFormSetGuid, mVlanStorageName, PrivateData->DriverHandle));
    ASSERT(ConfigHdr.Get() != NULL);
    // BlockToConfig needs an explicit range, so one covering the whole structure is added to the
    // header: 104 bytes become WIDTH=0000000000000068. The result is a new pool string, which is
    // why the header may be freed at the end of this block.
    BuiltRequest.Reset(
        CatSPrint(NULL, u"%s&OFFSET=0&WIDTH=%016LX", ConfigHdr.Get(), static_cast<UINT64>(sizeof(VLAN_NV_DATA))));
    ASSERT(BuiltRequest.Get() != NULL);
    ConfigRequest = BuiltRequest.Get();
  }
  EFI_STATUS Status =
      gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, ConfigRequest, reinterpret_cast<UINT8 *>(&Configuration),
                                       sizeof(Configuration), Results, Progress);
  // When the request was built here, BlockToConfig leaves Progress pointing into BuiltRequest,
  // which is freed on return. It is therefore set to the caller's own string, or to null when
  // there was none.
  if (Request == NULL) {
    *Progress = NULL;
  } else if (WholeBlock) {
    *Progress = Request + StrLen(Request);
  }
  return Status;
}

// Accepts a configuration for the page's storage without keeping any of it. Progress at the
// terminating null tells the caller that the whole string was taken.
EFI_STATUS EFIAPI VlanRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                  OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (!IsVlanStorage(Configuration)) {
    return EFI_NOT_FOUND;
  }
  *Progress = Configuration + StrLen(Configuration);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VlanCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                               IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                               OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN || Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    return EFI_SUCCESS;
  }
  // Requests for default values and the like are turned away before any browser data is read or
  // written.
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  VLAN_CONFIG_PRIVATE_DATA *PrivateData = PrivateFromConfigAccess(This);
  Zel::PoolPtr<VLAN_NV_DATA> Configuration(static_cast<VLAN_NV_DATA *>(AllocateZeroPool(sizeof(VLAN_NV_DATA))));
  ASSERT(Configuration.Get() != NULL);
  HiiReadBrowserData(&gVlanConfigFormSetGuid, mVlanStorageName, sizeof(VLAN_NV_DATA),
                     reinterpret_cast<UINT8 *>(Configuration.Get()));
  // Add and remove act once the browser reports the question as changed, while the update question
  // acts on the earlier changing step. ActionRequest is written only for add and remove; in the
  // other cases the caller's value stays.
  if (Action == EFI_BROWSER_ACTION_CHANGED) {
    if (QuestionId == VLAN_ADD_QUESTION_ID) {
      AddVlan(PrivateData, Configuration.Get());
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
    } else if (QuestionId == VLAN_REMOVE_QUESTION_ID) {
      RemoveVlans(PrivateData, Configuration.Get());
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
    }
  } else if (QuestionId == VLAN_UPDATE_QUESTION_ID) {
    VlanConfigUpdateForm(PrivateData);
  }
  // Hands the copy back, so that the fields and marks cleared by AddVlan and RemoveVlans are
  // cleared on the page as well.
  HiiWriteBrowserData(&gVlanConfigFormSetGuid, mVlanStorageName, sizeof(VLAN_NV_DATA),
                      reinterpret_cast<UINT8 *>(Configuration.Get()), NULL);
  return EFI_SUCCESS;
}

// Start copies this template for each controller and fills in the handles and pointers. The values
// are given by position, so their order must follow the fields of VLAN_CONFIG_PRIVATE_DATA.
CONST VLAN_CONFIG_PRIVATE_DATA mVlanConfigPrivateDataTemplate = {VLAN_CONFIG_PRIVATE_DATA_SIGNATURE,
                                                                 {VlanExtractConfig, VlanRouteConfig, VlanCallback},
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 NULL,
                                                                 0,
                                                                 {}};
