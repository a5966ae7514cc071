// The graphics output dump: the current mode and every mode's resolution.
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/GraphicsOutput.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

// Returns a bare name when not Verbose, and otherwise builds text from the current mode followed
// by one QueryMode call per mode number. The text grows in Text through InternalAppend, whose
// result is kept in Good: the first failed append ends the work and the answer is NULL. A protocol
// without mode information also gives NULL.
CHAR16 *EFIAPI HandleParsingDumpGraphicsOutput(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return CatSPrint(NULL, u"GraphicsOutput");
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(TheHandle, &gEfiGraphicsOutputProtocolGuid, (VOID **)&Gop, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return NULL;
  }
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode = Gop->Mode;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = Mode->Info;
  // The mask fields carry meaning only for PixelBitMask, so other formats show zeros in their
  // place.
  BOOLEAN Masks = Info->PixelFormat == PixelBitMask;
  CHAR16 *Format = GetPixelFormatName((UINT32)Info->PixelFormat);
  CHAR16 *Text = CatSPrint(NULL, u"");
  BOOLEAN Good = InternalAppend(
      &Text, STR_TEMPLATE_271, Mode->MaxMode, Mode->Mode, (UINT64)Mode->FrameBufferBase, (UINT64)Mode->FrameBufferSize,
      (UINT64)Mode->SizeOfInfo, Info->Version, Info->HorizontalResolution, Info->VerticalResolution,
      (CONST CHAR16 *)Format, Info->PixelsPerScanLine, Masks ? Info->PixelInformation.RedMask : 0u,
      Masks ? Info->PixelInformation.GreenMask : 0u, Masks ? Info->PixelInformation.BlueMask : 0u);
  if (Format != NULL) {
    FreePool(Format);
  }
  Good = Good && InternalAppend(&Text, STR_TEMPLATE_272);
  for (UINT32 Number = 0; Good && Number < Mode->MaxMode; Number++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Queried = NULL;
    // A mode that cannot be queried gets no line. QueryMode allocates the information it returns,
    // so each successful call is paired with a FreePool.
    if (EFI_ERROR(Gop->QueryMode(Gop, Number, &Size, &Queried))) {
      continue;
    }
    Good = InternalAppend(&Text, STR_TEMPLATE_273, Number, Queried->HorizontalResolution, Queried->VerticalResolution);
    FreePool(Queried);
  }
  return Good ? Text : NULL;
}
