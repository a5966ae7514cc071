// Reading the file a full device path names: from a firmware volume, a file
// system or a load-file protocol, whichever serves the path.
#include "InternalBm.h"

#include <Guid/FileInfo.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>

using Zel::FileHandle;
using Zel::PoolPtr;

namespace {

// Reads a file into a pool buffer by offering its path to several sources in turn.
// ReadFileFromDevicePath copies the path and tries the firmware volume, the file system and then
// the load-file protocols, stopping at the first non-NULL buffer. Each reader lets
// LocateDevicePath find the handle closest to the file and move Remaining on to the nodes that
// handle did not cover. NULL from a reader means that the next one gets its turn.
VOID *ReadFromFirmwareVolume(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size, UINT32 *AuthenticationStatus) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = NULL;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume)))) {
    return NULL;
  }
  // NULL when the rest of the path does not name a firmware file, which leaves the path to the
  // other readers.
  CONST EFI_GUID *File = GetFvFileNameFromNode(Remaining);
  if (File == NULL) {
    return NULL;
  }
  // A NULL buffer asks the volume to allocate one itself.
  VOID *Buffer = NULL;
  *Size = 0;
  // The PE32 section is preferred; a file from which none can be read is read whole below.
  if (!EFI_ERROR(Volume->ReadSection(Volume, File, EFI_SECTION_PE32, 0, &Buffer, Size, AuthenticationStatus))) {
    return Buffer;
  }
  // ReadFile would take a leftover non-NULL pointer for a buffer supplied by the caller, so it has
  // to be NULL again.
  if (Buffer != NULL) {
    FreePool(Buffer);
    Buffer = NULL;
  }
  *AuthenticationStatus = 0;
  *Size = 0;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  if (!EFI_ERROR(Volume->ReadFile(Volume, File, &Buffer, Size, &Type, &Attributes, AuthenticationStatus))) {
    return Buffer;
  }
  if (Buffer != NULL) {
    FreePool(Buffer);
  }
  *Size = 0;
  return NULL;
}

// Opens the volume's root, then one file-path node after another, each relative to the directory
// opened before it. A path that ends at the volume leaves the root open, which the directory test
// below turns away.
VOID *ReadFromFileSystem(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle)) ||
      EFI_ERROR(
          gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem)))) {
    return NULL;
  }
  FileHandle Directory;
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, Directory.Out()))) {
    return NULL;
  }
  // A copy, so that every node (and its name) is aligned.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Nodes(DuplicateDevicePath(Remaining));
  if (!Nodes) {
    return NULL;
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Nodes.Get(); !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    // At least one character must follow the node header; otherwise the index of the last
    // character below would wrap.
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_FILEPATH_DP ||
        DevicePathNodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(CHAR16)) {
      return NULL;
    }
    // The name must end inside its node.
    CHAR16 *Name = reinterpret_cast<FILEPATH_DEVICE_PATH *>(Node)->PathName;
    // A node of 14 bytes has 10 bytes of name, five characters, so the one at index 4 must be the
    // NUL.
    UINTN NameSize = DevicePathNodeLength(Node) - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    if (Name[NameSize / sizeof(CHAR16) - 1] != 0) {
      return NULL;
    }
    EFI_FILE_PROTOCOL *Next = NULL;
    if (EFI_ERROR(Directory->Open(Directory.Get(), &Next, Name, EFI_FILE_MODE_READ, 0))) {
      return NULL;
    }
    Directory.Reset(Next);
  }
  UINTN InfoSize = 0;
  // Asking with size 0 is expected to fail and report the size needed, since the file information
  // ends in a name of varying length.
  if (Directory->GetInfo(Directory.Get(), &gEfiFileInfoGuid, &InfoSize, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  PoolPtr<EFI_FILE_INFO> Info(static_cast<EFI_FILE_INFO *>(AllocatePool(InfoSize)));
  if (!Info || EFI_ERROR(Directory->GetInfo(Directory.Get(), &gEfiFileInfoGuid, &InfoSize, Info.Get())) ||
      (Info->Attribute & EFI_FILE_DIRECTORY) != 0 || Info->FileSize > MAX_UINTN) {
    return NULL;
  }
  UINTN FileSize = static_cast<UINTN>(Info->FileSize);
  // An empty file still gets one byte, so it returns a non-NULL buffer with size 0 and counts as
  // found.
  PoolPtr<VOID> Buffer(AllocatePool(FileSize != 0 ? FileSize : 1));
  // Read updates FileSize to the bytes it delivered, and that is the size reported.
  if (!Buffer || EFI_ERROR(Directory->Read(Directory.Get(), &FileSize, Buffer.Get()))) {
    return NULL;
  }
  *Size = FileSize;
  return Buffer.Take();
}

// Serves both load-file protocols, which share one interface layout and differ in their GUID. The
// first call, without a buffer, asks for the size; any answer but EFI_BUFFER_TOO_SMALL, even
// success, counts as no file.
VOID *ReadFromLoadFile(EFI_GUID *Protocol, BOOLEAN BootPolicy, EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = NULL;
  EFI_LOAD_FILE_PROTOCOL *LoadFile = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(Protocol, &Remaining, &Handle)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, reinterpret_cast<VOID **>(&LoadFile)))) {
    return NULL;
  }
  UINTN BufferSize = 0;
  if (LoadFile->LoadFile(LoadFile, Remaining, BootPolicy, &BufferSize, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  PoolPtr<VOID> Buffer(AllocatePool(BufferSize));
  if (!Buffer || EFI_ERROR(LoadFile->LoadFile(LoadFile, Remaining, BootPolicy, &BufferSize, Buffer.Get()))) {
    return NULL;
  }
  *Size = BufferSize;
  return Buffer.Take();
}

}  // namespace

// The caller owns the returned buffer and frees it with FreePool. If a pointer argument is NULL,
// the outputs are left untouched.
VOID *EFIAPI ReadFileFromDevicePath(IN BOOLEAN BootPolicy, IN CONST EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    OUT UINTN *FileSize, OUT UINT32 *AuthenticationStatus) {
  if (FilePath == NULL || FileSize == NULL || AuthenticationStatus == NULL) {
    return NULL;
  }
  *AuthenticationStatus = 0;
  *FileSize = 0;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(DuplicateDevicePath(FilePath));
  if (!Path) {
    return NULL;
  }
  VOID *Buffer = ReadFromFirmwareVolume(Path.Get(), FileSize, AuthenticationStatus);
  if (Buffer == NULL) {
    Buffer = ReadFromFileSystem(Path.Get(), FileSize);
  }
  // The LoadFile2 protocol is not meant for boot selections and requires a FALSE boot policy, so a
  // TRUE one skips it.
  if (Buffer == NULL && !BootPolicy) {
    Buffer = ReadFromLoadFile(&gEfiLoadFile2ProtocolGuid, FALSE, Path.Get(), FileSize);
  }
  if (Buffer == NULL) {
    // Last in line, and the only reader that receives the caller's BootPolicy.
    Buffer = ReadFromLoadFile(&gEfiLoadFileProtocolGuid, BootPolicy, Path.Get(), FileSize);
  }
  if (Buffer == NULL) {
    *FileSize = 0;
  }
  return Buffer;
}
