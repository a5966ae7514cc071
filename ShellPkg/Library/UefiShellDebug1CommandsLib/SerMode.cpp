// sermode: lists the serial ports with their line settings, or sets baud
// rate, parity, data bits and stop bits of the port a shell handle number
// names.
#include "UefiShellDebug1CommandsLib.h"

#include <Library/HandleParsingLib.h>
#include <Protocol/SerialIo.h>

#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Either prints the line settings of serial ports or applies new ones to a single port. RunSerMode
// picks the path from the number of positionals, the command name being number 0: one lists the
// ports, two shows one port and six sets one. The two tables below tie typed text, protocol values
// and shown text together, so parsing and display cannot drift apart. New settings are parsed
// completely before SetSettings looks for the port.
constexpr CONST CHAR16 *kCommand = u"sermode";

constexpr SHELL_OPTION_ROW kSerModeOptions[] = {
    {NULL, OptionKindEnd},
};

struct ParityLetter {
  CHAR16 Letter;
  EFI_PARITY_TYPE Parity;
};
// The letters must be upper case, because ParseParity raises the typed character before it
// compares.
constexpr ParityLetter kParityLetters[] = {
    {L'D', DefaultParity}, {L'N', NoParity},   {L'E', EvenParity},
    {L'O', OddParity},     {L'M', MarkParity}, {L'S', SpaceParity},
};

struct StopBitsNumber {
  // The number as typed, a whole one since the parser takes no fraction: 15 stands for 1.5 stop
  // bits.
  UINTN Typed;
  EFI_STOP_BITS_TYPE StopBits;
  CONST CHAR16 *Shown;
};
constexpr StopBitsNumber kStopBitsNumbers[] = {
    {0, DefaultStopBits, u"Default"},
    {1, OneStopBit, u"1"},
    {15, OneFiveStopBits, u"1.5"},
    {2, TwoStopBits, u"2"},
};

// Takes the plain number a port reports, which may be outside the table; such a value is shown as
// U instead of failing.
CHAR16 ParityShown(UINT32 Parity) {
  for (const ParityLetter &Entry : kParityLetters) {
    if (Entry.Parity == Parity) {
      return Entry.Letter;
    }
  }
  return L'U';
}

CONST CHAR16 *StopBitsShown(UINT32 StopBits) {
  for (const StopBitsNumber &Entry : kStopBitsNumbers) {
    if (Entry.StopBits == StopBits) {
      return Entry.Shown;
    }
  }
  return u"Unknown";
}

UINT32 HandleNumber(EFI_HANDLE Handle) {
  return static_cast<UINT32>(HandleParsingHandleToIndex(Handle));
}

// Shows one port when OnlyNumber is set, else all of them; Number is ignored in the second case.
// The wanted handle is searched for among the handles that carry the serial protocol, so the
// number of some other kind of handle ends as "no match" and is not opened as a port.
SHELL_STATUS DisplaySettings(UINT64 Number, BOOLEAN OnlyNumber) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSerialIoProtocolGuid))) {
    ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_NO_PORT, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  CONST EFI_HANDLE Wanted = OnlyNumber ? HandleParsingIndexToHandle(static_cast<UINTN>(Number)) : NULL;
  for (EFI_HANDLE Handle : Handles) {
    if (OnlyNumber && Handle != Wanted) {
      continue;
    }
    EFI_SERIAL_IO_PROTOCOL *Serial = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Serial)))) {
      ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_NO_PORT, gShellDebug1HiiHandle, kCommand);
      return SHELL_NOT_FOUND;
    }
    CONST EFI_SERIAL_IO_MODE *Mode = Serial->Mode;
    ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_DISPLAY, gShellDebug1HiiHandle, HandleNumber(Handle),
                        static_cast<UINT32>(reinterpret_cast<UINTN>(Handle)), Mode->BaudRate, ParityShown(Mode->Parity),
                        Mode->DataBits, StopBitsShown(Mode->StopBits));
    if (OnlyNumber) {
      return SHELL_SUCCESS;
    }
  }
  // With OnlyNumber set, this point is reached only when no located handle was the wanted one,
  // since a match returns from inside the loop.
  if (OnlyNumber || Handles.Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_NO_MATCH, gShellDebug1HiiHandle, kCommand);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

struct LineSettings {
  UINT64 BaudRate;
  EFI_PARITY_TYPE Parity;
  UINT8 DataBits;
  EFI_STOP_BITS_TYPE StopBits;
};

// A decimal (or 0x-hexadecimal) number; text that is none would read as 0,
// which the port takes as "its default", so it is refused instead.
BOOLEAN NumberArgument(CONST CHAR16 *Text, UINTN &Value) {
  if (!ShellIsNumber(Text, FALSE, FALSE)) {
    return FALSE;
  }
  Value = ShellParseUintn(Text);
  return TRUE;
}

// Accepts exactly one character in either case: "e" gives EvenParity, while "even" and an empty
// text are refused.
BOOLEAN ParseParity(CONST CHAR16 *Text, EFI_PARITY_TYPE &Parity) {
  // The first test guards the second: in an empty text, Text[1] would lie past the terminator.
  if (Text[0] == CHAR_NULL || Text[1] != CHAR_NULL) {
    return FALSE;
  }
  for (const ParityLetter &Entry : kParityLetters) {
    if (ShellDebug1CharToUpper(Text[0]) == Entry.Letter) {
      Parity = Entry.Parity;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN ParseDataBits(CONST CHAR16 *Text, UINT8 &DataBits) {
  UINTN Value = 0;
  // Only 4, 7 and 8 pass, so the narrowing to UINT8 below cannot lose bits.
  if (!NumberArgument(Text, Value) || (Value != 4 && Value != 7 && Value != 8)) {
    return FALSE;
  }
  DataBits = static_cast<UINT8>(Value);
  return TRUE;
}

// Looks the number up in the Typed column: "15" gives OneFiveStopBits, while "3" is a valid number
// but has no row and is refused. StopBits is left as it was on failure.
BOOLEAN ParseStopBits(CONST CHAR16 *Text, EFI_STOP_BITS_TYPE &StopBits) {
  UINTN Value = 0;
  if (!NumberArgument(Text, Value)) {
    return FALSE;
  }
  for (const StopBitsNumber &Entry : kStopBitsNumbers) {
    if (Entry.Typed == Value) {
      StopBits = Entry.StopBits;
      return TRUE;
    }
  }
  return FALSE;
}

// The settings in positionals 2-5, each checked in turn; the first invalid
// one is reported and nothing is touched.
BOOLEAN ParseSettings(CONST LIST_ENTRY *Package, LineSettings &Settings) {
  CONST CHAR16 *Baud = ShellParamGetPositional(Package, 2);
  CONST CHAR16 *Parity = ShellParamGetPositional(Package, 3);
  CONST CHAR16 *DataBits = ShellParamGetPositional(Package, 4);
  CONST CHAR16 *StopBits = ShellParamGetPositional(Package, 5);
  UINTN BaudRate = 0;
  CONST CHAR16 *Invalid = NULL;
  // The chain runs in command-line order and stops at the first bad argument, so one message names
  // one text. Fields parsed before it are already stored in Settings, while BaudRate is stored
  // only at the end; after FALSE the caller must not use Settings.
  if (!NumberArgument(Baud, BaudRate)) {
    Invalid = Baud;
  } else if (!ParseParity(Parity, Settings.Parity)) {
    Invalid = Parity;
  } else if (!ParseDataBits(DataBits, Settings.DataBits)) {
    Invalid = DataBits;
  } else if (!ParseStopBits(StopBits, Settings.StopBits)) {
    Invalid = StopBits;
  }
  if (Invalid != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, Invalid);
    return FALSE;
  }
  Settings.BaudRate = BaudRate;
  return TRUE;
}

// Applies the settings to the one located serial handle that matches Number. The loop goes past
// other handles and a match whose protocol cannot be opened, so both an unknown number and an
// unusable port end in the bad-handle message.
SHELL_STATUS SetSettings(UINT64 Number, CONST LineSettings &Settings) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSerialIoProtocolGuid))) {
    ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_NO_PORT, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  CONST EFI_HANDLE Wanted = HandleParsingIndexToHandle(static_cast<UINTN>(Number));
  for (EFI_HANDLE Handle : Handles) {
    EFI_SERIAL_IO_PROTOCOL *Serial = NULL;
    if (Handle != Wanted ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Serial)))) {
      continue;
    }
    // The port keeps its FIFO depth and timeout.
    CONST EFI_STATUS Status =
        Serial->SetAttributes(Serial, Settings.BaudRate, Serial->Mode->ReceiveFifoDepth, Serial->Mode->Timeout,
                              Settings.Parity, Settings.DataBits, Settings.StopBits);
    if (!EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_SET_OK, gShellDebug1HiiHandle, HandleNumber(Handle));
      return SHELL_SUCCESS;
    }
    // The port rejects values it cannot run with EFI_INVALID_PARAMETER, which becomes
    // "unsupported" here because the texts themselves were already accepted by ParseSettings.
    // Other failures differ in their message but share one shell status.
    if (Status == EFI_INVALID_PARAMETER) {
      ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_SET_UNSUPPORTED, gShellDebug1HiiHandle, kCommand,
                          HandleNumber(Handle));
      return SHELL_UNSUPPORTED;
    }
    ShellPrintHiiString(-1, -1, NULL, Status == EFI_DEVICE_ERROR ? STR_SERMODE_SET_DEV_ERROR : STR_SERMODE_SET_FAIL,
                        gShellDebug1HiiHandle, kCommand, HandleNumber(Handle));
    return SHELL_ACCESS_DENIED;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_SERMODE_BAD_HANDLE, gShellDebug1HiiHandle, kCommand,
                      static_cast<UINT32>(Number));
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS RunSerMode(CONST LIST_ENTRY *Package) {
  CONST UINTN Count = ShellParamCountPositional(Package);
  // Count includes the command name, so only 1, 2 and 6 go on. A handle with just a baud rate
  // counts 3 and is too few: the four settings are given together or not at all.
  if ((Count >= 3 && Count <= 5) || Count > 6) {
    ShellPrintHiiString(-1, -1, NULL, Count > 6 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count == 1) {
    return DisplaySettings(0, FALSE);
  }
  CONST CHAR16 *HandleText = ShellParamGetPositional(Package, 1);
  UINT64 Number = 0;
  if (EFI_ERROR(ShellStrToUint64(HandleText, &Number, TRUE, FALSE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, HandleText);
    return SHELL_INVALID_PARAMETER;
  }
  // Past this line Count can only be 6, which is what lets ParseSettings fetch positionals 2 to 5
  // without testing them for NULL.
  if (Count == 2) {
    return DisplaySettings(Number, TRUE);
  }
  LineSettings Settings{};
  if (!ParseSettings(Package, Settings)) {
    return SHELL_INVALID_PARAMETER;
  }
  return SetSettings(Number, Settings);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunSerMode(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(kCommand, kSerModeOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  // RunSerMode has many early returns, so the package is freed here, once, whichever of them was
  // taken. The texts it handed out point into the package and must not be used afterwards.
  ShellStatus = RunSerMode(Package);
  ShellParamFreePackage(Package);
  return ShellStatus;
}
