// The one shell-protocol instance this shell publishes, its installation in
// place of older instances, the Ctrl-C and Ctrl-S hooks, and the small
// members.
#include "ShellProtocol.h"

#include "ShellCommandLine.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FileHandleLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The order is the binary interface other programs call through.
EFI_SHELL_PROTOCOL mShellProtocol = {
    EfiShellExecute,
    EfiShellGetEnv,
    EfiShellSetEnv,
    EfiShellGetAlias,
    EfiShellSetAlias,
    EfiShellGetHelpText,
    EfiShellGetDevicePathFromMap,
    EfiShellGetMapFromDevicePath,
    EfiShellGetDevicePathFromFilePath,
    EfiShellGetFilePathFromDevicePath,
    EfiShellSetMap,
    EfiShellGetCurDir,
    EfiShellSetCurDir,
    EfiShellOpenFileList,
    EfiShellFreeFileList,
    EfiShellRemoveDupInFileList,
    EfiShellBatchIsActive,
    EfiShellIsRootShell,
    EfiShellEnablePageBreak,
    EfiShellDisablePageBreak,
    EfiShellGetPageBreak,
    EfiShellGetDeviceName,
    FileHandleGetInfo,
    FileHandleSetInfo,
    EfiShellOpenFileByName,
    EfiShellCloseFile,
    EfiShellCreateFile,
    FileHandleRead,
    FileHandleWrite,
    FileHandleDelete,
    EfiShellDeleteFileByName,
    FileHandleGetPosition,
    FileHandleSetPosition,
    FileHandleFlush,
    EfiShellFindFiles,
    EfiShellFindFilesInDir,
    FileHandleGetSize,
    EfiShellOpenRoot,
    EfiShellOpenRootByHandle,
    NULL,
    EFI_SHELL_MAJOR_VERSION,
    EFI_SHELL_MINOR_VERSION,
    EfiShellRegisterGuidName,
    EfiShellGetGuidName,
    EfiShellGetGuidFromName,
    EfiShellGetEnvEx,
};

// Complete shift states, compared for equality: exactly one Ctrl key and no other modifier. Ctrl
// together with Shift or Alt, or both Ctrl keys at once, match neither value.
constexpr UINT32 kLeftCtrl = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kRightCtrl = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;

// Fails on a console without extended input, which callers have to expect. An interface fetched
// with GET_PROTOCOL needs no matching close.
EFI_STATUS OpenConsoleInEx(OUT EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL **TextIn) {
  return gBS->OpenProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)TextIn, gImageHandle,
                           NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

BOOLEAN IsCtrlOnly(IN UINT32 ShiftState) {
  return ShiftState == kLeftCtrl || ShiftState == kRightCtrl;
}

}  // namespace

// If other shell instances exist, each handle's interface is exchanged for this one and the old
// pair is recorded in OldShellList; if there are none, the instance goes on the image handle.
// RemoveShellInterface later reads from that list which of the two has to be undone.
EFI_STATUS InstallShellInterface(OUT EFI_SHELL_PROTOCOL **NewShell) {
  if (NewShell == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  InitializeListHead(&ShellInfoObject.OldShellList);
  // Created before the instance is published, so that a program finding the protocol also finds a
  // valid break event. It has no notification function; OnBreakKey signals it.
  EFI_STATUS Status = gBS->CreateEvent(0, 0, NULL, NULL, &mShellProtocol.ExecutionBreak);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINTN BufferSize = 0;
  // A size of 0 makes this a question: EFI_BUFFER_TOO_SMALL means that handles with a shell
  // protocol exist, EFI_NOT_FOUND that there are none.
  Status = gBS->LocateHandle(ByProtocol, &gEfiShellProtocolGuid, NULL, &BufferSize, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    EFI_HANDLE *Buffer = (EFI_HANDLE *)AllocateZeroPool(BufferSize);
    Status = Buffer == NULL ? EFI_OUT_OF_RESOURCES
                            : gBS->LocateHandle(ByProtocol, &gEfiShellProtocolGuid, NULL, &BufferSize, Buffer);
    // BufferSize is in bytes, so 24 bytes are 3 handles where a handle takes 8. A failed lookup
    // gives 0 and skips the loop.
    UINTN Count = EFI_ERROR(Status) ? 0 : BufferSize / sizeof(EFI_HANDLE);
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_SHELL_PROTOCOL *Older = NULL;
      Status = gBS->OpenProtocol(Buffer[Index], &gEfiShellProtocolGuid, (VOID **)&Older, gImageHandle, NULL,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL);
      if (EFI_ERROR(Status)) {
        continue;
      }
      OLD_SHELL_ENTRY *Entry = (OLD_SHELL_ENTRY *)AllocateZeroPool(sizeof(OLD_SHELL_ENTRY));
      if (Entry == NULL) {
        // The test is needed because RemoveShellInterface takes an empty list to mean that the
        // instance sits on the image handle, and would try to uninstall it there.
        if (!IsListEmpty(&ShellInfoObject.OldShellList)) {
          RemoveShellInterface(&mShellProtocol);
        }
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Entry->Interface = Older;
      Entry->Handle = Buffer[Index];
      Status = gBS->ReinstallProtocolInterface(Entry->Handle, &gEfiShellProtocolGuid, Older, &mShellProtocol);
      if (EFI_ERROR(Status)) {
        // Only handles that really carry the new instance enter the list, so that removal does not
        // try to restore one that was never changed.
        FreePool(Entry);
        continue;
      }
      InsertNodeAtTail(&ShellInfoObject.OldShellList, &Entry->Link);
    }
    if (Buffer != NULL) {
      FreePool(Buffer);
    }
    // A failure that stops the start-up must not leave earlier handles
    // carrying an instance about to go away.
    if (EFI_ERROR(Status) && !IsListEmpty(&ShellInfoObject.OldShellList)) {
      RemoveShellInterface(&mShellProtocol);
    }
  } else if (Status == EFI_NOT_FOUND) {
    Status =
        gBS->InstallProtocolInterface(&gImageHandle, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &mShellProtocol);
  }
  if (EFI_ERROR(Status)) {
    // Nobody is left to use the event. The NULL matters too: OnBreakKey and WatchCtrlCKeys read it
    // as "no break event".
    gBS->CloseEvent(mShellProtocol.ExecutionBreak);
    mShellProtocol.ExecutionBreak = NULL;
    return Status;
  }
  *NewShell = &mShellProtocol;
  return EFI_SUCCESS;
}

EFI_STATUS RemoveShellInterface(IN EFI_SHELL_PROTOCOL *NewShell) {
  // A NULL ForwardLink means that the list was never initialized, and IsListEmpty must not be
  // asked about such a list.
  if (ShellInfoObject.OldShellList.ForwardLink != NULL && !IsListEmpty(&ShellInfoObject.OldShellList)) {
    while (!IsListEmpty(&ShellInfoObject.OldShellList)) {
      OLD_SHELL_ENTRY *Entry = (OLD_SHELL_ENTRY *)GetFirstNode(&ShellInfoObject.OldShellList);
      // Unlinked before it is freed, so the list head never points at freed memory. The loop
      // leaves the list empty.
      RemoveListNode(&Entry->Link);
      gBS->ReinstallProtocolInterface(Entry->Handle, &gEfiShellProtocolGuid, NewShell, Entry->Interface);
      FreePool(Entry);
    }
  } else {
    gBS->UninstallProtocolInterface(gImageHandle, &gEfiShellProtocolGuid, NewShell);
  }
  return EFI_SUCCESS;
}

// The instance is withdrawn before its event is closed, so that no program can look it up and wait
// on a closed event.
EFI_STATUS ShutDownShellInterface(IN EFI_SHELL_PROTOCOL *NewShell) {
  RemoveShellInterface(NewShell);
  gBS->CloseEvent(NewShell->ExecutionBreak);
  // The key hooks are still registered at this point; with NULL here, OnBreakKey returns
  // EFI_UNSUPPORTED instead of signalling a closed event.
  NewShell->ExecutionBreak = NULL;

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextIn = NULL;
  EFI_STATUS Status = OpenConsoleInEx(&TextIn);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (VOID *Handle : ShellInfoObject.BreakKeyNotifyHandles) {
    Status = TextIn->UnregisterKeyNotify(TextIn, Handle);
  }
  for (VOID *Handle : ShellInfoObject.HaltKeyNotifyHandles) {
    Status = TextIn->UnregisterKeyNotify(TextIn, Handle);
  }
  return Status;
}

// InstallShellInterface has to run first, as it creates the event. A console without extended
// input is not treated as a failure: a message is printed and the shell goes on without the hook.
EFI_STATUS WatchCtrlCKeys(VOID) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextIn = NULL;
  if (EFI_ERROR(OpenConsoleInEx(&TextIn))) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_NO_IN_EX, ShellInfoObject.HiiHandle);
    return EFI_SUCCESS;
  }
  if (mShellProtocol.ExecutionBreak == NULL) {
    return EFI_UNSUPPORTED;
  }
  struct Registration {
    CHAR16 Char;
    UINT32 ShiftState;
  };
  // Ctrl-C can arrive as the letter c with a shift state or as control character 3, and from
  // either Ctrl key, which makes four registrations.
  static constexpr Registration kKeys[] = {{u'c', kLeftCtrl}, {u'c', kRightCtrl}, {3, kLeftCtrl}, {3, kRightCtrl}};
  EFI_STATUS Status = EFI_SUCCESS;
  // Stops at the first failure. Each registration has its own slot in BreakKeyNotifyHandles, from
  // which ShutDownShellInterface unregisters it.
  for (UINTN Index = 0; Index < ARRAY_SIZE(kKeys) && !EFI_ERROR(Status); Index++) {
    EFI_KEY_DATA KeyData;
    ZeroMem(&KeyData, sizeof(KeyData));
    KeyData.Key.UnicodeChar = kKeys[Index].Char;
    KeyData.KeyState.KeyShiftState = kKeys[Index].ShiftState;
    Status = TextIn->RegisterKeyNotify(TextIn, &KeyData, OnBreakKey, &ShellInfoObject.BreakKeyNotifyHandles[Index]);
  }
  return Status;
}

// Serves as the callback for Ctrl-C and also recognizes Ctrl-S. It does no more than signal an
// event or set a flag, leaving the reaction to code that looks at them.
EFI_STATUS EFIAPI OnBreakKey(IN EFI_KEY_DATA *KeyData) {
  CHAR16 Char = KeyData->Key.UnicodeChar;
  UINT32 ShiftState = KeyData->KeyState.KeyShiftState;
  // Character 3 is accepted whatever the shift state, while a plain c counts only with Ctrl, or
  // typing the letter would break a command.
  if ((Char == u'c' && IsCtrlOnly(ShiftState)) || Char == 3) {
    if (mShellProtocol.ExecutionBreak == NULL) {
      return EFI_UNSUPPORTED;
    }
    return gBS->SignalEvent(mShellProtocol.ExecutionBreak);
  }
  // Ctrl-S is left alone while ShellCommandHaltKeyOwned reports TRUE; the key then does not halt
  // the output.
  if (((Char == u's' && IsCtrlOnly(ShiftState)) || Char == 0x13) && !ShellCommandHaltKeyOwned()) {
    ShellInfoObject.OutputHalted = TRUE;
  }
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI EfiShellBatchIsActive(VOID) {
  return ShellCommandTopScript() != NULL;
}

BOOLEAN EFIAPI EfiShellIsRootShell(VOID) {
  return ShellInfoObject.RootShell;
}

VOID EFIAPI EfiShellEnablePageBreak(VOID) {
  ShellInfoObject.PageBreakEnabled = TRUE;
}

VOID EFIAPI EfiShellDisablePageBreak(VOID) {
  ShellInfoObject.PageBreakEnabled = FALSE;
}

BOOLEAN EFIAPI EfiShellGetPageBreak(VOID) {
  return ShellInfoObject.PageBreakEnabled;
}

EFI_STATUS EFIAPI EfiShellRegisterGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *GuidName) {
  return HandleParsingAddGuidName(Guid, GuidName, NULL);
}

EFI_STATUS EFIAPI EfiShellGetGuidName(IN CONST EFI_GUID *Guid, OUT CONST CHAR16 **GuidName) {
  if (Guid == NULL || GuidName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Name = HandleParsingGetGuidName(Guid, NULL);
  // An empty name is treated like a missing one, but its string still has to be freed.
  if (Name == NULL || Name[0] == CHAR_NULL) {
    if (Name != NULL) {
      FreePool(Name);
    }
    return EFI_NOT_FOUND;
  }
  // On success the string is handed over and must not be freed here, since the caller gets the
  // same pointer. On failure it is still owned here.
  if (KeepUntilCommandEnd(Name) == NULL) {
    FreePool(Name);
    return EFI_OUT_OF_RESOURCES;
  }
  *GuidName = Name;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EfiShellGetGuidFromName(IN CONST CHAR16 *GuidName, OUT EFI_GUID *Guid) {
  if (GuidName == NULL || Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID *Found = NULL;
  EFI_STATUS Status = HandleParsingGetGuidFromName(GuidName, NULL, &Found);
  // The GUID is copied into the caller's storage, so the caller never holds the library's pointer.
  // Guid stays untouched when nothing is found.
  if (!EFI_ERROR(Status) && Found != NULL) {
    CopyGuid(Guid, Found);
  }
  return Status;
}
