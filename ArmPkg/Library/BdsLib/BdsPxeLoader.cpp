// A load-file device at the end of the path, such as a network card whose
// PXE client fetches the boot file.
#include "BdsInternal.h"

#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PxeBaseCode.h>

namespace {

// Loads a boot image through a handle's load-file protocol. Each attempt asks twice: a call with
// no buffer learns the size, pages are allocated, and a second call fills them. The public load
// function runs one attempt and, if the answer is EFI_ALREADY_STARTED, stops the PXE client and
// runs exactly one more. On success the pages belong to the caller.
EFI_STATUS LoadOnce(EFI_LOAD_FILE_PROTOCOL *LoadFile, EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                    EFI_ALLOCATE_TYPE Type, EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  UINTN Size = 0;
  EFI_STATUS Status = LoadFile->LoadFile(LoadFile, RemainingDevicePath, TRUE, &Size, NULL);
  // EFI_BUFFER_TOO_SMALL is the usual answer to a call without a buffer, and Size then holds the
  // bytes needed.
  if (Status != EFI_SUCCESS && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  Status = gBS->AllocatePages(Type, EfiBootServicesCode, EFI_SIZE_TO_PAGES(Size), Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Kept apart because the second call may rewrite Size, while FreePages needs the count that was
  // allocated.
  UINTN Pages = EFI_SIZE_TO_PAGES(Size);
  Status = LoadFile->LoadFile(LoadFile, RemainingDevicePath, TRUE, &Size, reinterpret_cast<VOID *>((UINTN)*Image));
  if (EFI_ERROR(Status)) {
    gBS->FreePages(*Image, Pages);
  } else if (ImageSize != NULL) {
    *ImageSize = Size;
  }
  return Status;
}

}  // namespace

BOOLEAN BdsPxeLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                              EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  VOID *PxeBaseCode = NULL;
  return IsDevicePathEnd(RemainingDevicePath) &&
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPxeBaseCodeProtocolGuid, &PxeBaseCode));
}

EFI_STATUS BdsPxeLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                            EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  EFI_LOAD_FILE_PROTOCOL *LoadFile = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiLoadFileProtocolGuid, (VOID **)&LoadFile);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = LoadOnce(LoadFile, RemainingDevicePath, Type, Image, ImageSize);
  if (Status != EFI_ALREADY_STARTED) {
    return Status;
  }
  // Another user left the PXE client running: stop it and try once more.
  EFI_PXE_BASE_CODE_PROTOCOL *Pxe = NULL;
  Status = gBS->LocateProtocol(&gEfiPxeBaseCodeProtocolGuid, NULL, (VOID **)&Pxe);
  if (EFI_ERROR(Status)) {
    // The load's own refusal is reported, not the failed lookup.
    return EFI_ALREADY_STARTED;
  }
  Pxe->Stop(Pxe);
  return LoadOnce(LoadFile, RemainingDevicePath, Type, Image, ImageSize);
}
