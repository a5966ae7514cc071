// Boots the machine's load options in the order firmware uses: an option
// whose hot key (Key####) is typed within "Timeout" seconds (none: one look
// at the keys already typed) is the user's choice and ends the run when it
// returns; otherwise the option "BootNext" names, once (the
// variable is deleted before it boots), then every active option of
// "BootOrder" until one returns EFI_SUCCESS. The application returns the
// status of the last attempt, EFI_NOT_FOUND when there was nothing to boot.
#include <Uefi.h>

#include <Guid/GlobalVariable.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/PrintLib.h>

namespace {

// Boots the option of one number; FALSE when it cannot be read.
BOOLEAN BootNumber(UINT16 Number, EFI_STATUS *Status) {
  CHAR16 Name[sizeof("Boot0000")];
  UnicodeSPrint(Name, sizeof(Name), u"Boot%04x", static_cast<UINT32>(Number));
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  if (EFI_ERROR(EfiBootManagerLoadOptionFromVariable(Name, &Option))) {
    Print(u"Boot%04x cannot be read\n", static_cast<UINT32>(Number));
    return FALSE;
  }
  EfiBootManagerBoot(&Option);
  *Status = Option.Status;
  if (EFI_ERROR(Option.Status)) {
    Print(u"Boot%04x \"%s\" failed: %r\n", static_cast<UINT32>(Number), Option.Description, Option.Status);
  }
  if (Option.ExitData != NULL) {
    gBS->FreePool(Option.ExitData);
  }
  EfiBootManagerFreeLoadOption(&Option);
  return TRUE;
}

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
  EFI_STATUS Status = EFI_NOT_FOUND;
  EFI_EVENT Triggered = NULL;
  if (!EFI_ERROR(EfiBootManagerStartHotkeyService(&Triggered))) {
    BOOLEAN Typed = WaitForHotkey(Triggered);
    EfiBootManagerStopHotkeyService(NULL, NULL);
    if (Typed) {
      EfiBootManagerHotkeyBoot();
      return EFI_SUCCESS;
    }
  }
  UINT16 Next = 0;
  UINTN Size = sizeof(Next);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, NULL, &Size, &Next))) {
    // BootNext is for one boot only, whatever becomes of it.
    gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, NULL);
    if (Size == sizeof(Next) && BootNumber(Next, &Status) && Status == EFI_SUCCESS) {
      return Status;
    }
  }
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  for (UINTN Index = 0; Index < Count; Index++) {
    if ((Options[Index].Attributes & LOAD_OPTION_ACTIVE) == 0) {
      continue;
    }
    // Booted by number: the options are read again, as an image run before
    // may have changed them.
    if (BootNumber(static_cast<UINT16>(Options[Index].OptionNumber), &Status) && Status == EFI_SUCCESS) {
      break;
    }
  }
  if (Options != NULL) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  if (Count == 0 && Status == EFI_NOT_FOUND) {
    Print(u"No boot option to boot\n");
  }
  return Status;
}
