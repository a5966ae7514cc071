// Conversions between strings and FAT short-name fields. The OEM set is
// Latin-1, so a byte and its character have the same value.
#include <HostPkg/Collation.h>

namespace Host::Collation {

namespace {

// Characters a FAT short name can hold once upper-cased: no controls
// (neither C0 nor C1) and none of the FAT separators and wildcards.
bool FatLegal(CHAR16 Char) {
  if (Char < 0x20 || Char > 0xFF || (Char >= 0x7F && Char <= 0x9F)) {
    return false;
  }
  for (CHAR16 Forbidden : u"\"*+,./:;<=>?[\\]|") {
    if (Forbidden != 0 && Char == Forbidden) {
      return false;
    }
  }
  return true;
}

}  // namespace

VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  UINTN Index = 0;
  for (; Index < FatSize && Fat[Index] != 0; Index++) {
    String[Index] = static_cast<UINT8>(Fat[Index]);
  }
  String[Index] = 0;
}

// The caller splits a name at its last dot and converts each part into its
// field, so a '.' or ' ' left in a part is dropped, not substituted. Bytes
// of the field after the converted characters are left as they are: the
// caller pads the field first.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat) {
  BOOLEAN Substituted = FALSE;
  UINTN Count = 0;
  for (; *String != 0 && Count < FatSize; String++) {
    CHAR16 Char = *String;
    if (Char == u'.' || Char == u' ') {
      continue;
    }
    CHAR16 Upper = ToUpper(Char);
    if (Upper <= 0xFF) {
      Char = Upper;  // U+00FF keeps its own form: its capital is not in the OEM set
    }
    if (FatLegal(Char)) {
      Fat[Count++] = static_cast<CHAR8>(Char);
    } else {
      Fat[Count++] = '_';
      Substituted = TRUE;
    }
  }
  return Substituted;
}

}  // namespace Host::Collation
