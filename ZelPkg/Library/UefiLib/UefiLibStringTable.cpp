// Component-name tables: names by language, for the component-name
// protocols of drivers.
#include <Library/UefiLib.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

constexpr UINTN kIso639CodeLength = 3;

// The result is 0 at a ';' or at the end. Callers skip separators and test for the end first, so
// that each step over a code moves forward.
UINTN CodeLength(CONST CHAR8 *Code) {
  UINTN Length = 0;
  while (Code[Length] != '\0' && Code[Length] != ';') {
    Length++;
  }
  return Length;
}

// TRUE when Text has at least Count characters before its end.
BOOLEAN HasCharacters(CONST CHAR8 *Text, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Text[Index] == '\0') {
      return FALSE;
    }
  }
  return TRUE;
}

// Language is one of the supported codes: a run of 3-letter codes, or
// ";"-separated codes that the request must match whole.
BOOLEAN IsSupported(CONST CHAR8 *Language, CONST CHAR8 *Supported, BOOLEAN Iso639) {
  if (Iso639) {
    // Three characters are compared, so neither side may end sooner.
    if (!HasCharacters(Language, kIso639CodeLength)) {
      return FALSE;
    }
    // Steps through "engfra" as "eng", then "fra". A tail of one or two characters is never
    // compared.
    for (; HasCharacters(Supported, kIso639CodeLength); Supported += kIso639CodeLength) {
      if (CompareIso639LanguageCode(Language, Supported)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  for (;;) {
    while (*Supported == ';') {
      Supported++;
    }
    if (*Supported == '\0') {
      return FALSE;
    }
    UINTN Length = CodeLength(Supported);
    // Equality over Length characters proves that Language is at least that long, so reading
    // Language[Length] stays inside it. The end test rejects a longer request: "en-US" does not
    // match a supported "en".
    if (AsciiStrnCmp(Language, Supported, Length) == 0 && Language[Length] == '\0') {
      return TRUE;
    }
    Supported += Length;
  }
}

// A row names the language when one of its codes begins the request.
BOOLEAN RowNames(CONST CHAR8 *RowLanguages, CONST CHAR8 *Language) {
  for (;;) {
    while (*RowLanguages == ';') {
      RowLanguages++;
    }
    if (*RowLanguages == '\0') {
      return FALSE;
    }
    UINTN Length = CodeLength(RowLanguages);
    // Only the row's code length is compared, so a row "en" names a request for "en-US", while a
    // row "en-US" does not name "en".
    if (AsciiStrnCmp(Language, RowLanguages, Length) == 0) {
      return TRUE;
    }
    RowLanguages += Length;
  }
}

}  // namespace

// Compares exactly three bytes, case included, without looking for a terminator. Both pointers
// must have three readable bytes, which IsSupported checks before calling.
BOOLEAN EFIAPI CompareIso639LanguageCode(IN CONST CHAR8 *Language1, IN CONST CHAR8 *Language2) {
  return (BOOLEAN)(ReadUnaligned24((CONST UINT32 *)Language1) == ReadUnaligned24((CONST UINT32 *)Language2));
}

// The language must pass the supported list before the table is searched, and the first row that
// names it wins. The caller receives the table's own string, not a copy, so it must not free it or
// use it after the table is freed. On failure UnicodeString is not written.
EFI_STATUS EFIAPI LookupUnicodeStringInTable(IN CONST CHAR8 *Language, IN CONST CHAR8 *SupportedLanguages,
                                             IN CONST EFI_UNICODE_STRING_TABLE *UnicodeStringTable,
                                             OUT CHAR16 **UnicodeString, IN BOOLEAN Iso639Language) {
  if (Language == NULL || UnicodeString == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (SupportedLanguages == NULL || UnicodeStringTable == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (!IsSupported(Language, SupportedLanguages, Iso639Language)) {
    return EFI_UNSUPPORTED;
  }
  for (CONST EFI_UNICODE_STRING_TABLE *Row = UnicodeStringTable; Row->Language != NULL; Row++) {
    if (RowNames(Row->Language, Language)) {
      *UnicodeString = Row->UnicodeString;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// Adding a row builds a larger array and frees the old one, so after success other pointers to the
// old array are stale. A NULL table is a valid start and gives a table of one row.
EFI_STATUS EFIAPI AddUnicodeStringToTable(IN CONST CHAR8 *Language, IN CONST CHAR8 *SupportedLanguages,
                                          IN OUT EFI_UNICODE_STRING_TABLE **UnicodeStringTable,
                                          IN CONST CHAR16 *UnicodeString, IN BOOLEAN Iso639Language) {
  if (Language == NULL || UnicodeString == NULL || UnicodeStringTable == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (SupportedLanguages == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (UnicodeString[0] == L'\0') {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsSupported(Language, SupportedLanguages, Iso639Language)) {
    return EFI_UNSUPPORTED;
  }
  UINTN Rows = 0;
  EFI_UNICODE_STRING_TABLE *Old = *UnicodeStringTable;
  if (Old != NULL) {
    for (; Old[Rows].Language != NULL; Rows++) {
      // Uses the same prefix rule as the lookup. A row "en" therefore blocks adding "en-US", which
      // the lookup could not reach behind it.
      if (RowNames(Old[Rows].Language, Language)) {
        return EFI_ALREADY_STARTED;
      }
    }
  }
  // Two more than the present rows: the new one and the NULL terminator. All three allocations are
  // checked before the old table is touched, so running out of memory leaves the caller's table as
  // it was.
  Zel::PoolPtr<EFI_UNICODE_STRING_TABLE> Table(
      static_cast<EFI_UNICODE_STRING_TABLE *>(AllocatePool((Rows + 2) * sizeof(EFI_UNICODE_STRING_TABLE))));
  Zel::PoolPtr<CHAR8> LanguageCopy(static_cast<CHAR8 *>(AllocateCopyPool(AsciiStrSize(Language), Language)));
  Zel::PoolPtr<CHAR16> StringCopy(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(UnicodeString), UnicodeString)));
  if (!Table || !LanguageCopy || !StringCopy) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Rows > 0) {
    // Copies the pointers, not the strings. The new array takes over the old rows' strings, which
    // is why only the old array is freed below.
    CopyMem(Table.Get(), Old, Rows * sizeof(EFI_UNICODE_STRING_TABLE));
  }
  Table[Rows].Language = LanguageCopy.Take();
  Table[Rows].UnicodeString = StringCopy.Take();
  Table[Rows + 1].Language = NULL;
  Table[Rows + 1].UnicodeString = NULL;
  if (Old != NULL) {
    FreePool(Old);
  }
  *UnicodeStringTable = Table.Take();
  return EFI_SUCCESS;
}

// Frees the strings as well as the array, so it suits tables built by AddUnicodeStringToTable, not
// static ones that point to literals.
EFI_STATUS EFIAPI FreeUnicodeStringTable(IN EFI_UNICODE_STRING_TABLE *UnicodeStringTable) {
  if (UnicodeStringTable == NULL) {
    return EFI_SUCCESS;
  }
  for (EFI_UNICODE_STRING_TABLE *Row = UnicodeStringTable; Row->Language != NULL; Row++) {
    FreePool(Row->Language);
    if (Row->UnicodeString != NULL) {
      FreePool(Row->UnicodeString);
    }
  }
  // Last, because the loop reads each row from this array.
  FreePool(UnicodeStringTable);
  return EFI_SUCCESS;
}
