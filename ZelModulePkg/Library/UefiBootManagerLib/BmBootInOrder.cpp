// Booting the stored options in the order firmware uses: the option
// "BootNext" names, once, then the active options of "BootOrder" until one
// returns EFI_SUCCESS.
#include "InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// Boots the stored option of one number; FALSE when it cannot be read.
BOOLEAN BmBootNumber(UINT16 Number, EFI_STATUS *Status) {
  CHAR16 Name[kBmOptionNameLength];
  BmOptionName(Name, LoadOptionTypeBoot, Number);
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  if (EFI_ERROR(EfiBootManagerLoadOptionFromVariable(Name, &Option))) {
    Print(u"%s cannot be read\n", Name);
    return FALSE;
  }
  EfiBootManagerBoot(&Option);
  *Status = Option.Status;
  if (EFI_ERROR(Option.Status)) {
    Print(u"%s \"%s\" failed: %r\n", Name, Option.Description, Option.Status);
  }
  if (Option.ExitData != NULL) {
    FreePool(Option.ExitData);
  }
  EfiBootManagerFreeLoadOption(&Option);
  return TRUE;
}

}  // namespace

EFI_STATUS EFIAPI EfiBootManagerBootNextThenOrder(VOID) {
  EFI_STATUS Status = EFI_NOT_FOUND;
  BOOLEAN Tried = FALSE;
  UINT16 Next = 0;
  UINTN Size = sizeof(Next);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, NULL, &Size, &Next))) {
    // BootNext is for one boot only, whatever becomes of it.
    gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, NULL);
    if (Size == sizeof(Next) && BmBootNumber(Next, &Status)) {
      Tried = TRUE;
      if (Status == EFI_SUCCESS) {
        return Status;
      }
    }
  }
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  for (UINTN Index = 0; Index < Count; ++Index) {
    if ((Options[Index].Attributes & LOAD_OPTION_ACTIVE) == 0) {
      continue;
    }
    // Booted by number: an option that ran before may have changed them.
    if (BmBootNumber(static_cast<UINT16>(Options[Index].OptionNumber), &Status)) {
      Tried = TRUE;
      if (Status == EFI_SUCCESS) {
        break;
      }
    }
  }
  if (Options != NULL) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  if (!Tried) {
    Print(u"No boot option to boot\n");
  }
  return Status;
}
