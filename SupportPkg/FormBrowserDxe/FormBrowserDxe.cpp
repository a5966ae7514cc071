// The form browser driver: form browser 2 and the browser's extension
// protocol on one handle, installed where the firmware has no browser.
// SendForm reads each formset from the HII database and shows it through
// the display engine; BrowserCallback lets a driver's callback read and
// change the values the browser holds for its varstores.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/DevicePath.h>

namespace {

// Both entry points are published through this one table; FormBrowserUnload passes the same
// address to take the interface off again, so the table has to stay in place while installed.
EFI_FORM_BROWSER2_PROTOCOL mFormBrowser2 = {SendForm, BrowserCallback};
EFI_HANDLE mBrowserHandle = NULL;

// The names of name/value questions are strings of the formset's package
// list; a question whose name is missing or empty makes the formset invalid.
EFI_STATUS NameValueNames(BROWSER_FORMSET *FormSet) {
  // Visits the statements of all forms. It relies on ReadFormSet having filled in NameId and on
  // LoadFormSet having stored HiiHandle, through which the strings are looked up.
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      BROWSER_STATEMENT *Statement = STATEMENT_FROM_LINK(Link);
      // NameId is set by the reader for questions of a name/value varstore, where string id 0 is
      // refused, so 0 here means the value needs no name.
      if (Statement->NameId == 0) {
        continue;
      }
      // The string is stored in the statement before it is tested, so FreeFormSet releases it even
      // when an empty name ends the load.
      Statement->ValueName = HiiGetString(FormSet->HiiHandle, Statement->NameId, NULL);
      if (Statement->ValueName == NULL || Statement->ValueName[0] == u'\0') {
        return EFI_NOT_FOUND;
      }
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

// The formset FormSetGuid of the package list behind HiiHandle, with its
// driver's config access and each varstore's configuration header.
EFI_STATUS LoadFormSet(IN EFI_HII_HANDLE HiiHandle, IN CONST EFI_GUID *FormSetGuid OPTIONAL,
                       OUT BROWSER_FORMSET *FormSet) {
  // Cleared before anything can fail: SendForm calls FreeFormSet after a failed load too, and that
  // routine takes a zeroed record as empty.
  ZeroMem(FormSet, sizeof(*FormSet));
  UINTN Size = 0;
  // Asks for the size with no buffer, so EFI_BUFFER_TOO_SMALL is the good answer here; every other
  // status means there is no list to copy.
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_FOUND;
  }
  auto *List = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (List == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Size,
                                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List));
  if (EFI_ERROR(Status)) {
    FreePool(List);
    return Status;
  }
  // ReadFormSet owns List from this call on, even when it fails, so the error path frees the
  // formset and must not free List again.
  Status = ReadFormSet(List, Size, FormSetGuid, FormSet);
  if (EFI_ERROR(Status)) {
    FreeFormSet(FormSet);
    return Status;
  }
  // Has to follow ReadFormSet, which zeroes the whole record at its start.
  FormSet->HiiHandle = HiiHandle;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  // A list without a driver handle is still shown: ConfigAccess and Path then stay NULL.
  if (!EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &FormSet->DriverHandle)) &&
      FormSet->DriverHandle != NULL) {
    gBS->HandleProtocol(FormSet->DriverHandle, &gEfiHiiConfigAccessProtocolGuid,
                        reinterpret_cast<VOID **>(&FormSet->ConfigAccess));
    gBS->HandleProtocol(FormSet->DriverHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path));
  }
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    // Built after the device path lookup because the header takes Path. The formset owns the
    // resulting string.
    Storage->ConfigHeader = HiiConfigStringBuildHeader(&Storage->Guid, Storage->Name, Path);
  }
  Status = NameValueNames(FormSet);
  if (EFI_ERROR(Status)) {
    FreeFormSet(FormSet);
  }
  // On failure the record has already been freed and zeroed, so the caller's own FreeFormSet finds
  // nothing left to release.
  return Status;
}

// Exports the list again and compares it with the copy. When the export fails or memory runs out
// the answer is FALSE, so the session goes on with the formset it has.
BOOLEAN FormSetOutdated(IN BROWSER_FORMSET *FormSet) {
  UINTN Size = 0;
  if (gHiiDatabase->ExportPackageLists(gHiiDatabase, FormSet->HiiHandle, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  // A different size settles the question, and equal sizes are what lets CompareMem below read
  // Size bytes from both copies.
  if (Size != FormSet->PackageListSize) {
    return TRUE;
  }
  Zel::PoolPtr<UINT8> List(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  return List &&
         !EFI_ERROR(gHiiDatabase->ExportPackageLists(gHiiDatabase, FormSet->HiiHandle, &Size,
                                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get()))) &&
         CompareMem(List.Get(), FormSet->PackageList, Size) != 0;
}

// Shows the formsets of the given handles one after the other, each in a session of its own.
// Handles whose formset cannot be loaded are passed over, and the call fails with EFI_NOT_FOUND
// when none loads.
EFI_STATUS EFIAPI SendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handle, IN UINTN HandleCount,
                           IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId OPTIONAL,
                           IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL) {
  if (Handle == NULL || HandleCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The right and bottom edges must lie beyond the left and top ones: columns 0 to 80 pass, 10 to
  // 10 is an empty area and is refused.
  if (ScreenDimensions != NULL && (ScreenDimensions->LeftColumn >= ScreenDimensions->RightColumn ||
                                   ScreenDimensions->TopRow >= ScreenDimensions->BottomRow)) {
    return EFI_INVALID_PARAMETER;
  }
  FORM_DISPLAY_PROTOCOL *Display = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gFormDisplayProtocolGuid, NULL, reinterpret_cast<VOID **>(&Display)))) {
    return EFI_UNSUPPORTED;
  }
  BROWSER_OUTER_STATE Outer;
  // Once this succeeds, no path may return before LeaveSendForm; the loop below therefore leaves
  // with break.
  if (EFI_ERROR(EnterSendForm(ScreenDimensions, &Outer))) {
    return EFI_ACCESS_DENIED;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < HandleCount; ++Index) {
    auto *Session = static_cast<BROWSER_SESSION *>(AllocateZeroPool(sizeof(BROWSER_SESSION)));
    if (Session == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The result is kept apart from Status, so a handle that does not load cannot overwrite the
    // outcome of one already shown.
    EFI_STATUS Loaded = LoadFormSet(Handle[Index], FormSetGuid, &Session->FormSet);
    if (!EFI_ERROR(Loaded)) {
      Status = RunSession(Display, Session, FormId);
      // A later formset that asks for nothing leaves an earlier request standing: if the first
      // asks for a submit and the second for none, the caller gets the submit.
      if (Session->Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
        Request = Session->Request;
      }
      // Deletes the scratch string while the session still holds its formset; after FreeFormSet
      // the HII handle in it is zero.
      if (Session->Scratch != 0) {
        SetScratchString(Session, u"");
      }
    }
    FreeFormSet(&Session->FormSet);
    FreePool(Session);
    // A reset request or a session that ran and failed ends the loop. A failed load alone does
    // not, and the next handle is tried.
    if (Request == EFI_BROWSER_ACTION_REQUEST_RESET || (EFI_ERROR(Status) && !EFI_ERROR(Loaded))) {
      break;
    }
  }
  Display->ClearFormDisplay();
  // Puts the interrupted call's session back into gBrowserSession, so the test that follows asks
  // about the outer call and not about this one.
  LeaveSendForm(&Outer);
  // The forms just shown may have saved answers the interrupted formset
  // shows too; its unsaved ones stay.
  if (gBrowserSession != NULL) {
    RefreshStorages(&gBrowserSession->FormSet);
  }
  if (ActionRequest != NULL) {
    *ActionRequest = Request;
  }
  return Status;
}

EFI_STATUS EFIAPI BrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN OUT UINTN *ResultsDataSize,
                                  IN OUT EFI_STRING ResultsData, IN BOOLEAN RetrieveData,
                                  IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL) {
  if (ResultsDataSize == NULL || ResultsData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The values live in the session being shown, so a call while no SendForm runs has nothing to
  // read or change.
  if (gBrowserSession == NULL) {
    return EFI_NOT_FOUND;
  }
  BROWSER_STORAGE *Storage = FindStorage(&gBrowserSession->FormSet, VariableGuid, VariableName);
  if (Storage == NULL) {
    return EFI_NOT_FOUND;
  }
  if (!RetrieveData) {
    // Results from a driver: a string that ends within the longest one read.
    if (StrnLenS(ResultsData, HII_CONFIG_STRING_MAX_LENGTH) == HII_CONFIG_STRING_MAX_LENGTH) {
      return EFI_INVALID_PARAMETER;
    }
    return TakeStorageResults(&gBrowserSession->FormSet, Storage, ResultsData);
  }
  CHAR16 *Results = StorageResults(&gBrowserSession->FormSet, Storage);
  if (Results == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The size is in bytes and includes the terminator: a result of 10 characters needs 22 bytes.
  UINTN Size = StrSize(Results);
  EFI_STATUS Status = EFI_SUCCESS;
  // Nothing is copied into a buffer that is too small, but the needed size is written back in both
  // cases, so the caller can come back with a larger one.
  if (*ResultsDataSize < Size) {
    Status = EFI_BUFFER_TOO_SMALL;
  } else {
    CopyMem(ResultsData, Results, Size);
  }
  *ResultsDataSize = Size;
  FreePool(Results);
  return Status;
}

EFI_STATUS EFIAPI FormBrowserEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Existing = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  mDisplayForm = {};
  // The lists must be ready before the protocols are installed below, since from then on callers
  // can reach the browser and its hot-key list.
  mDisplayForm.Signature = SIGNATURE_32('F', 'F', 'R', 'M');
  InitializeListHead(&mDisplayForm.StatementListHead);
  InitializeListHead(&mDisplayForm.StatementListOSF);
  InitializeListHead(&mDisplayForm.HotKeyListHead);
  gBrowserSession = NULL;
  mBrowserHandle = NULL;
  // With a NULL handle the call creates a new one and puts both protocols on it; Unload later
  // reads mBrowserHandle to learn whether they are installed.
  return gBS->InstallMultipleProtocolInterfaces(&mBrowserHandle, &gEfiFormBrowser2ProtocolGuid, &mFormBrowser2,
                                                &gFormBrowserExtensionProtocolGuid, &mBrowserExtension, NULL);
}

EFI_STATUS EFIAPI FormBrowserUnload(IN EFI_HANDLE ImageHandle) {
  if (gBrowserSession != NULL) {
    return EFI_ACCESS_DENIED;
  }
  // The protocols go first and the hot keys last: if the uninstall fails, the driver stays loaded
  // with its handle and keys intact.
  if (mBrowserHandle != NULL) {
    EFI_STATUS Status =
        gBS->UninstallMultipleProtocolInterfaces(mBrowserHandle, &gEfiFormBrowser2ProtocolGuid, &mFormBrowser2,
                                                 &gFormBrowserExtensionProtocolGuid, &mBrowserExtension, NULL);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    mBrowserHandle = NULL;
  }
  FreeHotKeys();
  return EFI_SUCCESS;
}
