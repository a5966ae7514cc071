// The EDID dumps: the size, then the EDID bytes as a hex dump.
#include <Library/ShellCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/EdidActive.h>
#include <Protocol/EdidDiscovered.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

namespace {

// Both protocols have the same layout; the dump reads only the SizeOfEdid
// bytes the protocol reports.
CHAR16 *DumpEdid(EFI_HANDLE TheHandle, EFI_GUID *Protocol, EFI_STRING_ID SizeLine, EFI_STRING_ID DataLine) {
  EFI_EDID_DISCOVERED_PROTOCOL *Edid = NULL;
  // Opening with GET_PROTOCOL needs no matching CloseProtocol, so the paths below have nothing to
  // close.
  if (EFI_ERROR(gBS->OpenProtocol(TheHandle, Protocol, (VOID **)&Edid, NULL, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  CHAR16 *Text = CatSPrint(NULL, u"");
  if (!InternalAppend(&Text, SizeLine, Edid->SizeOfEdid)) {
    return NULL;
  }
  // With no EDID bytes the text ends after the size line, before the data heading and without
  // touching the Edid pointer.
  if (Edid->SizeOfEdid == 0) {
    return Text;
  }
  if (!InternalAppend(&Text, DataLine)) {
    return NULL;
  }
  return ShellCommandHexDumpToText(Text, 7, 0, Edid->SizeOfEdid, Edid->Edid);
}

}  // namespace

// DumpEdid casts the active protocol to the discovered type, so a difference in size or in the
// place of Edid has to stop the build.
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == sizeof(EFI_EDID_DISCOVERED_PROTOCOL) &&
                  OFFSET_OF(EFI_EDID_ACTIVE_PROTOCOL, Edid) == OFFSET_OF(EFI_EDID_DISCOVERED_PROTOCOL, Edid),
              "the EDID dumps read both protocols as one");

// The short form does not open the protocol, so it returns the name without checking that the
// handle carries it.
CHAR16 *EFIAPI HandleParsingDumpEdidDiscovered(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"EDIDDiscovered");
  }
  // The size line goes before the data line, as only the first is given SizeOfEdid as an argument.
  return DumpEdid(TheHandle, &gEfiEdidDiscoveredProtocolGuid, STR_TEMPLATE_274, STR_TEMPLATE_275);
}

CHAR16 *EFIAPI HandleParsingDumpEdidActive(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"EDIDActive");
  }
  return DumpEdid(TheHandle, &gEfiEdidActiveProtocolGuid, STR_TEMPLATE_276, STR_TEMPLATE_277);
}
