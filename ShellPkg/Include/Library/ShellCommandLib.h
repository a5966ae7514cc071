// The command library: the shell's table of built-in commands and aliases,
// dispatch by name (built-in first, then the dynamic commands of other
// images), and the shell-wide state commands and the shell core share
// without a protocol: the script stack, echo and exit, the map list, the
// open-file list, buffer freeing and hex dumps.
#pragma once

#include <Uefi.h>
#include <ShellTypes.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellDynamicCommand.h>
#include <Protocol/UnicodeCollation.h>
#include <Uefi/UefiInternalFormRepresentation.h>

typedef SHELL_STATUS(EFIAPI *SHELL_COMMAND_HANDLER)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Names the man file of the registering library ("ShellCommands", ...).
typedef CONST CHAR16 *(EFIAPI *SHELL_GET_MAN_FILENAME)(VOID);

struct COMMAND_REGISTRATION {
  LIST_ENTRY Link;
  CHAR16 *CommandString;
  SHELL_GET_MAN_FILENAME GetManFileName;
  SHELL_COMMAND_HANDLER CommandHandler;
  BOOLEAN LastError;
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID ManFormatHelp;
};

// A built-in alias; the script runner reuses it for loop variables
// (CommandString the value, Alias the variable name).
struct ALIAS_ENTRY {
  LIST_ENTRY Link;
  CHAR16 *CommandString;
  CHAR16 *Alias;
};

struct SCRIPT_COMMAND_LINE {
  LIST_ENTRY Link;
  UINTN Line;
  CHAR16 *Cl;
  VOID *Data;
  BOOLEAN Reset;
};

struct SCRIPT_FILE {
  CHAR16 *ScriptName;
  CHAR16 **Argv;
  UINTN Argc;
  LIST_ENTRY CommandList;
  SCRIPT_COMMAND_LINE *CurrentCommand;
  LIST_ENTRY SubstituteList;
};

struct SHELL_MAP_ITEM {
  LIST_ENTRY Link;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  CHAR16 *MapName;
  CHAR16 *CurrentDirectoryPath;
  UINT64 Flags;
  // The text form of DevicePath (NULL when it could not be made), made with
  // the item: mappings are looked up by that text for every file the shell
  // opens.
  CHAR16 *DevicePathText;
};

struct BUFFER_LIST_ENTRY {
  LIST_ENTRY Link;
  VOID *Buffer;
};

// What the shell remembers of an open shell file: its path.
struct SHELL_COMMAND_FILE_HANDLE {
  SHELL_FILE_HANDLE Interface;
  CHAR16 *Path;
};

// Node of the open-file list; its Buffer is a SHELL_COMMAND_FILE_HANDLE.
using OPEN_FILE_ENTRY = BUFFER_LIST_ENTRY;

enum SHELL_MAPPING_TYPE : UINT32 {
  MappingTypeFileSystem = 0,
  MappingTypeBlockIo = 1,
  MappingTypeMax = 2,
};

extern EFI_UNICODE_COLLATION_PROTOCOL *gShellCollation;
extern SHELL_MAP_ITEM gShellMappings;
extern SHELL_MAP_ITEM *gShellCurrentMapping;

// Library life.
EFI_STATUS EFIAPI ShellCommandLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ShellCommandLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ShellCommandInitialize(VOID);

// Registration and lookup.
EFI_STATUS EFIAPI ShellCommandRegister(IN CONST CHAR16 *CommandString, IN SHELL_COMMAND_HANDLER CommandHandler,
                                       IN SHELL_GET_MAN_FILENAME GetManFileName, IN UINT32 ShellMinSupportLevel,
                                       IN CONST CHAR16 *ProfileName, IN CONST BOOLEAN CanAffectLE,
                                       IN CONST EFI_HII_HANDLE HiiHandle, IN CONST EFI_STRING_ID ManFormatHelp);
BOOLEAN EFIAPI ShellCommandIsRegistered(IN CONST CHAR16 *CommandString);
// One row of a command library's registration table.
struct SHELL_COMMAND_ROW {
  CONST CHAR16 *Name;
  SHELL_COMMAND_HANDLER Handler;
  EFI_STRING_ID Help;  // the built-in help page in the library's strings
  BOOLEAN LastError;   // whether the command's status becomes "lasterror"
};

// Registers a command library's rows in their order, each for Profile at
// ShellMinSupportLevel; without WithHelp the built-in help pages are not
// offered (the commands' help then comes from .man files only).
VOID EFIAPI ShellCommandRegisterRows(IN CONST SHELL_COMMAND_ROW *Rows, IN UINTN Count,
                                     IN SHELL_GET_MAN_FILENAME GetManFileName, IN UINT32 ShellMinSupportLevel,
                                     IN CONST CHAR16 *ProfileName, IN EFI_HII_HANDLE HiiHandle, IN BOOLEAN WithHelp);
template <UINTN Count>
inline VOID ShellCommandRegisterRows(CONST SHELL_COMMAND_ROW (&Rows)[Count], SHELL_GET_MAN_FILENAME GetManFileName,
                                     UINT32 ShellMinSupportLevel, CONST CHAR16 *ProfileName, EFI_HII_HANDLE HiiHandle,
                                     BOOLEAN WithHelp = TRUE) {
  ShellCommandRegisterRows(Rows, Count, GetManFileName, ShellMinSupportLevel, ProfileName, HiiHandle, WithHelp);
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *EFIAPI ShellCommandFindDynamic(IN CONST CHAR16 *CommandString);
BOOLEAN EFIAPI ShellCommandDynamicExists(IN CONST CHAR16 *CommandString);
BOOLEAN EFIAPI ShellCommandIsKnown(IN CONST CHAR16 *CommandString);
CONST LIST_ENTRY *EFIAPI ShellCommandListHead(VOID);
CONST CHAR16 *EFIAPI ShellCommandGetProfiles(VOID);

// Running and help.
EFI_STATUS EFIAPI ShellCommandDispatch(IN CONST CHAR16 *CommandString, IN OUT SHELL_STATUS *RetVal OPTIONAL,
                                       IN OUT BOOLEAN *CanAffectLE OPTIONAL);
CONST CHAR16 *EFIAPI ShellCommandGetManFileName(IN CONST CHAR16 *CommandString);
CHAR16 *EFIAPI ShellCommandRegisteredHelp(IN CONST CHAR16 *CommandString);
CHAR16 *EFIAPI ShellCommandDynamicHelp(IN CONST CHAR16 *CommandString);
CHAR16 *EFIAPI ShellCommandGetHelpText(IN CONST CHAR16 *CommandString);

// Built-in aliases.
EFI_STATUS EFIAPI ShellCommandAddAlias(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias);
CONST LIST_ENTRY *EFIAPI ShellCommandAliasHead(VOID);
BOOLEAN EFIAPI ShellCommandIsInitialAlias(IN CONST CHAR16 *Alias);

// Scripts.
SCRIPT_FILE *EFIAPI ShellCommandTopScript(VOID);
SCRIPT_FILE *EFIAPI ShellCommandPushPopScript(IN CONST SCRIPT_FILE *Script OPTIONAL);
VOID EFIAPI ShellCommandDiscardScript(IN SCRIPT_FILE *Script OPTIONAL);

// Echo and exit.
BOOLEAN EFIAPI ShellCommandEchoIsOn(VOID);
VOID EFIAPI ShellCommandSetEcho(IN BOOLEAN OnOff);
VOID EFIAPI ShellCommandRequestExit(IN BOOLEAN ScriptOnly, IN CONST UINT64 ErrorCode);
BOOLEAN EFIAPI ShellCommandExitRequested(VOID);
UINT64 EFIAPI ShellCommandExitCode(VOID);
BOOLEAN EFIAPI ShellCommandGetScriptExit(VOID);
// While a program owns Ctrl-S (a full-screen editor saves with it), the
// shell does not halt its output on that key.
VOID EFIAPI ShellCommandSetHaltKeyOwned(IN BOOLEAN Owned);
BOOLEAN EFIAPI ShellCommandHaltKeyOwned(VOID);

// Mappings.
CHAR16 *EFIAPI ShellCommandDefaultMapName(IN CONST SHELL_MAPPING_TYPE Type);
EFI_STATUS EFIAPI ShellCommandAddMapItem(IN CONST CHAR16 *Name, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                         IN CONST UINT64 Flags, IN CONST BOOLEAN AddToPath);
EFI_STATUS EFIAPI ShellCommandCreateInitialMappings(VOID);
EFI_STATUS EFIAPI ShellCommandUpdateMappings(VOID);

// Open files.
SHELL_FILE_HANDLE EFIAPI ShellCommandRememberFileHandle(IN CONST EFI_FILE_PROTOCOL *Interface,
                                                        IN CONST CHAR16 *Path OPTIONAL);
EFI_FILE_PROTOCOL *EFIAPI ShellCommandGetFileInterface(IN CONST SHELL_FILE_HANDLE Handle);
CONST CHAR16 *EFIAPI ShellCommandGetFileHandlePath(IN CONST SHELL_FILE_HANDLE Handle);
BOOLEAN EFIAPI ShellCommandForgetFileHandle(IN CONST SHELL_FILE_HANDLE Handle);
VOID EFIAPI ShellCommandFreeOpenFiles(IN LIST_ENTRY *List OPTIONAL);
BOOLEAN EFIAPI ShellCommandIsEndOfFile(IN SHELL_FILE_HANDLE Handle);

// Buffers and dumps.
VOID EFIAPI ShellCommandFreeBuffers(IN LIST_ENTRY *List OPTIONAL);
VOID EFIAPI ShellCommandPrintHexDump(IN UINTN Indent, IN UINTN Offset, IN UINTN DataSize, IN CONST VOID *Data);
CHAR16 *EFIAPI ShellCommandHexDumpToText(IN CHAR16 *Text OPTIONAL, IN UINTN Indent, IN UINTN Offset, IN UINTN DataSize,
                                         IN CONST VOID *Data);

// Consistent mapping names.
// The sorted table of storage hardware paths one naming run names against.
EFI_STATUS EFIAPI ConsistMapInitTable(OUT EFI_DEVICE_PATH_PROTOCOL ***Table);
// A new pool string ("HD0a65535a1:"), or NULL when the device has none.
CHAR16 *EFIAPI ConsistMapGetName(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN EFI_DEVICE_PATH_PROTOCOL **Table);
EFI_STATUS EFIAPI ConsistMapFreeTable(IN EFI_DEVICE_PATH_PROTOCOL **Table);
// The map item named MapKey (with its ":") without regard to case, or NULL.
SHELL_MAP_ITEM *EFIAPI ShellCommandLookUpMap(IN CONST CHAR16 *MapKey);
