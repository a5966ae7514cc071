// The text editor's pointer: motion moves the mouse cell over the text, a
// left press puts the cursor on the character under it (or after the end
// of a shorter line, or on the last line below the text).
#include "TextEditor.h"

BOOLEAN EditorMouseAction;

EFI_STATUS MainEditorHandleMouse(IN CONST EFI_SIMPLE_POINTER_STATE *State) {
  CONST EFI_SIMPLE_POINTER_MODE *Mode = gMainEditor.MouseInterface->Mode;
  BOOLEAN Done = FALSE;
  if (State->RelativeMovementX != 0 || State->RelativeMovementY != 0) {
    CONST INT64 Columns = EditorMouseCells(State->RelativeMovementX, Mode->ResolutionX, gMainEditor.ScreenSize.Column,
                                           &gMainEditor.MouseAccumulatorX);
    CONST INT64 Rows = EditorMouseCells(State->RelativeMovementY, Mode->ResolutionY, gMainEditor.ScreenSize.Row,
                                        &gMainEditor.MouseAccumulatorY);
    FileBufferMoveMouse(Columns, Rows);
    Done = TRUE;
  }
  if (State->LeftButton && FileBuffer.NumLines > 0) {
    UINTN Row = FileBuffer.FilePosition.Row + FileBuffer.MousePosition.Row - FileBuffer.DisplayPosition.Row;
    Row = Row > FileBuffer.NumLines ? FileBuffer.NumLines : Row;
    CONST EDITOR_LINE *Line =
        FileBufferLineAtDistance(static_cast<INTN>(Row) - static_cast<INTN>(FileBuffer.FilePosition.Row));
    if (Line != NULL) {
      UINTN Column = FileBuffer.LowVisibleRange.Column + FileBuffer.MousePosition.Column - 1;
      Column = Column > Line->Size + 1 ? Line->Size + 1 : Column;
      FileBufferMovePosition(Row, Column);
      FileBuffer.MousePosition = FileBuffer.DisplayPosition;
      Done = TRUE;
    }
  }
  return Done ? EFI_SUCCESS : EFI_NOT_FOUND;
}
