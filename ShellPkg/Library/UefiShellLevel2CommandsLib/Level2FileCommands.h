// What cp, rm and mv share: the copy and tree-delete routines, the Ctrl-C
// latch of the running command, and file identity across mapping names.
#pragma once

#include <Library/ShellResourceOwners.h>

#include "UefiShellLevel2CommandsLib.h"

// A pool string that grows as text is appended (ShellStrAppendGrow).
class PoolText {
 public:
  // Count characters of More, or all of it for 0; FALSE when out of memory.
  BOOLEAN Append(IN CONST CHAR16 *More, IN UINTN Count = 0);
  CHAR16 *Get() const { return mText.Get(); }

 private:
  Zel::PoolPtr<CHAR16> mText;
  UINTN mSize = 0;
};

// Copies one file, or one directory with everything below it. Resp points
// at the run's overwrite answer (itself NULL before the first question).
SHELL_STATUS CopyOneEntry(IN CONST CHAR16 *Source, IN CONST CHAR16 *Dest, IN OUT VOID **Resp, IN BOOLEAN SilentMode,
                          IN CONST CHAR16 *CmdName);

// Copies the file Source to Dest so that a failure part-way leaves an
// existing Dest as it was; messages name CmdName.
SHELL_STATUS FileCommandCopyFile(IN CONST CHAR16 *Source, IN CONST CHAR16 *Dest, IN CONST CHAR16 *CmdName);

// Deletes the file or directory of one record, a directory with its contents.
SHELL_STATUS RmDeleteTree(IN EFI_SHELL_FILE_INFO *Node, IN BOOLEAN Quiet);

// A break seen at any poll is remembered until the command resets it, since
// the poll itself clears the event.
VOID FileCommandBreakReset(VOID);
BOOLEAN FileCommandBreakPoll(VOID);
VOID FileCommandBreakNote(VOID);
BOOLEAN FileCommandBreakSeen(VOID);

enum class FILE_PATH_RELATION { Unrelated, Same, Inside };

// How Second relates to First as files: Same when both name one file (same
// volume, same path without regard to case, whatever mapping name was
// typed), Inside when Second lies below First.
FILE_PATH_RELATION FileCommandPathRelation(IN CONST CHAR16 *First, IN CONST CHAR16 *Second);

// TRUE when both paths are on one volume, whatever mapping names they use.
BOOLEAN FileCommandSameVolume(IN CONST CHAR16 *First, IN CONST CHAR16 *Second);

// Number of records in a file list (0 for none).
UINTN FileCommandListCount(IN EFI_SHELL_FILE_INFO *List);

// TRUE for the "." and ".." records of a directory listing.
BOOLEAN FileCommandIsDotName(IN CONST CHAR16 *FileName);
