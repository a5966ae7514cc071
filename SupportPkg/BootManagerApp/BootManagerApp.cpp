// Boots the machine's load options in the order firmware uses: an option
// whose hot key (Key####) is typed within "Timeout" seconds (none: one look
// at the keys already typed) is the user's choice and ends the run when it
// returns; otherwise the boot manager library boots BootNext, then
// BootOrder, and the application returns the status of the last attempt,
// EFI_NOT_FOUND when there was nothing to boot.
#include <Uefi.h>

#include <Guid/GlobalVariable.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// Waits up to the "Timeout" seconds for a hot key; TRUE when one was typed.
BOOLEAN WaitForHotkey(EFI_EVENT Triggered) {
  UINT16 Seconds = 0;
  UINTN Size = sizeof(Seconds);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, NULL, &Size, &Seconds)) ||
      Size != sizeof(Seconds)) {
    Seconds = 0;
  }
  constexpr UINTN kStepMicroseconds = 100000;
  UINTN Steps = static_cast<UINTN>(Seconds) * 10;
  for (UINTN Step = 0;; Step++) {
    // A stall lets the console deliver the keys typed so far.
    gBS->Stall(Step == 0 ? 1 : kStepMicroseconds);
    if (gBS->CheckEvent(Triggered) == EFI_SUCCESS) {
      return TRUE;
    }
    if (Step >= Steps) {
      return FALSE;
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI BootManagerAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_EVENT Triggered = NULL;
  if (!EFI_ERROR(EfiBootManagerStartHotkeyService(&Triggered))) {
    BOOLEAN Typed = WaitForHotkey(Triggered);
    EfiBootManagerStopHotkeyService(NULL, NULL);
    if (Typed) {
      EfiBootManagerHotkeyBoot();
      return EFI_SUCCESS;
    }
  }
  return EfiBootManagerBootNextThenOrder();
}
