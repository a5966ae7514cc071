// Strings of a package list by id: read in the best language, written in
// every language.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>

namespace {

// The platform language as a terminated string, or NULL. The variable is
// outside data: a value without its terminator is terminated here, so the
// language choice never reads past the buffer.
CHAR8 *PlatformLanguage() {
  CHAR8 *Value = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(GetGlobalVariableAllocated(u"PlatformLang", (VOID **)&Value, &Size)) || Value == NULL) {
    return NULL;
  }
  if (Size > 0 && Value[Size - 1] == '\0') {
    return Value;
  }
  CHAR8 *Terminated = (CHAR8 *)AllocateZeroPool(Size + 1);
  if (Terminated != NULL) {
    CopyMem(Terminated, Value, Size);
  }
  FreePool(Value);
  return Terminated;
}

constexpr CHAR8 kKeywordLanguagePrefix[] = "x-UEFI";

}  // namespace

EFI_STRING EFIAPI HiiGetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId,
                               IN CONST CHAR8 *Language OPTIONAL) {
  ASSERT(HiiHandle != NULL);
  ASSERT(StringId != 0);

  CHAR8 *Supported = HiiGetSupportedLanguages(HiiHandle);
  if (Supported == NULL) {
    return NULL;
  }
  CHAR8 *Platform = PlatformLanguage();
  // The caller's language, then the platform's, then the package's first.
  CHAR8 *Best = GetBestLanguage(Supported, FALSE, Language != NULL ? Language : "", Platform != NULL ? Platform : "",
                                Supported, (CHAR8 *)NULL);

  EFI_STRING String = NULL;
  if (Best != NULL) {
    CHAR16 Probe = 0;
    UINTN StringSize = 0;
    EFI_STATUS Status = gHiiString->GetString(gHiiString, Best, HiiHandle, StringId, &Probe, &StringSize, NULL);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      String = (EFI_STRING)AllocateZeroPool(StringSize);
      if (String != NULL) {
        Status = gHiiString->GetString(gHiiString, Best, HiiHandle, StringId, String, &StringSize, NULL);
        if (EFI_ERROR(Status)) {
          FreePool(String);
          String = NULL;
        }
      }
    }
    FreePool(Best);
  }
  FreePool(Supported);
  if (Platform != NULL) {
    FreePool(Platform);
  }
  return String;
}

EFI_STRING_ID EFIAPI HiiSetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId, IN CONST EFI_STRING String,
                                  IN CONST CHAR8 *SupportedLanguages OPTIONAL) {
  ASSERT(HiiHandle != NULL);
  ASSERT(String != NULL);

  CHAR8 *Languages = SupportedLanguages != NULL
                         ? (CHAR8 *)AllocateCopyPool(AsciiStrSize(SupportedLanguages), SupportedLanguages)
                         : HiiGetSupportedLanguages(HiiHandle);
  if (Languages == NULL) {
    return 0;
  }

  // An empty list, or one of keyword languages only, sets nothing.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  CHAR8 *Next = Languages;
  while (*Next != '\0') {
    CHAR8 *Current = Next;
    while (*Next != '\0' && *Next != ';') {
      Next++;
    }
    if (*Next == ';') {
      *Next++ = '\0';
    }
    // The keyword languages belong to the keyword configuration protocol.
    if (SupportedLanguages == NULL &&
        AsciiStrnCmp(Current, kKeywordLanguagePrefix, sizeof(kKeywordLanguagePrefix) - 1) == 0) {
      continue;
    }
    if (StringId == 0) {
      Status = gHiiString->NewString(gHiiString, HiiHandle, &StringId, Current, NULL, String, NULL);
    } else {
      Status = gHiiString->SetString(gHiiString, HiiHandle, StringId, Current, String, NULL);
    }
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  FreePool(Languages);
  return EFI_ERROR(Status) ? 0 : StringId;
}
