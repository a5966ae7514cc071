// The shell core's single global state record and the start-up and
// shut-down of the shell application.
//
// Every source of the shell core includes this header; each Part group adds
// its own header beside it (ShellCommandLine.h, ShellExecute.h, ShellPipe.h,
// ShellScript.h, ShellParametersProtocol.h, ShellRedirection.h,
// ShellEnvVar.h, ShellProtocol.h, FileHandleWrappers.h, ConsoleLogger.h,
// FileTextConsole.h, ShellManParser.h).
#pragma once

#include <Uefi.h>

#include <Library/ShellCommandLib.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

#include "ShellStrDefs.h"  // string ids and the package ShellStrings, from Shell.strings

struct CONSOLE_LOGGER;

// The shell's own switches, bit 0 first.
struct SHELL_BITS {
  UINT32 Startup : 1;       // -startup
  UINT32 NoStartup : 1;     // -nostartup (also set when a file to run is named)
  UINT32 NoConsoleOut : 1;  // -noconsoleout
  UINT32 NoConsoleIn : 1;   // -noconsolein
  UINT32 NoInterrupt : 1;   // -nointerrupt
  UINT32 NoMap : 1;         // -nomap
  UINT32 NoVersion : 1;     // -noversion
  UINT32 DelayGiven : 1;    // -delay
  UINT32 Exit : 1;          // -_exit
  UINT32 NoNest : 1;        // -nonest
  UINT32 Reserved : 22;
};
static_assert(sizeof(SHELL_BITS) == sizeof(UINT32), "the switches are one 32-bit set");

union SHELL_BIT_UNION {
  SHELL_BITS Bits;
  UINT32 AllBits;
};

struct SHELL_INIT_SETTINGS {
  SHELL_BIT_UNION BitUnion;
  UINTN Delay;          // seconds of the start-up countdown
  CHAR16 *FileName;     // the file named on the command line, or NULL
  CHAR16 *FileOptions;  // the arguments after it, each after one blank, or NULL
};

// One level of a pipe being run, newest first on ShellInfoObject.SplitList.
struct SPLIT_LIST {
  LIST_ENTRY Link;
  SHELL_FILE_HANDLE SplitStdOut;
  SHELL_FILE_HANDLE SplitStdIn;
};

struct SHELL_INFO {
  EFI_SHELL_PARAMETERS_PROTOCOL *NewShellParametersProtocol;
  EFI_SHELL_PROTOCOL *NewEfiShellProtocol;
  BOOLEAN PageBreakEnabled;
  BOOLEAN RootShell;
  SHELL_INIT_SETTINGS ShellInitSettings;
  BUFFER_LIST_ENTRY BufferToFreeList;  // only its Link is used: the list head
  BUFFER_LIST_ENTRY CommandHistory;    // likewise
  BOOLEAN InsertMode;
  EFI_HII_HANDLE HiiHandle;
  UINTN LogScreenCount;
  EFI_DEVICE_PATH_PROTOCOL *ImageDevPath;
  EFI_DEVICE_PATH_PROTOCOL *FileDevPath;
  CONSOLE_LOGGER *ConsoleInfo;
  EFI_SHELL_PARAMETERS_PROTOCOL *OldShellParameters;
  LIST_ENTRY OldShellList;  // of OLD_SHELL_ENTRY (ShellProtocol.h)
  SPLIT_LIST SplitList;     // only its Link is used: the list head
  VOID *BreakKeyNotifyHandles[4];
  VOID *HaltKeyNotifyHandles[4];
  BOOLEAN OutputHalted;
};

extern SHELL_INFO ShellInfoObject;

// The package-list GUID of the shell core's string package.
inline EFI_GUID gShellFileGuid = {0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};

// Start-up and shut-down (Shell.cpp).
EFI_STATUS EFIAPI RunShellSession(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ReadShellSwitches(VOID);
EFI_STATUS RunStartupFile(IN EFI_DEVICE_PATH_PROTOCOL *ImagePath, IN EFI_DEVICE_PATH_PROTOCOL *FilePath);
EFI_STATUS SaveImagePaths(OUT EFI_DEVICE_PATH_PROTOCOL **DevPath, OUT EFI_DEVICE_PATH_PROTOCOL **FilePath);
EFI_STATUS StoreInitialAliases(VOID);
EFI_STATUS WatchCtrlSKeys(VOID);
