// The console logger's output path: the Ctrl-S hold, page breaks, and the
// recording of every string that reaches the screen into the history.
#include "ConsoleLogger.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextInEx.h>

namespace {

// The history moves up one row; the bottom row becomes blank.
VOID ScrollHistory(CONSOLE_LOGGER *Logger) {
  UINTN Columns = Logger->ColumnsPerScreen;
  UINTN Rows = Logger->RowsPerScreen * Logger->ScreenCount;
  CopyMem(Logger->Attributes, Logger->Attributes + Columns, (Rows - 1) * Columns * sizeof(INT32));
  CopyMem(Logger->Buffer, Logger->Buffer + (Columns + 2), (Rows - 1) * (Columns + 2) * sizeof(CHAR16));
  INT32 *LastAttributes = Logger->Attributes + (Rows - 1) * Columns;
  CHAR16 *LastText = Logger->Buffer + (Rows - 1) * (Columns + 2);
  for (UINTN Column = 0; Column < Columns; Column++) {
    LastAttributes[Column] = Logger->HistoryMode.Attribute;
    LastText[Column] = u' ';
  }
}

VOID RecordLineFeed(CONSOLE_LOGGER *Logger) {
  UINTN LastRow = Logger->RowsPerScreen * Logger->ScreenCount - 1;
  UINTN CursorRow = UINTN(Logger->HistoryMode.CursorRow);
  if (CursorRow >= LastRow) {
    ScrollHistory(Logger);
    Logger->HistoryMode.CursorRow = INT32(LastRow);
    return;
  }
  // On the live window's last row the window follows the cursor down.
  if (CursorRow + 1 == Logger->OriginalStartRow + Logger->RowsPerScreen) {
    if (Logger->CurrentStartRow == Logger->OriginalStartRow) {
      Logger->CurrentStartRow++;
    }
    Logger->OriginalStartRow++;
  }
  Logger->HistoryMode.CursorRow++;
}

// Follows String into the history as the console shows it.
VOID RecordText(CONSOLE_LOGGER *Logger, CONST CHAR16 *String) {
  // After a failed Reset or SetMode there is no history to write to.
  if (Logger->Buffer == nullptr || Logger->Attributes == nullptr || Logger->ColumnsPerScreen == 0 ||
      Logger->RowsPerScreen == 0 || Logger->ScreenCount == 0) {
    return;
  }
  ASSERT(Logger->CurrentStartRow == Logger->OriginalStartRow);
  UINTN Columns = Logger->ColumnsPerScreen;
  UINTN LastRow = Logger->RowsPerScreen * Logger->ScreenCount - 1;
  for (CONST CHAR16 *Walk = String; *Walk != CHAR_NULL; Walk++) {
    switch (*Walk) {
      case CHAR_LINEFEED:
        RecordLineFeed(Logger);
        break;
      case CHAR_CARRIAGE_RETURN:
        Logger->HistoryMode.CursorColumn = 0;
        break;
      case CHAR_BACKSPACE:
        if (Logger->HistoryMode.CursorColumn > 0) {
          Logger->HistoryMode.CursorColumn--;
        }
        break;
      default: {
        // A cursor placed outside the history cannot write a cell.
        if (UINTN(Logger->HistoryMode.CursorRow) > LastRow) {
          Logger->HistoryMode.CursorRow = INT32(LastRow);
        }
        if (UINTN(Logger->HistoryMode.CursorColumn) >= Columns) {
          Logger->HistoryMode.CursorColumn = 0;
          RecordLineFeed(Logger);
        }
        UINTN Row = UINTN(Logger->HistoryMode.CursorRow);
        UINTN Column = UINTN(Logger->HistoryMode.CursorColumn);
        Logger->Buffer[Row * (Columns + 2) + Column] = *Walk;
        Logger->Attributes[Row * Columns + Column] = Logger->HistoryMode.Attribute;
        Logger->HistoryMode.CursorColumn++;
        // A full row wraps as the console wraps it.
        if (UINTN(Logger->HistoryMode.CursorColumn) == Columns) {
          Logger->HistoryMode.CursorColumn = 0;
          RecordLineFeed(Logger);
        }
        break;
      }
    }
  }
}

EFI_STATUS Print(CONSOLE_LOGGER *Logger, CHAR16 *String) {
  EFI_STATUS Status = Logger->OldConOut->OutputString(Logger->OldConOut, String);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RecordText(Logger, String);
  return EFI_SUCCESS;
}

// Prints the text from Start up to and including End.
EFI_STATUS PrintUpTo(CONSOLE_LOGGER *Logger, CHAR16 *Start, CHAR16 *End) {
  CHAR16 Saved = End[1];
  End[1] = CHAR_NULL;
  EFI_STATUS Status = Print(Logger, Start);
  End[1] = Saved;
  return Status;
}

EFI_STATUS PageBreakPrompt(CONSOLE_LOGGER *Logger) {
  // The prompt itself is not paged.
  ShellInfoObject.PageBreakEnabled = FALSE;
  VOID *Response = nullptr;
  EFI_STATUS Status = ShellAskUserHii(PromptQuitContinue, STR_SHELL_QUIT_CONT, ShellInfoObject.HiiHandle, &Response);
  ShellInfoObject.PageBreakEnabled = TRUE;
  if (EFI_ERROR(Status)) {
    if (Response != nullptr) {
      FreePool(Response);
    }
    return Status;
  }
  if (Response == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT32 Answer = *static_cast<UINT32 *>(Response);
  FreePool(Response);
  if (Answer == AnswerQuit) {
    Logger->OutputEnabled = FALSE;
    EFI_SHELL_PROTOCOL *Shell =
        ShellInfoObject.NewEfiShellProtocol != nullptr ? ShellInfoObject.NewEfiShellProtocol : gShellProtocol;
    if (Shell != nullptr && Shell->ExecutionBreak != nullptr) {
      gBS->SignalEvent(Shell->ExecutionBreak);
    }
    return EFI_DEVICE_ERROR;
  }
  Logger->RowsPrinted = 0;
  return EFI_SUCCESS;
}

// Prints String, pausing for a key each time a screenful of rows has gone
// by. The column is followed as the console reports it after each print.
EFI_STATUS PrintPaged(CONSOLE_LOGGER *Logger, CONST CHAR16 *String) {
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(String), String));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode = Logger->OldConOut->Mode;
  UINTN Columns = Logger->ColumnsPerScreen;
  UINTN Column = UINTN(Mode->CursorColumn);
  CHAR16 *Pending = Copy;
  EFI_STATUS Status = EFI_SUCCESS;
  for (CHAR16 *Walk = Copy; *Walk != CHAR_NULL; Walk++) {
    switch (*Walk) {
      case CHAR_BACKSPACE:
        if (Column > 0) {
          Column--;
        }
        break;
      case CHAR_LINEFEED:
        Status = PrintUpTo(Logger, Pending, Walk);
        Pending = Walk + 1;
        Logger->RowsPrinted++;
        Column = UINTN(Mode->CursorColumn);
        break;
      case CHAR_CARRIAGE_RETURN:
        Column = 0;
        break;
      default:
        Column++;
        if (Column + 1 == Columns) {
          Status = PrintUpTo(Logger, Pending, Walk);
          Pending = Walk + 1;
          Logger->RowsPrinted++;
          Column = 0;
        }
        break;
    }
    if (EFI_ERROR(Status)) {
      FreePool(Copy);
      return Status;
    }
    if (Logger->RowsPerScreen > 0 && Logger->RowsPrinted == Logger->RowsPerScreen - 1) {
      if (EFI_ERROR(PageBreakPrompt(Logger))) {
        FreePool(Copy);
        return EFI_DEVICE_ERROR;
      }
    }
  }
  if (*Pending != CHAR_NULL) {
    Status = Print(Logger, Pending);
  }
  FreePool(Copy);
  return Status;
}

BOOLEAN IsHaltKey(CONST EFI_KEY_DATA &Key) {
  if (Key.Key.UnicodeChar == 0x13) {
    return TRUE;
  }
  UINT32 Shift = Key.KeyState.KeyShiftState;
  return Key.Key.UnicodeChar == u's' && Key.Key.ScanCode == SCAN_NULL &&
         (Shift == (EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED) ||
          Shift == (EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED));
}

// While Ctrl-S has halted output, waits for a key; Ctrl-S again keeps the
// hold, any other key ends it and is used up.
VOID WaitWhileHalted() {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextIn = nullptr;
  if (gST->ConsoleInHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                    reinterpret_cast<VOID **>(&TextIn)))) {
    return;
  }
  while (ShellInfoObject.OutputHalted) {
    ShellInfoObject.OutputHalted = FALSE;
    UINTN Index = 0;
    gBS->WaitForEvent(1, &TextIn->WaitForKeyEx, &Index);
    EFI_KEY_DATA Key;
    ZeroMem(&Key, sizeof(Key));
    if (EFI_ERROR(TextIn->ReadKeyStrokeEx(TextIn, &Key))) {
      break;
    }
    if (IsHaltKey(Key)) {
      ShellInfoObject.OutputHalted = TRUE;
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI ConsoleLoggerOutputString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString) {
  CONSOLE_LOGGER *Logger = Zel::SignedRecord<&CONSOLE_LOGGER::OurConOut>(This, CONSOLE_LOGGER_SIGNATURE);
  if (ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  WaitWhileHalted();
  if (!Logger->OutputEnabled) {
    return EFI_DEVICE_ERROR;
  }
  if (WString == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ShellInfoObject.PageBreakEnabled) {
    return PrintPaged(Logger, WString);
  }
  return Print(Logger, WString);
}
