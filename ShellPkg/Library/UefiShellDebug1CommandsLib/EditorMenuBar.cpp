// The function-key and Ctrl-key tables that turn keys into editor commands.
#include "EditorBars.h"
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Finds the command for a key by using the key's code as an index. The function-key items are
// copied, so the caller's array may go after MenuBarInit, while the Ctrl-key table is only pointed
// to and must outlive its use.
EDITOR_MENU_ITEM *mMenuItems = NULL;
UINTN mNumItems = 0;
CONST EDITOR_MENU_FUNCTION *mControlTable = NULL;

}  // namespace

EFI_STATUS MenuBarInit(IN CONST EDITOR_MENU_ITEM *Items) {
  MenuBarCleanup();
  UINTN Count = 0;
  while (Items[Count].Function != NULL) {
    ++Count;
  }
  mMenuItems = static_cast<EDITOR_MENU_ITEM *>(AllocateCopyPool((Count + 1) * sizeof(EDITOR_MENU_ITEM), Items));
  if (mMenuItems == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  mNumItems = Count;
  return EFI_SUCCESS;
}

VOID MenuBarCleanup(VOID) {
  if (mMenuItems != NULL) {
    FreePool(mMenuItems);
    mMenuItems = NULL;
  }
  mNumItems = 0;
}

EFI_STATUS ControlHotKeyInit(IN CONST EDITOR_MENU_FUNCTION *Table) {
  mControlTable = Table;
  return EFI_SUCCESS;
}

EFI_STATUS MenuBarDispatchFunctionKey(IN CONST EFI_INPUT_KEY *Key) {
  // F1 gives 0 and F3 gives 2; a scan code below F1 goes negative and is caught before the
  // unsigned compare.
  CONST INTN Index = static_cast<INTN>(Key->ScanCode) - SCAN_F1;
  if (Index < 0 || static_cast<UINTN>(Index) >= mNumItems) {
    StatusBarSetStatusString(u"Unknown Command");
    return EFI_SUCCESS;
  }
  return mMenuItems[Index].Function();
}

EFI_STATUS MenuBarDispatchControlHotKey(IN CONST EFI_INPUT_KEY *Key) {
  // The character itself is the index: Ctrl-E arrives as 5. An empty slot counts as not found.
  if (mControlTable == NULL || Key->UnicodeChar >= kEditorControlKeys || mControlTable[Key->UnicodeChar] == NULL) {
    return EFI_NOT_FOUND;
  }
  mControlTable[Key->UnicodeChar]();
  return EFI_SUCCESS;
}
