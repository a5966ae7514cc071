// Life of the command library: every list starts empty with the image and
// is freed with it; the collation protocol is found once and shared.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Sets up the state that the library's units share and frees it again. The constructor makes the
// list heads valid, resets the flags and looks up the collation protocol; the destructor empties
// the lists and clears the pointers into them. gShellCurrentMapping and mLastFoundCommand point at
// items those lists own, so neither may outlive its item.
EFI_UNICODE_COLLATION_PROTOCOL *gShellCollation = NULL;
SHELL_MAP_ITEM gShellMappings = {};
SHELL_MAP_ITEM *gShellCurrentMapping = NULL;

LIST_ENTRY mCommandList = {};
COMMAND_REGISTRATION *mLastFoundCommand = NULL;
LIST_ENTRY mAliasList = {};
LIST_ENTRY mScriptList = {};
LIST_ENTRY mFileHandleList = {};
CHAR16 *mProfileList = NULL;
UINTN mProfileListSize = 0;
BOOLEAN mEchoState = TRUE;
BOOLEAN mExitRequested = FALSE;
BOOLEAN mExitScript = FALSE;
UINT64 mExitCode = 0;

EFI_STATUS EFIAPI ShellCommandInitialize(VOID) {
  // A pointer already found is kept, so repeated calls do no new search. After a failure it is
  // NULL again and the next call tries once more.
  if (gShellCollation == NULL) {
    if (EFI_ERROR(gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&gShellCollation))) {
      gShellCollation = NULL;
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShellCommandLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  // A zeroed LIST_ENTRY is not an empty list: the head must link to itself before IsListEmpty or
  // an insertion works. This comes before the protocol lookup, so the lists are valid even if that
  // fails.
  InitializeListHead(&mCommandList);
  mLastFoundCommand = NULL;
  InitializeListHead(&mAliasList);
  InitializeListHead(&mScriptList);
  InitializeListHead(&gShellMappings.Link);
  InitializeListHead(&mFileHandleList);
  gShellCurrentMapping = NULL;
  mEchoState = TRUE;
  mExitRequested = FALSE;
  mExitScript = FALSE;
  mExitCode = 0;
  mProfileList = NULL;
  mProfileListSize = 0;
  return ShellCommandInitialize();
}

EFI_STATUS EFIAPI ShellCommandLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  mLastFoundCommand = NULL;
  while (!IsListEmpty(&mCommandList)) {
    COMMAND_REGISTRATION *Node = (COMMAND_REGISTRATION *)GetFirstNode(&mCommandList);
    // Unlinking comes before freeing, because it reads the node's own links.
    RemoveListNode(&Node->Link);
    FreePool(Node->CommandString);
    FreePool(Node);
  }
  while (!IsListEmpty(&mAliasList)) {
    ALIAS_ENTRY *Node = (ALIAS_ENTRY *)GetFirstNode(&mAliasList);
    RemoveListNode(&Node->Link);
    FreePool(Node->CommandString);
    FreePool(Node->Alias);
    FreePool(Node);
  }
  while (!IsListEmpty(&mScriptList)) {
    BUFFER_LIST_ENTRY *Entry = (BUFFER_LIST_ENTRY *)GetFirstNode(&mScriptList);
    RemoveListNode(&Entry->Link);
    ShellCommandDiscardScript((SCRIPT_FILE *)Entry->Buffer);
    FreePool(Entry);
  }
  InternalShellCommandFreeMapList();
  ShellCommandFreeOpenFiles(&mFileHandleList);
  if (mProfileList != NULL) {
    FreePool(mProfileList);
  }
  mProfileList = NULL;
  mProfileListSize = 0;
  gShellCollation = NULL;
  gShellCurrentMapping = NULL;
  return EFI_SUCCESS;
}
