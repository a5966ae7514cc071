// File wrappers: every call goes through the chosen file functions.
#include "UefiShellLibInternal.h"

// Thin forwards to FileFunctionMap, a table of function pointers, so callers need not know which
// shell interface serves the file. The table must be filled before the first call, since no entry
// is checked here. Statuses come back unchanged.
EFI_FILE_INFO *EFIAPI ShellGetFileInfo(IN SHELL_FILE_HANDLE FileHandle) {
  return FileFunctionMap.GetFileInfo(FileHandle);
}

EFI_STATUS EFIAPI ShellSetFileInfo(IN SHELL_FILE_HANDLE FileHandle, IN EFI_FILE_INFO *FileInfo) {
  return FileFunctionMap.SetFileInfo(FileHandle, FileInfo);
}

EFI_STATUS EFIAPI ShellReadFile(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *ReadSize, OUT VOID *Buffer) {
  return FileFunctionMap.ReadFile(FileHandle, ReadSize, Buffer);
}

EFI_STATUS EFIAPI ShellWriteFile(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  return FileFunctionMap.WriteFile(FileHandle, BufferSize, Buffer);
}

// Takes the address of the handle but does not clear it. After the call the caller's variable
// still has the old value and must not be used for further file calls.
EFI_STATUS EFIAPI ShellCloseFile(IN SHELL_FILE_HANDLE *FileHandle) {
  return FileFunctionMap.CloseFile(*FileHandle);
}

EFI_STATUS EFIAPI ShellDeleteFile(IN SHELL_FILE_HANDLE *FileHandle) {
  return FileFunctionMap.DeleteFile(*FileHandle);
}

EFI_STATUS EFIAPI ShellSetFilePosition(IN SHELL_FILE_HANDLE FileHandle, IN UINT64 Position) {
  return FileFunctionMap.SetFilePosition(FileHandle, Position);
}

EFI_STATUS EFIAPI ShellGetFilePosition(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Position) {
  return FileFunctionMap.GetFilePosition(FileHandle, Position);
}

EFI_STATUS EFIAPI ShellGetFileSize(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Size) {
  return FileFunctionMap.GetFileSize(FileHandle, Size);
}
