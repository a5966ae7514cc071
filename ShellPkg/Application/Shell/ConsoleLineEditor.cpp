// The interactive line editor behind gStdInFile's Read: editing keys,
// insert and overwrite, history recall, Tab completion and scrolling of the
// console logger's screen history.
#include "FileHandleWrappers.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>

#include "ConsoleLogger.h"
#include "ShellCommandLine.h"
#include "ShellProtocol.h"

namespace {

// Reads one line from the keyboard into the caller's buffer, echoing and editing it on the
// console. FileInterfaceStdInRead takes keys in a loop: HandleKey changes the text or leaves a
// request in the LINE_EDITOR record, then the loop applies completion, history recall and redraw,
// in that order, and places the cursor. When a redraw starts, Column and Row must name the screen
// cell of RedrawFrom. LineLength keeps the old length until Redraw measures the text again, and
// the steps before it need that old value to count the cells to blank. Insert mode and the history
// live in ShellInfoObject and outlast a read.
constexpr UINTN kNone = MAX_UINTN;

// Subtracts but stops at zero, since an unsigned row or length would otherwise wrap to a huge
// value.
UINTN SubtractOrZero(UINTN Value, UINTN Amount) {
  return Value > Amount ? Value - Amount : 0;
}

// The working values of one Read.
struct LINE_EDITOR {
  CHAR16 *Line;  // the caller's buffer
  UINTN BufferSize;
  UINTN LineStartColumn;
  UINTN Column;
  UINTN Row;
  UINTN ScreenColumns;
  UINTN ScreenRows;
  // Characters the line may occupy, terminator included, so the text holds at most LineLimit - 1.
  UINTN LineLimit;
  UINTN LineLength;
  UINTN CursorIndex;
  UINTN RedrawFrom;  // kNone: nothing to redraw
  // Cells to clear after the new text, because the old text reached further.
  UINTN BlankCount;
  // Cells by which Redraw moves the remembered cursor on from where it printed.
  UINTN Advance;
  LIST_ENTRY *HistoryHead;
  LIST_ENTRY *HistoryPosition;     // the head: none
  LIST_ENTRY *NewHistoryPosition;  // NULL: none chosen by this key
  BOOLEAN Scrolling;
  BOOLEAN Completing;
  EFI_SHELL_FILE_INFO *CompletionList;
  EFI_SHELL_FILE_INFO *Completion;  // NULL: none yet
  UINTN CompletionStart;
};

BOOLEAN IsScanKey(CONST EFI_INPUT_KEY &Key, UINT16 Scan) {
  return Key.UnicodeChar == CHAR_NULL && Key.ScanCode == Scan;
}

// The cell after the line's last character, from the remembered cursor.
VOID EndOfLine(CONST LINE_EDITOR &Ed, UINTN *EndColumn, UINTN *EndRow) {
  // With 80 columns, a length of 100, the cursor at index 20 and in column 30, the sum is 110: one
  // row down, column 30.
  UINTN Sum = Ed.LineLength - Ed.CursorIndex + Ed.Column;
  *EndRow = Ed.Row + Sum / Ed.ScreenColumns;
  *EndColumn = Sum % Ed.ScreenColumns;
}

// Back to the first cell of the line.
VOID GoToLineStart(LINE_EDITOR &Ed) {
  // Counts how often the text has wrapped before the cursor: index 75 with a start column of 10
  // gives 85 / 80, one row up. CursorIndex is still the old one here, so callers change it only
  // afterwards.
  Ed.Row = SubtractOrZero(Ed.Row, (Ed.CursorIndex + Ed.LineStartColumn) / Ed.ScreenColumns);
  Ed.Column = Ed.LineStartColumn;
}

// Forgets the matches but leaves the completed text in the line. It may be called when no list is
// held.
VOID EndCompletion(LINE_EDITOR &Ed) {
  if (Ed.CompletionList != NULL) {
    EfiShellFreeFileList(&Ed.CompletionList);
  }
  Ed.CompletionList = NULL;
  Ed.Completion = NULL;
  Ed.Completing = FALSE;
}

// Removes the character at Index; the terminator moves with the rest.
VOID RemoveCharacterAt(LINE_EDITOR &Ed, UINTN Index) {
  if (Index < Ed.LineLength) {
    // For "abcd" and Index 1 this moves three characters: c, d and the terminator. LineLength is
    // left for Redraw to correct.
    CopyMem(Ed.Line + Index, Ed.Line + Index + 1, (Ed.LineLength - Index) * sizeof(CHAR16));
  }
}

VOID TypeCharacter(LINE_EDITOR &Ed, CHAR16 Char) {
  BOOLEAN Insert = ShellInfoObject.InsertMode;
  // One place stays free for the terminator: with a limit of 10, a ninth character is taken and a
  // tenth ignored. Overwriting inside the text does not lengthen it, so that still works on a full
  // line.
  if (Ed.LineLength + 1 >= Ed.LineLimit && (Insert || Ed.CursorIndex == Ed.LineLength)) {
    return;
  }
  if (Insert && Ed.CursorIndex < Ed.LineLength) {
    // Only the text moves, not its terminator. The new end is still terminated because the buffer
    // beyond the text is kept zeroed.
    CopyMem(Ed.Line + Ed.CursorIndex + 1, Ed.Line + Ed.CursorIndex, (Ed.LineLength - Ed.CursorIndex) * sizeof(CHAR16));
  }
  Ed.Line[Ed.CursorIndex] = Char;
  Ed.RedrawFrom = Ed.CursorIndex;
  Ed.CursorIndex++;
  Ed.Advance = 1;
}

VOID NextCompletion(LINE_EDITOR &Ed) {
  LIST_ENTRY *Head = &Ed.CompletionList->Link;
  // Starting from the head makes the first Tab pick the first match. Later ones step on and wrap
  // around; the list is not empty, as BuildCompletionList reports an empty result as an error.
  LIST_ENTRY *From = Ed.Completion == NULL ? Head : &Ed.Completion->Link;
  LIST_ENTRY *Next = GetNextNode(Head, From);
  if (IsListHead(Head, Next)) {
    Next = GetFirstNode(Head);
  }
  Ed.Completion = (EFI_SHELL_FILE_INFO *)Next;
}

VOID PressTab(LINE_EDITOR &Ed, EFI_STATUS *Status) {
  if (!Ed.Completing) {
    Ed.Completion = NULL;
    *Status = BuildCompletionList(Ed.Line, Ed.LineLength, Ed.BufferSize, &Ed.CompletionList, &Ed.CompletionStart);
    // This error does not end the read: the next key stroke overwrites the status, and the line
    // stays as typed.
    if (EFI_ERROR(*Status)) {
      Ed.CompletionList = NULL;
      return;
    }
    // CompletionStart is now fixed until another key ends the cycle, so repeated Tabs replace the
    // same stretch of text.
    Ed.Completing = TRUE;
  }
  NextCompletion(Ed);
}

// Puts the current completion in place of the text after CompletionStart.
VOID ApplyCompletion(LINE_EDITOR &Ed, EFI_STATUS *Status) {
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(Ed.BufferSize);
  if (Text == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return;
  }
  UINTN Start = Ed.CompletionStart;
  Ed.Column = (Ed.LineStartColumn + Start) % Ed.ScreenColumns;
  UINTN CursorRows = (Ed.LineStartColumn + Ed.CursorIndex) / Ed.ScreenColumns;
  UINTN StartRows = (Ed.LineStartColumn + Start) / Ed.ScreenColumns;
  // The cursor can be before Start, because the search works on the end of the line and not on the
  // cursor. The row then moves down instead of up.
  Ed.Row = CursorRows >= StartRows ? SubtractOrZero(Ed.Row, CursorRows - StartRows) : Ed.Row + (StartRows - CursorRows);

  CONST CHAR16 *Name = Ed.Completion->FileName != NULL ? Ed.Completion->FileName : u"";
  if (StrStr(Name, u" ") != NULL) {
    UnicodeSPrint(Text, Ed.BufferSize, u"\"%s\"", Name);
  } else {
    UnicodeSPrint(Text, Ed.BufferSize, u"%s", Name);
  }
  // What does not fit before the terminator's place is cut off.
  UINTN Room = Ed.LineLimit - 1 > Start ? Ed.LineLimit - 1 - Start : 0;
  UINTN Length = StrnLenS(Text, Ed.BufferSize / sizeof(CHAR16));
  if (Length > Room) {
    Length = Room;
  }
  Ed.Advance = Length;
  CopyMem(Ed.Line + Start, Text, Length * sizeof(CHAR16));
  Ed.Line[Start + Length] = CHAR_NULL;
  Ed.CursorIndex = Start + Length;
  Ed.RedrawFrom = Start;
  // LineLength is still the old length: replacing "longname" by "abc" in "cd longname" leaves 11 -
  // 3 - 3 = 5 cells to blank.
  if (Ed.LineLength > Start + Length) {
    Ed.BlankCount = Ed.LineLength - Start - Length;
  }
  FreePool(Text);
}

VOID ApplyHistory(LINE_EDITOR &Ed) {
  // Must come before CursorIndex changes, as the way back is computed from it.
  GoToLineStart(Ed);
  Ed.HistoryPosition = Ed.NewHistoryPosition;
  Ed.NewHistoryPosition = NULL;
  CONST CHAR16 *Entry = (CONST CHAR16 *)((BUFFER_LIST_ENTRY *)Ed.HistoryPosition)->Buffer;
  if (Entry == NULL) {
    Entry = u"";
  }
  UINTN Length = StrLen(Entry);
  if (Length > Ed.LineLimit - 1) {
    Length = Ed.LineLimit - 1;
  }
  Ed.Advance = Length;
  // The entry is copied, so editing the recalled line does not change the history.
  CopyMem(Ed.Line, Entry, Length * sizeof(CHAR16));
  Ed.Line[Length] = CHAR_NULL;
  Ed.CursorIndex = Length;
  Ed.RedrawFrom = 0;
  if (Ed.LineLength > Length) {
    Ed.BlankCount = Ed.LineLength - Length;
  }
}

// Prints the line from RedrawFrom and the blanks that clear what was
// there before, then moves the remembered cursor past the new text.
VOID Redraw(LINE_EDITOR &Ed, BOOLEAN Advance) {
  ShellPrintFormat((INT32)Ed.Column, (INT32)Ed.Row, u"%s%.*s", Ed.Line + Ed.RedrawFrom, Ed.BlankCount, u"");
  Ed.LineLength = StrnLenS(Ed.Line, Ed.LineLimit);
  // Zeroes what is left of a longer old text, so that a character typed at the end finds a
  // terminator behind it.
  for (UINTN Index = Ed.LineLength; Index < Ed.LineLength + Ed.BlankCount && Index < Ed.LineLimit; Index++) {
    Ed.Line[Index] = CHAR_NULL;
  }
  // Escape relies on this: it empties the line and leaves CursorIndex to be pulled back here.
  if (Ed.CursorIndex > Ed.LineLength) {
    Ed.CursorIndex = Ed.LineLength;
  }
  Ed.RedrawFrom = kNone;
  if (Advance) {
    // The cell after the whole text, counting what follows the cursor. On an 80 by 25 screen,
    // typing in column 79 of row 24 gives 80, so row 25, column 0: the row drops to 23 here and
    // the wrap below brings it back to 24, column 0.
    UINTN Sum = Ed.LineLength - Ed.CursorIndex + Ed.Column + Ed.Advance;
    UINTN EndRow = Ed.Row + Sum / Ed.ScreenColumns;
    UINTN EndColumn = Sum % Ed.ScreenColumns;
    if (EndColumn == 0 && EndRow >= Ed.ScreenRows && Ed.Row != EndRow) {
      // The print ended in the last cell of the screen, which scrolled it.
      Ed.Row = SubtractOrZero(Ed.Row, 1);
    }
    if (Ed.Column + Ed.Advance >= Ed.ScreenColumns) {
      UINTN Overflow = Ed.Advance - (Ed.ScreenColumns - Ed.Column);
      Ed.Row += Overflow / Ed.ScreenColumns + 1;
      // Longer text that ran past the bottom has scrolled the screen. From row 24, column 5, an
      // advance of 200 computes row 26, column 45, and the row is held at 24.
      if (Ed.Row > Ed.ScreenRows - 1) {
        Ed.Row = Ed.ScreenRows - 1;
      }
      Ed.Column = Overflow % Ed.ScreenColumns;
    } else {
      Ed.Column += Ed.Advance;
    }
  }
  Ed.BlankCount = 0;
}

enum class KeyResult { Continue, EndOfLine, HistoryList };

KeyResult HandleKey(LINE_EDITOR &Ed, CONST EFI_INPUT_KEY &Key, EFI_STATUS *Status) {
  if (Key.UnicodeChar != CHAR_NULL) {
    switch (Key.UnicodeChar) {
      case CHAR_CARRIAGE_RETURN: {
        UINTN EndColumn = 0;
        UINTN EndRow = 0;
        // The newline goes after the end of the text, wherever the cursor is, so that the output
        // which follows does not overwrite the line.
        EndOfLine(Ed, &EndColumn, &EndRow);
        ShellPrintFormat((INT32)EndColumn, (INT32)EndRow, u"%N\n");
        return KeyResult::EndOfLine;
      }
      case CHAR_BACKSPACE:
        if (Ed.CursorIndex > 0) {
          Ed.CursorIndex--;
          Ed.RedrawFrom = Ed.CursorIndex;
          Ed.BlankCount = 1;
          RemoveCharacterAt(Ed, Ed.CursorIndex);
          CursorStepBack(Ed.ScreenColumns, &Ed.Column, &Ed.Row);
        }
        return KeyResult::Continue;
      case CHAR_TAB:
        PressTab(Ed, Status);
        return KeyResult::Continue;
      default:
        // Other control characters are ignored.
        if (Key.UnicodeChar >= u' ') {
          TypeCharacter(Ed, Key.UnicodeChar);
        }
        return KeyResult::Continue;
    }
  }
  switch (Key.ScanCode) {
    case SCAN_UP: {
      LIST_ENTRY *Step = GetPreviousNode(Ed.HistoryHead, Ed.HistoryPosition);
      // At either end of the history the step lands on the head, which holds no entry. The request
      // then stays NULL and the line is left alone.
      Ed.NewHistoryPosition = IsListHead(Ed.HistoryHead, Step) ? NULL : Step;
      break;
    }
    case SCAN_DOWN: {
      LIST_ENTRY *Step = GetNextNode(Ed.HistoryHead, Ed.HistoryPosition);
      Ed.NewHistoryPosition = IsListHead(Ed.HistoryHead, Step) ? NULL : Step;
      break;
    }
    case SCAN_RIGHT:
      if (Ed.CursorIndex < Ed.LineLength) {
        Ed.CursorIndex++;
        CursorStepForward(Ed.ScreenColumns, Ed.ScreenRows, &Ed.Column, &Ed.Row);
      }
      break;
    case SCAN_LEFT:
      if (Ed.CursorIndex > 0) {
        Ed.CursorIndex--;
        CursorStepBack(Ed.ScreenColumns, &Ed.Column, &Ed.Row);
      }
      break;
    case SCAN_HOME:
      GoToLineStart(Ed);
      Ed.CursorIndex = 0;
      break;
    case SCAN_END:
      EndOfLine(Ed, &Ed.Column, &Ed.Row);
      Ed.CursorIndex = Ed.LineLength;
      break;
    case SCAN_INSERT:
      ShellInfoObject.InsertMode = !ShellInfoObject.InsertMode;
      break;
    case SCAN_DELETE:
      if (Ed.LineLength > 0) {
        // The cursor stays in place and the tail moves up to it. The blank clears the cell the
        // last character had.
        Ed.RedrawFrom = Ed.CursorIndex;
        Ed.BlankCount = 1;
        RemoveCharacterAt(Ed, Ed.CursorIndex);
      }
      break;
    case SCAN_F7:
      // The 4 is the width of the number, dot and blank before an entry, which the paging counts:
      // 75 characters on 80 columns count as (75 + 4 + 1) / 80 + 1 = 2 rows.
      PrintCommandHistory(Ed.ScreenColumns, Ed.ScreenRows, 4);
      Ed.Line[0] = CHAR_NULL;
      return KeyResult::HistoryList;
    case SCAN_ESC:
      Ed.Line[0] = CHAR_NULL;
      Ed.RedrawFrom = 0;
      Ed.BlankCount = Ed.LineLength;
      // Uses the cursor index from before the line was emptied.
      GoToLineStart(Ed);
      Ed.Advance = 0;
      break;
    default:
      break;
  }
  return KeyResult::Continue;
}

}  // namespace

// Moves one cell back, from column 0 to the last column of the row above. In row 0 the row cannot
// go lower.
VOID CursorStepBack(IN CONST UINTN ScreenColumns, IN OUT UINTN *Column, IN OUT UINTN *Row) {
  if (*Column > 0) {
    (*Column)--;
    return;
  }
  *Column = ScreenColumns - 1;
  if (*Row > 0) {
    (*Row)--;
  }
}

// Moves one cell on and wraps at the right edge. On the bottom row only the column wraps.
VOID CursorStepForward(IN CONST UINTN ScreenColumns, IN CONST UINTN ScreenRows, IN OUT UINTN *Column,
                       IN OUT UINTN *Row) {
  (*Column)++;
  if (*Column >= ScreenColumns) {
    *Column = 0;
    if (*Row + 1 < ScreenRows) {
      (*Row)++;
    }
  }
}

EFI_STATUS EFIAPI FileInterfaceStdInRead(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  if (BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The smallest useful buffer holds one character and the terminator. The needed size is handed
  // back.
  if (*BufferSize < 2 * sizeof(CHAR16)) {
    *BufferSize = 2 * sizeof(CHAR16);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == NULL || gST->ConOut == NULL || gST->ConIn == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  LINE_EDITOR Ed = {};
  Ed.Line = (CHAR16 *)Buffer;
  Ed.BufferSize = *BufferSize;
  Ed.RedrawFrom = kNone;
  Ed.HistoryHead = &ShellInfoObject.CommandHistory.Link;
  // A history list that is still zeroed has no links to follow, so it is made a valid empty list
  // before the arrow keys step through it.
  if (Ed.HistoryHead->ForwardLink == NULL) {
    InitializeListHead(Ed.HistoryHead);
  }
  Ed.HistoryPosition = Ed.HistoryHead;

  Ed.LineStartColumn = (UINTN)gST->ConOut->Mode->CursorColumn;
  Ed.Column = Ed.LineStartColumn;
  Ed.Row = (UINTN)gST->ConOut->Mode->CursorRow;
  EFI_STATUS Status =
      gST->ConOut->QueryMode(gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Ed.ScreenColumns, &Ed.ScreenRows);
  if (EFI_ERROR(Status) || Ed.ScreenColumns == 0 || Ed.ScreenRows < 2) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  // Leaves one screen row spare: 80 by 25 with a start column of 7 allows 80 * 24 - 7 = 1913
  // characters, unless the buffer is smaller.
  Ed.LineLimit = SubtractOrZero(Ed.ScreenColumns * (Ed.ScreenRows - 1), Ed.LineStartColumn);
  if (Ed.LineLimit > *BufferSize / sizeof(CHAR16)) {
    Ed.LineLimit = *BufferSize / sizeof(CHAR16);
  }
  // Keeps LineLimit - 1 from wrapping where recall and completion compute their room.
  if (Ed.LineLimit < 1) {
    Ed.LineLimit = 1;
  }
  // Typing at the end writes no terminator and the length is found by scanning, so the line has to
  // start zeroed.
  ZeroMem(Ed.Line, Ed.LineLimit * sizeof(CHAR16));

  BOOLEAN Remember = TRUE;
  for (;;) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
    UINTN Index = 0;
    gBS->WaitForEvent(1, &ConIn->WaitForKey, &Index);
    EFI_INPUT_KEY Key = {};
    Status = ConIn->ReadKeyStroke(ConIn, &Key);
    // The wait can end without a complete key stroke to read.
    if (Status == EFI_NOT_READY) {
      continue;
    }
    if (EFI_ERROR(Status)) {
      ZeroMem(Ed.Line, Ed.LineLimit * sizeof(CHAR16));
      Ed.LineLength = 0;
      break;
    }

    if (IsScanKey(Key, SCAN_PAGE_UP) || IsScanKey(Key, SCAN_PAGE_DOWN)) {
      if (ShellInfoObject.ConsoleInfo != NULL) {
        ConsoleLoggerScroll(IsScanKey(Key, SCAN_PAGE_DOWN), 0, ShellInfoObject.ConsoleInfo);
      }
      Ed.Scrolling = TRUE;
    } else if (Ed.Scrolling) {
      // The live screen must be back before the key is handled, because Column and Row refer to
      // it.
      if (ShellInfoObject.ConsoleInfo != NULL) {
        ConsoleLoggerRestoreView(ShellInfoObject.ConsoleInfo);
      }
      Ed.Scrolling = FALSE;
    }
    // Any other key accepts the completion as it stands.
    if (Ed.Completing && Key.UnicodeChar != CHAR_TAB) {
      EndCompletion(Ed);
    }

    KeyResult Result = HandleKey(Ed, Key, &Status);
    if (Result == KeyResult::HistoryList) {
      Remember = FALSE;
      break;
    }
    if (Result == KeyResult::EndOfLine) {
      break;
    }

    if (Ed.Completing) {
      ApplyCompletion(Ed, &Status);
    }
    if (Ed.NewHistoryPosition != NULL) {
      ApplyHistory(Ed);
    }
    if (Ed.RedrawFrom != kNone) {
      // After a removal the cursor already stands where it belongs, so only the text is printed.
      BOOLEAN Removal = Key.UnicodeChar == CHAR_BACKSPACE || IsScanKey(Key, SCAN_DELETE);
      Redraw(Ed, !Removal);
    }
    // Printing leaves the console's cursor behind the text, not at the editing position.
    gST->ConOut->SetCursorPosition(gST->ConOut, Ed.Column, Ed.Row);
  }

  if (Remember && Ed.LineLength > 0 && !EFI_ERROR(Status)) {
    RememberHistoryLine(Ed.Line);
  }
  *BufferSize = Ed.LineLength * sizeof(CHAR16);
  // A read error can leave the loop while a completion list is still held.
  EndCompletion(Ed);
  return Status;
}
