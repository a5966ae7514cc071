// The file explorer's current list: its entries, each a volume, a load-file
// device, a directory or a file, and the page they make.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

#include "FileExplorer.h"
#include "FileExplorerLibStrDefs.h"

namespace {

// Keeps the explorer's entries in a linked list and turns that list into the opcodes of one form.
// An entry is created zeroed, filled in, then appended, which registers its text and hands it to
// the menu; emptying the menu destroys it. The page is rebuilt whole from gFsOptionMenu, between a
// start and an end label held in two opcode handles that stay allocated until the next rebuild or
// an explicit free.
constexpr EFI_FORM_ID kFileExplorerForm = 0x1000;
constexpr UINT16 kStartLabel = 0x1000, kEndLabel = 0xFFFF;

VOID *mStartOpCodeHandle = NULL;
VOID *mEndOpCodeHandle = NULL;

// Opcodes append to a handle, so reusing the old ones would keep the previous page's entries. Each
// label must be its handle's first opcode, where HiiUpdateForm looks for it.
VOID ResetFileExplorerLabels(VOID) {
  FreeFileExplorerLabels();
  mStartOpCodeHandle = HiiAllocateOpCodeHandle();
  mEndOpCodeHandle = HiiAllocateOpCodeHandle();
  ASSERT_NOT_NULL(mStartOpCodeHandle);
  ASSERT_NOT_NULL(mEndOpCodeHandle);
  HiiCreateLabelOpCode(mStartOpCodeHandle, kStartLabel);
  HiiCreateLabelOpCode(mEndOpCodeHandle, kEndLabel);
}

}  // namespace

FILE_MENU gFsOptionMenu = {};

// Zeroing lets DestroyFileMenuEntry take a partly filled entry, since it skips pointers that are
// still NULL.
FILE_MENU_ENTRY *CreateFileMenuEntry(VOID) {
  auto *Entry = static_cast<FILE_MENU_ENTRY *>(AllocateZeroPool(sizeof(FILE_MENU_ENTRY)));
  if (Entry != NULL) {
    Entry->Signature = FILE_MENU_ENTRY_SIGNATURE;
  }
  return Entry;
}

VOID DestroyFileMenuEntry(IN FILE_MENU_ENTRY *Entry) {
  FILE_CONTEXT *Context = &Entry->Context;
  // A volume owns its root; a directory's entries share the directory the
  // explorer owns. A load-file device's path is the handle's own.
  if (Context->IsRoot && Context->FileHandle != NULL) {
    Context->FileHandle->Close(Context->FileHandle);
  }
  if (!Context->IsLoadFile && Context->DevicePath != NULL) {
    FreePool(Context->DevicePath);
  }
  if (Context->FileName != NULL) {
    FreePool(Context->FileName);
  }
  if (Entry->DisplayString != NULL) {
    FreePool(Entry->DisplayString);
  }
  if (Entry->HelpString != NULL) {
    FreePool(Entry->HelpString);
  }
  FreePool(Entry);
}

VOID FreeFileMenu(IN FILE_MENU *Menu) {
  while (!IsListEmpty(&Menu->Head)) {
    FILE_MENU_ENTRY *Entry = CR(GetFirstNode(&Menu->Head), FILE_MENU_ENTRY, Link, FILE_MENU_ENTRY_SIGNATURE);
    // The link lies inside the entry, so it must leave the list before the entry is freed.
    RemoveListNode(&Entry->Link);
    DestroyFileMenuEntry(Entry);
  }
  Menu->MenuNumber = 0;
}

FILE_MENU_ENTRY *GetFileMenuEntry(IN FILE_MENU *Menu, IN UINTN Index) {
  // The bound keeps the walk from running round to the list head, which is no entry and would fail
  // the signature check in CR.
  if (Index >= Menu->MenuNumber) {
    return NULL;
  }
  LIST_ENTRY *Link = GetFirstNode(&Menu->Head);
  for (UINTN Step = 0; Step < Index; ++Step) {
    Link = GetNextNode(&Menu->Head, Link);
  }
  return CR(Link, FILE_MENU_ENTRY, Link, FILE_MENU_ENTRY_SIGNATURE);
}

// DisplayString must be set first, as the token is made from it; string id 0 asks HII for a new
// string. The menu owns Entry afterwards.
VOID AppendFileMenuEntry(IN FILE_MENU *Menu, IN FILE_MENU_ENTRY *Entry) {
  Entry->DisplayStringToken = HiiSetString(gFileExplorerHiiHandle, 0, Entry->DisplayString, NULL);
  InsertNodeAtTail(&Menu->Head, &Entry->Link);
  ++Menu->MenuNumber;
}

VOID UpdateFileExplorerPage(VOID) {
  ResetFileExplorerLabels();
  for (UINTN Index = 0; Index < gFsOptionMenu.MenuNumber; ++Index) {
    FILE_MENU_ENTRY *Entry = GetFileMenuEntry(&gFsOptionMenu, Index);
    // The question id encodes the position: entry 3 gets FILE_OPTION_OFFSET + 3, so subtracting
    // the offset gives back the index.
    const auto Question = static_cast<EFI_QUESTION_ID>(FILE_OPTION_OFFSET + Index);
    if (Entry->Context.IsDir) {
      // A directory's goto targets the very form being built, so choosing it stays on this page.
      HiiCreateGotoOpCode(mStartOpCodeHandle, kFileExplorerForm, Entry->DisplayStringToken, STR_NULL_STRING,
                          EFI_IFR_FLAG_CALLBACK, Question);
    } else {
      HiiCreateActionOpCode(mStartOpCodeHandle, Question, Entry->DisplayStringToken, STR_NULL_STRING,
                            EFI_IFR_FLAG_CALLBACK, 0);
    }
  }
  HiiUpdateForm(gFileExplorerHiiHandle, &gFileExplorerFormSetGuid, kFileExplorerForm, mStartOpCodeHandle,
                mEndOpCodeHandle);
}

VOID FreeFileExplorerLabels(VOID) {
  if (mStartOpCodeHandle != NULL) {
    HiiFreeOpCodeHandle(mStartOpCodeHandle);
  }
  if (mEndOpCodeHandle != NULL) {
    HiiFreeOpCodeHandle(mEndOpCodeHandle);
  }
  mStartOpCodeHandle = mEndOpCodeHandle = NULL;
}
