// Shows the forms fixture's formset through the form browser, then prints
// what SendForm answered, the fixture driver's log of RouteConfig and
// Callback, and the varstore bytes the driver stored.
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FormBrowser2.h>

#include "FormsFixture.h"

namespace {

// A variable of the fixture driver as a pool buffer (NULL when absent).
UINT8 *FixtureVariable(CONST CHAR16 *Name, UINTN *Size) {
  *Size = 0;
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), &gFormsFixturePackageListGuid, NULL, Size, NULL) !=
      EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  auto *Data = static_cast<UINT8 *>(AllocateZeroPool(*Size + sizeof(CHAR16)));
  if (Data != NULL &&
      EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), &gFormsFixturePackageListGuid, NULL, Size, Data))) {
    FreePool(Data);
    return NULL;
  }
  return Data;
}

}  // namespace

EFI_STATUS EFIAPI FormsFixtureAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&Browser)))) {
    Print(u"No form browser.\n");
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_HII_HANDLE> Handles(HiiListHandles(&gFormsFixturePackageListGuid));
  if (!Handles) {
    Print(u"No fixture formset.\n");
    return EFI_NOT_FOUND;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = Browser->SendForm(Browser, Handles.Get(), 1, NULL, 0, NULL, &Request);
  Print(u"SendForm: %r, request %d\n", Status, static_cast<UINT32>(Request));
  UINTN Size = 0;
  Zel::PoolPtr<UINT8> Log(FixtureVariable(FORMS_FIXTURE_LOG_NAME, &Size));
  for (CHAR16 *Line = reinterpret_cast<CHAR16 *>(Log.Get()); Line != NULL && *Line != u'\0';) {
    CHAR16 *End = StrStr(Line, u"\n");
    if (End != NULL) {
      *End = u'\0';
    }
    Print(u"%s\n", Line);
    Line = End != NULL ? End + 1 : NULL;
  }
  Zel::PoolPtr<UINT8> Stored(FixtureVariable(FORMS_FIXTURE_STORED_NAME, &Size));
  Print(u"Stored:");
  for (UINTN Index = 0; Stored && Index < Size; ++Index) {
    Print(u" %02x", static_cast<UINT32>(Stored[Index]));
  }
  Print(u"\n");
  return Status;
}
