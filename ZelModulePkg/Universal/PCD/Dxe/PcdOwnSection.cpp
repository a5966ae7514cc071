// The driver's own firmware file: its sections are read from the firmware
// volume the driver itself was loaded from, never from another copy.
#include "PcdDatabase.h"

#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

EFI_HANDLE ImageHandleToFvHandle(IN EFI_HANDLE ImageHandle) {
  ASSERT_NOT_NULL(ImageHandle);
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  ASSERT_EFI_ERROR(Status);
  return EFI_ERROR(Status) ? NULL : LoadedImage->DeviceHandle;
}

EFI_STATUS ReadSectionFromFv(IN EFI_HANDLE FvHandle, IN CONST EFI_GUID *NameGuid, IN UINT8 SectionType,
                             IN UINTN SectionInstance, OUT VOID **Buffer, OUT UINTN *Size) {
  ASSERT_NOT_NULL(NameGuid);
  ASSERT_NOT_NULL(Buffer);
  ASSERT_NOT_NULL(Size);
  ASSERT_NOT_NULL(FvHandle);
  if (NameGuid == NULL || Buffer == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = NULL;
  if (FvHandle == NULL ||
      EFI_ERROR(gBS->HandleProtocol(FvHandle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv)))) {
    return EFI_NOT_FOUND;
  }
  UINT32 AuthenticationStatus = 0;
  *Buffer = NULL;
  *Size = 0;
  EFI_STATUS Status = Fv->ReadSection(Fv, NameGuid, SectionType, SectionInstance, Buffer, Size, &AuthenticationStatus);
  // An image stored as PE32 serves a request for its TE form.
  if (EFI_ERROR(Status) && SectionType == EFI_SECTION_TE) {
    *Buffer = NULL;
    *Size = 0;
    Status = Fv->ReadSection(Fv, NameGuid, EFI_SECTION_PE32, SectionInstance, Buffer, Size, &AuthenticationStatus);
  }
  return Status;
}

EFI_STATUS ReadOwnFileSection(IN UINT8 SectionType, IN UINTN SectionInstance, OUT VOID **Buffer, OUT UINTN *Size) {
  return ReadSectionFromFv(ImageHandleToFvHandle(gImageHandle), &gCorvaneFileGuid, SectionType, SectionInstance, Buffer,
                           Size);
}
