// A small application that shows the machine works end to end: it prints
// the firmware vendor and echoes keys until Esc is pressed.
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

namespace {

// Names shown for keys that have no character.
struct SCAN_NAME {
  UINT16 ScanCode;
  CONST CHAR16 *Name;
};
// The echo loop searches this table from start to end by scan code, so the order of rows does not
// matter, but a code listed twice would print twice.
CONST SCAN_NAME mScanNames[] = {
    {SCAN_UP, u"<Up>"},        {SCAN_DOWN, u"<Down>"},      {SCAN_RIGHT, u"<Right>"}, {SCAN_LEFT, u"<Left>"},
    {SCAN_HOME, u"<Home>"},    {SCAN_END, u"<End>"},        {SCAN_INSERT, u"<Ins>"},  {SCAN_DELETE, u"<Del>"},
    {SCAN_PAGE_UP, u"<PgUp>"}, {SCAN_PAGE_DOWN, u"<PgDn>"}, {SCAN_F1, u"<F1>"},       {SCAN_F2, u"<F2>"},
    {SCAN_F3, u"<F3>"},        {SCAN_F4, u"<F4>"},          {SCAN_F5, u"<F5>"},       {SCAN_F6, u"<F6>"},
    {SCAN_F7, u"<F7>"},        {SCAN_F8, u"<F8>"},          {SCAN_F9, u"<F9>"},       {SCAN_F10, u"<F10>"},
    {SCAN_F11, u"<F11>"},      {SCAN_F12, u"<F12>"},
};

// OutputString takes a non-const pointer, hence the cast. Text must end in a zero.
VOID Say(EFI_SYSTEM_TABLE *SystemTable, CONST CHAR16 *Text) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, const_cast<CHAR16 *>(Text));
}

}  // namespace

EFI_STATUS EFIAPI DemoMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Print(u"Zel demo running on %s\r\n", gST->FirmwareVendor != nullptr ? gST->FirmwareVendor : u"(unknown firmware)");
  Print(u"Firmware revision 0x%08x, system table revision 0x%08x\r\n", gST->FirmwareRevision, gST->Hdr.Revision);
  Say(SystemTable, u"Type keys to echo them; Esc ends.\r\n");

  for (;;) {
    UINTN Index = 0;
    // Sleeps until the key event is signalled. Index must be supplied, but with a single event it
    // carries no information.
    EFI_STATUS Status = SystemTable->BootServices->WaitForEvent(1, &SystemTable->ConIn->WaitForKey, &Index);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    EFI_INPUT_KEY Key;
    Status = SystemTable->ConIn->ReadKeyStroke(SystemTable->ConIn, &Key);
    // The event can fire without a complete keystroke to read, so this means wait again, not fail.
    if (Status == EFI_NOT_READY) {
      continue;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Esc comes as a scan code with a null character, so it must be tested before the branch that
    // prints key names.
    if (Key.ScanCode == SCAN_ESC) {
      break;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      // Enter delivers only a carriage return; the line feed is added so that the cursor also
      // moves down.
      Say(SystemTable, u"\r\n");
    } else if (Key.UnicodeChar == CHAR_NULL) {
      // A scan code that is not in the table prints nothing.
      for (CONST SCAN_NAME &Entry : mScanNames) {
        if (Entry.ScanCode == Key.ScanCode) {
          Say(SystemTable, Entry.Name);
        }
      }
    } else {
      // The second element is the terminator that OutputString needs.
      CHAR16 Echo[2] = {Key.UnicodeChar, 0};
      Say(SystemTable, Echo);
    }
  }
  Say(SystemTable, u"\r\nDemo done.\r\n");
  return EFI_SUCCESS;
}
