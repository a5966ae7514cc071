// The hot keys the Key#### variables define (UEFI EFI_KEY_OPTION), made key
// notifications of the console input, and the boot of the option whose
// keys were typed.
#include "InternalHotkey.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

using Zel::PoolPtr;

namespace {

// EFI_KEY_OPTION: KeyData (UINT32), BootOptionCrc (UINT32), BootOption
// (UINT16), then InputKeyCount keys of {ScanCode, UnicodeChar}.
constexpr UINTN kKeyOptionHeaderSize = 10;
constexpr UINTN kInputKeySize = 4;
constexpr UINT32 kShiftPressed = 1u << 8;
constexpr UINT32 kControlPressed = 1u << 9;
constexpr UINT32 kAltPressed = 1u << 10;
constexpr UINT32 kLogoPressed = 1u << 11;
constexpr UINT32 kMenuPressed = 1u << 12;
constexpr UINT32 kSysReqPressed = 1u << 13;

// Accepts exactly "Key" plus four hex digits, so "Key001A" gives 26. Measuring with a bound of 9
// is enough to tell a length of 7 from anything longer. BmCharToUint knows no lowercase digits, so
// "Key001a" is refused. Number is written on success alone.
BOOLEAN IsKeyOptionName(CONST CHAR16 *Name, UINT16 *Number) {
  if (StrnLenS(Name, 9) != 7 || CompareMem(Name, u"Key", 3 * sizeof(CHAR16)) != 0) {
    return FALSE;
  }
  UINTN Value = 0;
  for (UINTN Index = 3; Index < 7; Index++) {
    UINTN Digit = BmCharToUint(Name[Index]);
    if (Digit == MAX_UINTN) {
      return FALSE;
    }
    Value = Value * 16 + Digit;
  }
  *Number = static_cast<UINT16>(Value);
  return TRUE;
}

// Each modifier bit becomes one input-protocol flag, the left-hand one where a key has two sides.
// KeyData 0x40000300 (one key, shift and control) gives the valid flag, left shift and left
// control. The valid flag is set even without modifiers, which states that none is pressed.
UINT32 ShiftStateOf(UINT32 KeyData) {
  UINT32 State = EFI_SHIFT_STATE_VALID;
  const struct {
    UINT32 Bit;
    UINT32 Pressed;
  } kModifiers[] = {{kShiftPressed, EFI_LEFT_SHIFT_PRESSED}, {kControlPressed, EFI_LEFT_CONTROL_PRESSED},
                    {kAltPressed, EFI_LEFT_ALT_PRESSED},     {kLogoPressed, EFI_LEFT_LOGO_PRESSED},
                    {kMenuPressed, EFI_MENU_KEY_PRESSED},    {kSysReqPressed, EFI_SYS_REQ_PRESSED}};
  for (const auto &Modifier : kModifiers) {
    if ((KeyData & Modifier.Bit) != 0) {
      State |= Modifier.Pressed;
    }
  }
  return State;
}

// The CRC-32 of the Boot#### the key option names must match its own, else
// the key option is stale and ignored.
BOOLEAN BootOptionMatchesCrc(UINT16 Number, UINT32 Crc) {
  CHAR16 Name[kBmOptionNameLength];
  BmOptionName(Name, LoadOptionTypeBoot, Number);
  VOID *Data = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(GetVariableAllocated(Name, &gEfiGlobalVariableGuid, &Data, &Size))) {
    return FALSE;
  }
  PoolPtr<VOID> Owned(Data);
  UINT32 Actual = 0;
  // The CRC covers the whole variable, so a new description or new optional data makes the key
  // option stale just as a new path does.
  return !EFI_ERROR(gBS->CalculateCrc32(Data, Size, &Actual)) && Actual == Crc;
}

// A hot key from one Key#### variable's data; NULL when the data is no key
// option or names an option that has changed.
BM_HOTKEY *HotkeyFromKeyOption(CONST UINT8 *Data, UINTN Size) {
  if (Size < kKeyOptionHeaderSize) {
    return NULL;
  }
  UINT32 KeyData = ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Data));
  UINT32 Crc = ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Data + 4));
  UINT16 BootOption = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Data + 8));
  // The top two bits hold the key count, so it is at most 3. Two keys need exactly 10 + 2 * 4 = 18
  // bytes, and this exact match keeps the key reads below inside Data. The CRC test comes last
  // because it has to read another variable.
  UINTN Count = KeyData >> 30;
  if (Count == 0 || Size != kKeyOptionHeaderSize + Count * kInputKeySize || !BootOptionMatchesCrc(BootOption, Crc)) {
    return NULL;
  }
  BM_HOTKEY *Hotkey = static_cast<BM_HOTKEY *>(AllocateZeroPool(sizeof(BM_HOTKEY)));
  if (Hotkey == NULL) {
    return NULL;
  }
  Hotkey->Signature = BM_HOTKEY_SIGNATURE;
  Hotkey->BootOption = BootOption;
  Hotkey->CodeCount = static_cast<UINT8>(Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    CONST UINT8 *Key = Data + kKeyOptionHeaderSize + Index * kInputKeySize;
    Hotkey->KeyData[Index].Key.ScanCode = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Key));
    Hotkey->KeyData[Index].Key.UnicodeChar = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Key + 2));
    // The modifiers are stored once for the whole sequence, so each key gets the same shift state.
    Hotkey->KeyData[Index].KeyState.KeyShiftState = ShiftStateOf(KeyData);
  }
  return Hotkey;
}

// Registers every key of the sequence separately on each console input handle that has the
// extended input protocol; a two-key hot key makes two registrations per handle. The protocol is
// given pointers into Hotkey, which stays allocated in the list.
VOID RegisterHotkey(BM_HOTKEY *Hotkey) {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles(BmListConsoleInHandles(&Count));
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiSimpleTextInputExProtocolGuid,
                                      reinterpret_cast<VOID **>(&Input)))) {
      continue;
    }
    for (UINTN Key = 0; Key < Hotkey->CodeCount; Key++) {
      VOID *Notify = NULL;
      Input->RegisterKeyNotify(Input, &Hotkey->KeyData[Key], BmHotkeyCallback, &Notify);
    }
  }
}

VOID CollectKeyOption(CHAR16 *Name, EFI_GUID *Guid, VOID *) {
  UINT16 Number;
  if (!CompareGuid(Guid, &gEfiGlobalVariableGuid) || !IsKeyOptionName(Name, &Number)) {
    return;
  }
  VOID *Data = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(GetVariableAllocated(Name, Guid, &Data, &Size))) {
    return;
  }
  PoolPtr<VOID> Owned(Data);
  BM_HOTKEY *Hotkey = HotkeyFromKeyOption(static_cast<UINT8 *>(Data), Size);
  if (Hotkey == NULL) {
    DEBUG((DEBUG_INFO, "[Bds] %s is no usable key option - skipped\n", Name));
    return;
  }
  // The list holds the hot key from here on. It is linked before its keys are registered, so a
  // notification that comes early already finds it. The lock covers the insertion alone and is
  // released before the protocol calls.
  AcquireLock(&mBmHotkeyLock);
  InsertNodeAtTail(&mBmHotkeyList, &Hotkey->Link);
  ReleaseLock(&mBmHotkeyLock);
  RegisterHotkey(Hotkey);
}

}  // namespace

EFI_STATUS EFIAPI EfiBootManagerStartHotkeyService(OUT EFI_EVENT *HotkeyTriggered) {
  // The event is created once and kept, so a later call hands out the same one.
  if (mBmHotkeyTriggered == NULL) {
    EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, EmptyEventNotify, NULL, &mBmHotkeyTriggered);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (HotkeyTriggered != NULL) {
    *HotkeyTriggered = mBmHotkeyTriggered;
  }
  BmForEachVariable(CollectKeyOption, NULL);
  return EFI_SUCCESS;
}

VOID EFIAPI EfiBootManagerHotkeyBoot(VOID) {
  if (mBmHotkeyBootOption.OptionNumber == LoadOptionNumberUnassigned) {
    return;
  }
  EfiBootManagerBoot(&mBmHotkeyBootOption);
  // EfiBootManagerFreeLoadOption does not release ExitData, so it is freed here, before ZeroMem
  // wipes the pointer.
  if (mBmHotkeyBootOption.ExitData != NULL) {
    FreePool(mBmHotkeyBootOption.ExitData);
  }
  EfiBootManagerFreeLoadOption(&mBmHotkeyBootOption);
  ZeroMem(&mBmHotkeyBootOption, sizeof(mBmHotkeyBootOption));
  // Zero is a real option number (Boot0000). Without this line the cleared record would pass the
  // test above on the next call and an empty option would be booted.
  mBmHotkeyBootOption.OptionNumber = LoadOptionNumberUnassigned;
}
