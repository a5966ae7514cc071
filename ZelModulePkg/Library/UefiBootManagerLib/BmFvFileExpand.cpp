// Firmware-volume file paths: a file named by GUID in a volume, or in "the
// volume this application came from" (a memory-mapped node standing for it).
#include "InternalBm.h"

#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// Accepts exactly two nodes, a memory-mapped node and a firmware-volume file node, followed by the
// end.
BOOLEAN IsMemoryMappedFvFilePath(EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  if (DevicePathType(FilePath) != HARDWARE_DEVICE_PATH || DevicePathSubType(FilePath) != HW_MEMMAP_DP) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *File = NextDevicePathNode(FilePath);
  // The name test comes first: an end node has no file name, so the step to the following node is
  // not taken beyond the end of the path.
  return GetFvFileNameFromNode(File) != NULL && IsDevicePathEnd(NextDevicePathNode(File));
}

VOID *ReadWithCopy(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  UINT32 AuthenticationStatus;
  VOID *Buffer = ReadFileFromDevicePath(TRUE, Path, FileSize, &AuthenticationStatus);
  if (Buffer != NULL) {
    *FullPath = DuplicateDevicePath(Path);
  }
  return Buffer;
}

// The volume's path followed by the option's file node.
VOID *TryVolume(EFI_HANDLE Volume, EFI_DEVICE_PATH_PROTOCOL *FileNode, EFI_DEVICE_PATH_PROTOCOL **FullPath,
                UINTN *FileSize) {
  // The volume's own path takes the place of the memory-mapped node in front of the file.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(AppendDevicePath(DevicePathFromHandle(Volume), FileNode));
  return Path ? BmGetLoadOptionBuffer(Path.Get(), FullPath, FileSize) : NULL;
}

}  // namespace

// TRUE when the path starts with a volume that exists now, or has the memory-mapped form.
// Remaining is not checked, because the file node is expected to be left over.
BOOLEAN BmIsFvFilePath(EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = FilePath;
  EFI_HANDLE Handle = NULL;
  return !EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle)) ||
         IsMemoryMappedFvFilePath(FilePath);
}

// Reads a path with a real volume directly. For the memory-mapped form, the volume of the running
// application is tried first and then every other volume, so a file that exists in several is
// taken from the application's own.
VOID *BmExpandFvFilePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  if (!IsMemoryMappedFvFilePath(FilePath)) {
    return ReadWithCopy(FilePath, FullPath, FileSize);
  }
  // Points into FilePath at the file node and the end node after it, which together form a
  // complete path that can be appended to a volume's path.
  EFI_DEVICE_PATH_PROTOCOL *FileNode = NextDevicePathNode(FilePath);
  EFI_HANDLE OwnVolume = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  // DeviceHandle is NULL for an image that was loaded from memory; then there is no own volume,
  // and the loop below tries them all.
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->DeviceHandle != NULL) {
    OwnVolume = Loaded->DeviceHandle;
    VOID *Buffer = TryVolume(OwnVolume, FileNode, FullPath, FileSize);
    if (Buffer != NULL) {
      return Buffer;
    }
  }
  HandleBuffer Volumes;
  if (EFI_ERROR(Volumes.Locate(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Volume : Volumes) {
    // This volume has already been tried above without success.
    if (Volume == OwnVolume) {
      continue;
    }
    VOID *Buffer = TryVolume(Volume, FileNode, FullPath, FileSize);
    if (Buffer != NULL) {
      return Buffer;
    }
  }
  return NULL;
}
