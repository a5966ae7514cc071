// State the command library's source units share.
#pragma once

#include <Library/ShellCommandLib.h>

extern LIST_ENTRY mCommandList;
// The entry the last command lookup found, or NULL; see FindRegistered.
extern COMMAND_REGISTRATION *mLastFoundCommand;
extern LIST_ENTRY mAliasList;
extern LIST_ENTRY mScriptList;
extern LIST_ENTRY mFileHandleList;
extern CHAR16 *mProfileList;
extern UINTN mProfileListSize;
extern BOOLEAN mEchoState;
extern BOOLEAN mExitRequested;
extern BOOLEAN mExitScript;
extern UINT64 mExitCode;

// Frees every map item of gShellMappings and leaves the list empty.
VOID InternalShellCommandFreeMapList(VOID);
