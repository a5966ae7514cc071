// The file-handle library: NULL-safe wrappers over the file protocol and the
// composite operations built on them (file information, sizes, directory
// walks, full names). Several of these routines also sit in the shell
// protocol's file member slots, so their signatures stay plain.
#pragma once

#include <Uefi.h>
#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

// A pool copy of the file's information record (the caller frees it); NULL
// for a NULL handle or when the record cannot be read.
EFI_FILE_INFO *EFIAPI FileHandleGetInfo(IN EFI_FILE_PROTOCOL *FileHandle);

// Writes FileInfo back; its own Size field gives the record's length.
EFI_STATUS EFIAPI FileHandleSetInfo(IN EFI_FILE_PROTOCOL *FileHandle, IN CONST EFI_FILE_INFO *FileInfo);

// Each wrapper answers EFI_INVALID_PARAMETER for a NULL handle without
// calling anything; otherwise it returns the member's own status.
EFI_STATUS EFIAPI FileHandleRead(IN EFI_FILE_PROTOCOL *FileHandle, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
EFI_STATUS EFIAPI FileHandleWrite(IN EFI_FILE_PROTOCOL *FileHandle, IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI FileHandleClose(IN EFI_FILE_PROTOCOL *FileHandle);
// Delete closes the handle too, whether or not the file went.
EFI_STATUS EFIAPI FileHandleDelete(IN EFI_FILE_PROTOCOL *FileHandle);
EFI_STATUS EFIAPI FileHandleSetPosition(IN EFI_FILE_PROTOCOL *FileHandle, IN UINT64 Position);
EFI_STATUS EFIAPI FileHandleGetPosition(IN EFI_FILE_PROTOCOL *FileHandle, OUT UINT64 *Position);
EFI_STATUS EFIAPI FileHandleFlush(IN EFI_FILE_PROTOCOL *FileHandle);

// EFI_SUCCESS for a directory, EFI_NOT_FOUND for a file, EFI_INVALID_PARAMETER
// for a NULL handle or when the information cannot be read.
EFI_STATUS EFIAPI FileHandleIsDirectory(IN EFI_FILE_PROTOCOL *DirHandle);

// The size from the file's information; EFI_DEVICE_ERROR when that cannot
// be read.
EFI_STATUS EFIAPI FileHandleGetSize(IN EFI_FILE_PROTOCOL *FileHandle, OUT UINT64 *Size);
EFI_STATUS EFIAPI FileHandleSetSize(IN EFI_FILE_PROTOCOL *FileHandle, IN UINT64 Size);

// A directory walk (one 602-byte buffer: names up to 260 characters; a
// longer one ends the walk with EFI_BUFFER_TOO_SMALL):
//   Status = FileHandleFindFirstFile (Dir, &Entry);
//   for (BOOLEAN NoFile = FALSE; !EFI_ERROR (Status) && !NoFile;
//        Status = FileHandleFindNextFile (Dir, Entry, &NoFile)) { use Entry }
// A walk that reaches the end frees the buffer itself; one abandoned early,
// or ended by an error of FileHandleFindNextFile, leaves it to the caller.
EFI_STATUS EFIAPI FileHandleFindFirstFile(IN EFI_FILE_PROTOCOL *DirHandle, OUT EFI_FILE_INFO **Buffer);
EFI_STATUS EFIAPI FileHandleFindNextFile(IN EFI_FILE_PROTOCOL *DirHandle, OUT EFI_FILE_INFO *Buffer,
                                         OUT BOOLEAN *NoFile);

// The path of the open file or directory from its volume's root, in a pool
// string the caller frees: "\" for the root, "\a\b\" for a directory,
// "\a\f.txt" for a file. No volume or map prefix.
EFI_STATUS EFIAPI FileHandleGetFileName(IN EFI_FILE_PROTOCOL *Handle, OUT CHAR16 **FullFileName);
