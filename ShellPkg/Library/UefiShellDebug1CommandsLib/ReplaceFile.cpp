// Replacing a file's whole content without a window in which a failure
// loses it: the new data is written and flushed in a file beside the old
// one, the old one is renamed aside, the new one takes its name, and only
// then is the old one deleted. Any failure before that point puts the old
// file back and removes the new one.
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ShellResourceOwners.h>

#include "UefiShellDebug1CommandsLib.h"

namespace {

// Names tried for each side file before giving up.
constexpr UINTN kSideNames = 256;
constexpr UINTN kLeafChars = 16;

// Characters of Path up to and including its last '\' or ':'.
UINTN FolderLength(CONST CHAR16 *Path) {
  UINTN Length = StrLen(Path);
  while (Length > 0 && Path[Length - 1] != u'\\' && Path[Length - 1] != u':') {
    Length--;
  }
  return Length;
}

// A name no entry has yet in the folder of Path, ending in Kind.
EFI_STATUS UnusedSideName(CONST CHAR16 *Path, CONST CHAR16 *Kind, Zel::PoolPtr<CHAR16> &Result) {
  CONST UINTN Folder = FolderLength(Path);
  Result.Reset(static_cast<CHAR16 *>(AllocateZeroPool((Folder + kLeafChars) * sizeof(CHAR16))));
  if (!Result) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Result.Get(), Path, Folder * sizeof(CHAR16));
  for (UINTN Index = 0; Index < kSideNames; Index++) {
    UnicodeSPrint(Result.Get() + Folder, kLeafChars * sizeof(CHAR16), u"~%04x.%s", static_cast<UINT32>(Index), Kind);
    if (EFI_ERROR(ShellPathExists(Result.Get()))) {
      return EFI_SUCCESS;
    }
  }
  return EFI_ACCESS_DENIED;
}

// Gives an open file a new name in its own folder.
EFI_STATUS RenameOpenFile(SHELL_FILE_HANDLE File, CONST CHAR16 *Leaf) {
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File));
  if (!Info) {
    return EFI_DEVICE_ERROR;
  }
  CONST UINTN Size = SIZE_OF_EFI_FILE_INFO + StrSize(Leaf);
  Zel::PoolPtr<EFI_FILE_INFO> Renamed(static_cast<EFI_FILE_INFO *>(AllocateZeroPool(Size)));
  if (!Renamed) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Renamed.Get(), Info.Get(), SIZE_OF_EFI_FILE_INFO);
  Renamed->Size = Size;
  StrCpyS(Renamed->FileName, StrSize(Leaf) / sizeof(CHAR16), Leaf);
  return ShellSetFileInfo(File, Renamed.Get());
}

EFI_STATUS WriteAndFlush(SHELL_FILE_HANDLE File, CONST VOID *Buffer, UINTN Size) {
  UINTN Written = Size;
  EFI_STATUS Status = ShellWriteFile(File, &Written, const_cast<VOID *>(Buffer));
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_DEVICE_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    Status = gShellProtocol->FlushFile(File);
  }
  return Status;
}

VOID DeleteOpenFile(Zel::ShellFile &File) {
  SHELL_FILE_HANDLE Handle = File.Take();
  ShellDeleteFile(&Handle);
}

}  // namespace

EFI_STATUS Debug1ReplaceFile(IN CONST CHAR16 *Name, IN CONST VOID *Buffer, IN UINTN Size) {
  Zel::PoolPtr<CHAR16> NewName;
  EFI_STATUS Status = UnusedSideName(Name, u"new", NewName);
  Zel::ShellFile New;
  if (!EFI_ERROR(Status)) {
    Status = ShellOpenFileByName(NewName.Get(), New.Out(),
                                 EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = WriteAndFlush(New.Get(), Buffer, Size);
  CONST CHAR16 *Leaf = Name + FolderLength(Name);
  Zel::ShellFile Old;
  if (!EFI_ERROR(Status) &&
      !EFI_ERROR(ShellOpenFileByName(Name, Old.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    Zel::PoolPtr<CHAR16> AsideName;
    Status = UnusedSideName(Name, u"old", AsideName);
    if (!EFI_ERROR(Status)) {
      Status = RenameOpenFile(Old.Get(), AsideName.Get() + FolderLength(AsideName.Get()));
    }
    if (EFI_ERROR(Status)) {
      Old.Reset();
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = RenameOpenFile(New.Get(), Leaf);
    if (EFI_ERROR(Status) && Old) {
      RenameOpenFile(Old.Get(), Leaf);
      Old.Reset();
    }
  }
  if (EFI_ERROR(Status)) {
    DeleteOpenFile(New);
    return Status;
  }
  if (Old) {
    DeleteOpenFile(Old);
  }
  return EFI_SUCCESS;
}
