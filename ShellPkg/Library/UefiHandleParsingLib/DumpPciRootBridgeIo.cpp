// The PCI root bridge I/O dump: parent, segment, attributes and the
// bridge's address-space descriptors.
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/PciRootBridgeIo.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

namespace {

// One "label %Hvalue%N" line; FALSE (and no text) when the label is missing.
BOOLEAN AppendValue(CHAR16 **Text, EFI_STRING_ID Label, UINT32 Value) {
  // The label and the old text are both freed here whatever happens, so after a failure *Text is
  // NULL and the caller has nothing left to free.
  CHAR16 *Name = InternalString(Label);
  CHAR16 *Longer = NULL;
  if (Name != NULL && *Text != NULL) {
    // "%%" prints as one percent sign, so the result still holds %H and %N for a later formatted
    // print: 0x1F is stored as "%H1F%N" after the label.
    Longer = CatSPrint(*Text, u"%s%%H%x%%N\r\n", (CONST CHAR16 *)Name, Value);
  }
  if (Name != NULL) {
    FreePool(Name);
  }
  if (*Text != NULL) {
    FreePool(*Text);
  }
  *Text = Longer;
  return Longer != NULL;
}

}  // namespace

CHAR16 *EFIAPI HandleParsingDumpPciRootBridgeIo(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"PciRootBridgeIo");
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(TheHandle, &gEfiPciRootBridgeIoProtocolGuid, (VOID **)&Bridge))) {
    return NULL;
  }
  // A failed allocation needs no check here: AppendValue finds the NULL text and returns FALSE.
  CHAR16 *Text = CatSPrint(NULL, u"\r\n");
  // The template shows values with 32-bit "%x".
  if (!AppendValue(&Text, STR_TEMPLATE_262, (UINT32)(UINTN)Bridge->ParentHandle) ||
      !AppendValue(&Text, STR_TEMPLATE_263, Bridge->SegmentNumber)) {
    return NULL;
  }
  UINT64 Supports = 0;
  UINT64 Attributes = 0;
  // Attributes are optional: when the bridge cannot report them, both lines are left out and the
  // dump goes on.
  if (!EFI_ERROR(Bridge->GetAttributes(Bridge, &Supports, &Attributes))) {
    if (!AppendValue(&Text, STR_TEMPLATE_264, (UINT32)Attributes) ||
        !AppendValue(&Text, STR_TEMPLATE_265, (UINT32)Supports)) {
      return NULL;
    }
  }
  VOID *Resources = NULL;
  if (EFI_ERROR(Bridge->Configuration(Bridge, &Resources)) || Resources == NULL) {
    return Text;
  }
  if (!InternalAppend(&Text, STR_TEMPLATE_269)) {
    return NULL;
  }
  // The descriptors lie back to back, and the first entry with a different Desc value, such as an
  // ACPI end tag, stops the walk.
  for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *D = (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Resources;
       D->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR; D++) {
    // Other resource types still get a row, with an empty label.
    EFI_STRING_ID Label = D->ResType == ACPI_ADDRESS_SPACE_TYPE_MEM   ? STR_TEMPLATE_267
                          : D->ResType == ACPI_ADDRESS_SPACE_TYPE_IO  ? STR_TEMPLATE_268
                          : D->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS ? STR_TEMPLATE_266
                                                                      : 0;
    CHAR16 *Name = Label != 0 ? InternalString(Label) : NULL;
    CHAR16 *Longer =
        CatSPrint(Text, u"%s%%H%02x    %016lx  %016lx  %02x%%N\r\n", (CONST CHAR16 *)(Name != NULL ? Name : u""),
                  (UINT32)D->SpecificFlag, D->AddrRangeMin, D->AddrRangeMax, (UINT32)D->AddrSpaceGranularity);
    if (Name != NULL) {
      FreePool(Name);
    }
    // The old text was an input to CatSPrint, so it can be freed only after the longer string has
    // been built.
    FreePool(Text);
    Text = Longer;
    if (Text == NULL) {
      return NULL;
    }
  }
  return Text;
}
