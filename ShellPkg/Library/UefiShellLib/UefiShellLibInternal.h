// Shell library state shared by its source units, and the older shell's
// environment and interface protocols. Of those only the members this
// library calls are declared; no platform of ours provides them.
#pragma once

#include <Library/ShellLib.h>

inline EFI_GUID gShellEnvironment2Guid = {0x47c7b221, 0xc42a, 0x11d2, {0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline EFI_GUID gShellEnvironment2ExtensionGuid = {
    0xd2c18636, 0x40e5, 0x4eb5, {0xa3, 0x1b, 0x36, 0x69, 0x5f, 0xd4, 0x2c, 0x87}};
inline EFI_GUID gShellInterfaceGuid = {0x47c7b223, 0xc42a, 0x11d2, {0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// A node of the older shell's file lists.
#define SHELL_FILE_ARG_SIGNATURE SIGNATURE_32('g', 'r', 'a', 'f')
struct SHELL_FILE_ARG {
  UINT32 Signature;
  LIST_ENTRY Link;
  EFI_STATUS Status;
  CHAR16 *FullName;
  CHAR16 *FileName;
  EFI_FILE_PROTOCOL *Handle;
  EFI_FILE_INFO *Info;
};

struct EFI_SHELL_ENVIRONMENT2 {
  EFI_GUID SESGuid;  // gShellEnvironment2ExtensionGuid on an instance that counts
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *NameToPath)(IN CHAR16 *Path);
  CHAR16 *(EFIAPI *GetEnv)(IN CHAR16 *Name);
  CHAR16 *(EFIAPI *CurDir)(IN CHAR16 *DeviceName OPTIONAL);
  VOID(EFIAPI *EnablePageBreak)(IN INT32 StartRow, IN BOOLEAN AutoWrap);
  VOID(EFIAPI *DisablePageBreak)(VOID);
  BOOLEAN(EFIAPI *GetExecutionBreak)(VOID);
  EFI_STATUS(EFIAPI *FileMetaArg)(IN CHAR16 *Arg, IN OUT LIST_ENTRY *ListHead);
  EFI_STATUS(EFIAPI *FreeFileList)(IN OUT LIST_ENTRY *ListHead);
};

struct EFI_SHELL_INTERFACE {
  CHAR16 **Argv;
  UINTN Argc;
  EFI_FILE_PROTOCOL *StdOut;
  UINTN RedirArgc;  // redirection tokens of the command line; 0 when none
};

// The ten file functions, from the shell protocol or the file-handle library.
struct SHELL_FILE_FUNCTIONS {
  EFI_FILE_INFO *(EFIAPI *GetFileInfo)(IN SHELL_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *SetFileInfo)(IN SHELL_FILE_HANDLE FileHandle, IN CONST EFI_FILE_INFO *FileInfo);
  EFI_STATUS(EFIAPI *ReadFile)(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *ReadSize, IN OUT VOID *Buffer);
  EFI_STATUS(EFIAPI *WriteFile)(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *BufferSize, IN VOID *Buffer);
  EFI_STATUS(EFIAPI *CloseFile)(IN SHELL_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *DeleteFile)(IN SHELL_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *GetFilePosition)(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Position);
  EFI_STATUS(EFIAPI *SetFilePosition)(IN SHELL_FILE_HANDLE FileHandle, IN UINT64 Position);
  EFI_STATUS(EFIAPI *FlushFile)(IN SHELL_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *GetFileSize)(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Size);
};

extern EFI_SHELL_ENVIRONMENT2 *mEfiShellEnvironment2;
extern EFI_HANDLE mEfiShellEnvironment2Handle;
extern EFI_SHELL_INTERFACE *mEfiShellInterface;
extern SHELL_FILE_FUNCTIONS FileFunctionMap;

EFI_STATUS ShellLibLocateInterfaces(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS FindOldShellEnvironment(IN EFI_HANDLE ImageHandle);
// Clears the collation pointer that ShellOpenFileByName locates on first use.
VOID InternalShellLibForgetCollation(VOID);
