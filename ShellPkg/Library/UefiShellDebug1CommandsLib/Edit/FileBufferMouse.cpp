// The text editor's mouse cell: the character under it in swapped colours,
// drawn again only where it was and where it is.
#include "TextEditor.h"

BOOLEAN FileBufferMouseNeedRefresh;

namespace {

BOOLEAN SamePosition(CONST EDITOR_POSITION &First, CONST EDITOR_POSITION &Second) {
  return First.Row == Second.Row && First.Column == Second.Column;
}

// A blank on the cell, then the text's character there, as a glyph.
VOID DrawCell(CONST EDITOR_POSITION &Cell, UINTN Attribute) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  Out->SetAttribute(Out, Attribute);
  Out->SetCursorPosition(Out, Cell.Column - 1, Cell.Row - 1);
  Out->OutputString(Out, const_cast<CHAR16 *>(u" "));
  CONST UINTN LineNumber = FileBuffer.LowVisibleRange.Row + Cell.Row - 2;
  CONST UINTN Column = FileBuffer.LowVisibleRange.Column + Cell.Column - 1;
  CONST EDITOR_LINE *Line =
      FileBufferLineAtDistance(static_cast<INTN>(LineNumber) - static_cast<INTN>(FileBuffer.FilePosition.Row));
  if (Line == NULL || Column > Line->Size) {
    return;
  }
  CHAR16 Glyph[2] = {Line->Buffer[Column - 1], CHAR_NULL};
  if (Glyph[0] < 0x20 || (Glyph[0] >= 0x7F && Glyph[0] <= 0x9F) || Out->TestString(Out, Glyph) != EFI_SUCCESS) {
    Glyph[0] = kEditorControlGlyph;
  }
  Out->SetCursorPosition(Out, Cell.Column - 1, Cell.Row - 1);
  Out->OutputString(Out, Glyph);
}

}  // namespace

VOID FileBufferDrawMouseCell(IN BOOLEAN TextRedrawn) {
  if (gMainEditor.MouseInterface == NULL || (!FileBufferMouseNeedRefresh && !TextRedrawn)) {
    return;
  }
  FileBufferMouseNeedRefresh = FALSE;
  CONST EDITOR_POSITION &Before = gFileBufferBackup.MousePosition;
  if (!TextRedrawn && EditorMouseAction && SamePosition(FileBuffer.MousePosition, Before)) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CONST UINTN Present = static_cast<UINTN>(Out->Mode->Attribute);
  // Text drawn again has already covered the old cell.
  if (!TextRedrawn && Before.Row != 0) {
    DrawCell(Before, Present);
  }
  DrawCell(FileBuffer.MousePosition, EditorSwappedAttribute(gMainEditor.ColorAttributes));
  Out->SetAttribute(Out, Present);
}

VOID FileBufferMoveMouse(IN INT64 ColumnDelta, IN INT64 RowDelta) {
  CONST EDITOR_POSITION &Screen = gMainEditor.ScreenSize;
  FileBuffer.MousePosition = EditorMovePointer(&gMainEditor.PointerCell, ColumnDelta, RowDelta, Screen, {2, 1},
                                               {Screen.Row - 1, Screen.Column});
}
