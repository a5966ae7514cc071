// The shell protocol's file members: shell paths to device paths and back,
// opening by name (with the console streams, the null file and shell
// variables under their special names), creating, deleting and closing
// files, and opening volume roots.
#include "ShellProtocol.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "FileHandleWrappers.h"
#include "ShellEnvVar.h"
#include "ShellProtocolPaths.h"

namespace {

// UEFI accepts the create bit only together with read and write, so the three belong together.
CONST UINT64 kReadWriteCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

BOOLEAN IsFilePathNode(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_FILEPATH_DP;
}

// A Text shorter than Prefix fails at its own terminator, so the loop never reads past its end.
BOOLEAN StartsWith(CONST CHAR16 *Text, CONST CHAR16 *Prefix) {
  for (; *Prefix != 0; Text++, Prefix++) {
    if (*Text != *Prefix) {
      return FALSE;
    }
  }
  return TRUE;
}

// The match is case-sensitive, and callers skip the same two characters to reach the variable's
// name: ">vfoo" stands for "foo".
BOOLEAN IsVariableName(CONST CHAR16 *FileName) {
  return StartsWith(FileName, u">v");
}

// A variable file for a ">v" name, refused for a variable the caller may not
// change this way: a non-volatile one (the variable store cannot turn it
// volatile) or one the shell keeps read-only.
EFI_STATUS OpenVariableFile(IN CONST CHAR16 *Name, IN BOOLEAN Writing, OUT SHELL_FILE_HANDLE *FileHandle) {
  BOOLEAN Volatile = TRUE;
  EFI_STATUS Status = IsVolatileShellVariable(Name, &Volatile);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only writing is restricted; a non-volatile or read-only variable can still be opened for
  // reading.
  if (Writing && (!Volatile || IsReadOnlyShellVariable(Name))) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = CreateEnvFile(Name);
  // A handle of NULL must not pass for an opened file.
  return *FileHandle == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// A ">v" name's variable file, else the file the shell path names, opened
// and created as OpenMode and Attributes say.
EFI_STATUS OpenVariableOrPath(CONST CHAR16 *FileName, BOOLEAN Writing, UINT64 OpenMode, UINT64 Attributes,
                              SHELL_FILE_HANDLE *FileHandle) {
  if (IsVariableName(FileName)) {
    return OpenVariableFile(FileName + 2, Writing, FileHandle);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = EfiShellGetDevicePathFromFilePath(FileName);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }
  // OpenFileAtDevicePath moves the pointer it is given, so Walker travels and Path keeps the start
  // of the allocation for FreePool.
  EFI_DEVICE_PATH_PROTOCOL *Walker = Path;
  EFI_STATUS Status = OpenFileAtDevicePath(&Walker, FileHandle, OpenMode, Attributes);
  FreePool(Path);
  return Status;
}

}  // namespace

// Completes a path that names a mapping so that its file part starts at the volume's root. The
// caller frees the result; NULL means there was no colon or no memory.
CHAR16 *ResolveOnMapping(IN CONST CHAR16 *Path) {
  CONST CHAR16 *Colon = StrStr(Path, u":");
  if (Colon == NULL) {
    return NULL;
  }
  // The length includes the colon, so Result starts as "fs0:", the form in which mappings are
  // looked up.
  UINTN MapLength = (UINTN)(Colon - Path) + 1;
  CONST CHAR16 *Rest = Colon + 1;
  CHAR16 *Result = NULL;
  UINTN Size = 0;
  if (!AppendPathText(&Result, &Size, Path, MapLength)) {
    return NULL;
  }
  BOOLEAN Ok = TRUE;
  if (*Rest != 0 && *Rest != u'\\') {
    // "fs0:a" names "a" in that mapping's own current directory.
    CHAR16 *MapName = (CHAR16 *)AllocateCopyPool(StrSize(Result), Result);
    SHELL_MAP_ITEM *Map = MapName == NULL ? NULL : ShellCommandLookUpMap(MapName);
    if (MapName != NULL) {
      FreePool(MapName);
    }
    // With a current directory of "\efi", "fs0:a" becomes "fs0:\efi\a"; a mapping that has none
    // gives "fs0:\a". Result holds at least the colon, so the last-character test below cannot
    // index before its start.
    if (Map != NULL && Map->CurrentDirectoryPath != NULL) {
      Ok = AppendPathText(&Result, &Size, Map->CurrentDirectoryPath, 0);
    }
    if (Ok && Result[StrLen(Result) - 1] != u'\\') {
      Ok = AppendPathText(&Result, &Size, u"\\", 0);
    }
  }
  if (Ok) {
    Ok = AppendPathText(&Result, &Size, Rest, 0);
  }
  // When an append fails, AppendPathText has already freed Result, so there is nothing to release
  // here.
  return Ok ? Result : NULL;
}

// Makes a path without a mapping name absolute, using the shell's current directory. The result
// belongs to the caller; NULL means no current directory is set or memory ran out.
CHAR16 *JoinWithCurrentDirectory(IN CONST CHAR16 *Path) {
  CONST CHAR16 *Cwd = EfiShellGetCurDir(NULL);
  if (Cwd == NULL) {
    return NULL;
  }
  CHAR16 *Result = NULL;
  UINTN Size = 0;
  if (!AppendPathText(&Result, &Size, Cwd, 0)) {
    return NULL;
  }
  // A leading separator means the root of the current volume, so elements are stripped until none
  // is left. From "fs0:\efi\boot", "\a" gives "fs0:\a", while plain "a" gives "fs0:\efi\boot\a".
  if (*Path == u'\\') {
    Path++;
    while (PathRemoveLastElement(Result)) {
    }
  }
  // The root keeps its own separator; a second one would name an empty element.
  UINTN Length = StrLen(Result);
  BOOLEAN Ok = TRUE;
  if (Length == 0 || Result[Length - 1] != u'\\') {
    Ok = AppendPathText(&Result, &Size, u"\\", 0);
  }
  if (Ok) {
    Ok = AppendPathText(&Result, &Size, Path, 0);
  }
  return Ok ? Result : NULL;
}

// Grows a pool string. *Text may start as NULL with *Size 0, and *Size always counts bytes, not
// characters. On failure the old text is freed and both are reset, so callers can chain appends
// and return without cleaning up.
BOOLEAN AppendPathText(IN OUT CHAR16 **Text, IN OUT UINTN *Size, IN CONST CHAR16 *Source, IN UINTN Count) {
  UINTN SourceLength = StrLen(Source);
  // A Count of 0 means the whole of Source, so callers with a possibly empty part must test for
  // that first. Larger counts are cut to the source's length.
  if (Count == 0 || Count > SourceLength) {
    Count = SourceLength;
  }
  // The length is measured anew each time, so a caller may shorten the text between appends; the
  // spare room is then used again.
  UINTN OldLength = *Text == NULL ? 0 : StrLen(*Text);
  // Appending "\" to "fs0:" needs (4 + 1 + 1) * 2 = 12 bytes, so a buffer of 10 is reallocated.
  UINTN NewSize = (OldLength + Count + 1) * sizeof(CHAR16);
  if (NewSize > *Size) {
    CHAR16 *Grown = (CHAR16 *)ReallocatePool(*Size, NewSize, *Text);
    if (Grown == NULL) {
      if (*Text != NULL) {
        FreePool(*Text);
      }
      *Text = NULL;
      *Size = 0;
      return FALSE;
    }
    *Text = Grown;
    *Size = NewSize;
  }
  CopyMem(*Text + OldLength, Source, Count * sizeof(CHAR16));
  (*Text)[OldLength + Count] = 0;
  return TRUE;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromFilePath(IN CONST CHAR16 *Path) {
  if (Path == NULL) {
    return NULL;
  }
  CHAR16 *Joined = NULL;
  // Only a path without a colon depends on the current directory; Joined remembers the temporary
  // so that it can be freed at the end.
  if (StrStr(Path, u":") == NULL) {
    Joined = JoinWithCurrentDirectory(Path);
    if (Joined == NULL) {
      return NULL;
    }
    Path = Joined;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  CHAR16 *Full = ResolveOnMapping(Path);
  if (Full != NULL) {
    CHAR16 *Colon = StrStr(Full, u":");
    // Full is cut just after the colon for the lookup, so the mapping is searched as "fs0:", and
    // then restored because the file part is still needed. This avoids another allocation.
    CHAR16 Saved = Colon[1];
    Colon[1] = 0;
    CONST EFI_DEVICE_PATH_PROTOCOL *MapPath = EfiShellGetDevicePathFromMap(Full);
    Colon[1] = Saved;
    // LocateDevicePath advances the pointer it gets. Walker takes that change, and only the handle
    // found is used afterwards.
    EFI_DEVICE_PATH_PROTOCOL *Walker = (EFI_DEVICE_PATH_PROTOCOL *)MapPath;
    EFI_HANDLE Handle = NULL;
    if (MapPath != NULL && !EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Walker, &Handle))) {
      CONST CHAR16 *FilePart = Colon + 1;
      // "fs0:" leaves an empty file part and "fs0:\" a single character; both stand for the root.
      // FileDevicePath allocates the returned path, which the caller must free.
      Result = FileDevicePath(Handle, StrLen(FilePart) <= 1 ? u"\\" : FilePart);
    }
    FreePool(Full);
  }
  if (Joined != NULL) {
    FreePool(Joined);
  }
  return Result;
}

CHAR16 *EFIAPI EfiShellGetFilePathFromDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Rest = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
  EFI_HANDLE Handle = NULL;
  // Afterwards Rest points at what follows the file system's own nodes, normally the file-path
  // nodes that are turned into text below.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Rest, &Handle))) {
    return NULL;
  }
  // Mappings are compared by the file system handle they lead to, not by their path bytes. The
  // first match in list order supplies the name when a volume has several.
  for (LIST_ENTRY *Link = GetFirstNode(&gShellMappings.Link); !IsListHead(&gShellMappings.Link, Link);
       Link = GetNextNode(&gShellMappings.Link, Link)) {
    // The cast relies on Link being the first member of SHELL_MAP_ITEM.
    SHELL_MAP_ITEM *Map = (SHELL_MAP_ITEM *)Link;
    // A separate pointer is passed on so that the mapping's stored DevicePath is not moved by the
    // lookup.
    EFI_DEVICE_PATH_PROTOCOL *MapWalker = Map->DevicePath;
    EFI_HANDLE MapHandle = NULL;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &MapWalker, &MapHandle)) ||
        MapHandle != Handle) {
      continue;
    }
    CHAR16 *Result = NULL;
    UINTN Size = 0;
    if (!AppendPathText(&Result, &Size, Map->MapName, 0)) {
      return NULL;
    }
    for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Rest; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
      // Text can be built only from file-path nodes; any other kind gives up on the whole path
      // rather than returning part of it.
      if (!IsFilePathNode(Node)) {
        FreePool(Result);
        return NULL;
      }
      // The node's text may sit at any byte offset inside the path.
      FILEPATH_DEVICE_PATH *Aligned = (FILEPATH_DEVICE_PATH *)AllocateCopyPool(DevicePathNodeLength(Node), Node);
      if (Aligned == NULL) {
        FreePool(Result);
        return NULL;
      }
      UINTN Length = StrLen(Result);
      BOOLEAN Ok = TRUE;
      // A separator goes in only if neither side brings one. Nodes "efi" and "app.efi" on "fs0:"
      // give "fs0:\efi\app.efi", and a node "\efi" is added as it stands.
      if ((Length == 0 || Result[Length - 1] != u'\\') && Aligned->PathName[0] != u'\\') {
        Ok = AppendPathText(&Result, &Size, u"\\", 0);
      }
      if (Ok) {
        Ok = AppendPathText(&Result, &Size, Aligned->PathName, 0);
      }
      FreePool(Aligned);
      if (!Ok) {
        return NULL;
      }
    }
    return Result;
  }
  return NULL;
}

EFI_STATUS OpenFileAtDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT SHELL_FILE_HANDLE *FileHandle,
                                IN UINT64 OpenMode, IN UINT64 Attributes) {
  if (FileHandle == NULL || DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  SHELL_FILE_HANDLE Root = NULL;
  // The root is opened first because EfiShellOpenRoot leaves the caller's pointer alone, whereas
  // the lookup after it moves *DevicePath on to the file part.
  EFI_STATUS Status = EfiShellOpenRoot(*DevicePath, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Device = NULL;
  Status = gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, DevicePath, &Device);
  if (EFI_ERROR(Status)) {
    EfiShellCloseFile(Root);
    return Status;
  }
  // Current is the one handle held between steps. It is closed only after the next open succeeds,
  // so on failure there is exactly one handle to close.
  SHELL_FILE_HANDLE Current = Root;
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = *DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (!IsFilePathNode(Node)) {
      Status = EFI_UNSUPPORTED;
      break;
    }
    FILEPATH_DEVICE_PATH *Aligned = (FILEPATH_DEVICE_PATH *)AllocateCopyPool(DevicePathNodeLength(Node), Node);
    if (Aligned == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    SHELL_FILE_HANDLE Next = NULL;
    // The last node is the target itself and gets the caller's mode and attributes unchanged.
    if (IsDevicePathEnd(NextDevicePathNode(Node))) {
      Status = Current->Open(Current, &Next, Aligned->PathName, OpenMode, Attributes);
    } else {
      // Directories on the way are created only when asked to create.
      Status = Current->Open(Current, &Next, Aligned->PathName, OpenMode & ~EFI_FILE_MODE_CREATE, Attributes);
      // Without the create bit in OpenMode, a missing directory ends the walk with the error of
      // the first try.
      if (EFI_ERROR(Status) && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
        Status = Current->Open(Current, &Next, Aligned->PathName, OpenMode, Attributes);
      }
    }
    FreePool(Aligned);
    if (EFI_ERROR(Status)) {
      break;
    }
    EfiShellCloseFile(Current);
    Current = Next;
  }
  if (EFI_ERROR(Status)) {
    EfiShellCloseFile(Current);
    return Status;
  }
  // The root reached without a file-path node keeps the mapping names it
  // was remembered with; every other handle carries none.
  *FileHandle = ShellCommandRememberFileHandle(Current, NULL);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EfiShellOpenFileByName(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *FileHandle,
                                         IN UINT64 OpenMode) {
  if (FileName == NULL || FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  BOOLEAN Reading = (OpenMode & EFI_FILE_MODE_READ) != 0;
  BOOLEAN Writing = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  // The special names are compared with the whole of FileName, so "fs0:\NUL" is still looked up as
  // a path. They must be handled before OpenVariableOrPath, which knows only ">v".
  if (StrCmp(FileName, u">i") == 0) {
    if (Writing) {
      return EFI_INVALID_PARAMETER;
    }
    // Input comes from the stream currently set in the shell's parameters, so it follows
    // redirection; output and errors use fixed file objects instead.
    if (ShellInfoObject.NewShellParametersProtocol == NULL) {
      return EFI_NOT_FOUND;
    }
    *FileHandle = ShellInfoObject.NewShellParametersProtocol->StdIn;
    return EFI_SUCCESS;
  }
  if (StrCmp(FileName, u">o") == 0) {
    if (Reading) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &gStdOutFile;
    return EFI_SUCCESS;
  }
  // Unlike the ">" names, these go through the collation and match in any case, and no open mode
  // is refused.
  if (gShellCollation->StriColl(gShellCollation, (CHAR16 *)FileName, (CHAR16 *)u"NUL") == 0 ||
      gShellCollation->StriColl(gShellCollation, (CHAR16 *)FileName, (CHAR16 *)u"NULL") == 0) {
    *FileHandle = &gNulFile;
    return EFI_SUCCESS;
  }
  if (StrCmp(FileName, u">e") == 0) {
    if (Reading) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &gStdErrFile;
    return EFI_SUCCESS;
  }
  // Attributes are passed as 0; a caller that needs others for a new file uses EfiShellCreateFile.
  return OpenVariableOrPath(FileName, Writing, OpenMode, 0, FileHandle);
}

EFI_STATUS EFIAPI EfiShellCreateFile(IN CONST CHAR16 *FileName, IN UINT64 FileAttribs,
                                     OUT SHELL_FILE_HANDLE *FileHandle) {
  if (FileName == NULL || FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  // Writing is TRUE here, so a ">v" name meets the volatile and read-only checks before a handle
  // is made.
  return OpenVariableOrPath(FileName, TRUE, kReadWriteCreate, FileAttribs, FileHandle);
}

EFI_STATUS EFIAPI EfiShellDeleteFileByName(IN CONST CHAR16 *FileName) {
  if (FileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS Status;
  if (IsVariableName(FileName)) {
    // Deleting what does not exist must neither create it nor succeed.
    UINTN Size = 0;
    Status = gRT->GetVariable((CHAR16 *)FileName + 2, &SHELL_VARIABLE_GUID, NULL, &Size, NULL);
    // For a variable that exists, the zero-sized read reports EFI_BUFFER_TOO_SMALL, so only
    // EFI_NOT_FOUND ends the deletion here.
    if (Status == EFI_NOT_FOUND) {
      return EFI_NOT_FOUND;
    }
    Status = OpenVariableFile(FileName + 2, TRUE, &Handle);
  } else {
    // Opened without the create bit, so a missing file stays missing.
    Status = EfiShellOpenFileByName(FileName, &Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Forgotten before the deletion, because deleting also closes the handle, even if the file could
  // not be removed, and a remembered entry would then refer to a dead handle.
  ShellCommandForgetFileHandle(Handle);
  return FileHandleDelete(Handle);
}

EFI_STATUS EFIAPI EfiShellCloseFile(IN SHELL_FILE_HANDLE FileHandle) {
  // The remembered path is keyed by the handle, so it is dropped while the handle is still valid.
  // Handles from this file's open functions should be closed through here for that reason.
  ShellCommandForgetFileHandle(FileHandle);
  return FileHandleClose(FileHandle);
}

EFI_STATUS EFIAPI EfiShellOpenRootByHandle(IN EFI_HANDLE DeviceHandle, OUT SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  // Both protocols are required: the file system to open the volume, the device path to find its
  // mapping names. Lacking either gives EFI_NOT_FOUND.
  if (EFI_ERROR(gBS->OpenProtocol(DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem, gImageHandle,
                                  NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      EFI_ERROR(gBS->OpenProtocol(DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *Volume = NULL;
  EFI_STATUS Status = FileSystem->OpenVolume(FileSystem, &Volume);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The lookup ends the path it is given at its first end node, so it gets
  // a copy rather than the handle's own path.
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(DevicePath);
  // From here until the handle is remembered, Volume belongs to this function and each failure has
  // to close it.
  if (Copy == NULL) {
    FileHandleClose(Volume);
    return EFI_OUT_OF_RESOURCES;
  }
  // The lookup takes its path by address, so Walker is handed over and Copy keeps the start that
  // FreePool needs.
  EFI_DEVICE_PATH_PROTOCOL *Walker = Copy;
  CONST CHAR16 *MapNames = EfiShellGetMapFromDevicePath(&Walker);
  FreePool(Copy);
  *FileHandle = ShellCommandRememberFileHandle(Volume, MapNames);
  if (*FileHandle == NULL) {
    FileHandleClose(Volume);
    return EFI_OUT_OF_RESOURCES;
  }
  return Status;
}

EFI_STATUS EFIAPI EfiShellOpenRoot(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Walker = DevicePath;
  EFI_HANDLE Handle = NULL;
  // Walker takes the advance made by the lookup, so the caller's DevicePath can be used again. A
  // path with nodes after the file system is accepted; they are ignored and the volume's root is
  // opened.
  if (DevicePath == NULL || EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Walker, &Handle))) {
    return EFI_NOT_FOUND;
  }
  return EfiShellOpenRootByHandle(Handle, FileHandle);
}
