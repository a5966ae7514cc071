// Shows the forms fixture's formset through the form browser, then prints
// what SendForm answered, the fixture driver's log of RouteConfig and
// Callback, the varstore bytes the driver stored and the EFI varstore's
// variable.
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

// A variable as a pool buffer (NULL when absent).
UINT8 *Variable(CONST CHAR16 *Name, EFI_GUID *Guid, UINTN *Size) {
  *Size = 0;
  // Asking with a size of zero fetches no data, only the length. Any answer but
  // EFI_BUFFER_TOO_SMALL means there is nothing to read.
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, NULL, Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // The extra zeroed CHAR16 ends the data as a string. FormsFixtureLog stores no terminator, and
  // the log loop below relies on finding one.
  auto *Data = static_cast<UINT8 *>(AllocateZeroPool(*Size + sizeof(CHAR16)));
  // *Size can stay nonzero when this read fails, so callers must test the pointer and not the
  // size.
  if (Data != NULL && EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, NULL, Size, Data))) {
    FreePool(Data);
    return NULL;
  }
  return Data;
}

// Prints the bytes in hex after the title: 0xDC then 0x05 gives " dc 05". An absent variable
// leaves just the title and its colon.
VOID PrintBytes(CONST CHAR16 *Title, CONST CHAR16 *Name, EFI_GUID *Guid) {
  UINTN Size = 0;
  Zel::PoolPtr<UINT8> Bytes(Variable(Name, Guid, &Size));
  Print(u"%s:", Title);
  for (UINTN Index = 0; Bytes && Index < Size; ++Index) {
    Print(u" %02x", static_cast<UINT32>(Bytes[Index]));
  }
  Print(u"\n");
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
  // The count of 1 shows just the first handle of the list. The variables are read after this call
  // returns, because the driver writes them while the browser runs.
  EFI_STATUS Status = Browser->SendForm(Browser, Handles.Get(), 1, NULL, 0, NULL, &Request);
  Print(u"SendForm: %r, request %d\n", Status, static_cast<UINT32>(Request));
  UINTN Size = 0;
  Zel::PoolPtr<UINT8> Log(Variable(FORMS_FIXTURE_LOG_NAME, &gFormsFixturePackageListGuid, &Size));
  // Splits the log in place, putting a terminator over each newline. With "a\nb\n" it prints a and
  // b, then Line rests on the added terminator and the loop ends. Without a log, Line starts as
  // NULL and nothing is printed.
  for (CHAR16 *Line = reinterpret_cast<CHAR16 *>(Log.Get()); Line != NULL && *Line != u'\0';) {
    CHAR16 *End = StrStr(Line, u"\n");
    if (End != NULL) {
      *End = u'\0';
    }
    Print(u"%s\n", Line);
    Line = End != NULL ? End + 1 : NULL;
  }
  PrintBytes(u"Stored", FORMS_FIXTURE_STORED_NAME, &gFormsFixturePackageListGuid);
  // This is the varstore's own variable under its own GUID, not a copy that a driver left under
  // the package list's GUID.
  PrintBytes(u"Levels", u"FixtureLevels", &gFixtureLevelsGuid);
  PrintBytes(u"Tuning", FORMS_FIXTURE_TUNING_NAME, &gFormsFixturePackageListGuid);
  return Status;
}
