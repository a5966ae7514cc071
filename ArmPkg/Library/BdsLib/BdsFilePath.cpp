// The public entry: connect the path, then hand it to the first loader that
// accepts what remains of it.
#include "BdsInternal.h"

#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Loaders are asked in this order, and the first to accept gets the path for good: if its load
// fails, that error is returned and no later loader is tried.
constexpr BDS_FILE_LOADER kFileLoaders[] = {
    {BdsFsLoaderSupported, BdsFsLoaderLoad},     {BdsFvLoaderSupported, BdsFvLoaderLoad},
    {BdsMemLoaderSupported, BdsMemLoaderLoad},   {BdsPxeLoaderSupported, BdsPxeLoaderLoad},
    {BdsTftpLoaderSupported, BdsTftpLoaderLoad},
};

}  // namespace

BOOLEAN BdsNodeIs(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  return DevicePathType(Path) == Type && DevicePathSubType(Path) == SubType;
}

// EFI_SIZE_TO_PAGES rounds up, so 0x1001 bytes take two 4 KB pages.
EFI_STATUS BdsAllocateImagePages(IN EFI_ALLOCATE_TYPE Type, IN UINTN Size, IN OUT EFI_PHYSICAL_ADDRESS *Image) {
  EFI_STATUS Status = gBS->AllocatePages(Type, EfiBootServicesCode, EFI_SIZE_TO_PAGES(Size), Image);
  if (Status == EFI_OUT_OF_RESOURCES && Type != AllocateAnyPages) {
    // AllocateAnyPages ignores the address passed in, so after this retry the pages may lie
    // outside the place asked for. Callers must use the address written back to *Image.
    Status = gBS->AllocatePages(AllocateAnyPages, EfiBootServicesCode, EFI_SIZE_TO_PAGES(Size), Image);
  }
  return Status;
}

EFI_STATUS EFIAPI BdsConnectAndLoad(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, IN EFI_ALLOCATE_TYPE Type,
                                    IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *ImageSize) {
  EFI_HANDLE Handle = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  // Remaining points into the path as connected, possibly the expanded one, so that path must
  // outlive the load.
  EFI_STATUS Status = BdsConnectPath(DevicePath, &Handle, &Remaining);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (const BDS_FILE_LOADER &Loader : kFileLoaders) {
    if (Loader.Support(*DevicePath, Handle, Remaining)) {
      return Loader.LoadImage(DevicePath, Handle, Remaining, Type, Image, ImageSize);
    }
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BdsLoadFileFromPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN EFI_ALLOCATE_TYPE Type,
                                      IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *ImageSize) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePath;
  EFI_STATUS Status = BdsConnectAndLoad(&Path, Type, Image, ImageSize);
  // An expanded short form is a new pool path of the loader's.
  if (Path != DevicePath) {
    FreePool(Path);
  }
  return Status;
}
