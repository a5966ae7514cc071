// The languages a package list has strings in.
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>

CHAR8 *EFIAPI HiiGetSupportedLanguages(IN EFI_HII_HANDLE HiiHandle) {
  ASSERT(HiiHandle != NULL);

  // A handle without strings, or one the database does not know, answers
  // something other than "too small".
  CHAR8 Probe = 0;
  UINTN LanguageSize = 0;
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, HiiHandle, &Probe, &LanguageSize);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  CHAR8 *Languages = (CHAR8 *)AllocateZeroPool(LanguageSize);
  if (Languages == NULL) {
    return NULL;
  }
  Status = gHiiString->GetLanguages(gHiiString, HiiHandle, Languages, &LanguageSize);
  if (EFI_ERROR(Status)) {
    FreePool(Languages);
    return NULL;
  }
  return Languages;
}
