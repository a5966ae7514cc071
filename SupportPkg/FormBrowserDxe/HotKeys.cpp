// The browser's extension protocol: the hot keys every form shows (the
// display engine registers its own), a check for a key, and running an
// action word on the formset being shown.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

struct BROWSER_HOT_KEY {
  FORM_DISPLAY_HOT_KEY Display;
  EFI_INPUT_KEY Key;
};

BROWSER_HOT_KEY *FindHotKey(CONST EFI_INPUT_KEY *Key) {
  LIST_ENTRY *Head = &mDisplayForm.HotKeyListHead;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    auto *HotKey = BASE_CR(Link, BROWSER_HOT_KEY, Display.Link);
    if (HotKey->Key.ScanCode == Key->ScanCode && HotKey->Key.UnicodeChar == Key->UnicodeChar) {
      return HotKey;
    }
  }
  return NULL;
}

VOID FreeHotKey(BROWSER_HOT_KEY *HotKey) {
  RemoveListNode(&HotKey->Display.Link);
  if (HotKey->Display.HelpString != NULL) {
    FreePool(HotKey->Display.HelpString);
  }
  FreePool(HotKey);
}

EFI_STATUS EFIAPI ExecuteAction(IN UINT32 Action, IN UINT16 DefaultId) {
  if (gBrowserSession == NULL) {
    return EFI_NOT_READY;
  }
  return SessionAction(gBrowserSession, Action, DefaultId);
}

BOOLEAN EFIAPI IsHotKeyRegistered(IN EFI_INPUT_KEY *KeyData) {
  return KeyData != NULL && FindHotKey(KeyData) != NULL;
}

// Action 0 takes a key away; a key registered again gets the new action.
// The help text is copied: the caller keeps its own.
EFI_STATUS EFIAPI AddHotKey(IN EFI_INPUT_KEY *KeyData, IN UINT32 Action, IN UINT16 DefaultId,
                            IN CHAR16 *HelpString OPTIONAL) {
  if (KeyData == NULL || (Action != 0 && HelpString == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_HOT_KEY *HotKey = FindHotKey(KeyData);
  if (Action == 0) {
    if (HotKey == NULL) {
      return EFI_NOT_FOUND;
    }
    FreeHotKey(HotKey);
    return EFI_SUCCESS;
  }
  auto *Help = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(HelpString), HelpString));
  if (Help == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (HotKey == NULL) {
    HotKey = static_cast<BROWSER_HOT_KEY *>(AllocateZeroPool(sizeof(BROWSER_HOT_KEY)));
    if (HotKey == NULL) {
      FreePool(Help);
      return EFI_OUT_OF_RESOURCES;
    }
    HotKey->Display.Signature = BROWSER_HOT_KEY_SIGNATURE;
    HotKey->Key = *KeyData;
    HotKey->Display.KeyData = &HotKey->Key;
    InsertNodeAtTail(&mDisplayForm.HotKeyListHead, &HotKey->Display.Link);
  } else {
    FreePool(HotKey->Display.HelpString);
  }
  HotKey->Display.Action = Action;
  HotKey->Display.DefaultId = DefaultId;
  HotKey->Display.HelpString = Help;
  return EFI_SUCCESS;
}

}  // namespace

FORM_BROWSER_EXTENSION_PROTOCOL mBrowserExtension = {ExecuteAction, IsHotKeyRegistered, AddHotKey};
FORM_DISPLAY_FORM mDisplayForm = {};

VOID FreeHotKeys(VOID) {
  LIST_ENTRY *Head = &mDisplayForm.HotKeyListHead;
  while (Head->ForwardLink != NULL && !IsListEmpty(Head)) {
    FreeHotKey(BASE_CR(Head->ForwardLink, BROWSER_HOT_KEY, Display.Link));
  }
}
