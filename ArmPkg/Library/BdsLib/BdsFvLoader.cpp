// A file in a firmware volume: its PE32 section when it has one, else the
// whole file.
#include "BdsInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FirmwareVolume2.h>

// The node type alone decides acceptance; the volume protocol is looked up only in the load. There
// the file is found by the GUID in the node, read into a pool buffer, copied into pages and the
// pool buffer freed.
BOOLEAN BdsFvLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  return BdsNodeIs(RemainingDevicePath, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP);
}

EFI_STATUS BdsFvLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                           EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                           EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_GUID Name;
  // Device path nodes may be unaligned, so the GUID is copied out bytewise before its address is
  // passed on.
  CopyMem(&Name, &reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(RemainingDevicePath)->FvFileName, sizeof(Name));
  // The volume hands out pool copies; the caller wants pages.
  UINTN Size = 0;
  UINT32 AuthenticationStatus = 0;
  VOID *Contents = NULL;
  // Instance 0 is the first PE32 section. Any error here, not just a missing section, leads to
  // reading the whole file.
  Status = Volume->ReadSection(Volume, &Name, EFI_SECTION_PE32, 0, &Contents, &Size, &AuthenticationStatus);
  if (EFI_ERROR(Status)) {
    EFI_FV_FILETYPE FileType;
    EFI_FV_FILE_ATTRIBUTES Attributes;
    // A NULL buffer asks the volume to allocate one, so leftovers of the failed call must be
    // cleared first.
    Contents = NULL;
    Size = 0;
    Status = Volume->ReadFile(Volume, &Name, &Contents, &Size, &FileType, &Attributes, &AuthenticationStatus);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = BdsAllocateImagePages(Type, Size, Image);
  if (!EFI_ERROR(Status)) {
    CopyMem(reinterpret_cast<VOID *>((UINTN)*Image), Contents, Size);
    if (ImageSize != NULL) {
      *ImageSize = Size;
    }
  }
  // The pool copy is released whether or not the pages could be allocated.
  FreePool(Contents);
  return Status;
}
