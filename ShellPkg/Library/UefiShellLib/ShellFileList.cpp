// File lists with wildcards, through the shell protocol or converted from
// the older shell's lists; the quote stripping their arguments go through.
#include "UefiShellLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Expands a file argument, possibly with wildcards, into a linked list of open files, and releases
// such lists. The argument first loses its quotes; then the shell protocol fills the list, or the
// older environment's list is converted node by node into the same structure. The caller holds one
// head pointer, which may already carry entries from earlier calls and becomes NULL when the list
// ends up empty. Whoever opens a list gives it back through ShellFreeFileList, which closes the
// handles as well.
VOID InternalFreeFileInfo(IN EFI_SHELL_FILE_INFO *Node) {
  if (Node->Handle != NULL) {
    FileFunctionMap.CloseFile(Node->Handle);
  }
  if (Node->FullName != NULL) {
    FreePool(const_cast<CHAR16 *>(Node->FullName));
  }
  if (Node->FileName != NULL) {
    FreePool(const_cast<CHAR16 *>(Node->FileName));
  }
  if (Node->Info != NULL) {
    FreePool(Node->Info);
  }
  FreePool(Node);
}

// Appends the successful nodes of the older list to ListHead, taking over
// their open handles. NULL when memory runs out; the nodes added here are
// then gone again.
EFI_SHELL_FILE_INFO *ConvertOldFileList(IN LIST_ENTRY *FileList, IN OUT EFI_SHELL_FILE_INFO *ListHead) {
  LIST_ENTRY *FirstAdded = NULL;
  for (LIST_ENTRY *Link = FileList->ForwardLink; Link != FileList; Link = Link->ForwardLink) {
    SHELL_FILE_ARG *Old = CR(Link, SHELL_FILE_ARG, Link, SHELL_FILE_ARG_SIGNATURE);
    // Nodes the older shell could not open stay behind in its list. If all of them failed, nothing
    // is added and the caller sees an unchanged list.
    if (EFI_ERROR(Old->Status)) {
      continue;
    }
    ASSERT_NOT_NULL(Old->Info);
    EFI_SHELL_FILE_INFO *Node = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
    BOOLEAN Complete = FALSE;
    if (Node != NULL) {
      Node->Status = Old->Status;
      Node->Handle = Old->Handle;
      // The handle now has one owner, the new node. Left in the old node as well, it would still
      // be reachable when ShellOpenFileList frees the old list.
      Old->Handle = NULL;
      Node->FullName = (CHAR16 *)AllocateCopyPool(StrSize(Old->FullName), Old->FullName);
      Node->FileName = (CHAR16 *)AllocateCopyPool(StrSize(Old->FileName), Old->FileName);
      Node->Info = Old->Info == NULL ? NULL : (EFI_FILE_INFO *)AllocateCopyPool((UINTN)Old->Info->Size, Old->Info);
      // The node counts only with all three copies made. A partly filled one is still fit for
      // InternalFreeFileInfo, because the zeroed allocation leaves the missing members NULL.
      Complete = Node->FullName != NULL && Node->FileName != NULL && Node->Info != NULL;
    }
    if (!Complete) {
      if (Node != NULL) {
        InternalFreeFileInfo(Node);
      }
      // Undoes this call's work from the tail, where the nodes were added, back to and including
      // FirstAdded. Entries that were in the list before the call lie ahead of FirstAdded and
      // survive.
      while (FirstAdded != NULL) {
        LIST_ENTRY *Last = ListHead->Link.BackLink;
        RemoveListNode(Last);
        InternalFreeFileInfo((EFI_SHELL_FILE_INFO *)Last);
        if (Last == FirstAdded) {
          FirstAdded = NULL;
        }
      }
      return NULL;
    }
    InsertNodeAtTail(&ListHead->Link, &Node->Link);
    if (FirstAdded == NULL) {
      FirstAdded = &Node->Link;
    }
  }
  return ListHead;
}

}  // namespace

// The copy has the size of the original, which is enough since stripping can only shorten it: "a
// b"c becomes a bc. On success the caller owns the new text and frees it, and the original is not
// changed.
EFI_STATUS EFIAPI ShellStripQuotesCopy(IN CONST CHAR16 *OriginalString, OUT CHAR16 **CleanString) {
  if (OriginalString == NULL || CleanString == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *CleanString = (CHAR16 *)AllocateCopyPool(StrSize(OriginalString), OriginalString);
  if (*CleanString == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Every quote goes, adjacent ones too: '""' leaves the empty text.
  CHAR16 *To = *CleanString;
  // Works in place: To never gets ahead of From, so no character is overwritten before it has been
  // read.
  for (CHAR16 *From = *CleanString; *From != u'\0'; ++From) {
    if (*From != u'"') {
      *To++ = *From;
    }
  }
  *To = u'\0';
  return EFI_SUCCESS;
}

// *ListHead may be NULL, and a head is then allocated, or an existing list, which gets the new
// matches appended. A call that leaves the list with no entries frees the head, sets it to NULL
// and returns EFI_NOT_FOUND, even if the head came from the caller.
EFI_STATUS EFIAPI ShellOpenFileList(IN CHAR16 *Arg, IN UINT64 OpenMode, IN OUT EFI_SHELL_FILE_INFO **ListHead) {
  ASSERT_NOT_NULL(Arg);
  ASSERT_NOT_NULL(ListHead);
  CHAR16 *CleanFilePathStr = NULL;
  EFI_STATUS Status = ShellStripQuotesCopy(Arg, &CleanFilePathStr);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (gShellProtocol != NULL) {
    if (*ListHead == NULL) {
      *ListHead = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
      if (*ListHead == NULL) {
        FreePool(CleanFilePathStr);
        return EFI_OUT_OF_RESOURCES;
      }
      InitializeListHead(&(*ListHead)->Link);
    }
    Status = gShellProtocol->OpenFileList(CleanFilePathStr, OpenMode, ListHead);
    if (*ListHead != NULL) {
      // Repeated calls on one list can match the same file twice, so duplicates are removed after
      // each. An error from opening takes precedence over the result of this step.
      EFI_STATUS Dedup = gShellProtocol->RemoveDupInFileList(ListHead);
      if (!EFI_ERROR(Status)) {
        Status = Dedup;
      }
    }
    if (*ListHead != NULL && IsListEmpty(&(*ListHead)->Link)) {
      FreePool(*ListHead);
      *ListHead = NULL;
      Status = EFI_NOT_FOUND;
    }
  } else if (mEfiShellEnvironment2 == NULL) {
    Status = EFI_UNSUPPORTED;
  } else {
    LIST_ENTRY OldList;
    InitializeListHead(&OldList);
    Status = mEfiShellEnvironment2->FileMetaArg(CleanFilePathStr, &OldList);
    if (!EFI_ERROR(Status)) {
      BOOLEAN MadeHead = FALSE;
      if (*ListHead == NULL) {
        *ListHead = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
        if (*ListHead != NULL) {
          InitializeListHead(&(*ListHead)->Link);
          MadeHead = TRUE;
        }
      }
      if (*ListHead == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      } else if (ConvertOldFileList(&OldList, *ListHead) == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        // Only a head made in this call is dropped here. A caller's list keeps its earlier
        // entries, since the conversion has already removed its own.
        if (MadeHead) {
          FreePool(*ListHead);
          *ListHead = NULL;
        }
      }
      // Runs after success and failure alike, because the converted nodes hold copies of the names
      // and info and share no memory with the old list.
      mEfiShellEnvironment2->FreeFileList(&OldList);
      if (*ListHead != NULL && IsListEmpty(&(*ListHead)->Link)) {
        FreePool(*ListHead);
        *ListHead = NULL;
        Status = EFI_NOT_FOUND;
      }
    }
  }
  FreePool(CleanFilePathStr);
  return Status;
}

EFI_STATUS EFIAPI ShellFreeFileList(IN EFI_SHELL_FILE_INFO **ListHead) {
  if (ListHead == NULL || *ListHead == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (gShellProtocol != NULL) {
    return gShellProtocol->FreeFileList(ListHead);
  }
  if (mEfiShellEnvironment2 == NULL) {
    return EFI_UNSUPPORTED;
  }
  LIST_ENTRY *Head = &(*ListHead)->Link;
  // Each node is unlinked before it is freed, so the list stays walkable. The cast from link to
  // node relies on Link being the first member of EFI_SHELL_FILE_INFO.
  while (!IsListEmpty(Head)) {
    LIST_ENTRY *Node = GetFirstNode(Head);
    RemoveListNode(Node);
    InternalFreeFileInfo((EFI_SHELL_FILE_INFO *)Node);
  }
  FreePool(*ListHead);
  *ListHead = NULL;
  return EFI_SUCCESS;
}

// Name may be a pattern, in which case success means at least one match. The files are really
// opened for reading, and the list is released again at once.
EFI_STATUS EFIAPI ShellPathExists(IN CONST CHAR16 *Name) {
  EFI_SHELL_FILE_INFO *List = NULL;
  EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Name), EFI_FILE_MODE_READ, &List);
  if (!EFI_ERROR(Status)) {
    ShellFreeFileList(&List);
  }
  return Status;
}
