// The console logger: the shell's own text output in front of the system
// table's console. It records what reaches the screen for scroll-back,
// pauses at full screens when page break is on, holds output while Ctrl-S
// has halted it, and refuses output under -noconsoleout.
#pragma once

#include "Shell.h"

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

inline constexpr UINTN CONSOLE_LOGGER_SIGNATURE = 0x44506F63;  // 'coPD'

struct CONSOLE_LOGGER {
  UINTN Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL OurConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *OldConOut;
  EFI_HANDLE OldConHandle;
  UINTN ScreenCount;
  CHAR16 *Buffer;  // ScreenCount * RowsPerScreen rows of ColumnsPerScreen + 2 cells
  UINTN BufferSize;
  UINTN OriginalStartRow;
  UINTN CurrentStartRow;
  UINTN RowsPerScreen;
  UINTN ColumnsPerScreen;
  INT32 *Attributes;  // one per text cell, ColumnsPerScreen per row
  UINTN AttribSize;
  EFI_SIMPLE_TEXT_OUTPUT_MODE HistoryMode;  // CursorRow is a history row
  BOOLEAN OutputEnabled;
  UINTN RowsPrinted;
};

// Puts a logger keeping Screens screens of history in front of the
// console; *ConsoleInfo receives the record (NULL on failure).
EFI_STATUS InstallConsoleLogger(IN CONST UINTN Screens, OUT CONSOLE_LOGGER **ConsoleInfo);

// Puts the saved console back. The record stays for the caller to free.
EFI_STATUS UninstallConsoleLogger(IN CONSOLE_LOGGER *ConsoleInfo);

// Shows an earlier (Forward FALSE) or later part of the history. Rows 0 is
// half a screen, MAX_UINTN a full screen.
EFI_STATUS ConsoleLoggerScroll(IN CONST BOOLEAN Forward, IN CONST UINTN Rows, IN CONSOLE_LOGGER *ConsoleInfo);

// Back to the live screen.
EFI_STATUS ConsoleLoggerRestoreView(IN CONSOLE_LOGGER *ConsoleInfo);

// The text output members, reached through the system table.
EFI_STATUS EFIAPI ConsoleLoggerReset(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
EFI_STATUS EFIAPI ConsoleLoggerOutputString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI ConsoleLoggerTestString(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI ConsoleLoggerQueryMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber,
                                         OUT UINTN *Columns, OUT UINTN *Rows);
EFI_STATUS EFIAPI ConsoleLoggerSetMode(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
EFI_STATUS EFIAPI ConsoleLoggerSetAttribute(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
EFI_STATUS EFIAPI ConsoleLoggerClearScreen(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
EFI_STATUS EFIAPI ConsoleLoggerSetCursorPosition(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column,
                                                 IN UINTN Row);
EFI_STATUS EFIAPI ConsoleLoggerEnableCursor(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);
