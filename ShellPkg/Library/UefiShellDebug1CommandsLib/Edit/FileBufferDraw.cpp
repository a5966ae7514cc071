// Drawing the text area: the visible part of each line, one cell per
// character. Control characters and characters the console has no glyph for
// are shown as one substitute cell, so the console only ever gets glyphs
// (a serial terminal would act on a raw ESC); the text keeps them.
#include "TextEditor.h"

namespace {

UINTN Rows() {
  return gMainEditor.ScreenSize.Row;
}
UINTN Columns() {
  return gMainEditor.ScreenSize.Column;
}

BOOLEAN IsControl(CHAR16 Char) {
  return Char < 0x20 || (Char >= 0x7F && Char <= 0x9F);
}

VOID ClearRows(UINTN From) {
  for (UINTN Row = From; Row < Rows(); ++Row) {
    EditorClearLine(Row, Columns(), Rows());
  }
}

}  // namespace

EFI_STATUS FileBufferPrintLine(IN CONST EDITOR_LINE *Line, IN UINTN Row) {
  CONST UINTN Count = Columns();
  Zel::PoolPtr<CHAR16> Text(static_cast<CHAR16 *>(AllocatePool((Count + 1) * sizeof(CHAR16))));
  if (!Text) {
    return EFI_SUCCESS;
  }
  CONST UINTN First = FileBuffer.LowVisibleRange.Column - 1;
  for (UINTN Index = 0; Index < Count; ++Index) {
    CHAR16 Char = u' ';
    if (First + Index < Line->Size) {
      Char = Line->Buffer[First + Index];
      if (IsControl(Char)) {
        Char = kEditorControlGlyph;
      }
    }
    Text[Index] = Char;
  }
  Text[Count] = CHAR_NULL;
  EditorReplaceUnknownGlyphs(Text.Get(), Count, kEditorControlGlyph);
  // Straight to the console: no format escapes apply to the text.
  gST->ConOut->SetCursorPosition(gST->ConOut, 0, Row - 1);
  gST->ConOut->OutputString(gST->ConOut, Text.Get());
  return EFI_SUCCESS;
}

VOID FileBufferPlaceCursor(VOID) {
  gST->ConOut->SetCursorPosition(gST->ConOut, FileBuffer.DisplayPosition.Column - 1,
                                 FileBuffer.DisplayPosition.Row - 1);
}

EFI_STATUS FileBufferRefresh(VOID) {
  CONST BOOLEAN Scrolled = FileBuffer.LowVisibleRange.Row != gFileBufferBackup.LowVisibleRange.Row ||
                           FileBuffer.LowVisibleRange.Column != gFileBufferBackup.LowVisibleRange.Column;
  if (!EditorFirst && !FileBufferNeedRefresh && !FileBufferOnlyLineNeedRefresh && !Scrolled) {
    FileBufferDrawMouseCell(FALSE);
    FileBufferPlaceCursor();
    return EFI_SUCCESS;
  }
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  EFI_STATUS Status = EFI_SUCCESS;
  if (!EditorFirst && !FileBufferNeedRefresh && !Scrolled) {
    FileBufferPrintLine(FileBuffer.CurrentLine, FileBuffer.DisplayPosition.Row);
  } else if (FileBuffer.Lines != NULL) {
    CONST INTN Distance =
        static_cast<INTN>(FileBuffer.LowVisibleRange.Row) - static_cast<INTN>(FileBuffer.FilePosition.Row);
    EDITOR_LINE *Line = FileBufferLineAtDistance(Distance);
    if (Line == NULL) {
      Status = EFI_LOAD_ERROR;
    }
    UINTN Row = 2;
    for (LIST_ENTRY *Link = Line == NULL ? NULL : &Line->Link; Link != NULL && Row < Rows(); ++Row) {
      FileBufferPrintLine(EditorLineFromLink(Link), Row);
      Link = IsNodeAtEnd(FileBuffer.ListHead, Link) ? NULL : GetNextNode(FileBuffer.ListHead, Link);
    }
    ClearRows(Row);
  }
  FileBufferDrawMouseCell(TRUE);
  FileBufferPlaceCursor();
  FileBufferNeedRefresh = FALSE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  return Status;
}
