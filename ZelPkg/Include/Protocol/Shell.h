// Shell protocol, version 2.1: what the shell offers the images it runs
// (environment, aliases, mappings, current directories, files and file
// lists, running command lines, GUID names).
#pragma once

#include <Uefi.h>
#include <ShellTypes.h>
#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

// Defines the function table a shell application uses to call back into the shell that runs it.
// Most file operations take a SHELL_FILE_HANDLE obtained from an open, create or root call, and
// searches produce linked lists of EFI_SHELL_FILE_INFO that go back through FreeFileList. Pointers
// returned as CONST belong to the shell, whereas several non-const results are allocated for the
// caller to free. The members from RegisterGuidName on exist only from version 2.1, so the version
// fields must be checked before they are used.
inline EFI_GUID gEfiShellProtocolGuid = {0x6302d008, 0x7f9b, 0x4f30, {0x87, 0xac, 0x60, 0xc9, 0xfe, 0xf5, 0xda, 0x4e}};

#define EFI_SHELL_MAJOR_VERSION 2
#define EFI_SHELL_MINOR_VERSION 1

// One node of a file list; the list head is an EFI_SHELL_FILE_INFO whose
// Link heads the list.
struct EFI_SHELL_FILE_INFO {
  // Being the first member, it shares its address with the node, so a list entry pointer converts
  // to the node without an offset.
  LIST_ENTRY Link;
  // The outcome for this one file, so a list can carry an entry whose open failed; check it before
  // using Handle.
  EFI_STATUS Status;
  CONST CHAR16 *FullName;
  CONST CHAR16 *FileName;
  SHELL_FILE_HANDLE Handle;
  EFI_FILE_INFO *Info;
};
// Link is a pair of pointers, so Status starts at byte 16 with 8-byte pointers, and each later
// member occupies one further pointer-sized slot.
static_assert(OFFSET_OF(EFI_SHELL_FILE_INFO, Status) == 2 * sizeof(VOID *), "Status follows Link");
static_assert(OFFSET_OF(EFI_SHELL_FILE_INFO, FullName) == 3 * sizeof(VOID *), "FullName");
static_assert(OFFSET_OF(EFI_SHELL_FILE_INFO, FileName) == 4 * sizeof(VOID *), "FileName");
static_assert(OFFSET_OF(EFI_SHELL_FILE_INFO, Handle) == 5 * sizeof(VOID *), "Handle");
static_assert(OFFSET_OF(EFI_SHELL_FILE_INFO, Info) == 6 * sizeof(VOID *), "Info");
static_assert(sizeof(EFI_SHELL_FILE_INFO) == 7 * sizeof(VOID *), "EFI_SHELL_FILE_INFO size");

// Flags of GetDeviceName.
typedef UINT32 EFI_SHELL_DEVICE_NAME_FLAGS;
#define EFI_DEVICE_NAME_USE_COMPONENT_NAME 0x00000001
// The flags can be combined; with both set, the component name is tried first and the device path
// serves as the fallback.
#define EFI_DEVICE_NAME_USE_DEVICE_PATH 0x00000002

// Two results are involved: the return value tells whether the command line could be run, and
// StatusCode receives what the command itself returned. ParentImageHandle is a pointer to the
// handle, not the handle. A NULL Environment lets the command use the current variables.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(IN EFI_HANDLE *ParentImageHandle, IN CHAR16 *CommandLine OPTIONAL,
                                              IN CHAR16 **Environment OPTIONAL, OUT EFI_STATUS *StatusCode OPTIONAL);
// With a NULL Name the result is a list of the variable names, each null-terminated, with an
// additional null at the end. The string belongs to the shell and must not be freed or changed.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV)(IN CONST CHAR16 *Name OPTIONAL);
// Volatile TRUE keeps the variable for this session only; FALSE makes it survive a reset.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ENV)(IN CONST CHAR16 *Name, IN CONST CHAR16 *Value, IN BOOLEAN Volatile);
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ALIAS)(IN CONST CHAR16 *Alias, OUT BOOLEAN *Volatile OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ALIAS)(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias, IN BOOLEAN Replace,
                                                IN BOOLEAN Volatile);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_HELP_TEXT)(IN CONST CHAR16 *Command, IN CONST CHAR16 *Sections OPTIONAL,
                                                    OUT CHAR16 **HelpText);
typedef CONST EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_MAP)(IN CONST CHAR16 *Mapping);
// DevicePath is updated to point at the part of the path after the matched mapping, so pass a copy
// of the pointer if the start is still needed, for instance to free it.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_MAP_FROM_DEVICE_PATH)(IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// The path is newly allocated and the caller frees it, in contrast to the CONST path that
// GetDevicePathFromMap returns.
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH)(IN CONST CHAR16 *Path);
typedef CHAR16 *(EFIAPI *EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH)(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path);
// A NULL DevicePath deletes the mapping.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_MAP)(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST CHAR16 *Mapping);
// A NULL mapping asks for the current directory of the current file system.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_CUR_DIR)(IN CONST CHAR16 *FileSystemMapping OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_CUR_DIR)(IN CONST CHAR16 *FileSystem OPTIONAL, IN CONST CHAR16 *Dir);
// Adds to a list: *FileList must be NULL to begin a new one, or hold an earlier result to extend
// it. An uninitialised pointer would be taken for an existing list.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_LIST)(IN CHAR16 *Path, IN UINT64 OpenMode,
                                                     IN OUT EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FREE_FILE_LIST)(IN EFI_SHELL_FILE_INFO **FileList);
// One file matched by two patterns can appear twice after repeated OpenFileList calls; this drops
// the repeats.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REMOVE_DUP_IN_FILE_LIST)(IN EFI_SHELL_FILE_INFO **FileList);
typedef BOOLEAN(EFIAPI *EFI_SHELL_BATCH_IS_ACTIVE)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_IS_ROOT_SHELL)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_ENABLE_PAGE_BREAK)(VOID);
typedef VOID(EFIAPI *EFI_SHELL_DISABLE_PAGE_BREAK)(VOID);
typedef BOOLEAN(EFIAPI *EFI_SHELL_GET_PAGE_BREAK)(VOID);
// BestDeviceName receives an allocated string that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_DEVICE_NAME)(IN EFI_HANDLE DeviceHandle, IN EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                      IN CHAR8 *Language, OUT CHAR16 **BestDeviceName);
// The information block is allocated for the caller, who frees it; its size varies because the
// file name is stored at its end.
typedef EFI_FILE_INFO *(EFIAPI *EFI_SHELL_GET_FILE_INFO)(IN SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_INFO)(IN SHELL_FILE_HANDLE FileHandle, IN CONST EFI_FILE_INFO *FileInfo);
// OpenMode takes the EFI_FILE_MODE bits of the simple file system header.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_BY_NAME)(IN CONST CHAR16 *FileName, OUT SHELL_FILE_HANDLE *FileHandle,
                                                        IN UINT64 OpenMode);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CLOSE_FILE)(IN SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CREATE_FILE)(IN CONST CHAR16 *FileName, IN UINT64 FileAttribs,
                                                  OUT SHELL_FILE_HANDLE *FileHandle);
// ReadSize is the buffer's capacity in bytes on entry and the amount read on return, so it must be
// set again before each call in a loop.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_READ_FILE)(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *ReadSize,
                                                IN OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_WRITE_FILE)(IN SHELL_FILE_HANDLE FileHandle, IN OUT UINTN *BufferSize,
                                                 IN VOID *Buffer);
// Also closes the handle, so it must not be passed to CloseFile afterwards.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE)(IN SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE_BY_NAME)(IN CONST CHAR16 *FileName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_POSITION)(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Position);
// A position of all one bits, 0xFFFFFFFFFFFFFFFF, moves to the end of the file.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_POSITION)(IN SHELL_FILE_HANDLE FileHandle, IN UINT64 Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FLUSH_FILE)(IN SHELL_FILE_HANDLE FileHandle);
// Takes no open mode, since the matches are listed without being opened; OpenFileList is the call
// that opens them.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES)(IN CONST CHAR16 *FilePattern, OUT EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES_IN_DIR)(IN SHELL_FILE_HANDLE FileDirHandle,
                                                        OUT EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_SIZE)(IN SHELL_FILE_HANDLE FileHandle, OUT UINT64 *Size);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                OUT SHELL_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT_BY_HANDLE)(IN EFI_HANDLE DeviceHandle,
                                                          OUT SHELL_FILE_HANDLE *FileHandle);
// Adds a name for a GUID, which GetGuidName and GetGuidFromName can then look up in either
// direction.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REGISTER_GUID_NAME)(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_NAME)(IN CONST EFI_GUID *Guid, OUT CONST CHAR16 **GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_FROM_NAME)(IN CONST CHAR16 *GuidName, OUT EFI_GUID *Guid);
// Works like GetEnv but can also report the variable's attributes, which GetEnv has no way to
// return.
typedef CONST CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV_EX)(IN CONST CHAR16 *Name, OUT UINT32 *Attributes OPTIONAL);

// The first 39 members are function pointers, at slots 0 to 38. Applications built separately rely
// on these positions, so new members may only go at the end.
struct EFI_SHELL_PROTOCOL {
  EFI_SHELL_EXECUTE Execute;
  EFI_SHELL_GET_ENV GetEnv;
  EFI_SHELL_SET_ENV SetEnv;
  EFI_SHELL_GET_ALIAS GetAlias;
  EFI_SHELL_SET_ALIAS SetAlias;
  EFI_SHELL_GET_HELP_TEXT GetHelpText;
  EFI_SHELL_GET_DEVICE_PATH_FROM_MAP GetDevicePathFromMap;
  EFI_SHELL_GET_MAP_FROM_DEVICE_PATH GetMapFromDevicePath;
  EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH GetDevicePathFromFilePath;
  EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH GetFilePathFromDevicePath;
  EFI_SHELL_SET_MAP SetMap;
  EFI_SHELL_GET_CUR_DIR GetCurDir;
  EFI_SHELL_SET_CUR_DIR SetCurDir;
  EFI_SHELL_OPEN_FILE_LIST OpenFileList;
  EFI_SHELL_FREE_FILE_LIST FreeFileList;
  EFI_SHELL_REMOVE_DUP_IN_FILE_LIST RemoveDupInFileList;
  EFI_SHELL_BATCH_IS_ACTIVE BatchIsActive;
  EFI_SHELL_IS_ROOT_SHELL IsRootShell;
  EFI_SHELL_ENABLE_PAGE_BREAK EnablePageBreak;
  EFI_SHELL_DISABLE_PAGE_BREAK DisablePageBreak;
  EFI_SHELL_GET_PAGE_BREAK GetPageBreak;
  EFI_SHELL_GET_DEVICE_NAME GetDeviceName;
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_CREATE_FILE CreateFile;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_DELETE_FILE_BY_NAME DeleteFileByName;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_FIND_FILES FindFiles;
  EFI_SHELL_FIND_FILES_IN_DIR FindFilesInDir;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
  EFI_SHELL_OPEN_ROOT OpenRoot;
  EFI_SHELL_OPEN_ROOT_BY_HANDLE OpenRootByHandle;
  // An event, not a function: the shell signals it when the user asks to break off execution, and
  // long-running commands should poll it.
  EFI_EVENT ExecutionBreak;
  // Together with MinorVersion, tells a caller whether the members below are present; a table
  // reporting 2.0 ends after these two fields.
  UINT32 MajorVersion;
  UINT32 MinorVersion;
  // Members of version 2.1.
  EFI_SHELL_REGISTER_GUID_NAME RegisterGuidName;
  EFI_SHELL_GET_GUID_NAME GetGuidName;
  EFI_SHELL_GET_GUID_FROM_NAME GetGuidFromName;
  EFI_SHELL_GET_ENV_EX GetEnvEx;
};
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, GetEnv) == 1 * sizeof(VOID *), "GetEnv");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, GetCurDir) == 11 * sizeof(VOID *), "GetCurDir");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, OpenFileList) == 13 * sizeof(VOID *), "OpenFileList");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, GetDeviceName) == 21 * sizeof(VOID *), "GetDeviceName");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, OpenFileByName) == 24 * sizeof(VOID *), "OpenFileByName");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, GetFileSize) == 36 * sizeof(VOID *), "GetFileSize");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, OpenRootByHandle) == 38 * sizeof(VOID *), "OpenRootByHandle");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, ExecutionBreak) == 39 * sizeof(VOID *), "ExecutionBreak");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, MajorVersion) == 40 * sizeof(VOID *), "MajorVersion");
// The two 32-bit version numbers share slot 40: with 8-byte pointers they sit at bytes 320 and
// 324, and RegisterGuidName follows at 328 without padding.
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, MinorVersion) == 40 * sizeof(VOID *) + 4, "MinorVersion");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, RegisterGuidName) == 41 * sizeof(VOID *), "RegisterGuidName");
static_assert(OFFSET_OF(EFI_SHELL_PROTOCOL, GetEnvEx) == 44 * sizeof(VOID *), "GetEnvEx");
// Slot 44 is the last, giving 45 slots or 360 bytes with 8-byte pointers.
static_assert(sizeof(EFI_SHELL_PROTOCOL) == 45 * sizeof(VOID *), "EFI_SHELL_PROTOCOL size");
