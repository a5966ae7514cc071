// The whole-string check of configuration strings handed on between
// callers and drivers.
#include <Library/HiiConfigStringLib.h>

namespace {

// One part: a header, then elements up to the next header or the end. A
// block value may be no longer than the WIDTH before it.
EFI_STATUS CheckPart(HII_CONFIG_TEXT *Text, CONST CHAR16 **Fault) {
  HII_CONFIG_HEADER Header;
  EFI_STATUS Status = HiiConfigStringReadHeader(Text, &Header, Fault);
  UINT64 Width = 0;
  while (!EFI_ERROR(Status) && Text->Cursor != Text->End && !HiiConfigStringAt(Text, u"GUID=")) {
    if (HiiConfigStringAt(Text, u"WIDTH=")) {
      Status = HiiConfigStringReadNumber(Text, u"WIDTH=", &Width, Fault);
    } else if (HiiConfigStringAt(Text, u"VALUE=")) {
      Status = HiiConfigStringReadBytes(Text, u"VALUE=", NULL, (UINTN)Width, Fault);
    } else if (HiiConfigStringAt(Text, u"OFFSET=")) {
      UINT64 Offset = 0;
      Status = HiiConfigStringReadNumber(Text, u"OFFSET=", &Offset, Fault);
    } else {
      Status = HiiConfigStringSkipElement(Text, Fault);
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI HiiConfigStringCheck(IN CONST CHAR16 *String, OUT CONST CHAR16 **Fault) {
  HII_CONFIG_TEXT Text;
  EFI_STATUS Status = HiiConfigStringOpen(String, &Text, Fault);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = CheckPart(&Text, Fault);
  while (!EFI_ERROR(Status) && Text.Cursor != Text.End) {
    Text.Cursor++;  // the "&" before the next "GUID="
    Status = CheckPart(&Text, Fault);
  }
  return Status;
}
