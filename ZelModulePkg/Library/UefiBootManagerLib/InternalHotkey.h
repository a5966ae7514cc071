// The hot-key list that the key notifications follow and the options that
// a hot key boots.
#pragma once

#include "InternalBm.h"

#include <Library/UefiLib.h>
#include <Protocol/SimpleTextInEx.h>

#define BM_HOTKEY_SIGNATURE SIGNATURE_32('b', 'm', 'h', 'k')
constexpr UINTN kBmMaxHotkeyKeys = 3;

struct BM_HOTKEY {
  UINT32 Signature;
  LIST_ENTRY Link;
  BOOLEAN IsContinue;
  UINT16 BootOption;
  UINT8 CodeCount;
  UINT8 WaitingKey;
  EFI_KEY_DATA KeyData[kBmMaxHotkeyKeys];
};

extern LIST_ENTRY mBmHotkeyList;
extern EFI_LOCK mBmHotkeyLock;
extern EFI_BOOT_MANAGER_LOAD_OPTION mBmHotkeyBootOption;
extern EFI_EVENT mBmHotkeyTriggered;

EFI_STATUS EFIAPI BmHotkeyCallback(IN EFI_KEY_DATA *KeyData);
EFI_HANDLE *BmListConsoleInHandles(UINTN *Count);
EFI_STATUS BmRemoveHotkeyNotifications(BM_HOTKEY *Hotkey);
