// The console logger's installation, its history arrays, the members that
// only forward and follow the cursor, and scrolling through the history.
// The output path (recording, paging, Ctrl-S) is ConsoleLoggerOutput.cpp.
#include "ConsoleLogger.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Puts a text output protocol of its own in front of the system's console and keeps several
// screens of characters and attributes, so that earlier output can be shown again. Members recover
// the logger from the embedded protocol pointer, call the old console and, on success, update the
// record. CurrentStartRow is the first history row on screen and OriginalStartRow that of the live
// window; they differ only while the view is scrolled back. HistoryMode holds the cursor in
// history rows, separate from the console's own mode, so a redraw can return to it.
CONSOLE_LOGGER *LoggerFrom(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return Zel::SignedRecord<&CONSOLE_LOGGER::OurConOut>(This, CONSOLE_LOGGER_SIGNATURE);
}

// Asked on each call, so a changed setting takes effect at once.
BOOLEAN NoConsoleOut() {
  return ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoConsoleOut ? TRUE : FALSE;
}

VOID RefreshTableCrc() {
  // The header's checksum is defined over the table with this field zero. It has to be computed
  // again after each change to the table's console fields.
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
}

// Clears the pointers as well, so a second call does nothing and other members can tell from NULL
// that there is no history.
VOID FreeHistory(CONSOLE_LOGGER *Logger) {
  if (Logger->Buffer != nullptr) {
    FreePool(Logger->Buffer);
    Logger->Buffer = nullptr;
  }
  if (Logger->Attributes != nullptr) {
    FreePool(Logger->Attributes);
    Logger->Attributes = nullptr;
  }
}

// Rows in the whole history: 25 rows and 3 screens give 75.
UINTN HistoryRows(CONST CONSOLE_LOGGER *Logger) {
  return Logger->RowsPerScreen * Logger->ScreenCount;
}

// New arrays for the console's current geometry, and the history's view of
// the cursor and attribute taken from the console.
EFI_STATUS ResetBuffers(CONSOLE_LOGGER *Logger) {
  // The old arrays go first, so a failure below leaves the logger running without a history rather
  // than with one of the wrong shape.
  FreeHistory(Logger);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Old = Logger->OldConOut;
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = Old->QueryMode(Old, UINTN(Old->Mode->Mode), &Columns, &Rows);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Logger->ColumnsPerScreen = Columns;
  Logger->RowsPerScreen = Rows;
  // Each row has two spare characters after its columns, and the leading 2 is the size of a
  // CHAR16. For 80 by 25 and 3 screens that is 2 * 82 * 25 * 3 = 12300 bytes. Code that finds a
  // row must step by Columns + 2.
  Logger->BufferSize = 2 * (Columns + 2) * Rows * Logger->ScreenCount;
  // Attributes have no spare cells, so their rows are Columns apart: 4 * 80 * 25 * 3 = 24000 bytes
  // for the same screen.
  Logger->AttribSize = 4 * Columns * Rows * Logger->ScreenCount;
  Logger->Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Logger->BufferSize));
  Logger->Attributes = static_cast<INT32 *>(AllocateZeroPool(Logger->AttribSize));
  // The two arrays exist together or not at all.
  if (Logger->Buffer == nullptr || Logger->Attributes == nullptr) {
    FreeHistory(Logger);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(&Logger->HistoryMode, Old->Mode, sizeof(Logger->HistoryMode));
  return EFI_SUCCESS;
}

// Draws the window starting at CurrentStartRow on the underlying console.
EFI_STATUS Redraw(CONSOLE_LOGGER *Logger) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Old = Logger->OldConOut;
  if (Logger->Buffer == nullptr || Logger->Attributes == nullptr || Logger->ColumnsPerScreen == 0) {
    return EFI_SUCCESS;
  }
  // Drawing changes the console's attribute. This value is put back when the view is not the live
  // one.
  UINTN Remembered = UINTN(Old->Mode->Attribute);
  Old->EnableCursor(Old, FALSE);
  Old->SetCursorPosition(Old, 0, 0);
  UINTN Columns = Logger->ColumnsPerScreen;
  for (UINTN ScreenRow = 0; ScreenRow < Logger->RowsPerScreen; ScreenRow++) {
    UINTN Row = Logger->CurrentStartRow + ScreenRow;
    CHAR16 *Text = Logger->Buffer + Row * (Columns + 2);
    INT32 *Attribs = Logger->Attributes + Row * Columns;
    BOOLEAN LastRow = ScreenRow + 1 == Logger->RowsPerScreen;
    CHAR16 SavedLast = Text[Columns - 1];
    // Writing the very last cell would scroll the screen.
    if (LastRow) {
      Text[Columns - 1] = CHAR_NULL;
    }
    UINTN Column = 0;
    while (Column < Columns) {
      // Cells that were never written are skipped, which is why callers clear the screen before a
      // redraw.
      if (Text[Column] == CHAR_NULL) {
        Column++;
        continue;
      }
      UINTN End = Column + 1;
      // Neighbouring cells with the same attribute go out in one call. A row with one attribute in
      // columns 0 to 9 and another in 10 to 79 takes two.
      while (End < Columns && Attribs[End] == Attribs[Column]) {
        End++;
      }
      // The run is terminated in place for the call and the character restored afterwards. A run
      // up to the last column puts the terminator in the row's spare cells.
      CHAR16 SavedEnd = Text[End];
      Text[End] = CHAR_NULL;
      Old->SetAttribute(Old, UINTN(Attribs[Column]));
      Old->SetCursorPosition(Old, Column, ScreenRow);
      EFI_STATUS Status = Old->OutputString(Old, Text + Column);
      ASSERT_EFI_ERROR(Status);
      Text[End] = SavedEnd;
      Column = End;
    }
    if (LastRow) {
      Text[Columns - 1] = SavedLast;
    }
  }
  // Only the live window gets its cursor back; in a scrolled view it stays hidden. HistoryMode
  // counts history rows, so row 60 with the window starting at 50 becomes screen row 10.
  if (Logger->CurrentStartRow == Logger->OriginalStartRow) {
    EFI_STATUS Status = Old->SetAttribute(Old, UINTN(Logger->HistoryMode.Attribute));
    if (!EFI_ERROR(Status)) {
      Status = Old->SetCursorPosition(Old, UINTN(Logger->HistoryMode.CursorColumn),
                                      UINTN(Logger->HistoryMode.CursorRow) - Logger->OriginalStartRow);
    }
    if (!EFI_ERROR(Status)) {
      Status = Old->EnableCursor(Old, Logger->HistoryMode.CursorVisible);
    }
    return Status;
  }
  Old->SetAttribute(Old, Remembered);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS InstallConsoleLogger(IN CONST UINTN Screens, OUT CONSOLE_LOGGER **ConsoleInfo) {
  ASSERT(ConsoleInfo != nullptr);
  auto *Logger = static_cast<CONSOLE_LOGGER *>(AllocateZeroPool(sizeof(CONSOLE_LOGGER)));
  if (Logger == nullptr) {
    *ConsoleInfo = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  Logger->Signature = CONSOLE_LOGGER_SIGNATURE;
  // The console found here is the one later calls are forwarded to and the one
  // UninstallConsoleLogger restores.
  Logger->OldConOut = gST->ConOut;
  Logger->OldConHandle = gST->ConsoleOutHandle;
  Logger->ScreenCount = Screens;
  Logger->HistoryMode = {1, 0, 0, 0, 0, FALSE};
  // The order follows the protocol's members. The mode record is the old console's own, so callers
  // see its cursor and attribute without any copying.
  Logger->OurConOut = {ConsoleLoggerReset,       ConsoleLoggerOutputString,      ConsoleLoggerTestString,
                       ConsoleLoggerQueryMode,   ConsoleLoggerSetMode,           ConsoleLoggerSetAttribute,
                       ConsoleLoggerClearScreen, ConsoleLoggerSetCursorPosition, ConsoleLoggerEnableCursor,
                       gST->ConOut->Mode};
  Logger->OutputEnabled = TRUE;

  // Needs OldConOut and ScreenCount, and replaces the starting HistoryMode with the console's real
  // one.
  EFI_STATUS Status = ResetBuffers(Logger);
  if (EFI_ERROR(Status)) {
    FreePool(Logger);
    *ConsoleInfo = nullptr;
    return Status;
  }
  // The call takes the handle by address, so it gets a local copy.
  EFI_HANDLE Handle = gImageHandle;
  Status =
      gBS->InstallProtocolInterface(&Handle, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, &Logger->OurConOut);
  if (EFI_ERROR(Status)) {
    FreeHistory(Logger);
    FreePool(Logger);
    *ConsoleInfo = nullptr;
    return Status;
  }
  // The table is switched only when nothing can fail any more. Until then each failure leaves the
  // system's console as it was.
  gST->ConsoleOutHandle = gImageHandle;
  gST->ConOut = &Logger->OurConOut;
  RefreshTableCrc();
  *ConsoleInfo = Logger;
  return EFI_SUCCESS;
}

// Restores the console and handle saved at installation, whatever the table holds now. The history
// is freed, but the logger record itself is not.
EFI_STATUS UninstallConsoleLogger(IN CONSOLE_LOGGER *ConsoleInfo) {
  ASSERT(ConsoleInfo != nullptr);
  FreeHistory(ConsoleInfo);
  gST->ConsoleOutHandle = ConsoleInfo->OldConHandle;
  gST->ConOut = ConsoleInfo->OldConOut;
  RefreshTableCrc();
  return gBS->UninstallProtocolInterface(gImageHandle, &gEfiSimpleTextOutProtocolGuid, &ConsoleInfo->OurConOut);
}

EFI_STATUS ConsoleLoggerScroll(IN CONST BOOLEAN Forward, IN CONST UINTN Rows, IN CONSOLE_LOGGER *ConsoleInfo) {
  ASSERT(ConsoleInfo != nullptr);
  UINTN Step = Rows;
  // Zero asks for half a screen and MAX_UINTN for a full one.
  if (Rows == 0) {
    Step = ConsoleInfo->RowsPerScreen / 2;
  } else if (Rows == MAX_UINTN) {
    Step = ConsoleInfo->RowsPerScreen;
  }
  // Keeps the view between row 0 and the live window. With 25 rows, the window at 50 and the view
  // at 45, half a screen forward is 12 but is cut to 5. The subtraction relies on the view never
  // being below the live window.
  UINTN Limit = Forward ? ConsoleInfo->OriginalStartRow - ConsoleInfo->CurrentStartRow : ConsoleInfo->CurrentStartRow;
  if (Step > Limit) {
    Step = Limit;
  }
  // At either end nothing is cleared or drawn.
  if (Step == 0) {
    return EFI_SUCCESS;
  }
  // Clears through the old console, since the logger's own ClearScreen would also blank the
  // recorded rows.
  ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  if (Forward) {
    ConsoleInfo->CurrentStartRow += Step;
  } else {
    ConsoleInfo->CurrentStartRow -= Step;
  }
  return Redraw(ConsoleInfo);
}

// Returns to the live window in one step. When it is already showing, the screen is not touched.
EFI_STATUS ConsoleLoggerRestoreView(IN CONSOLE_LOGGER *ConsoleInfo) {
  ASSERT(ConsoleInfo != nullptr);
  if (ConsoleInfo->CurrentStartRow == ConsoleInfo->OriginalStartRow) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen(ConsoleInfo->OldConOut);
  ConsoleInfo->CurrentStartRow = ConsoleInfo->OriginalStartRow;
  return Redraw(ConsoleInfo);
}

EFI_STATUS EFIAPI ConsoleLoggerReset(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  EFI_STATUS Status = Logger->OldConOut->Reset(Logger->OldConOut, ExtendedVerification);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The result is not passed on: without memory for a history the console itself has still been
  // reset.
  ResetBuffers(Logger);
  if (ExtendedVerification) {
    Logger->OriginalStartRow = 0;
    Logger->CurrentStartRow = 0;
  }
  return Status;
}

EFI_STATUS EFIAPI ConsoleLoggerTestString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  return Logger->OldConOut->TestString(Logger->OldConOut, WString);
}

EFI_STATUS EFIAPI ConsoleLoggerQueryMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber,
                                         OUT UINTN *Columns, OUT UINTN *Rows) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  return Logger->OldConOut->QueryMode(Logger->OldConOut, ModeNumber, Columns, Rows);
}

EFI_STATUS EFIAPI ConsoleLoggerSetMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  EFI_STATUS Status = Logger->OldConOut->SetMode(Logger->OldConOut, ModeNumber);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The mode record is fetched again in case the old console now uses another.
  Logger->OurConOut.Mode = Logger->OldConOut->Mode;
  // A new mode can change the width, and rows recorded at the old width could not be found any
  // more. The history therefore starts again from row 0.
  ResetBuffers(Logger);
  Logger->OriginalStartRow = 0;
  Logger->CurrentStartRow = 0;
  // Goes through the logger's own member, so the new history is filled with blanks along with the
  // screen.
  Logger->OurConOut.ClearScreen(&Logger->OurConOut);
  return Status;
}

EFI_STATUS EFIAPI ConsoleLoggerSetAttribute(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  EFI_STATUS Status = Logger->OldConOut->SetAttribute(Logger->OldConOut, Attribute);
  if (!EFI_ERROR(Status)) {
    // Recorded only once the console has accepted it, as Redraw sets this attribute again on the
    // live window.
    Logger->HistoryMode.Attribute = INT32(Attribute);
  }
  return Status;
}

EFI_STATUS EFIAPI ConsoleLoggerClearScreen(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  if (NoConsoleOut()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Logger->OldConOut->ClearScreen(Logger->OldConOut);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Logger->Buffer != nullptr && Logger->Attributes != nullptr) {
    UINTN Columns = Logger->ColumnsPerScreen;
    INT32 Attribute = Logger->OldConOut->Mode->Attribute;
    // The rows from the live window down to the end of the history.
    UINTN Count = HistoryRows(Logger) - Logger->OriginalStartRow;
    // With 75 history rows and the live window showing from row 50, rows 50 to 74 are blanked and
    // the older ones kept.
    for (UINTN Index = 0; Index < Count && Logger->CurrentStartRow + Index < HistoryRows(Logger); Index++) {
      UINTN Row = Logger->CurrentStartRow + Index;
      for (UINTN Column = 0; Column < Columns; Column++) {
        // A blank with its attribute, unlike an empty cell, is printed by Redraw, so the cleared
        // background returns when the view is redrawn.
        Logger->Buffer[Row * (Columns + 2) + Column] = u' ';
        Logger->Attributes[Row * Columns + Column] = Attribute;
      }
    }
  }
  Logger->HistoryMode.CursorColumn = 0;
  // The top left cell of the screen is the first row of the live window in the history.
  Logger->HistoryMode.CursorRow = INT32(Logger->OriginalStartRow);
  return Status;
}

EFI_STATUS EFIAPI ConsoleLoggerSetCursorPosition(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column,
                                                 IN UINTN Row) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  if (NoConsoleOut()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Logger->OldConOut->SetCursorPosition(Logger->OldConOut, Column, Row);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Logger->HistoryMode.CursorColumn = INT32(Column);
  // Turns a screen row into a history row, which Redraw later undoes: row 10 with the window at 50
  // is stored as 60.
  Logger->HistoryMode.CursorRow = INT32(Logger->OriginalStartRow + Row);
  return Status;
}

EFI_STATUS EFIAPI ConsoleLoggerEnableCursor(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible) {
  CONSOLE_LOGGER *Logger = LoggerFrom(This);
  EFI_STATUS Status = Logger->OldConOut->EnableCursor(Logger->OldConOut, Visible);
  if (!EFI_ERROR(Status)) {
    // Redraw hides the cursor while it draws and uses this value to show it again.
    Logger->HistoryMode.CursorVisible = Visible;
  }
  return Status;
}
