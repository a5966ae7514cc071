// The shell protocol this shell publishes: its member functions, the
// installation over older instances, the key notifications, and the
// internal operations other parts of the shell core use.
//
//   ShellProtocol.cpp             instance, installation, keys, small members
//   ShellProtocolEnvironment.cpp  variables and aliases, and the shell's own stores of them
//   ShellProtocolMaps.cpp         current directories and mappings
//   ShellProtocolDeviceName.cpp   device display names
//   ShellProtocolHelp.cpp         help texts
//   ShellProtocolFiles.cpp        paths, opening, creating, deleting, roots
//   ShellProtocolFileLists.cpp    wildcard searches and file lists
//   ShellProtocolExecute.cpp      running images and command lines
#pragma once

#include "Shell.h"

#include <Protocol/SimpleTextInEx.h>

// One older shell-protocol instance replaced at start and put back at exit.
struct OLD_SHELL_ENTRY {
  LIST_ENTRY Link;
  EFI_SHELL_PROTOCOL *Interface;
  EFI_HANDLE Handle;
};

// Installation and key notification.
EFI_STATUS InstallShellInterface(OUT EFI_SHELL_PROTOCOL **NewShell);
EFI_STATUS RemoveShellInterface(IN EFI_SHELL_PROTOCOL *NewShell);
EFI_STATUS ShutDownShellInterface(IN EFI_SHELL_PROTOCOL *NewShell);
EFI_STATUS WatchCtrlCKeys(VOID);
EFI_STATUS EFIAPI OnBreakKey(IN EFI_KEY_DATA *KeyData);

// Small members.
BOOLEAN EFIAPI EfiShellBatchIsActive(VOID);
BOOLEAN EFIAPI EfiShellIsRootShell(VOID);
VOID EFIAPI EfiShellEnablePageBreak(VOID);
VOID EFIAPI EfiShellDisablePageBreak(VOID);
BOOLEAN EFIAPI EfiShellGetPageBreak(VOID);
EFI_STATUS EFIAPI EfiShellRegisterGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *GuidName);
EFI_STATUS EFIAPI EfiShellGetGuidName(IN CONST EFI_GUID *Guid, OUT CONST CHAR16 **GuidName);
EFI_STATUS EFIAPI EfiShellGetGuidFromName(IN CONST CHAR16 *GuidName, OUT EFI_GUID *Guid);

// Environment, aliases, current directory, maps, help and device names.
CONST CHAR16 *EFIAPI EfiShellGetEnvEx(IN CONST CHAR16 *Name, OUT UINT32 *Attributes OPTIONAL);
CONST CHAR16 *EFIAPI EfiShellGetEnv(IN CONST CHAR16 *Name OPTIONAL);
EFI_STATUS EFIAPI EfiShellSetEnv(IN CONST CHAR16 *Name, IN CONST CHAR16 *Value, IN BOOLEAN Volatile);
CONST CHAR16 *EFIAPI EfiShellGetAlias(IN CONST CHAR16 *Alias, OUT BOOLEAN *Volatile OPTIONAL);
EFI_STATUS EFIAPI EfiShellSetAlias(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias, IN BOOLEAN Replace,
                                   IN BOOLEAN Volatile);
CONST CHAR16 *EFIAPI EfiShellGetCurDir(IN CONST CHAR16 *FileSystemMapping OPTIONAL);
EFI_STATUS EFIAPI EfiShellSetCurDir(IN CONST CHAR16 *FileSystem OPTIONAL, IN CONST CHAR16 *Dir);
EFI_STATUS EFIAPI EfiShellGetHelpText(IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections OPTIONAL,
                                      OUT CHAR16 **HelpText);
EFI_STATUS EFIAPI EfiShellSetMap(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL, IN CONST CHAR16 *Mapping);
CONST EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromMap(IN CONST CHAR16 *Mapping);
CONST CHAR16 *EFIAPI EfiShellGetMapFromDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFI_STATUS EFIAPI EfiShellGetDeviceName(IN EFI_HANDLE DeviceHandle, IN EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                        IN CHAR8 *Language, OUT CHAR16 **BestDeviceName);

// Stores or deletes a shell variable or an alias without the read-only or
// built-in tests (the shell's own "cwd", "lasterror", "path", ... and the
// built-in aliases at start-up).
EFI_STATUS StoreShellVariable(IN CONST CHAR16 *Name, IN CONST CHAR16 *Value, IN BOOLEAN Volatile);
EFI_STATUS StoreAliasVariable(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias, IN BOOLEAN Volatile);

// TRUE for the names SetEnv refuses ("cwd", "lasterror", "profiles",
// "uefishellsupport", "uefishellversion", "uefiversion", and "nonesting"
// unless the shell runs with -nonest), compared without case. Every path
// that writes a shell variable on a user's behalf (SetEnv, ">v" file names,
// ">v" redirections) refuses the same names through this one test.
BOOLEAN IsReadOnlyShellVariable(IN CONST CHAR16 *Name);

// Paths, files and roots.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI EfiShellGetDevicePathFromFilePath(IN CONST CHAR16 *Path);
CHAR16 *EFIAPI EfiShellGetFilePathFromDevicePath(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS EFIAPI EfiShellOpenFileByName(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *FileHandle,
                                         IN UINT64 OpenMode);
EFI_STATUS EFIAPI EfiShellCreateFile(IN CONST CHAR16 *FileName, IN UINT64 FileAttribs,
                                     OUT SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI EfiShellDeleteFileByName(IN CONST CHAR16 *FileName);
EFI_STATUS EFIAPI EfiShellCloseFile(IN SHELL_FILE_HANDLE FileHandle);
EFI_STATUS EFIAPI EfiShellOpenRoot(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS EFIAPI EfiShellOpenRootByHandle(IN EFI_HANDLE DeviceHandle, OUT SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS OpenFileAtDevicePath(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT SHELL_FILE_HANDLE *FileHandle,
                                IN UINT64 OpenMode, IN UINT64 Attributes);

// Wildcard searches and file lists.
EFI_STATUS EFIAPI EfiShellFindFiles(IN CONST CHAR16 *FilePattern, OUT EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellFindFilesInDir(IN SHELL_FILE_HANDLE FileDirHandle, OUT EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellOpenFileList(IN CHAR16 *Path, IN UINT64 OpenMode, IN OUT EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellFreeFileList(IN EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS EFIAPI EfiShellRemoveDupInFileList(IN EFI_SHELL_FILE_INFO **FileList);

// Running images and command lines.
EFI_STATUS EFIAPI EfiShellExecute(IN EFI_HANDLE *ParentImageHandle, IN CHAR16 *CommandLine OPTIONAL,
                                  IN CHAR16 **Environment OPTIONAL, OUT EFI_STATUS *StatusCode OPTIONAL);
EFI_STATUS StartImageWithArguments(IN EFI_HANDLE *ParentImageHandle, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                   IN CONST CHAR16 *CommandLine, IN CONST CHAR16 **Environment OPTIONAL,
                                   OUT EFI_STATUS *ImageExitStatus OPTIONAL);
EFI_STATUS ExecuteInThisShell(IN CONST CHAR16 *CommandLine, IN CONST CHAR16 **Environment OPTIONAL,
                              OUT EFI_STATUS *CommandStatus OPTIONAL);
BOOLEAN MayNestShell(VOID);
