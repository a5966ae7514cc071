// The file explorer's parts: the menu of the current list, how it is
// filled from volumes and directories, and the names it builds.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// The formset, its only class and its package list.
inline EFI_GUID gFileExplorerFormSetGuid = {
    0xfe561596, 0xe6bf, 0x41a6, {0x83, 0x76, 0xc7, 0x2b, 0x71, 0x98, 0x74, 0xd0}};

struct FILE_CONTEXT {
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  // A volume's own root handle; for a directory's entries the directory
  // they were read from, which the explorer owns.
  EFI_FILE_PROTOCOL *FileHandle;
  CHAR16 *FileName;  // from the volume root, "\" for a root
  BOOLEAN IsRoot;
  BOOLEAN IsDir;
  BOOLEAN IsLoadFile;  // DevicePath is the handle's own
};

constexpr UINT32 FILE_MENU_ENTRY_SIGNATURE = SIGNATURE_32('e', 'n', 't', 'r');

struct FILE_MENU_ENTRY {
  UINT32 Signature;
  LIST_ENTRY Link;
  CHAR16 *DisplayString;
  CHAR16 *HelpString;
  EFI_STRING_ID DisplayStringToken;
  FILE_CONTEXT Context;
};

struct FILE_MENU {
  LIST_ENTRY Head;
  UINTN MenuNumber;
};

constexpr EFI_QUESTION_ID FILE_OPTION_OFFSET = 0x8000;
constexpr EFI_QUESTION_ID FILE_OPTION_MASK = 0x7FFF;

// The explorer's package list, the current list and the filter of the
// call (lower case, or NULL).
extern EFI_HII_HANDLE gFileExplorerHiiHandle;
extern FILE_MENU gFsOptionMenu;
extern CHAR16 *gFileExplorerFileType;

// ---- Menu (FileExplorerMenu.cpp) ----
FILE_MENU_ENTRY *CreateFileMenuEntry(VOID);
VOID DestroyFileMenuEntry(IN FILE_MENU_ENTRY *Entry);
VOID FreeFileMenu(IN FILE_MENU *Menu);
// Entry Index of Menu, or NULL when the menu has no such entry.
FILE_MENU_ENTRY *GetFileMenuEntry(IN FILE_MENU *Menu, IN UINTN Index);
// Appends Entry and gives it a string of the explorer's package.
VOID AppendFileMenuEntry(IN FILE_MENU *Menu, IN FILE_MENU_ENTRY *Entry);
VOID UpdateFileExplorerPage(VOID);
VOID FreeFileExplorerLabels(VOID);

// ---- Listing (FileExplorerList.cpp) ----
EFI_STATUS ListFileSystems(VOID);
EFI_STATUS OpenDevicePathDirectory(IN EFI_DEVICE_PATH_PROTOCOL *RootDirectory, OUT EFI_FILE_PROTOCOL **FileHandle,
                                   OUT CHAR16 **ParentFileName, OUT EFI_HANDLE *DeviceHandle);
EFI_STATUS ListDirectory(IN EFI_FILE_PROTOCOL *FileHandle, IN CHAR16 *FileName, IN EFI_HANDLE DeviceHandle);
// Walks into the directory of the question's entry; a directory that
// cannot be opened is reported and the volumes are listed again.
EFI_STATUS EnterDirectory(IN EFI_QUESTION_ID QuestionId);
// The directory the current list is read from, which the explorer owns
// until the next one replaces it or the call ends.
VOID TakeListedDirectory(IN EFI_FILE_PROTOCOL *Directory);
VOID CloseListedDirectory(VOID);

// ---- Names (FileExplorerNames.cpp) ----
// Str1 and Str2 joined by "\" with "." and "dir\.." folded; NULL when it
// cannot be allocated.
CHAR16 *AppendFileName(IN CONST CHAR16 *Str1, IN CONST CHAR16 *Str2);
// The type of Name from its last "." (not a leading one), or NULL.
CONST CHAR16 *FileTypeOfName(IN CONST CHAR16 *Name);
VOID ToLowerString(IN OUT CHAR16 *String);
// Whether a file of Name passes the filter FileType (lower case, or NULL
// for every file).
BOOLEAN IsWantedFileType(IN CONST CHAR16 *FileType, IN CONST CHAR16 *Name);
