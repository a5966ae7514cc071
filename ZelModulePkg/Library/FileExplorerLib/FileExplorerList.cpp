// How the file explorer's list is filled: the volumes and load-file
// devices, the directory a device path names, or the directory the user
// walks into (its sub-directories first, then the files the filter keeps).
#include <Guid/FileInfo.h>
#include <Guid/FileSystemVolumeLabelInfo.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/LoadFile.h>

#include "FileExplorer.h"
#include "FileExplorerLibStrDefs.h"

namespace {

// A directory entry's record with room for a name of 1024 bytes.
constexpr UINTN kDirectoryEntrySize = SIZE_OF_EFI_FILE_INFO + 1024;

// The directory the current list was read from, shared by its entries.
EFI_FILE_PROTOCOL *mListedDirectory = NULL;

EFI_FILE_PROTOCOL *OpenVolumeRoot(IN EFI_HANDLE DeviceHandle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = NULL;
  EFI_FILE_PROTOCOL *Root = NULL;
  if (EFI_ERROR(
          gBS->HandleProtocol(DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume))) ||
      EFI_ERROR(Volume->OpenVolume(Volume, &Root))) {
    return NULL;
  }
  return Root;
}

CHAR16 *FileDevicePathText(IN EFI_DEVICE_PATH_PROTOCOL *Path) {
  CHAR16 *Text = Path != NULL ? ConvertDevicePathToText(Path, FALSE, TRUE) : NULL;
  return Text != NULL ? Text : static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
}

// The volume's label, terminated within what the file system gave; NULL
// when it has no label information.
CHAR16 *GetVolumeLabelInfo(IN EFI_FILE_PROTOCOL *Root) {
  UINTN Size = 0;
  if (Root->GetInfo(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  const UINTN Capacity = Size;
  Zel::PoolPtr<UINT8> Label(static_cast<UINT8 *>(AllocateZeroPool(Capacity + sizeof(CHAR16))));
  if (!Label || EFI_ERROR(Root->GetInfo(Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, Label.Get())) ||
      Size > Capacity) {
    return NULL;
  }
  return reinterpret_cast<CHAR16 *>(Label.Take());
}

// A volume's entry: its label and path, entered at its root.
EFI_STATUS AddVolume(IN EFI_HANDLE Handle) {
  FILE_MENU_ENTRY *Entry = CreateFileMenuEntry();
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FILE_CONTEXT *Context = &Entry->Context;
  Context->DeviceHandle = Handle;
  Context->FileHandle = OpenVolumeRoot(Handle);
  if (Context->FileHandle == NULL) {
    DestroyFileMenuEntry(Entry);
    return EFI_SUCCESS;
  }
  Context->IsDir = Context->IsRoot = TRUE;
  Entry->HelpString = FileDevicePathText(DevicePathFromHandle(Handle));
  Context->FileName = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"\\"), u"\\"));
  Context->DevicePath = FileDevicePath(Handle, u"\\");
  Zel::PoolPtr<CHAR16> Label(GetVolumeLabelInfo(Context->FileHandle));
  CONST CHAR16 *Shown = !Label ? u"NO FILE SYSTEM INFO" : Label.Get()[0] == u'\0' ? u"NO VOLUME LABEL" : Label.Get();
  Entry->DisplayString = CatSPrint(NULL, u"%s, [%s]", Shown, Entry->HelpString != NULL ? Entry->HelpString : u"");
  if (Entry->HelpString == NULL || Context->FileName == NULL || Context->DevicePath == NULL ||
      Entry->DisplayString == NULL) {
    DestroyFileMenuEntry(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  AppendFileMenuEntry(&gFsOptionMenu, Entry);
  return EFI_SUCCESS;
}

// A load-file device's entry: chosen, never entered.
EFI_STATUS AddLoadFileDevice(IN EFI_HANDLE Handle) {
  FILE_MENU_ENTRY *Entry = CreateFileMenuEntry();
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FILE_CONTEXT *Context = &Entry->Context;
  Context->DeviceHandle = Handle;
  Context->IsRoot = Context->IsLoadFile = TRUE;
  Context->DevicePath = DevicePathFromHandle(Handle);
  Entry->HelpString = FileDevicePathText(Context->DevicePath);
  Context->FileName = FileDevicePathText(Context->DevicePath);
  Entry->DisplayString = CatSPrint(NULL, u"Load File [%s]", Entry->HelpString != NULL ? Entry->HelpString : u"");
  if (Entry->HelpString == NULL || Context->FileName == NULL || Entry->DisplayString == NULL) {
    DestroyFileMenuEntry(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  AppendFileMenuEntry(&gFsOptionMenu, Entry);
  return EFI_SUCCESS;
}

// The entry of one record of directory Dir, whose path is FileName.
EFI_STATUS AddDirectoryEntry(IN EFI_FILE_PROTOCOL *Dir, IN CONST CHAR16 *FileName, IN EFI_HANDLE DeviceHandle,
                             IN CONST EFI_FILE_INFO *Info) {
  FILE_MENU_ENTRY *Entry = CreateFileMenuEntry();
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FILE_CONTEXT *Context = &Entry->Context;
  Context->DeviceHandle = DeviceHandle;
  Context->FileHandle = Dir;
  Context->IsDir = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  Context->FileName = AppendFileName(FileName, Info->FileName);
  Context->DevicePath = Context->FileName != NULL ? FileDevicePath(DeviceHandle, Context->FileName) : NULL;
  Entry->DisplayString = Context->IsDir
                             ? CatSPrint(NULL, u"<%s>", Info->FileName)
                             : static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Info->FileName), Info->FileName));
  if (Context->FileName == NULL || Context->DevicePath == NULL || Entry->DisplayString == NULL) {
    DestroyFileMenuEntry(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  AppendFileMenuEntry(&gFsOptionMenu, Entry);
  return EFI_SUCCESS;
}

// The entries of Dir's records that are directories (or, in the second
// pass, files the filter keeps), in read order.
EFI_STATUS ListPass(IN EFI_FILE_PROTOCOL *Dir, IN CONST CHAR16 *FileName, IN EFI_HANDLE DeviceHandle,
                    IN BOOLEAN Directories, IN UINT8 *Buffer) {
  EFI_STATUS Status = Dir->SetPosition(Dir, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Info = reinterpret_cast<EFI_FILE_INFO *>(Buffer);
  for (;;) {
    ZeroMem(Buffer, kDirectoryEntrySize + sizeof(CHAR16));
    UINTN Size = kDirectoryEntrySize;
    if (EFI_ERROR(Dir->Read(Dir, &Size, Buffer)) || Size == 0) {
      return EFI_SUCCESS;
    }
    // A record without a name, or one the volume claims is larger than the
    // buffer, is skipped; the name ends inside what was read.
    if (Size <= SIZE_OF_EFI_FILE_INFO || Size > kDirectoryEntrySize) {
      continue;
    }
    *reinterpret_cast<CHAR16 *>(Buffer + (Size & ~static_cast<UINTN>(1))) = u'\0';
    const BOOLEAN IsDir = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    if (Info->FileName[0] == u'\0' || IsDir != Directories ||
        (!IsDir && !IsWantedFileType(gFileExplorerFileType, Info->FileName))) {
      continue;
    }
    Status = AddDirectoryEntry(Dir, FileName, DeviceHandle, Info);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
}

// The volumes again, after the user's walk met a directory that cannot be
// listed: the user is told before the list comes back.
EFI_STATUS ShowVolumesAgain(VOID) {
  Zel::PoolPtr<CHAR16> Problem(HiiGetString(gFileExplorerHiiHandle, STR_CANNOT_OPEN, NULL));
  Zel::PoolPtr<CHAR16> Press(HiiGetString(gFileExplorerHiiHandle, STR_PRESS_A_KEY, NULL));
  if (Problem && Press) {
    EFI_INPUT_KEY Key;
    DrawPopUpAndWaitForKey(EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Problem.Get(), Press.Get(), NULL);
  }
  FreeFileMenu(&gFsOptionMenu);
  CloseListedDirectory();
  EFI_STATUS Status = ListFileSystems();
  if (!EFI_ERROR(Status)) {
    UpdateFileExplorerPage();
  }
  return Status;
}

}  // namespace

EFI_STATUS ListFileSystems(VOID) {
  Zel::HandleBuffer Volumes;
  if (!EFI_ERROR(Volumes.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    for (EFI_HANDLE Handle : Volumes) {
      EFI_STATUS Status = AddVolume(Handle);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  Zel::HandleBuffer Devices;
  if (!EFI_ERROR(Devices.Locate(ByProtocol, &gEfiLoadFileProtocolGuid))) {
    for (EFI_HANDLE Handle : Devices) {
      EFI_STATUS Status = AddLoadFileDevice(Handle);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenDevicePathDirectory(IN EFI_DEVICE_PATH_PROTOCOL *RootDirectory, OUT EFI_FILE_PROTOCOL **FileHandle,
                                   OUT CHAR16 **ParentFileName, OUT EFI_HANDLE *DeviceHandle) {
  *ParentFileName = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = RootDirectory;
  EFI_HANDLE Volume = NULL;
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Volume);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = OpenVolumeRoot(Volume);
  if (Root == NULL) {
    return EFI_NOT_FOUND;
  }
  *DeviceHandle = Volume;
  Zel::FileHandle Reached(Root);
  Zel::PoolPtr<CHAR16> Name;
  if (IsDevicePathEnd(Remaining)) {
    Name.Reset(static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"\\"), u"\\")));
  }
  // Each node names the next directory down; the copy keeps the nodes
  // aligned for reading.
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Nodes(DuplicateDevicePath(Remaining));
  if (!Nodes) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Nodes.Get(); !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_FILEPATH_DP ||
        DevicePathNodeLength(Node) <= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return EFI_UNSUPPORTED;
    }
    // The node's name, terminated within the node.
    const UINTN NameSize = DevicePathNodeLength(Node) - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    Zel::PoolPtr<CHAR16> Element(static_cast<CHAR16 *>(AllocateZeroPool(NameSize + sizeof(CHAR16))));
    if (!Element) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Element.Get(), reinterpret_cast<UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), NameSize);
    EFI_FILE_PROTOCOL *Next = NULL;
    Status = Reached.Get()->Open(Reached.Get(), &Next, Element.Get(), EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Reached.Reset(Next);
    // Names stay paths from the volume root, as the entries' own are.
    Name.Reset(Name                        ? AppendFileName(Name.Get(), Element.Get())
               : Element.Get()[0] == u'\\' ? Element.Take()
                                           : AppendFileName(u"\\", Element.Get()));
    if (!Name) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  *ParentFileName = Name.Take();
  *FileHandle = Reached.Take();
  return EFI_SUCCESS;
}

EFI_STATUS ListDirectory(IN EFI_FILE_PROTOCOL *FileHandle, IN CHAR16 *FileName, IN EFI_HANDLE DeviceHandle) {
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocateZeroPool(kDirectoryEntrySize + sizeof(CHAR16))));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ListPass(FileHandle, FileName, DeviceHandle, TRUE, Buffer.Get());
  return EFI_ERROR(Status) ? Status : ListPass(FileHandle, FileName, DeviceHandle, FALSE, Buffer.Get());
}

VOID CloseListedDirectory(VOID) {
  if (mListedDirectory != NULL) {
    mListedDirectory->Close(mListedDirectory);
    mListedDirectory = NULL;
  }
}

// The root directory the first listing of a call opened is the explorer's
// too, closed with the listed directory.
VOID TakeListedDirectory(IN EFI_FILE_PROTOCOL *Directory) {
  CloseListedDirectory();
  mListedDirectory = Directory;
}

EFI_STATUS EnterDirectory(IN EFI_QUESTION_ID QuestionId) {
  FILE_MENU_ENTRY *Entry = GetFileMenuEntry(&gFsOptionMenu, QuestionId & FILE_OPTION_MASK);
  if (Entry == NULL || !Entry->Context.IsDir) {
    return EFI_SUCCESS;
  }
  RemoveListNode(&Entry->Link);
  --gFsOptionMenu.MenuNumber;
  FreeFileMenu(&gFsOptionMenu);
  FILE_CONTEXT *Context = &Entry->Context;
  EFI_FILE_PROTOCOL *Directory = NULL;
  EFI_STATUS Status =
      Context->FileHandle->Open(Context->FileHandle, &Directory, Context->FileName, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    // The entries read from the previous directory are gone: it closes.
    TakeListedDirectory(Directory);
    Status = ListDirectory(Directory, Context->FileName, Context->DeviceHandle);
  }
  DestroyFileMenuEntry(Entry);
  if (EFI_ERROR(Status)) {
    return ShowVolumesAgain();
  }
  UpdateFileExplorerPage();
  return EFI_SUCCESS;
}
