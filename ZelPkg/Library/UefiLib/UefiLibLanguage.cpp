// Choosing the best supported language for a list of requested ones.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

namespace {

constexpr UINTN kIso639CodeLength = 3;

// The supported code that begins at Supported: three characters in ISO
// 639-2 lists, up to the next ';' in RFC 4646 lists. Neither form reads
// past the end of the list, so a list cut short ends with a shorter code.
UINTN SupportedCodeLength(CONST CHAR8 *Supported, BOOLEAN Iso639) {
  UINTN Length = 0;
  while (Supported[Length] != '\0' && (Iso639 ? Length < kIso639CodeLength : Supported[Length] != ';')) {
    Length++;
  }
  return Length;
}

}  // namespace

CHAR8 *EFIAPI GetBestLanguage(IN CONST CHAR8 *SupportedLanguages, IN UINTN Iso639Language, ...) {
  ASSERT(SupportedLanguages != NULL);

  BOOLEAN Iso639 = Iso639Language != 0;
  VA_LIST Args;
  VA_START(Args, Iso639Language);
  for (CONST CHAR8 *Language = VA_ARG(Args, CONST CHAR8 *); Language != NULL; Language = VA_ARG(Args, CONST CHAR8 *)) {
    // A request may itself be a list: only its first code counts.
    UINTN LanguageLength = 0;
    if (Iso639) {
      LanguageLength = AsciiStrLen(Language);
      if (LanguageLength > kIso639CodeLength) {
        LanguageLength = kIso639CodeLength;
      }
    } else {
      while (Language[LanguageLength] != '\0' && Language[LanguageLength] != ';') {
        LanguageLength++;
      }
    }

    while (LanguageLength > 0) {
      CONST CHAR8 *Supported = SupportedLanguages;
      while (*Supported != '\0') {
        if (!Iso639 && *Supported == ';') {
          Supported++;
          continue;
        }
        UINTN CompareLength = SupportedCodeLength(Supported, Iso639);
        if (CompareLength >= LanguageLength && AsciiStrnCmp(Supported, Language, LanguageLength) == 0) {
          VA_END(Args);
          CHAR8 *Best = (CHAR8 *)AllocateZeroPool(CompareLength + 1);
          if (Best != NULL) {
            CopyMem(Best, Supported, CompareLength);
          }
          return Best;
        }
        Supported += CompareLength;
      }

      if (Iso639) {
        break;
      }
      // Fall back to the next shorter tag: "en-US-x", then "en-US", then "en".
      for (LanguageLength--; LanguageLength > 0 && Language[LanguageLength] != '-'; LanguageLength--) {
      }
    }
  }
  VA_END(Args);
  return NULL;
}
