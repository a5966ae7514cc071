// Opening, creating and deleting files by name or by device path.
#include "UefiShellLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/UnicodeCollation.h>

namespace {

// Opens, creates and deletes files. With the shell protocol, device paths are turned into names
// and names are opened by the protocol; without it, names are turned into device paths and opened
// node by node from the volume root. The two open functions therefore call each other, but in
// opposite cases, so they cannot loop. This pointer caches the collation protocol that
// ShellOpenFileByName looks up on first need and uses to compare names.
EFI_UNICODE_COLLATION_PROTOCOL *mUnicodeCollationProtocol = NULL;

BOOLEAN InternalHasWildcard(IN CONST CHAR16 *Name) {
  for (; *Name != u'\0'; ++Name) {
    if (*Name == u'*' || *Name == u'?' || *Name == u'[') {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// Drops the cached pointer, so the next open that needs it looks the protocol up again.
VOID InternalShellLibForgetCollation(VOID) {
  mUnicodeCollationProtocol = NULL;
}

EFI_STATUS EFIAPI ShellCreateDirectory(IN CONST CHAR16 *DirectoryName, OUT SHELL_FILE_HANDLE *FileHandle) {
  if (gShellProtocol != NULL) {
    return gShellProtocol->CreateFile(DirectoryName, EFI_FILE_DIRECTORY, FileHandle);
  }
  // Reached only without the shell protocol, where ShellOpenFileByName goes by device path. It
  // calls back into this function only with the protocol present.
  return ShellOpenFileByName(DirectoryName, FileHandle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                             EFI_FILE_DIRECTORY);
}

// Opens by name, and with EFI_FILE_MODE_CREATE also makes the file. When the shell protocol is
// present, a create request prepares the parent directory first, and Attributes are applied in a
// separate step after the open.
EFI_STATUS EFIAPI ShellOpenFileByName(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *FileHandle, IN UINT64 OpenMode,
                                      IN UINT64 Attributes) {
  ASSERT_NOT_NULL(FileName);
  if (FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (gShellProtocol == NULL) {
    ASSERT_NOT_NULL(mEfiShellEnvironment2);
    if (mEfiShellEnvironment2 == NULL) {
      return EFI_UNSUPPORTED;
    }
    EFI_DEVICE_PATH_PROTOCOL *FilePath = mEfiShellEnvironment2->NameToPath(const_cast<CHAR16 *>(FileName));
    if (FilePath == NULL) {
      return EFI_DEVICE_ERROR;
    }
    EFI_HANDLE DeviceHandle = NULL;
    return ShellOpenFileByDevicePath(&FilePath, &DeviceHandle, FileHandle, OpenMode, Attributes);
  }

  BOOLEAN Creating = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  if (Creating) {
    if ((Attributes & EFI_FILE_DIRECTORY) != 0) {
      return ShellCreateDirectory(FileName, FileHandle);
    }
    CHAR16 *Parent = (CHAR16 *)AllocateCopyPool(StrSize(FileName), FileName);
    if (Parent == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    PathNormalize(Parent);
    if (PathRemoveLastElement(Parent)) {
      SHELL_FILE_HANDLE ParentHandle = NULL;
      // A failure is not reported here. The parent may simply exist already, and if it is really
      // missing, the open further down returns the error.
      if (!EFI_ERROR(ShellCreateDirectory(Parent, &ParentHandle))) {
        ShellCloseFile(&ParentHandle);
      }
    }
    FreePool(Parent);
  }

  // Attributes belong to a file being created; an existing file keeps its own.
  BOOLEAN Existed = FALSE;
  if (Creating) {
    SHELL_FILE_HANDLE Probe = NULL;
    // Must come before the real open: once that has run with the create flag, a new file and an
    // old one look the same.
    if (!EFI_ERROR(gShellProtocol->OpenFileByName(FileName, &Probe, EFI_FILE_MODE_READ))) {
      Existed = TRUE;
      gShellProtocol->CloseFile(Probe);
    }
  }

  EFI_STATUS Status = gShellProtocol->OpenFileByName(FileName, FileHandle, OpenMode);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (mUnicodeCollationProtocol == NULL) {
    EFI_STATUS Located =
        gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&mUnicodeCollationProtocol);
    if (EFI_ERROR(Located)) {
      mUnicodeCollationProtocol = NULL;
      gShellProtocol->CloseFile(*FileHandle);
      *FileHandle = NULL;
      return Located;
    }
  }
  // StriColl ignores case and returns 0 for equal texts, so nul or Null match too. For these two
  // names the handle is returned as opened, and the attribute step below is skipped.
  if (mUnicodeCollationProtocol->StriColl(mUnicodeCollationProtocol, const_cast<CHAR16 *>(FileName),
                                          const_cast<CHAR16 *>(u"NUL")) == 0 ||
      mUnicodeCollationProtocol->StriColl(mUnicodeCollationProtocol, const_cast<CHAR16 *>(FileName),
                                          const_cast<CHAR16 *>(u"NULL")) == 0) {
    return Status;
  }

  // The protocol's open takes no attributes, so they are written through the file's info: read it,
  // replace the whole Attribute field, write it back. The info block is pool memory and is freed
  // whether or not the write worked.
  if (Creating && !Existed) {
    EFI_FILE_INFO *FileInfo = FileFunctionMap.GetFileInfo(*FileHandle);
    ASSERT_NOT_NULL(FileInfo);
    if (FileInfo == NULL) {
      gShellProtocol->DeleteFile(*FileHandle);
      *FileHandle = NULL;
      return EFI_DEVICE_ERROR;
    }
    FileInfo->Attribute = Attributes;
    Status = FileFunctionMap.SetFileInfo(*FileHandle, FileInfo);
    FreePool(FileInfo);
    if (EFI_ERROR(Status)) {
      // The file made here does not stay half-made, and the caller gets no
      // handle that is already closed.
      gShellProtocol->DeleteFile(*FileHandle);
      *FileHandle = NULL;
    }
  }
  return Status;
}

// With the shell protocol, *FilePath and *DeviceHandle stay as they were. Otherwise *DeviceHandle
// receives the file system's device and *FilePath moves forward as nodes are opened, so after a
// failed open it points at the node that failed. Callers who need the start of the path must keep
// their own pointer.
EFI_STATUS EFIAPI ShellOpenFileByDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **FilePath, OUT EFI_HANDLE *DeviceHandle,
                                            OUT SHELL_FILE_HANDLE *FileHandle, IN UINT64 OpenMode,
                                            IN UINT64 Attributes) {
  if (FilePath == NULL || *FilePath == NULL || DeviceHandle == NULL || FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (gShellProtocol != NULL) {
    CHAR16 *FileName = gShellProtocol->GetFilePathFromDevicePath(*FilePath);
    if (FileName == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = ShellOpenFileByName(FileName, FileHandle, OpenMode, Attributes);
    FreePool(FileName);
    return Status;
  }

  // Also advances *FilePath past the device part, so that the loop below begins at the first file
  // node.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, FilePath, DeviceHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  Status = gBS->OpenProtocol(*DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem, gImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Handle = NULL;
  Status = FileSystem->OpenVolume(FileSystem, &Handle);
  if (EFI_ERROR(Status)) {
    *FileHandle = NULL;
    return Status;
  }

  // Each node is opened relative to the handle of the one before it, starting at the volume root.
  // If no file node is left, the caller gets the root itself.
  while (!IsDevicePathEnd(*FilePath)) {
    if (DevicePathType(*FilePath) != MEDIA_DEVICE_PATH || DevicePathSubType(*FilePath) != MEDIA_FILEPATH_DP) {
      FileHandleClose(Handle);
      *FileHandle = NULL;
      return EFI_INVALID_PARAMETER;
    }
    // The node's text may be unaligned and need not end within the node.
    UINTN NodeLength = DevicePathNodeLength(*FilePath);
    // A node shorter than its own header counts as having no text; a plain subtraction would wrap
    // to a huge size. A node of 14 bytes with the 4 byte header has 10 bytes of text, or 5
    // characters.
    UINTN TextBytes = NodeLength > SIZE_OF_FILEPATH_DEVICE_PATH ? NodeLength - SIZE_OF_FILEPATH_DEVICE_PATH : 0;
    // One zeroed character more than the text guarantees the terminator.
    CHAR16 *PathText = (CHAR16 *)AllocateZeroPool(TextBytes + sizeof(CHAR16));
    if (PathText == NULL) {
      FileHandleClose(Handle);
      *FileHandle = NULL;
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(PathText, (UINT8 *)*FilePath + SIZE_OF_FILEPATH_DEVICE_PATH, TextBytes);

    EFI_FILE_PROTOCOL *Next = NULL;
    // Tried without the create flag first, so what exists is opened as it is. Only if that fails
    // and the caller asked for creation is the node made with Attributes.
    Status = Handle->Open(Handle, &Next, PathText, OpenMode & ~EFI_FILE_MODE_CREATE, 0);
    if (EFI_ERROR(Status) && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
      Status = Handle->Open(Handle, &Next, PathText, OpenMode, Attributes);
    }
    FreePool(PathText);
    // The parent is closed before the status is looked at, which releases it on both outcomes.
    // Next is a handle of its own and does not need it.
    FileHandleClose(Handle);
    if (EFI_ERROR(Status)) {
      *FileHandle = NULL;
      return Status;
    }
    Handle = Next;
    *FilePath = NextDevicePathNode(*FilePath);
  }
  *FileHandle = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShellDeletePath(IN CONST CHAR16 *Name) {
  // Has to precede the open, which may carry the create flag: a missing file would otherwise be
  // created only to be deleted, and the call would report success.
  EFI_STATUS Status = ShellPathExists(Name);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A pattern is not a file name: opening it must not create a file of that
  // name, and when no file has that very name nothing was deleted.
  BOOLEAN Pattern = InternalHasWildcard(Name);
  SHELL_FILE_HANDLE Handle = NULL;
  Status = ShellOpenFileByName(Name, &Handle,
                               EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | (Pattern ? 0 : EFI_FILE_MODE_CREATE), 0);
  if (EFI_ERROR(Status)) {
    return Pattern ? EFI_NOT_FOUND : Status;
  }
  // Deleting also closes the handle, so no close follows.
  return ShellDeleteFile(&Handle);
}
