// The copy of one file for cp and mv. The data goes into a new file beside
// the destination, and only a complete, flushed copy takes the destination's
// place, so a copy that fails part-way (read or write error, full volume)
// leaves an existing destination as it was and no partial file behind.
#include <Guid/FileSystemInfo.h>
#include <Library/PrintLib.h>
#include <Library/ShellSideFiles.h>

#include "Level2FileCommands.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Big transfers keep the per-call cost of the file protocol small next to
// the data moved.
constexpr UINTN kCopyChunk = SIZE_1MB;

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  return static_cast<SHELL_STATUS>(Status & 0xFFFFFFFF);
}

// Free space of the volume that will hold Dest, read through its folder so
// that Dest itself is not touched. FALSE when unknown.
BOOLEAN VolumeFreeSpace(CONST CHAR16 *Dest, UINT64 *FreeSpace) {
  CONST UINTN Length = ShellSideFileFolderLength(Dest);
  Zel::PoolPtr<CHAR16> Folder(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Dest), Dest)));
  if (Length == 0 || !Folder) {
    return FALSE;
  }
  Folder[Length] = 0;
  Zel::ShellFile Dir;
  if (EFI_ERROR(ShellOpenFileByName(Folder.Get(), Dir.Out(), EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  UINTN InfoSize = 0;
  if (Dir->GetInfo(Dir.Get(), &gEfiFileSystemInfoGuid, &InfoSize, NULL) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  Zel::PoolPtr<EFI_FILE_SYSTEM_INFO> Info(static_cast<EFI_FILE_SYSTEM_INFO *>(AllocateZeroPool(InfoSize)));
  if (!Info || EFI_ERROR(Dir->GetInfo(Dir.Get(), &gEfiFileSystemInfoGuid, &InfoSize, Info.Get()))) {
    return FALSE;
  }
  *FreeSpace = Info->FreeSpace;
  return TRUE;
}

// Moves every byte from From (at its position) to To, printing the copy's
// read or write error with the names the user gave.
SHELL_STATUS CopyData(SHELL_FILE_HANDLE From, CONST CHAR16 *FromName, SHELL_FILE_HANDLE To, CONST CHAR16 *ToName,
                      VOID *Buffer, CONST CHAR16 *CmdName) {
  for (;;) {
    UINTN ReadSize = kCopyChunk;
    EFI_STATUS Status = ShellReadFile(From, &ReadSize, Buffer);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_READ_ERROR, gLevel2HiiHandle, CmdName, FromName);
      return ShellStatusOf(Status);
    }
    UINTN WriteSize = ReadSize;
    Status = ShellWriteFile(To, &WriteSize, Buffer);
    // A write that took less than it was given lost data all the same.
    if (!EFI_ERROR(Status) && WriteSize != ReadSize) {
      Status = EFI_DEVICE_ERROR;
    }
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_WRITE_ERROR, gLevel2HiiHandle, CmdName, ToName);
      return ShellStatusOf(Status);
    }
    if (ReadSize != kCopyChunk) {
      return SHELL_SUCCESS;
    }
  }
}

SHELL_STATUS FlushCopy(SHELL_FILE_HANDLE File, CONST CHAR16 *ShownName, CONST CHAR16 *CmdName) {
  EFI_STATUS Status = gShellProtocol->FlushFile(File);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_WRITE_ERROR, gLevel2HiiHandle, CmdName, ShownName);
    return ShellStatusOf(Status);
  }
  return SHELL_SUCCESS;
}

// For a file system that renames nothing: the complete copy in Temp is
// written over Dest, which keeps its old contents until then. When that
// fails over an old file, the copy in Temp stays as the one whole version
// left; a destination made here goes again with it.
SHELL_STATUS WriteOver(Zel::ShellFile &Temp, CONST CHAR16 *Dest, BOOLEAN Existed, UINT64 Size, VOID *Buffer,
                       CONST CHAR16 *CmdName) {
  Zel::ShellFile Target;
  if (EFI_ERROR(ShellOpenFileByName(Dest, Target.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                                    0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_OPEN_FAIL, gLevel2HiiHandle, CmdName, Dest);
    ShellDeleteHeldFile(Temp);
    return SHELL_ACCESS_DENIED;
  }
  EFI_STATUS Status = ShellSetFilePosition(Temp.Get(), 0);
  SHELL_STATUS Result = EFI_ERROR(Status) ? ShellStatusOf(Status) : SHELL_SUCCESS;
  if (Result == SHELL_SUCCESS) {
    Result = CopyData(Temp.Get(), Dest, Target.Get(), Dest, Buffer, CmdName);
  }
  if (Result == SHELL_SUCCESS) {
    // An old destination longer than the copy loses its tail.
    Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(Target.Get()));
    Status = EFI_DEVICE_ERROR;
    if (Info) {
      Info->FileSize = Size;
      Status = ShellSetFileInfo(Target.Get(), Info.Get());
    }
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_CP_WRITE_ERROR, gLevel2HiiHandle, CmdName, Dest);
      Result = ShellStatusOf(Status);
    }
  }
  if (Result == SHELL_SUCCESS) {
    Result = FlushCopy(Target.Get(), Dest, CmdName);
  }
  if (Result != SHELL_SUCCESS && !Existed) {
    ShellDeleteHeldFile(Target);
  }
  if (Result == SHELL_SUCCESS || !Existed) {
    ShellDeleteHeldFile(Temp);
  }
  return Result;
}

// Puts the complete copy in Temp in Dest's place. An existing destination
// is first set aside under a name of its own and goes only once the copy
// holds its name.
SHELL_STATUS ReplaceDestination(Zel::ShellFile &Temp, CONST CHAR16 *Dest, UINT64 Size, VOID *Buffer,
                                CONST CHAR16 *CmdName) {
  CONST CHAR16 *Leaf = Dest + ShellSideFileFolderLength(Dest);
  Zel::ShellFile Old;
  if (!EFI_ERROR(ShellPathExists(Dest))) {
    if (!EFI_ERROR(ShellIsDirectory(Dest))) {
      // What a file takes the place of is no directory's contents.
      ShellDeletePath(Dest);
    } else if (EFI_ERROR(ShellOpenFileByName(Dest, Old.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      return WriteOver(Temp, Dest, TRUE, Size, Buffer, CmdName);
    } else if (EFI_ERROR(ShellSetOpenFileAside(Old, Dest))) {
      Old.Reset();
      return WriteOver(Temp, Dest, TRUE, Size, Buffer, CmdName);
    }
  }
  if (EFI_ERROR(ShellRenameOpenFile(Temp.Get(), Leaf))) {
    CONST BOOLEAN Existed = static_cast<bool>(Old);
    if (Existed) {
      ShellRestoreFileAside(Old, Dest);
    }
    return WriteOver(Temp, Dest, Existed, Size, Buffer, CmdName);
  }
  ShellDeleteHeldFile(Old);
  return SHELL_SUCCESS;
}

}  // namespace

BOOLEAN PoolText::Append(IN CONST CHAR16 *More, IN UINTN Count) {
  CHAR16 *Text = mText.Take();
  CHAR16 *Grown = ShellStrAppendGrow(&Text, &mSize, More, Count);
  // On failure the old buffer is still Text's.
  mText.Reset(Text);
  return Grown != NULL;
}

SHELL_STATUS FileCommandCopyFile(IN CONST CHAR16 *Source, IN CONST CHAR16 *Dest, IN CONST CHAR16 *CmdName) {
  Zel::ShellFile Src;
  if (EFI_ERROR(ShellOpenFileByName(Source, Src.Out(), EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_SRC_OPEN_FAIL, gLevel2HiiHandle, CmdName, Source);
    return SHELL_ACCESS_DENIED;
  }
  // Without the size the free-space check would prove nothing.
  UINT64 SourceSize = 0;
  EFI_STATUS Status = ShellGetFileSize(Src.Get(), &SourceSize);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_READ_ERROR, gLevel2HiiHandle, CmdName, Source);
    return ShellStatusOf(Status);
  }
  // The copy is made beside the old destination, so it needs its whole size.
  UINT64 FreeSpace = 0;
  if (VolumeFreeSpace(Dest, &FreeSpace) && FreeSpace < SourceSize) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_FULL, gLevel2HiiHandle, CmdName);
    return SHELL_VOLUME_FULL;
  }
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(kCopyChunk)));
  if (!Buffer) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, CmdName);
    return SHELL_OUT_OF_RESOURCES;
  }
  Zel::ShellFile Temp;
  if (EFI_ERROR(ShellCreateSideFile(Dest, u"cp", Temp))) {
    ShellPrintHiiString(-1, -1, NULL, STR_CP_DEST_OPEN_FAIL, gLevel2HiiHandle, CmdName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  SHELL_STATUS Result = CopyData(Src.Get(), Source, Temp.Get(), Dest, Buffer.Get(), CmdName);
  if (Result == SHELL_SUCCESS) {
    Result = FlushCopy(Temp.Get(), Dest, CmdName);
  }
  if (Result != SHELL_SUCCESS) {
    ShellDeleteHeldFile(Temp);
    return Result;
  }
  return ReplaceDestination(Temp, Dest, SourceSize, Buffer.Get(), CmdName);
}
