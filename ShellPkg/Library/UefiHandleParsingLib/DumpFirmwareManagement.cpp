// The firmware-management dump: the package and every image descriptor.
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/FirmwareManagement.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

namespace {

// Builds the text for a handle's firmware management protocol, either a short name or the package
// fields followed by one entry per image descriptor. GetImageInfo is called twice, first to learn
// the buffer size and then to fill the buffer, and the descriptors are walked in place inside it.
// Their version picks the template, since later versions carry more fields, and AttributeText
// turns the attribute bits into words for each entry. A last pass over the same buffer looks for
// repeated image ids, so the buffer is freed only after it.
struct AttributeName {
  UINT64 Bit;
  const CHAR16 *Name;
};

// Each name starts with a space, which is what separates the names once AttributeText joins them.
constexpr AttributeName kAttributeNames[] = {
    {IMAGE_ATTRIBUTE_IMAGE_UPDATABLE, u" IMAGE_ATTRIBUTE_IMAGE_UPDATABLE"},
    {IMAGE_ATTRIBUTE_RESET_REQUIRED, u" IMAGE_ATTRIBUTE_RESET_REQUIRED"},
    {IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED, u" IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED"},
    {IMAGE_ATTRIBUTE_IN_USE, u" IMAGE_ATTRIBUTE_IN_USE"},
    {IMAGE_ATTRIBUTE_UEFI_IMAGE, u" IMAGE_ATTRIBUTE_UEFI_IMAGE"},
};

// "None" depends on the supported bits, while the names come from the bits that are set. With
// updatable and in-use set the result is "( IMAGE_ATTRIBUTE_IMAGE_UPDATABLE IMAGE_ATTRIBUTE_IN_USE
// )"; with bits supported but none of the listed ones set it is "( )". The caller frees the
// string, which is NULL when an allocation failed.
CHAR16 *AttributeText(const EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor) {
  if (Descriptor->AttributesSupported == 0) {
    return CatSPrint(NULL, u"None");
  }
  CHAR16 *Text = CatSPrint(NULL, u"(");
  for (const AttributeName &Attribute : kAttributeNames) {
    if (Text != NULL && (Descriptor->AttributesSetting & Attribute.Bit) != 0) {
      // CatSPrint returns a new string and leaves its input allocated, so the old text is freed
      // each time. A NULL result makes the remaining rows and the closing bracket be skipped.
      CHAR16 *Longer = CatSPrint(Text, u"%s", Attribute.Name);
      FreePool(Text);
      Text = Longer;
    }
  }
  if (Text != NULL) {
    CHAR16 *Closed = CatSPrint(Text, u" )");
    FreePool(Text);
    Text = Closed;
  }
  return Text;
}

}  // namespace

CHAR16 *EFIAPI HandleParsingDumpFirmwareManagement(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"FirmwareManagement");
  }
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Fmp = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(TheHandle, &gEfiFirmwareManagementProtocolGuid, (VOID **)&Fmp, NULL, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  // One byte is too small for a descriptor, so the first call is expected to answer
  // EFI_BUFFER_TOO_SMALL and put the needed size here.
  UINTN InfoSize = 1;
  UINT8 *Info = NULL;
  UINT32 Version = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  UINT32 PackageVersion = 0;
  CHAR16 *PackageName = NULL;
  EFI_STATUS Status =
      Fmp->GetImageInfo(Fmp, &InfoSize, NULL, &Version, &Count, &DescriptorSize, &PackageVersion, &PackageName);
  // After any other answer Info stays NULL, and the test on it below makes the function return
  // NULL.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Info = (UINT8 *)AllocateZeroPool(InfoSize);
    if (Info == NULL) {
      return NULL;
    }
    Status = Fmp->GetImageInfo(Fmp, &InfoSize, (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Info, &Version, &Count, &DescriptorSize,
                               &PackageVersion, &PackageName);
  }
  CHAR16 *Text = NULL;
  // Descriptor layouts are handled up to version 3; a higher version gives no text.
  if (!EFI_ERROR(Status) && Info != NULL && Version <= 3) {
    Text = CatSPrint(NULL, u"");
    // The chain stops at the first append that fails, and Good then keeps the descriptor loop from
    // starting.
    BOOLEAN Good = InternalAppend(&Text, STR_TEMPLATE_289, (UINT64)InfoSize) &&
                   InternalAppend(&Text, STR_TEMPLATE_290, Version) &&
                   InternalAppend(&Text, STR_TEMPLATE_291, (UINT32)Count) &&
                   InternalAppend(&Text, STR_TEMPLATE_292, (UINT64)DescriptorSize) &&
                   InternalAppend(&Text, STR_TEMPLATE_293, PackageVersion) &&
                   InternalAppend(&Text, STR_TEMPLATE_294, (CONST CHAR16 *)PackageName);
    // Counts descriptors with a non-zero ImageIndex; the repeat check further down runs only if
    // there is at least one.
    UINTN Indexed = 0;
    for (UINT8 Index = 0; Good && Index < Count; Index++) {
      // Descriptors are DescriptorSize apart, whatever their version's layout.
      const EFI_FIRMWARE_IMAGE_DESCRIPTOR *D = (const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)(Info + Index * DescriptorSize);
      if (D->ImageIndex != 0) {
        Indexed++;
      }
      CHAR16 *Attributes = AttributeText(D);
      // Each branch reads only fields its version has: version 1 ends at Compatibilities and
      // version 2 adds LowestSupportedImageVersion. Reading further would run into the next
      // descriptor or past the buffer.
      if (Version == 1) {
        Good = InternalAppend(&Text, STR_TEMPLATE_296, (UINT32)Index, (UINT32)D->ImageIndex, &D->ImageTypeId,
                              D->ImageId, (CONST CHAR16 *)D->ImageIdName, D->Version, (CONST CHAR16 *)D->VersionName,
                              (UINT64)D->Size, D->AttributesSupported, (CONST CHAR16 *)Attributes, D->Compatibilities);
      } else if (Version == 2) {
        Good = InternalAppend(&Text, STR_TEMPLATE_297, (UINT32)Index, (UINT32)D->ImageIndex, &D->ImageTypeId,
                              D->ImageId, (CONST CHAR16 *)D->ImageIdName, D->Version, (CONST CHAR16 *)D->VersionName,
                              (UINT64)D->Size, D->AttributesSupported, (CONST CHAR16 *)Attributes, D->Compatibilities,
                              D->LowestSupportedImageVersion);
      } else {
        // The full template reads every field; a version 0 descriptor has
        // none past Compatibilities, so those show as 0.
        BOOLEAN Full = Version == 3;
        Good = InternalAppend(&Text, STR_TEMPLATE_295, (UINT32)Index, (UINT32)D->ImageIndex, &D->ImageTypeId,
                              D->ImageId, (CONST CHAR16 *)D->ImageIdName, D->Version, (CONST CHAR16 *)D->VersionName,
                              (UINT64)D->Size, D->AttributesSupported, (CONST CHAR16 *)Attributes, D->Compatibilities,
                              Full ? D->LowestSupportedImageVersion : 0u, Full ? D->LastAttemptVersion : 0u,
                              Full ? D->LastAttemptStatus : 0u, Full ? (UINT32)D->HardwareInstance : 0u);
      }
      // The attribute text belongs to this pass of the loop and can be NULL after a failed
      // allocation.
      if (Attributes != NULL) {
        FreePool(Attributes);
      }
    }
    if (Good && Indexed != 0) {
      BOOLEAN Repeated = FALSE;
      for (UINTN I = 0; I < Count && !Repeated; I++) {
        // Starting at I + 1 compares each pair once and never an entry with itself: three
        // descriptors give 0-1, 0-2 and 1-2. The first match ends both loops.
        for (UINTN J = I + 1; J < Count && !Repeated; J++) {
          Repeated = ((const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)(Info + I * DescriptorSize))->ImageId ==
                     ((const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)(Info + J * DescriptorSize))->ImageId;
        }
      }
      if (Repeated) {
        InternalAppend(&Text, STR_TEMPLATE_288);
      }
    }
  }
  if (Info != NULL) {
    FreePool(Info);
  }
  // GetImageInfo allocates the package name separately from the descriptor buffer and leaves it to
  // the caller to free, whether or not any text was made.
  if (PackageName != NULL) {
    FreePool(PackageName);
  }
  return Text;
}
