// Side files and files set aside, for commands that replace a file whole.
#include <Library/ShellSideFiles.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace {

// Names tried in a folder before giving up.
constexpr UINTN kSideNames = 256;
// "~", a tag of up to 8 characters, four hex digits, ".tmp" and the end.
constexpr UINTN kLeafChars = 1 + 8 + 4 + 4 + 1;

}  // namespace

UINTN ShellSideFileFolderLength(IN CONST CHAR16 *Path) {
  UINTN Length = StrLen(Path);
  while (Length > 0 && Path[Length - 1] != u'\\' && Path[Length - 1] != u':') {
    Length--;
  }
  return Length;
}

EFI_STATUS ShellSideFileName(IN CONST CHAR16 *Path, IN CONST CHAR16 *Tag, OUT Zel::PoolPtr<CHAR16> &Name) {
  if (StrLen(Tag) > 8) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINTN Folder = ShellSideFileFolderLength(Path);
  Name.Reset(static_cast<CHAR16 *>(AllocateZeroPool((Folder + kLeafChars) * sizeof(CHAR16))));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Name.Get(), Path, Folder * sizeof(CHAR16));
  for (UINTN Index = 0; Index < kSideNames; Index++) {
    UnicodeSPrint(Name.Get() + Folder, kLeafChars * sizeof(CHAR16), u"~%s%04x.tmp", Tag, static_cast<UINT32>(Index));
    if (EFI_ERROR(ShellPathExists(Name.Get()))) {
      return EFI_SUCCESS;
    }
  }
  Name.Reset();
  return EFI_ACCESS_DENIED;
}

EFI_STATUS ShellCreateSideFile(IN CONST CHAR16 *Path, IN CONST CHAR16 *Tag, OUT Zel::ShellFile &File) {
  Zel::PoolPtr<CHAR16> Name;
  EFI_STATUS Status = ShellSideFileName(Path, Tag, Name);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ShellOpenFileByName(Name.Get(), File.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                             0);
}

EFI_STATUS ShellRenameOpenFile(IN SHELL_FILE_HANDLE File, IN CONST CHAR16 *Leaf) {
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

EFI_STATUS ShellSetOpenFileAside(IN OUT Zel::ShellFile &File, IN CONST CHAR16 *Path) {
  Zel::PoolPtr<CHAR16> AsideName;
  EFI_STATUS Status = ShellSideFileName(Path, u"old", AsideName);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ShellRenameOpenFile(File.Get(), AsideName.Get() + ShellSideFileFolderLength(AsideName.Get()));
}

EFI_STATUS ShellSetFileAside(IN CONST CHAR16 *Path, OUT Zel::ShellFile &Aside) {
  EFI_STATUS Status = ShellOpenFileByName(Path, Aside.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (!EFI_ERROR(Status)) {
    Status = ShellSetOpenFileAside(Aside, Path);
  }
  if (EFI_ERROR(Status)) {
    Aside.Reset();
  }
  return Status;
}

VOID ShellRestoreFileAside(IN OUT Zel::ShellFile &Aside, IN CONST CHAR16 *Path) {
  if (Aside) {
    ShellRenameOpenFile(Aside.Get(), Path + ShellSideFileFolderLength(Path));
    Aside.Reset();
  }
}

VOID ShellDeleteHeldFile(IN OUT Zel::ShellFile &File) {
  if (File) {
    SHELL_FILE_HANDLE Held = File.Take();
    ShellDeleteFile(&Held);
  }
}
