// Hot keys: short key sequences on the console that select a Boot option.
// Each key of a sequence is a key notification of the consoles; the
// notification function follows the keys as they come.
#include "InternalHotkey.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// Both links point at the head itself, which is an empty list, so it can be walked before any hot
// key is added.
LIST_ENTRY mBmHotkeyList = {&mBmHotkeyList, &mBmHotkeyList};
// Holding the lock raises the task priority to TPL_NOTIFY, so no notification at that level or
// below can interrupt a walk of the list.
EFI_LOCK mBmHotkeyLock = EfiInitializeLock(TPL_NOTIFY);
// The option chosen by a hot key. Its OptionNumber doubles as a flag: LoadOptionNumberUnassigned
// means that none is pending.
EFI_BOOT_MANAGER_LOAD_OPTION mBmHotkeyBootOption = {
    LoadOptionNumberUnassigned, LoadOptionTypeBoot, 0, NULL, NULL, NULL, 0, {}, EFI_SUCCESS, NULL, 0};
EFI_EVENT mBmHotkeyTriggered = NULL;

// Runs for each registered key and advances every hot key's own position, so several sequences are
// followed at once. A completed sequence signals mBmHotkeyTriggered and, unless it is the continue
// key, loads its Boot option.
EFI_STATUS EFIAPI BmHotkeyCallback(IN EFI_KEY_DATA *KeyData) {
  if (mBmHotkeyBootOption.OptionNumber != LoadOptionNumberUnassigned) {
    return EFI_SUCCESS;  // a hot-key boot is pending
  }
  DEBUG((DEBUG_INFO, "[Bds]BmHotkeyCallback: %04x:%04x\n", KeyData->Key.ScanCode, KeyData->Key.UnicodeChar));
  AcquireLock(&mBmHotkeyLock);
  for (LIST_ENTRY *Link = GetFirstNode(&mBmHotkeyList); Link != &mBmHotkeyList;
       Link = GetNextNode(&mBmHotkeyList, Link)) {
    BM_HOTKEY *Hotkey = CR(Link, BM_HOTKEY, Link, BM_HOTKEY_SIGNATURE);
    CONST EFI_KEY_DATA &Expected = Hotkey->KeyData[Hotkey->WaitingKey];
    // The shift state is compared only when the console reports a valid one; a plain terminal that
    // cannot report it matches on scan code and character alone.
    BOOLEAN Match = KeyData->Key.ScanCode == Expected.Key.ScanCode &&
                    KeyData->Key.UnicodeChar == Expected.Key.UnicodeChar &&
                    ((KeyData->KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) == 0 ||
                     KeyData->KeyState.KeyShiftState == Expected.KeyState.KeyShiftState);
    if (!Match) {
      Hotkey->WaitingKey = 0;
      continue;
    }
    // With a CodeCount of 2, the first match gives 1 and waits for more; the second gives 2 and
    // completes the sequence.
    if (++Hotkey->WaitingKey < Hotkey->CodeCount) {
      continue;
    }
    // Back to the first key, so the sequence can be used again and WaitingKey stays a valid index
    // into KeyData.
    Hotkey->WaitingKey = 0;
    EFI_STATUS Status = gBS->SignalEvent(mBmHotkeyTriggered);
    ASSERT_EFI_ERROR(Status);
    if (Hotkey->IsContinue) {
      DEBUG((DEBUG_INFO, "[Bds]Continue key pressed!\n"));
      continue;
    }
    CHAR16 Name[kBmOptionNameLength];
    BmOptionName(Name, LoadOptionTypeBoot, Hotkey->BootOption);
    Status = EfiBootManagerLoadOptionFromVariable(Name, &mBmHotkeyBootOption);
    DEBUG((DEBUG_INFO, "[Bds]Hotkey for %s pressed - %r\n", Name, Status));
    // Without this reset, a failed load could leave a number behind, and the test at the top would
    // ignore all later keys.
    if (EFI_ERROR(Status)) {
      mBmHotkeyBootOption.OptionNumber = LoadOptionNumberUnassigned;
    }
  }
  ReleaseLock(&mBmHotkeyLock);
  return EFI_SUCCESS;
}

// Returns the consoles that can deliver key notifications, as a pool array that the caller frees.
// An active console is used alone; without one, all handles with the extended input protocol are
// returned.
EFI_HANDLE *BmListConsoleInHandles(UINTN *Count) {
  *Count = 0;
  if (gST->ConsoleInHandle != NULL) {
    if (EFI_ERROR(gBS->OpenProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, NULL, gImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
      return NULL;
    }
    // Copied to the pool so that both branches give the caller an array it can free the same way.
    EFI_HANDLE *One = static_cast<EFI_HANDLE *>(AllocateCopyPool(sizeof(EFI_HANDLE), &gST->ConsoleInHandle));
    *Count = One != NULL ? 1 : 0;
    return One;
  }
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleTextInputExProtocolGuid, NULL, Count, &Handles))) {
    *Count = 0;
    return NULL;
  }
  return Handles;
}

// Withdraws every key of the hot key from every console. It reads KeyData and CodeCount, so it
// must run before the hot key is freed.
EFI_STATUS BmRemoveHotkeyNotifications(BM_HOTKEY *Hotkey) {
  UINTN Count = 0;
  Zel::PoolPtr<EFI_HANDLE> Handles(BmListConsoleInHandles(&Count));
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = NULL;
    EFI_STATUS Status =
        gBS->HandleProtocol(Handles[Index], &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&Input));
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      continue;
    }
    for (UINTN Key = 0; Key < Hotkey->CodeCount; Key++) {
      // Registering the same key again gives the handle of its registration.
      VOID *Notify = NULL;
      if (!EFI_ERROR(Input->RegisterKeyNotify(Input, &Hotkey->KeyData[Key], BmHotkeyCallback, &Notify))) {
        Status = Input->UnregisterKeyNotify(Input, Notify);
        DEBUG((DEBUG_INFO, "[Bds]UnregisterKeyNotify: %04x/%04x %r\n", Hotkey->KeyData[Key].Key.ScanCode,
               Hotkey->KeyData[Key].Key.UnicodeChar, Status));
      }
    }
  }
  return EFI_SUCCESS;
}

// Event notification that ends the service. It closes its own event, so it runs once, and then
// empties the list.
VOID EFIAPI EfiBootManagerStopHotkeyService(IN EFI_EVENT Event, IN VOID *Context) {
  DEBUG((DEBUG_INFO, "[Bds]Stop Hotkey Service!\n"));
  gBS->CloseEvent(Event);
  AcquireLock(&mBmHotkeyLock);
  // Takes the first entry until none is left, because a freed entry could not be used to find the
  // next one.
  while (!IsListEmpty(&mBmHotkeyList)) {
    BM_HOTKEY *Hotkey = CR(GetFirstNode(&mBmHotkeyList), BM_HOTKEY, Link, BM_HOTKEY_SIGNATURE);
    RemoveListNode(&Hotkey->Link);
    BmRemoveHotkeyNotifications(Hotkey);
    FreePool(Hotkey);
  }
  ReleaseLock(&mBmHotkeyLock);
}
