// A file on a simple file system, named by the file-path node that follows
// the volume's handle.
#include "BdsInternal.h"

#include <Guid/FileInfo.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

// A volume is accepted when its handle carries the simple file system protocol and the rest of the
// path starts with a file-path node. The load then opens the volume, opens the file by the node's
// name, asks for its size, allocates pages and reads the contents into them. Each step needs the
// one before it, and the first failure ends the load with its status.
BOOLEAN BdsFsLoaderSupported(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE Handle,
                             EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  VOID *FileSystem = NULL;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &FileSystem)) &&
         BdsNodeIs(RemainingDevicePath, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
}

EFI_STATUS BdsFsLoaderLoad(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE Handle,
                           EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, EFI_ALLOCATE_TYPE Type,
                           EFI_PHYSICAL_ADDRESS *Image, UINTN *ImageSize) {
  // Locals are destroyed in reverse order, so File goes before Root and Root before FileSystem, on
  // early returns too.
  Zel::OpenedProtocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> FileSystem;
  EFI_STATUS Status =
      FileSystem.Open(Handle, &gEfiSimpleFileSystemProtocolGuid, gImageHandle, Handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::FileHandle Root;
  Status = FileSystem->OpenVolume(FileSystem.Get(), Root.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The node's name, copied so that it is terminated and aligned.
  if (DevicePathNodeLength(RemainingDevicePath) < SIZE_OF_FILEPATH_DEVICE_PATH) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameSize = DevicePathNodeLength(RemainingDevicePath) - SIZE_OF_FILEPATH_DEVICE_PATH;
  // The extra zeroed character ends the name even when the node has no terminator. A 10-byte node
  // with a 4-byte header gives NameSize 6 and an 8-byte buffer.
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateZeroPool(NameSize + sizeof(CHAR16))));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Name.Get(), reinterpret_cast<UINT8 *>(RemainingDevicePath) + SIZE_OF_FILEPATH_DEVICE_PATH, NameSize);
  Zel::FileHandle File;
  Status = Root->Open(Root.Get(), File.Out(), Name.Get(), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The file information ends in a name of variable length, so a first call with size 0 asks how
  // much room it needs.
  UINTN InfoSize = 0;
  Status = File->GetInfo(File.Get(), &gEfiFileInfoGuid, &InfoSize, NULL);
  // Too small is the expected answer here. Success without a buffer would leave no size to work
  // with, so it becomes a device error.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(static_cast<EFI_FILE_INFO *>(AllocatePool(InfoSize)));
  if (!Info) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = File->GetInfo(File.Get(), &gEfiFileInfoGuid, &InfoSize, Info.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Size = (UINTN)Info->FileSize;
  if (ImageSize != NULL) {
    *ImageSize = Size;
  }
  Status = BdsAllocateImagePages(Type, Size, Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = File->Read(File.Get(), &Size, reinterpret_cast<VOID *>((UINTN)*Image));
  if (EFI_ERROR(Status)) {
    // Read overwrites Size with the number of bytes it read, so the page count is taken from the
    // file information again.
    gBS->FreePages(*Image, EFI_SIZE_TO_PAGES((UINTN)Info->FileSize));
  }
  return Status;
}
