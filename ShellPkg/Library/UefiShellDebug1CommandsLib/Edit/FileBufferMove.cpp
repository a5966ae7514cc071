// The cursor in the text and on the screen: the one move that keeps the
// view around the cursor, and the cursor keys built on it. The text area is
// screen rows 2 to Rows - 1; lines are not wrapped, the view scrolls.
#include "TextEditor.h"

namespace {

UINTN Rows() {
  return gMainEditor.ScreenSize.Row;
}
UINTN Columns() {
  return gMainEditor.ScreenSize.Column;
}

// The view holds Rows - 2 text rows, so its last file row is its first one plus Rows - 3: with 25
// screen rows and a view from row 1, row 23 is still visible and row 24 is below.
BOOLEAN RowBelowView(UINTN Row) {
  return Row > FileBuffer.LowVisibleRange.Row + Rows() - 3;
}
BOOLEAN RowAboveView(UINTN Row) {
  return Row < FileBuffer.LowVisibleRange.Row;
}
BOOLEAN ColumnRightOfView(UINTN Column) {
  return Column > FileBuffer.LowVisibleRange.Column + Columns() - 1;
}
BOOLEAN ColumnLeftOfView(UINTN Column) {
  return Column < FileBuffer.LowVisibleRange.Column;
}

// The cursor may stand one past the last character, so an empty line still has column 1.
UINTN LineEnd(CONST EDITOR_LINE *Line) {
  return Line->Size + 1;
}

UINTN Smaller(UINTN First, UINTN Second) {
  return First < Second ? First : Second;
}

}  // namespace

// Walks the list from CurrentLine, which therefore has to be the line at FilePosition.Row. Zero
// gives the current line; NULL means there is none or the walk ran past either end.
EDITOR_LINE *FileBufferLineAtDistance(IN INTN Count) {
  LIST_ENTRY *Link = FileBuffer.CurrentLine == NULL ? NULL : &FileBuffer.CurrentLine->Link;
  for (; Link != NULL && Count > 0; --Count) {
    Link = IsNodeAtEnd(FileBuffer.ListHead, Link) ? NULL : GetNextNode(FileBuffer.ListHead, Link);
  }
  for (; Link != NULL && Count < 0; ++Count) {
    Link = GetPreviousNode(FileBuffer.ListHead, Link);
    if (Link == FileBuffer.ListHead) {
      Link = NULL;
    }
  }
  return Link == NULL ? NULL : EditorLineFromLink(Link);
}

EDITOR_LINE *FileBufferStepCurrentLine(IN INTN Count) {
  EDITOR_LINE *Line = FileBufferLineAtDistance(Count);
  if (Line != NULL) {
    FileBuffer.CurrentLine = Line;
  }
  return Line;
}

// NewRow has to be an existing line and NewColumn at most its size plus one; neither is clipped
// here. The view start is then derived from the file and screen positions, with + 2 for rows
// because text begins on screen row 2.
VOID FileBufferMovePosition(IN UINTN NewRow, IN UINTN NewColumn) {
  EDITOR_POSITION &File = FileBuffer.FilePosition;
  EDITOR_POSITION &Display = FileBuffer.DisplayPosition;
  // Both gaps are taken from the old position, before it is overwritten below.
  CONST INTN RowGap = static_cast<INTN>(NewRow) - static_cast<INTN>(File.Row);
  CONST INTN ColumnGap = static_cast<INTN>(NewColumn) - static_cast<INTN>(File.Column);
  // Keeping screen row 10 while going to file row 5 would start the view at -3, so the cursor goes
  // to screen row 6 and the view starts at 1. In other row moves out of view the screen row stays
  // and the text scrolls.
  if (RowAboveView(NewRow) && NewRow < Display.Row - 1) {
    Display.Row = NewRow + 1;
  } else if (!RowBelowView(NewRow) && !RowAboveView(NewRow)) {
    Display.Row = static_cast<UINTN>(static_cast<INTN>(Display.Row) + RowGap);
  }
  File.Row = NewRow;
  FileBuffer.LowVisibleRange.Row = File.Row - Display.Row + 2;
  // Past the right edge the cursor takes the last column: with 80 columns, column 81 gives a view
  // from column 2.
  if (ColumnRightOfView(NewColumn)) {
    Display.Column = Columns();
  } else if (ColumnLeftOfView(NewColumn)) {
    if (NewColumn < Display.Column) {
      Display.Column = NewColumn;
    }
  } else {
    Display.Column = static_cast<UINTN>(static_cast<INTN>(Display.Column) + ColumnGap);
  }
  File.Column = NewColumn;
  FileBuffer.LowVisibleRange.Column = File.Column - Display.Column + 1;
  FileBufferStepCurrentLine(RowGap);
}

EFI_STATUS FileBufferCursorLeft(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  if (File.Column > 1) {
    FileBufferMovePosition(File.Row, File.Column - 1);
  } else if (File.Row > 1) {
    FileBufferMovePosition(File.Row - 1, LineEnd(FileBufferLineAtDistance(-1)));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferCursorRight(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  if (File.Column <= FileBuffer.CurrentLine->Size) {
    FileBufferMovePosition(File.Row, File.Column + 1);
  } else if (File.Row < FileBuffer.NumLines) {
    FileBufferMovePosition(File.Row + 1, 1);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferCursorUp(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  if (File.Row > 1) {
    // The column is cut to the new line's end: from column 20 to a line of 5 characters lands on
    // column 6.
    FileBufferMovePosition(File.Row - 1, Smaller(File.Column, LineEnd(FileBufferLineAtDistance(-1))));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferCursorDown(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  if (File.Row < FileBuffer.NumLines) {
    FileBufferMovePosition(File.Row + 1, Smaller(File.Column, LineEnd(FileBufferLineAtDistance(1))));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferCursorEnd(VOID) {
  FileBufferMovePosition(FileBuffer.FilePosition.Row, LineEnd(FileBuffer.CurrentLine));
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferPageDown(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  CONST UINTN Page = Rows() - 2;
  // Near the end the step shrinks to the lines left: with a page of 23, row 90 of 100 moves by 10.
  CONST UINTN Gap = FileBuffer.NumLines >= File.Row + Page ? Page : FileBuffer.NumLines - File.Row;
  CONST EDITOR_LINE *Target = FileBufferLineAtDistance(static_cast<INTN>(Gap));
  FileBufferMovePosition(File.Row + Gap, Smaller(File.Column, LineEnd(Target)));
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferPageUp(VOID) {
  CONST EDITOR_POSITION &File = FileBuffer.FilePosition;
  CONST UINTN Page = Rows() - 2;
  // Comparing with Page first keeps the unsigned row from dropping below 1: row 10 goes back 9.
  CONST UINTN Gap = File.Row > Page ? Page : File.Row - 1;
  CONST EDITOR_LINE *Target = FileBufferLineAtDistance(-static_cast<INTN>(Gap));
  FileBufferMovePosition(File.Row - Gap, Smaller(File.Column, LineEnd(Target)));
  return EFI_SUCCESS;
}
