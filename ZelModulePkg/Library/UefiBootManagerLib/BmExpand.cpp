// Turning a load option's device path, often a short form, into the full
// path of the file actually found and that file's contents.
#include "InternalBm.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// The default boot file that UEFI defines for removable media on AArch64; other architectures use
// another file name.
constexpr const CHAR16 *kRemovableMediaFile = u"\\EFI\\BOOT\\BOOTAA64.EFI";

// Reads the file of Path with the boot policy; on success FullPath gets a
// copy of Path.
VOID *ReadWithFullPath(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  UINT32 AuthenticationStatus;
  VOID *Buffer = ReadFileFromDevicePath(TRUE, Path, FileSize, &AuthenticationStatus);
  if (Buffer != NULL) {
    *FullPath = DuplicateDevicePath(Path);
    // A buffer without its path is given up, so the caller gets either both or neither.
    if (*FullPath == NULL) {
      FreePool(Buffer);
      *FileSize = 0;
      return NULL;
    }
  }
  return Buffer;
}

// The removable-media default file on one file-system handle.
VOID *ReadDefaultFile(EFI_HANDLE FileSystem, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  // This path is only temporary and is freed on return; ReadWithFullPath makes the copy that the
  // caller keeps.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(FileDevicePath(FileSystem, kRemovableMediaFile));
  if (!Path) {
    return NULL;
  }
  return ReadWithFullPath(Path.Get(), FullPath, FileSize);
}

// TRUE when the path names a device that carries Protocol, with nothing left over.
// LocateDevicePath moves Remaining past the part it matched: for a disk's own path it stops at the
// end node, while for a file on that disk it stops at the file node and the result is FALSE.
BOOLEAN LocatesWhole(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = NULL;
  return !EFI_ERROR(gBS->LocateDevicePath(Protocol, &Remaining, &Handle)) && IsDevicePathEnd(Remaining);
}

// The first node of a USB class or WWID kind, or NULL.
EFI_DEVICE_PATH_PROTOCOL *FindUsbShortFormNode(EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH &&
        (DevicePathSubType(Node) == MSG_USB_CLASS_DP || DevicePathSubType(Node) == MSG_USB_WWID_DP)) {
      return Node;
    }
  }
  return NULL;
}

// Block-I/O media kind of a handle: 1 removable, 0 fixed, -1 no block I/O.
INTN RemovableKind(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)))) {
    return -1;
  }
  return BlockIo->Media->RemovableMedia ? 1 : 0;
}

}  // namespace

// Finds the default boot file for a path that names a device and no file. A file system is read
// directly; for a block device, the file systems below it are tried in turn and the first one with
// the file wins.
VOID *BmExpandMediaDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **FullPath,
                              UINTN *FileSize) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Handle = NULL;
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle)) &&
      IsDevicePathEnd(Remaining)) {
    return ReadDefaultFile(Handle, FullPath, FileSize);
  }

  // A whole block device: let its partitions and file systems appear, and
  // read its first block so that a changed medium is noticed.
  Remaining = DevicePath;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return NULL;
  }
  // The recursive connect creates the partition and file-system handles that the search below
  // depends on.
  gBS->ConnectController(Handle, NULL, NULL, TRUE);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)))) {
    // Only the attempt to read matters, so its result is ignored and the block is thrown away.
    PoolPtr<VOID> Block(AllocatePool(BlockIo->Media->BlockSize));
    if (Block) {
      BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block.Get());
    }
  }

  // The end node is cut off, so that the rest can be compared as a prefix. A PciRoot, Pci and Sata
  // path has 12 + 6 + 10 + 4 = 32 bytes and gives a prefix of 28; a partition on that disk adds a
  // 42-byte node after the same 28 bytes.
  UINTN PrefixSize = GetDevicePathSize(DevicePath) - END_DEVICE_PATH_LENGTH;
  HandleBuffer FileSystems;
  if (EFI_ERROR(FileSystems.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE FileSystem : FileSystems) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(FileSystem);
    // The length is tested first, so that CompareMem does not read beyond a path shorter than the
    // prefix.
    if (Path == NULL || GetDevicePathSize(Path) - END_DEVICE_PATH_LENGTH < PrefixSize ||
        CompareMem(Path, DevicePath, PrefixSize) != 0) {
      continue;
    }
    VOID *Buffer = ReadDefaultFile(FileSystem, FullPath, FileSize);
    if (Buffer != NULL) {
      return Buffer;
    }
  }
  return NULL;
}

// Handles a path that holds only a file name, with no device. The file is looked for on every file
// system, and the first one that has it decides the full path.
VOID *BmExpandFileDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  // The path does not say which device is meant, so every device must be connected before the file
  // systems are listed.
  EfiBootManagerConnectAll();
  HandleBuffer FileSystems;
  if (EFI_ERROR(FileSystems.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    return NULL;
  }
  // Removable media first, then fixed media, then file systems without
  // block I/O.
  constexpr INTN kKinds[] = {1, 0, -1};
  // RemovableKind gives each handle exactly one of the three values, so each file system is tried
  // in one pass only.
  for (INTN Kind : kKinds) {
    for (EFI_HANDLE FileSystem : FileSystems) {
      if (RemovableKind(FileSystem) != Kind) {
        continue;
      }
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(AppendDevicePath(DevicePathFromHandle(FileSystem), FilePath));
      if (!Path) {
        continue;
      }
      VOID *Buffer = ReadWithFullPath(Path.Get(), FullPath, FileSize);
      if (Buffer != NULL) {
        return Buffer;
      }
    }
  }
  return NULL;
}

// Offers a URI path to each load-file device in turn and takes the first file that one of them
// delivers.
VOID *BmExpandUriDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  EfiBootManagerConnectAll();
  HandleBuffer LoadFiles;
  if (EFI_ERROR(LoadFiles.Locate(ByProtocol, &gEfiLoadFileProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : LoadFiles) {
    VOID *Buffer = BmGetLoadFileBuffer(Handle, FilePath, FullPath, FileSize);
    if (Buffer != NULL) {
      return Buffer;
    }
  }
  return NULL;
}

// Picks the way to expand FilePath by its shape and returns the file contents, or NULL. The tests
// run from specific to general: whole devices, short forms known by their first node, USB forms,
// firmware volumes, a full path to a file, and finally load-file devices.
VOID *BmGetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize) {
  ASSERT_NOT_NULL(FilePath);
  ASSERT_NOT_NULL(FullPath);
  ASSERT_NOT_NULL(FileSize);
  // Connects the devices along the path first, as the lookups below only find protocols that are
  // already installed.
  EfiBootManagerConnectDevicePath(FilePath, NULL);
  *FullPath = NULL;
  *FileSize = 0;

  // The path ends at the device and names no file, so the default boot file is used.
  if (LocatesWhole(&gEfiSimpleFileSystemProtocolGuid, FilePath) || LocatesWhole(&gEfiBlockIoProtocolGuid, FilePath)) {
    return BmExpandMediaDevicePath(FilePath, FullPath, FileSize);
  }
  // A full path begins with hardware or ACPI nodes. A hard-drive node in first place therefore
  // means a short form, which names the partition but not the disk it is on.
  if (DevicePathType(FilePath) == MEDIA_DEVICE_PATH && DevicePathSubType(FilePath) == MEDIA_HARDDRIVE_DP) {
    return BmExpandPartitionDevicePath(FilePath, FullPath, FileSize);
  }
  if (DevicePathType(FilePath) == MEDIA_DEVICE_PATH && DevicePathSubType(FilePath) == MEDIA_FILEPATH_DP) {
    return BmExpandFileDevicePath(FilePath, FullPath, FileSize);
  }
  if (DevicePathType(FilePath) == MESSAGING_DEVICE_PATH && DevicePathSubType(FilePath) == MSG_URI_DP) {
    return BmExpandUriDevicePath(FilePath, FullPath, FileSize);
  }
  EFI_DEVICE_PATH_PROTOCOL *UsbNode = FindUsbShortFormNode(FilePath);
  if (UsbNode != NULL) {
    VOID *Buffer = BmExpandUsbDevicePath(FilePath, FullPath, FileSize, UsbNode);
    // When the path begins with the USB node, the device may just not be connected yet, so
    // matching USB devices are connected and the search runs once more. With nodes in front of it,
    // the path has already been connected above.
    if (Buffer == NULL && UsbNode == FilePath && !EFI_ERROR(BmConnectUsbShortFormDevicePath(FilePath))) {
      Buffer = BmExpandUsbDevicePath(FilePath, FullPath, FileSize, UsbNode);
    }
    return Buffer;
  }
  if (BmIsFvFilePath(FilePath)) {
    return BmExpandFvFilePath(FilePath, FullPath, FileSize);
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = FilePath;
  EFI_HANDLE Handle = NULL;
  // A partial match is enough here, as the nodes left over name the file on that file system.
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
    return ReadWithFullPath(FilePath, FullPath, FileSize);
  }
  // No file system matches any part of the path, so a load-file device is the last possibility.
  return BmExpandLoadFile(FilePath, FullPath, FileSize);
}
