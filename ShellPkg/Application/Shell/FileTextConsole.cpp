// Simple text input and output over a shell file: the keys a redirected
// program reads come from the file, and what it prints goes into it.
#include "FileTextConsole.h"

#include "ShellRedirection.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr CHAR16 kUnicodeTag = 0xFEFF;

// State behind one redirected input. Callers hold only the address of Protocol, and each key read
// steps BytesLeft down until reads report EFI_NOT_READY. FileHandle is borrowed: closing the input
// frees this record but leaves the file open.
struct FILE_TEXT_IN {
  // Has to stay the first field, because TextInFrom turns its address straight back into the
  // record's.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  SHELL_FILE_HANDLE FileHandle;
  EFI_HANDLE InstalledHandle;
  // Counted in bytes of the file, not in characters, and fixed from the file's size at creation,
  // so text appended later is not read.
  UINT64 BytesLeft;
  // Only a file read from its start can begin with the UCS-2 tag, which
  // is no key.
  BOOLEAN TagPossible;
};

// State behind one redirected output. It owns the separately allocated Protocol.Mode, but neither
// the file nor the fronted console.
struct FILE_TEXT_OUT {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  SHELL_FILE_HANDLE FileHandle;
  EFI_HANDLE InstalledHandle;
  // Called for every QueryMode, so it has to outlive this record.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FrontedConOut;
};

// The protocol is each record's first field.
FILE_TEXT_IN *TextInFrom(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  return reinterpret_cast<FILE_TEXT_IN *>(This);
}
FILE_TEXT_OUT *TextOutFrom(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return reinterpret_cast<FILE_TEXT_OUT *>(This);
}

// The input never makes anyone wait: the end of the file is a key read
// that fails, not a wait that never ends.
VOID EFIAPI AlwaysReady(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Context;
  // A wait-type notify function runs when someone waits on or checks the event. Signalling it
  // right there makes each such wait end at once.
  gBS->SignalEvent(Event);
}

// One character from the file into Key; EFI_NOT_READY at the end.
EFI_STATUS ReadOneCharacter(FILE_TEXT_IN *Record, EFI_INPUT_KEY *Key) {
  if (Record->BytesLeft == 0) {
    return EFI_NOT_READY;
  }
  // An 8-bit file spends one byte per key, a UCS-2 file two. With 5 bytes left, 8-bit input gives
  // five keys; UCS-2 input gives two and then drops the odd byte.
  UINT64 CharSize = gAsciiInputRedirected ? 1 : 2;
  // A trailing half character is no key.
  if (Record->BytesLeft < CharSize) {
    Record->BytesLeft = 0;
    return EFI_NOT_READY;
  }
  // Taken off before the read, so a read that fails still uses up its share and repeated calls
  // reach the end.
  Record->BytesLeft -= CharSize;
  Key->ScanCode = SCAN_NULL;
  Key->UnicodeChar = CHAR_NULL;
  // Always a whole CHAR16, even for 8-bit input, where the encoding wrapper widens the single byte
  // it reads.
  UINTN Size = sizeof(CHAR16);
  return FileHandleRead(Record->FileHandle, &Size, &Key->UnicodeChar);
}

// Installs Interface as Guid on a handle of its own, kept in *Installed
// and given to the caller in *NewHandle.
EFI_STATUS InstallOnNewHandle(EFI_GUID *Guid, VOID *Interface, EFI_HANDLE *Installed, EFI_HANDLE *NewHandle) {
  // A null handle asks the firmware to make a new one. Both outputs are left untouched if the
  // installation fails.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
  if (!EFI_ERROR(Status)) {
    *Installed = Handle;
    *NewHandle = Handle;
  }
  return Status;
}

}  // namespace

// Builds the record, then its event, then publishes the protocol last, so nobody can find it half
// set up. Returns null on any failure, with the earlier steps undone. The result is released with
// CloseFileTextIn.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *CreateFileTextIn(IN SHELL_FILE_HANDLE FileHandle, OUT EFI_HANDLE *NewHandle) {
  if (FileHandle == nullptr || NewHandle == nullptr) {
    return nullptr;
  }
  auto *Record = static_cast<FILE_TEXT_IN *>(AllocateZeroPool(sizeof(FILE_TEXT_IN)));
  if (Record == nullptr) {
    return nullptr;
  }
  Record->FileHandle = FileHandle;
  UINT64 Size = 0;
  UINT64 Position = 0;
  // An unknown size counts as empty, so the first key read already reports the end.
  if (EFI_ERROR(ShellGetFileSize(FileHandle, &Size))) {
    Size = 0;
  }
  if (EFI_ERROR(ShellGetFilePosition(FileHandle, &Position))) {
    Position = 0;
  }
  // Reading starts at the current position: size 100 at position 40 leaves 60 bytes. A position
  // past the end gives 0 instead of wrapping round to a huge unsigned count.
  Record->BytesLeft = Size > Position ? Size - Position : 0;
  Record->TagPossible = Position == 0 ? TRUE : FALSE;
  Record->Protocol.Reset = FileTextInReset;
  Record->Protocol.ReadKeyStroke = FileTextInReadKeyStroke;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, AlwaysReady, Record, &Record->Protocol.WaitForKey);
  if (EFI_ERROR(Status)) {
    FreePool(Record);
    return nullptr;
  }
  Status = InstallOnNewHandle(&gEfiSimpleTextInProtocolGuid, &Record->Protocol, &Record->InstalledHandle, NewHandle);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Record->Protocol.WaitForKey);
    FreePool(Record);
    return nullptr;
  }
  return &Record->Protocol;
}

// Releases the event, the protocol and the record, and TextIn is invalid afterwards whatever is
// returned. An event error takes precedence over an uninstall error.
EFI_STATUS CloseFileTextIn(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn) {
  if (TextIn == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FILE_TEXT_IN *Record = TextInFrom(TextIn);
  EFI_STATUS CloseStatus = gBS->CloseEvent(Record->Protocol.WaitForKey);
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(Record->InstalledHandle, &gEfiSimpleTextInProtocolGuid, &Record->Protocol);
  FreePool(Record);
  return EFI_ERROR(CloseStatus) ? CloseStatus : Status;
}

EFI_STATUS EFIAPI FileTextInReset(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification) {
  (void)This;
  (void)ExtendedVerification;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextInReadKeyStroke(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, OUT EFI_INPUT_KEY *Key) {
  if (This == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FILE_TEXT_IN *Record = TextInFrom(This);
  // The chance to skip a tag is spent on the first call, even if that read fails; a later 0xFEFF
  // is delivered as an ordinary key.
  BOOLEAN First = Record->TagPossible;
  Record->TagPossible = FALSE;
  EFI_STATUS Status = ReadOneCharacter(Record, Key);
  if (!EFI_ERROR(Status) && First && !gAsciiInputRedirected && Key->UnicodeChar == kUnicodeTag) {
    // A UCS-2 file holding the tag and "A" has 4 bytes: this call takes both characters and
    // returns "A". With the tag alone, the second read returns EFI_NOT_READY.
    Status = ReadOneCharacter(Record, Key);
  }
  return Status;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *CreateFileTextOut(IN SHELL_FILE_HANDLE FileHandle, OUT EFI_HANDLE *NewHandle,
                                                   IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FrontedConOut) {
  // The mode and QueryMode both come from the fronted console.
  if (FileHandle == nullptr || NewHandle == nullptr || FrontedConOut == nullptr || FrontedConOut->Mode == nullptr) {
    return nullptr;
  }
  auto *Record = static_cast<FILE_TEXT_OUT *>(AllocateZeroPool(sizeof(FILE_TEXT_OUT)));
  if (Record == nullptr) {
    return nullptr;
  }
  Record->FileHandle = FileHandle;
  Record->FrontedConOut = FrontedConOut;
  // The members are filled in by position, so their order must match the protocol's declaration.
  // Mode stays null until its copy is ready.
  Record->Protocol = {FileTextOutReset,        FileTextOutOutputString,
                      FileTextOutTestString,   FileTextOutQueryMode,
                      FileTextOutSetMode,      FileTextOutSetAttribute,
                      FileTextOutClearScreen,  FileTextOutSetCursorPosition,
                      FileTextOutEnableCursor, nullptr};
  // A private copy of the fronted console's mode as it is now. Nothing below updates it, so the
  // cursor and attribute a program sees here stay at these values while it prints.
  auto *Mode = static_cast<EFI_SIMPLE_TEXT_OUTPUT_MODE *>(AllocateZeroPool(sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE)));
  if (Mode == nullptr) {
    FreePool(Record);
    return nullptr;
  }
  CONST EFI_SIMPLE_TEXT_OUTPUT_MODE *Fronted = FrontedConOut->Mode;
  Mode->MaxMode = Fronted->MaxMode;
  Mode->Mode = Fronted->Mode;
  Mode->Attribute = Fronted->Attribute;
  Mode->CursorColumn = Fronted->CursorColumn;
  Mode->CursorRow = Fronted->CursorRow;
  Mode->CursorVisible = Fronted->CursorVisible;
  Record->Protocol.Mode = Mode;
  EFI_STATUS Status =
      InstallOnNewHandle(&gEfiSimpleTextOutProtocolGuid, &Record->Protocol, &Record->InstalledHandle, NewHandle);
  if (EFI_ERROR(Status)) {
    FreePool(Mode);
    FreePool(Record);
    return nullptr;
  }
  return &Record->Protocol;
}

EFI_STATUS CloseFileTextOut(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut) {
  if (TextOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FILE_TEXT_OUT *Record = TextOutFrom(TextOut);
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(Record->InstalledHandle, &gEfiSimpleTextOutProtocolGuid, &Record->Protocol);
  // Mode is reachable only through the record, so it is freed first.
  FreePool(Record->Protocol.Mode);
  FreePool(Record);
  return Status;
}

EFI_STATUS EFIAPI FileTextOutReset(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification) {
  (void)This;
  (void)ExtendedVerification;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextOutOutputString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString) {
  if (This == nullptr || WString == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The size is in bytes and leaves out the NUL, so successive strings join up in the file: "ab"
  // writes 4 bytes.
  UINTN Size = StrLen(WString) * sizeof(CHAR16);
  return FileHandleWrite(TextOutFrom(This)->FileHandle, &Size, WString);
}

EFI_STATUS EFIAPI FileTextOutTestString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString) {
  (void)This;
  (void)WString;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextOutQueryMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber,
                                       OUT UINTN *Columns, OUT UINTN *Rows) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Fronted = TextOutFrom(This)->FrontedConOut;
  return Fronted->QueryMode(Fronted, ModeNumber, Columns, Rows);
}

EFI_STATUS EFIAPI FileTextOutSetMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber) {
  (void)This;
  (void)ModeNumber;
  // Refused for every mode number, the current one included, whereas attribute, cursor and clear
  // requests report success and put nothing in the file.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileTextOutSetAttribute(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute) {
  (void)This;
  (void)Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextOutClearScreen(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  (void)This;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextOutSetCursorPosition(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column,
                                               IN UINTN Row) {
  (void)This;
  (void)Column;
  (void)Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileTextOutEnableCursor(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible) {
  (void)This;
  (void)Visible;
  return EFI_SUCCESS;
}
