// Paths served by a load-file protocol (network boot), including answers
// that deliver a whole disk image, which the platform then registers as a
// RAM disk below the load-file device.
#include "InternalBm.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/RamDisk.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

constexpr UINTN kPageSize = 4096;

// Located by the first BmDestroyRamDisk call that needs it and kept for later calls.
EFI_RAM_DISK_PROTOCOL *mRamDisk = NULL;

// The length test guarantees that both address fields are present before RamDiskStart reads them.
BOOLEAN IsRamDiskNode(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_RAM_DISK_DP &&
         DevicePathNodeLength(Node) >= sizeof(MEDIA_RAM_DISK_DEVICE_PATH);
}

BOOLEAN IsIpOrUri(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Node) == MSG_IPv4_DP || DevicePathSubType(Node) == MSG_IPv6_DP ||
          DevicePathSubType(Node) == MSG_URI_DP);
}

// Node by node equal, except that IP and URI nodes may differ in content
// when both paths have one of the same kind there.
BOOLEAN BmMatchHttpBootDevicePath(EFI_DEVICE_PATH_PROTOCOL *Left, EFI_DEVICE_PATH_PROTOCOL *Right) {
  // Each side advances by its own node length, so URI nodes of different lengths do not put the
  // two walks out of step.
  for (; !IsDevicePathEnd(Left) && !IsDevicePathEnd(Right);
       Left = NextDevicePathNode(Left), Right = NextDevicePathNode(Right)) {
    if (CompareMem(Left, Right, DevicePathNodeLength(Left)) == 0) {
      continue;
    }
    // Testing Left alone for IP or URI is enough, since Right must have the same type and subtype.
    // An IPv4 node facing an IPv6 node is therefore a mismatch.
    if (!IsIpOrUri(Left) || DevicePathType(Left) != DevicePathType(Right) ||
        DevicePathSubType(Left) != DevicePathSubType(Right)) {
      return FALSE;
    }
  }
  // The loop stops at the shorter path's end; a path that is just the beginning of the other one
  // does not match.
  return IsDevicePathEnd(Left) && IsDevicePathEnd(Right);
}

// EndingAddr is the last byte of the disk, hence the + 1 before rounding up to pages. Start
// 0x100000 with End 0x100FFF is 4096 bytes, one page; End 0x101000 is 4097 bytes, two pages.
UINT64 RamDiskStart(CONST MEDIA_RAM_DISK_DEVICE_PATH *Node, UINTN *Pages) {
  UINT64 Start = ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Node->StartingAddr));
  UINT64 End = ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Node->EndingAddr));
  *Pages = static_cast<UINTN>((End - Start + 1 + kPageSize - 1) / kPageSize);
  return Start;
}

// The block-I/O handle of the RAM disk below LoadFileHandle: its path leads
// to that handle with a RAM-disk node left over.
EFI_HANDLE FindRamDiskBelow(EFI_HANDLE LoadFileHandle) {
  HandleBuffer Disks;
  if (EFI_ERROR(Disks.Locate(ByProtocol, &gEfiBlockIoProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Disk : Disks) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePathFromHandle(Disk);
    EFI_HANDLE Found = NULL;
    // LocateDevicePath moves Remaining past the part of the path that belongs to the closest
    // load-file handle. What is left must start with the RAM-disk node, which excludes disks under
    // other devices.
    if (Remaining != NULL && !EFI_ERROR(gBS->LocateDevicePath(&gEfiLoadFileProtocolGuid, &Remaining, &Found)) &&
        Found == LoadFileHandle && IsRamDiskNode(Remaining)) {
      return Disk;
    }
  }
  return NULL;
}

}  // namespace

// Returns a new path cut off right after the RAM-disk node, for the caller to free. NULL means
// that FilePath does not lead through a load-file device to a RAM disk, or that memory ran out.
EFI_DEVICE_PATH_PROTOCOL *BmGetRamDiskDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  if (FilePath == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = FilePath;
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiLoadFileProtocolGuid, &Remaining, &Handle)) || !IsRamDiskNode(Remaining)) {
    return NULL;
  }
  // Remaining points into FilePath, so the distance to the node after it is the size of the
  // prefix, RAM-disk node included. File nodes behind it are dropped and a fresh end node closes
  // the copy.
  UINTN Prefix = reinterpret_cast<UINT8 *>(NextDevicePathNode(Remaining)) - reinterpret_cast<UINT8 *>(FilePath);
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocatePool(Prefix + END_DEVICE_PATH_LENGTH));
  if (Path != NULL) {
    CopyMem(Path, FilePath, Prefix);
    SetDevicePathEndNode(reinterpret_cast<UINT8 *>(Path) + Prefix);
  }
  return Path;
}

VOID BmDestroyRamDisk(EFI_DEVICE_PATH_PROTOCOL *RamDiskDevicePath) {
  EFI_DEVICE_PATH_PROTOCOL *Node = RamDiskDevicePath;
  while (!IsDevicePathEnd(Node) && !IsRamDiskNode(Node)) {
    Node = NextDevicePathNode(Node);
  }
  ASSERT(IsRamDiskNode(Node));
  if (!IsRamDiskNode(Node)) {
    return;
  }
  UINTN Pages = 0;
  // Address and page count are taken from the path before the disk is unregistered. Unregister
  // comes before FreePages, so that no registered disk lies over freed memory.
  UINT64 Start = RamDiskStart(reinterpret_cast<MEDIA_RAM_DISK_DEVICE_PATH *>(Node), &Pages);
  if (mRamDisk == NULL) {
    EFI_STATUS Status = gBS->LocateProtocol(&gEfiRamDiskProtocolGuid, NULL, reinterpret_cast<VOID **>(&mRamDisk));
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      return;
    }
  }
  EFI_STATUS Status = mRamDisk->Unregister(RamDiskDevicePath);
  ASSERT_EFI_ERROR(Status);
  FreePages(reinterpret_cast<VOID *>(static_cast<UINTN>(Start)), Pages);
}

// Returns the file in a pool buffer, with FullPath and FileSize set. For a disk image the result
// is the file found on the RAM disk, not the image; the image pages stay allocated under the disk
// until BmDestroyRamDisk is called.
VOID *BmGetLoadFileBuffer(EFI_HANDLE LoadFileHandle, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                          EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  EFI_LOAD_FILE_PROTOCOL *LoadFile = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(LoadFileHandle, &gEfiLoadFileProtocolGuid, reinterpret_cast<VOID **>(&LoadFile));
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  UINTN Size = 0;
  // The first call passes no buffer and asks for the size. EFI_WARN_FILE_SYSTEM instead of
  // EFI_BUFFER_TOO_SMALL announces that the data is a disk image.
  Status = LoadFile->LoadFile(LoadFile, FilePath, TRUE, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_WARN_FILE_SYSTEM) {
    return NULL;
  }
  BOOLEAN DiskImage = Status == EFI_WARN_FILE_SYSTEM;
  UINTN Pages = (Size + kPageSize - 1) / kPageSize;
  // A disk image gets whole reserved pages, which an operating system leaves alone and
  // BmDestroyRamDisk can give back by page count. Pages is computed once from the first size, so
  // that freeing matches the allocation even if the second call changes Size.
  VOID *Buffer = DiskImage ? AllocateReservedPages(Pages) : AllocatePool(Size);
  if (Buffer == NULL) {
    return NULL;
  }
  Status = LoadFile->LoadFile(LoadFile, FilePath, TRUE, &Size, Buffer);
  // EFI_WARN_FILE_SYSTEM is a warning, not an error, so a delivered disk image passes this test.
  if (EFI_ERROR(Status)) {
    if (DiskImage) {
      FreePages(Buffer, Pages);
    } else {
      FreePool(Buffer);
    }
    return NULL;
  }
  if (!DiskImage) {
    *FullPath = DuplicateDevicePath(DevicePathFromHandle(LoadFileHandle));
    *FileSize = Size;
    return Buffer;
  }
  // The platform made a RAM disk over the buffer: boot its default file.
  EFI_HANDLE RamDisk = FindRamDiskBelow(LoadFileHandle);
  if (RamDisk == NULL) {
    // No disk came of it; the pages are ours alone.
    FreePages(Buffer, Pages);
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *RamDiskPath = DevicePathFromHandle(RamDisk);
  VOID *File = BmExpandMediaDevicePath(RamDiskPath, FullPath, FileSize);
  if (File == NULL) {
    // Unregistering the disk returns its pages too.
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(BmGetRamDiskDevicePath(RamDiskPath));
    if (Path) {
      BmDestroyRamDisk(Path.Get());
    }
  }
  return File;
}

// Tries the device that FilePath names exactly, then the first load-file device whose path differs
// just in the content of IP and URI nodes.
VOID *BmExpandLoadFile(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = FilePath;
  EFI_HANDLE Handle = NULL;
  // Nodes left over after the device mean that this is no exact match, and the search below takes
  // over.
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiLoadFileProtocolGuid, &Remaining, &Handle)) && IsDevicePathEnd(Remaining)) {
    return BmGetLoadFileBuffer(Handle, Remaining, FullPath, FileSize);
  }
  HandleBuffer LoadFiles;
  if (EFI_ERROR(LoadFiles.Locate(ByProtocol, &gEfiLoadFileProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Candidate : LoadFiles) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Candidate);
    if (Path != NULL && BmMatchHttpBootDevicePath(Path, FilePath)) {
      // The whole FilePath is passed on, because its IP and URI nodes may carry content that the
      // candidate's own path lacks.
      return BmGetLoadFileBuffer(Candidate, FilePath, FullPath, FileSize);
    }
  }
  return NULL;
}
