// The menu records the pages show: entries with a context of their kind,
// kept in menu order.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>

#include "BootMaintenance.h"

// Keeps the menus as growing arrays of pointers to entries, each entry carrying a context whose
// type follows from its kind. An entry is created empty, filled by the caller and appended; from
// then on the menu owns it, and removing it or freeing the menu destroys it with its context,
// texts and string ids. Released ids go to a shared free list, from which BmmNewString takes
// before it asks HII for a new one. The menus and that list are global state, so BmmFreeStrings
// belongs after the last release.
BMM_MENU_OPTION BootOptionMenu = {};
BMM_MENU_OPTION DriverOptionMenu = {};
BMM_MENU_OPTION ConsoleInpMenu = {};
BMM_MENU_OPTION ConsoleOutMenu = {};
BMM_MENU_OPTION ConsoleErrMenu = {};
BMM_MENU_OPTION SerialTerminalMenu = {};

namespace {

// Zero stands for an unknown kind, which BmmCreateMenuEntry refuses.
UINTN ContextSize(IN UINTN ContextKind) {
  switch (ContextKind) {
    case BM_LOAD_CONTEXT_SELECT:
      return sizeof(BMM_LOAD_CONTEXT);
    case BM_CONSOLE_CONTEXT_SELECT:
      return sizeof(BMM_CONSOLE_CONTEXT);
    case BM_TERMINAL_CONTEXT_SELECT:
      return sizeof(BMM_TERMINAL_CONTEXT);
    default:
      return 0;
  }
}

VOID FreeIfPresent(IN VOID *Buffer) {
  if (Buffer != NULL) {
    FreePool(Buffer);
  }
}

// String ids given back by destroyed entries and rebuilt pages. The menus
// are rebuilt on every save and some pages on every visit; handing the
// same ids out again keeps the formset's string package from growing with
// each rebuild.
struct {
  // Used as a stack: the first Count elements are free ids, and the one released last is handed
  // out first.
  EFI_STRING_ID *Ids;
  UINTN Count;
  UINTN Capacity;
} mFreeStrings = {};

}  // namespace

// Returns an entry with a zeroed context, or NULL for an unknown kind or when memory runs out,
// with nothing left allocated. Zeroed pointers and string ids count as absent when the entry is
// destroyed, so a partly filled entry can be destroyed too.
BMM_MENU_ENTRY *BmmCreateMenuEntry(IN UINTN ContextKind) {
  UINTN Size = ContextSize(ContextKind);
  if (Size == 0) {
    return NULL;
  }
  auto *Entry = static_cast<BMM_MENU_ENTRY *>(AllocateZeroPool(sizeof(BMM_MENU_ENTRY)));
  if (Entry == NULL) {
    return NULL;
  }
  Entry->Context = AllocateZeroPool(Size);
  if (Entry->Context == NULL) {
    FreePool(Entry);
    return NULL;
  }
  Entry->Signature = BMM_MENU_ENTRY_SIGNATURE;
  Entry->ContextKind = ContextKind;
  return Entry;
}

// Frees the entry and all it owns, but does not touch the menu; a caller that keeps the menu must
// drop the pointer, as BmmRemoveMenuEntry does.
VOID BmmDestroyMenuEntry(IN BMM_MENU_ENTRY *Entry) {
  switch (Entry->ContextKind) {
    case BM_LOAD_CONTEXT_SELECT: {
      auto *Load = static_cast<BMM_LOAD_CONTEXT *>(Entry->Context);
      FreeIfPresent(Load->FilePathList);
      FreeIfPresent(Load->OptionalData);
      break;
    }
    case BM_CONSOLE_CONTEXT_SELECT:
      FreeIfPresent(static_cast<BMM_CONSOLE_CONTEXT *>(Entry->Context)->DevicePath);
      break;
    case BM_TERMINAL_CONTEXT_SELECT:
      FreeIfPresent(static_cast<BMM_TERMINAL_CONTEXT *>(Entry->Context)->DevicePath);
      break;
    default:
      break;
  }
  FreePool(Entry->Context);
  BmmReleaseString(Entry->DisplayStringToken);
  // Both tokens may be the same id. Releasing it twice would list it twice, and two later strings
  // would then overwrite each other.
  if (Entry->HelpStringToken != Entry->DisplayStringToken) {
    BmmReleaseString(Entry->HelpStringToken);
  }
  FreeIfPresent(Entry->DisplayString);
  FreeIfPresent(Entry->HelpString);
  FreePool(Entry);
}

BMM_MENU_ENTRY *BmmGetMenuEntry(IN CONST BMM_MENU_OPTION *Menu, IN UINTN Index) {
  ASSERT_REPORTING(Index < Menu->MenuNumber, "MenuNumber < MenuOption->MenuNumber");
  BMM_MENU_ENTRY *Entry = Menu->Entries[Index];
  ASSERT_REPORTING(Entry->Signature == BMM_MENU_ENTRY_SIGNATURE, "CR has Bad Signature");
  return Entry;
}

// Grows the array by doubling: 8, 16, 32 and so on. On FALSE the menu is unchanged and the entry
// still belongs to the caller.
BOOLEAN BmmAppendMenuEntry(IN OUT BMM_MENU_OPTION *Menu, IN BMM_MENU_ENTRY *Entry) {
  if (Menu->MenuNumber == Menu->Capacity) {
    UINTN Capacity = Menu->Capacity == 0 ? 8 : Menu->Capacity * 2;
    auto *Grown = static_cast<BMM_MENU_ENTRY **>(
        ReallocatePool(Menu->Capacity * sizeof(BMM_MENU_ENTRY *), Capacity * sizeof(BMM_MENU_ENTRY *), Menu->Entries));
    if (Grown == NULL) {
      return FALSE;
    }
    Menu->Entries = Grown;
    Menu->Capacity = Capacity;
  }
  Menu->Entries[Menu->MenuNumber++] = Entry;
  return TRUE;
}

VOID BmmRemoveMenuEntry(IN OUT BMM_MENU_OPTION *Menu, IN UINTN Index) {
  BmmDestroyMenuEntry(BmmGetMenuEntry(Menu, Index));
  // Closes the gap: removing index 1 of 5 moves three pointers, removing the last moves none.
  // Every later entry's index drops by one, so a loop that removes must not step past the entry
  // that moved in.
  CopyMem(&Menu->Entries[Index], &Menu->Entries[Index + 1], (Menu->MenuNumber - Index - 1) * sizeof(BMM_MENU_ENTRY *));
  --Menu->MenuNumber;
}

VOID BmmFreeMenu(IN OUT BMM_MENU_OPTION *Menu) {
  for (UINTN Index = 0; Index < Menu->MenuNumber; ++Index) {
    BmmDestroyMenuEntry(Menu->Entries[Index]);
  }
  FreeIfPresent(Menu->Entries);
  *Menu = {};
}

CHAR16 *BmmDevicePathToText(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL) {
    return NULL;
  }
  // The text is allocated, and the caller frees it.
  CHAR16 *Text = ConvertDevicePathToText(DevicePath, FALSE, TRUE);
  ASSERT_REPORTING(Text != NULL, "ToText != ((void *) 0)");
  return Text;
}

EFI_STRING_ID BmmNewString(IN CONST CHAR16 *Text) {
  // Taking an id only lowers Count and leaves the id in the array, which is why raising Count
  // again is enough to give it back. With id 0, HiiSetString makes a new string instead of
  // replacing one.
  EFI_STRING_ID Reused = mFreeStrings.Count != 0 ? mFreeStrings.Ids[--mFreeStrings.Count] : 0;
  EFI_STRING_ID Id = HiiSetString(mBmmCallbackInfo->BmmHiiHandle, Reused, const_cast<CHAR16 *>(Text), NULL);
  if (Id == 0 && Reused != 0) {
    // The id stays free for the next caller.
    ++mFreeStrings.Count;
  }
  return Id;
}

// The string itself is not deleted; its text stays until the id is reused. An id must therefore be
// released only when nothing shown still refers to it.
VOID BmmReleaseString(IN EFI_STRING_ID Id) {
  if (Id == 0) {
    return;
  }
  if (mFreeStrings.Count == mFreeStrings.Capacity) {
    UINTN Capacity = mFreeStrings.Capacity == 0 ? 16 : mFreeStrings.Capacity * 2;
    auto *Grown = static_cast<EFI_STRING_ID *>(ReallocatePool(mFreeStrings.Capacity * sizeof(EFI_STRING_ID),
                                                              Capacity * sizeof(EFI_STRING_ID), mFreeStrings.Ids));
    if (Grown == NULL) {
      // Without room the id is only not reused; its text stays as it was.
      return;
    }
    mFreeStrings.Ids = Grown;
    mFreeStrings.Capacity = Capacity;
  }
  mFreeStrings.Ids[mFreeStrings.Count++] = Id;
}

VOID BmmFreeStrings(VOID) {
  FreeIfPresent(mFreeStrings.Ids);
  mFreeStrings = {};
}
