// The paths of open shell file handles, and the buffer lists the shell
// core frees after each command line.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

namespace {

// Matches on the interface pointer alone and returns an entry that is still linked. The cast
// relies on Link being the first member.
OPEN_FILE_ENTRY *FindOpenFile(CONST SHELL_FILE_HANDLE Handle) {
  for (LIST_ENTRY *Link = GetFirstNode(&mFileHandleList); !IsListHead(&mFileHandleList, Link);
       Link = GetNextNode(&mFileHandleList, Link)) {
    OPEN_FILE_ENTRY *Entry = (OPEN_FILE_ENTRY *)Link;
    if (Entry->Buffer != NULL && ((SHELL_COMMAND_FILE_HANDLE *)Entry->Buffer)->Interface == Handle) {
      return Entry;
    }
  }
  return NULL;
}

}  // namespace

// The handle returned is the interface pointer itself; the record only ties a path to it. Without
// a path nothing is recorded, and a later path lookup finds nothing for that handle. NULL for a
// given path means that memory ran out, and the file stays open.
SHELL_FILE_HANDLE EFIAPI ShellCommandRememberFileHandle(IN CONST EFI_FILE_PROTOCOL *Interface,
                                                        IN CONST CHAR16 *Path OPTIONAL) {
  if (Path == NULL) {
    return (SHELL_FILE_HANDLE)Interface;
  }
  OPEN_FILE_ENTRY *Entry = (OPEN_FILE_ENTRY *)AllocateZeroPool(sizeof(OPEN_FILE_ENTRY));
  SHELL_COMMAND_FILE_HANDLE *Record = (SHELL_COMMAND_FILE_HANDLE *)AllocateZeroPool(sizeof(SHELL_COMMAND_FILE_HANDLE));
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(Path), Path);
  // All three allocations are tried before this one check, so each part that did succeed is freed
  // here.
  if (Entry == NULL || Record == NULL || Copy == NULL) {
    if (Entry != NULL) {
      FreePool(Entry);
    }
    if (Record != NULL) {
      FreePool(Record);
    }
    if (Copy != NULL) {
      FreePool(Copy);
    }
    return NULL;
  }
  Record->Interface = (SHELL_FILE_HANDLE)Interface;
  Record->Path = Copy;
  Entry->Buffer = Record;
  // Linked only when complete. At the head, the newest record is found first if one handle is
  // remembered twice.
  InsertNodeAtHead(&mFileHandleList, &Entry->Link);
  return Record->Interface;
}

EFI_FILE_PROTOCOL *EFIAPI ShellCommandGetFileInterface(IN CONST SHELL_FILE_HANDLE Handle) {
  return Handle;
}

// The path still belongs to the record, so it is valid only until the handle is forgotten or the
// list is freed.
CONST CHAR16 *EFIAPI ShellCommandGetFileHandlePath(IN CONST SHELL_FILE_HANDLE Handle) {
  OPEN_FILE_ENTRY *Entry = FindOpenFile(Handle);
  return Entry == NULL ? NULL : ((SHELL_COMMAND_FILE_HANDLE *)Entry->Buffer)->Path;
}

// Drops the record but does not close the file. FALSE means that the handle had no record.
BOOLEAN EFIAPI ShellCommandForgetFileHandle(IN CONST SHELL_FILE_HANDLE Handle) {
  OPEN_FILE_ENTRY *Entry = FindOpenFile(Handle);
  if (Entry == NULL) {
    return FALSE;
  }
  RemoveListNode(&Entry->Link);
  SHELL_COMMAND_FILE_HANDLE *Record = (SHELL_COMMAND_FILE_HANDLE *)Entry->Buffer;
  if (Record->Path != NULL) {
    FreePool(Record->Path);
  }
  FreePool(Record);
  FreePool(Entry);
  return TRUE;
}

// Empties the list but keeps its head usable. The files themselves are not closed.
VOID EFIAPI ShellCommandFreeOpenFiles(IN LIST_ENTRY *List OPTIONAL) {
  if (List == NULL) {
    return;
  }
  while (!IsListEmpty(List)) {
    OPEN_FILE_ENTRY *BufferListEntry = (OPEN_FILE_ENTRY *)GetFirstNode(List);
    RemoveListNode(&BufferListEntry->Link);
    ASSERT(BufferListEntry->Buffer != NULL);
    SHELL_COMMAND_FILE_HANDLE *Record = (SHELL_COMMAND_FILE_HANDLE *)BufferListEntry->Buffer;
    if (Record != NULL) {
      if (Record->Path != NULL) {
        FreePool(Record->Path);
      }
      FreePool(Record);
    }
    FreePool(BufferListEntry);
  }
}

BOOLEAN EFIAPI ShellCommandIsEndOfFile(IN SHELL_FILE_HANDLE Handle) {
  ASSERT(Handle != NULL);
  UINT64 Position = 0;
  gShellProtocol->GetFilePosition(Handle, &Position);
  EFI_FILE_INFO *Info = gShellProtocol->GetFileInfo(Handle);
  // Put back so that the caller's next read starts where it would have, whatever the information
  // call did.
  gShellProtocol->SetFilePosition(Handle, Position);
  // Without file information the answer is FALSE, so a failed query looks like a file with data
  // left.
  if (Info == NULL) {
    return FALSE;
  }
  BOOLEAN AtEnd = (BOOLEAN)(Position == Info->FileSize);
  FreePool(Info);
  return AtEnd;
}

// Frees each buffer as one block: anything a buffer points to must be freed by its owner first.
// Entries without a buffer are allowed.
VOID EFIAPI ShellCommandFreeBuffers(IN LIST_ENTRY *List OPTIONAL) {
  if (List == NULL) {
    return;
  }
  while (!IsListEmpty(List)) {
    BUFFER_LIST_ENTRY *Entry = (BUFFER_LIST_ENTRY *)GetFirstNode(List);
    RemoveListNode(&Entry->Link);
    if (Entry->Buffer != NULL) {
      FreePool(Entry->Buffer);
    }
    FreePool(Entry);
  }
}
