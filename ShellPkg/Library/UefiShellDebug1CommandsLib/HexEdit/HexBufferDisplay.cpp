// Drawing the hex editor's data rows: per line its offset, the bytes as
// upper-case hex pairs and as text, the selected block in swapped colours,
// the mouse cell and the cursor. Each pass redraws only what changed: the
// cursor alone, the cursor's line, the rows a selection drag touched, or
// every data row.
#include "HexEdit.h"

namespace {

UINTN Rows() {
  return mHexEditor.ScreenSize.Row;
}

UINTN Columns() {
  return mHexEditor.ScreenSize.Column;
}

VOID SetAttribute(UINTN Attribute) {
  gST->ConOut->SetAttribute(gST->ConOut, Attribute & 0x7F);
}

// Console column of the high digit of byte c (1 to 16).
UINTN HexColumn(UINTN Byte) {
  return 3 * Byte + 6 + (Byte > 8 ? 1 : 0);
}

UINTN LineOf(UINTN ByteNumber) {
  return (ByteNumber - 1) / kHexLineBytes + 1;
}

BOOLEAN HasSelection() {
  return mHexEditor.SelectStart != 0 && mHexEditor.SelectEnd != 0;
}

// The byte columns of line LineNumber inside the selection.
BOOLEAN SelectedColumns(UINTN LineNumber, UINTN *Begin, UINTN *End) {
  if (!HasSelection() || LineNumber < LineOf(mHexEditor.SelectStart) || LineNumber > LineOf(mHexEditor.SelectEnd)) {
    return FALSE;
  }
  *Begin = LineNumber > LineOf(mHexEditor.SelectStart) ? 1 : (mHexEditor.SelectStart - 1) % kHexLineBytes + 1;
  *End = LineNumber < LineOf(mHexEditor.SelectEnd) ? kHexLineBytes : (mHexEditor.SelectEnd - 1) % kHexLineBytes + 1;
  return TRUE;
}

BOOLEAN PositionInSelection(UINTN ScreenRow, UINTN ScreenColumn) {
  UINTN Begin = 0, End = 0;
  if (!SelectedColumns(mHexBuffer.TopRow + ScreenRow - 2, &Begin, &End)) {
    return FALSE;
  }
  return ScreenColumn >= HexColumn(Begin) + 1 && ScreenColumn <= HexColumn(End) + 2;
}

// Text a byte shows in the text column: control codes, DEL and the C1
// range are never sent to the console as they are.
CHAR16 ByteGlyph(UINT8 Byte) {
  return (Byte < 0x20 || (Byte >= 0x7F && Byte <= 0x9F)) ? u'.' : static_cast<CHAR16>(Byte);
}

// The mouse cell at Position drawn in Attribute, its digit when it shows one.
VOID DrawMouseCell(CONST EDITOR_POSITION &Position, UINTN Attribute) {
  SetAttribute(Attribute);
  CONST INT32 Column = static_cast<INT32>(Position.Column - 1), Row = static_cast<INT32>(Position.Row - 1);
  ShellPrintFormat(Column, Row, u" ");
  UINTN Byte = 0;
  CONST BOOLEAN High = HexColumnToByte(Position.Column, &Byte);
  CONST HEX_EDITOR_LINE *Line = HexLineNumber(mHexBuffer.TopRow + Position.Row - 2);
  if (Byte != 0 && Line != NULL && Byte <= Line->Size) {
    CONST UINT8 Value = Line->Buffer[Byte - 1];
    ShellPrintFormat(Column, Row, u"%X", High ? Value >> 4 : Value & 0x0F);
  }
}

VOID DrawMouse() {
  if (!mHexEditor.MouseSupported || !mHexMouseNeedRefresh) {
    return;
  }
  mHexMouseNeedRefresh = FALSE;
  CONST EDITOR_POSITION Old = mHexBufferSnapshot.MousePosition, New = mHexBuffer.MousePosition;
  if (mHexEditorMouseAction && Old.Row == New.Row && Old.Column == New.Column) {
    return;
  }
  CONST UINTN Normal = HexNormalAttribute(), Swapped = HexSwappedAttribute();
  if (Old.Row >= 2) {
    DrawMouseCell(Old, PositionInSelection(Old.Row, Old.Column) ? Swapped : Normal);
  }
  DrawMouseCell(New, PositionInSelection(New.Row, New.Column) ? Normal : Swapped);
  SetAttribute(Normal);
}

// The hex editor polls, so it comes here many times a second while idle; a
// cursor move that changes nothing would still cost an escape sequence on
// every pass over a serial console.
VOID PlaceCursor() {
  CONST INT32 Column = static_cast<INT32>(mHexBuffer.ScreenPosition.Column - 1);
  CONST INT32 Row = static_cast<INT32>(mHexBuffer.ScreenPosition.Row - 1);
  if (gST->ConOut->Mode->CursorColumn != Column || gST->ConOut->Mode->CursorRow != Row) {
    gST->ConOut->SetCursorPosition(gST->ConOut, static_cast<UINTN>(Column), static_cast<UINTN>(Row));
  }
}

EFI_STATUS FinishRefresh() {
  DrawMouse();
  gST->ConOut->SetCursorPosition(gST->ConOut, mHexBuffer.ScreenPosition.Column - 1, mHexBuffer.ScreenPosition.Row - 1);
  mHexNeedRefresh = FALSE;
  mHexLineNeedRefresh = FALSE;
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  return EFI_SUCCESS;
}

// Lines First to Last (line numbers) on their screen rows; rows past the
// data are blanked.
EFI_STATUS DrawLines(UINTN First, UINTN Last) {
  HEX_EDITOR_LINE *Line = HexLineAt(static_cast<INTN>(First) - static_cast<INTN>(mHexBuffer.BytePosition.Row));
  if (Line == NULL) {
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    return EFI_LOAD_ERROR;
  }
  CONST UINTN Normal = HexNormalAttribute(), Swapped = HexSwappedAttribute();
  UINTN Number = First;
  LIST_ENTRY *Link = &Line->Link;
  for (; Number <= Last && Link != mHexBuffer.ListHead; Number++, Link = HexNextLink(Link)) {
    HexBufferPrintLine(HexLineFromLink(Link), Number - mHexBuffer.TopRow + 2, Number, Normal, Swapped);
  }
  SetAttribute(Normal);
  for (; Number <= Last; Number++) {
    EditorClearLine(Number - mHexBuffer.TopRow + 2, Columns(), Rows());
  }
  return EFI_SUCCESS;
}

}  // namespace

UINTN HexNormalAttribute(VOID) {
  return mHexEditor.ColorAttributes.Foreground | (mHexEditor.ColorAttributes.Background << 4);
}

UINTN HexSwappedAttribute(VOID) {
  return mHexEditor.ColorAttributes.Background | ((mHexEditor.ColorAttributes.Foreground & 7) << 4);
}

BOOLEAN HexColumnToByte(IN UINTN ScreenColumn, OUT UINTN *ByteColumn) {
  *ByteColumn = 0;
  if (ScreenColumn < 10) {
    return FALSE;
  }
  UINTN A = ScreenColumn - 10;
  if (A == 24) {
    return FALSE;
  }
  if (A > 24) {
    A--;
  }
  if (A % 3 == 2 || A / 3 >= kHexLineBytes) {
    return FALSE;
  }
  *ByteColumn = A / 3 + 1;
  return A % 3 == 0;
}

EFI_STATUS HexBufferPrintLine(IN CONST HEX_EDITOR_LINE *Line, IN UINTN ScreenRow, IN UINTN LineNumber, IN UINTN Normal,
                              IN UINTN Swapped) {
  UINTN Begin = 0, End = 0;
  CONST BOOLEAN Selected = SelectedColumns(LineNumber, &Begin, &End);
  CONST INT32 Row = static_cast<INT32>(ScreenRow - 1);
  SetAttribute(Normal);
  if (!mHexEditorMouseAction) {
    ShellPrintFormat(0, Row, u"%08X ", static_cast<UINT32>((LineNumber - 1) * kHexLineBytes));
  }
  for (UINTN Byte = 1; Byte <= Line->Size; Byte++) {
    SetAttribute(Selected && Byte >= Begin && Byte <= End ? Swapped : Normal);
    ShellPrintFormat(static_cast<INT32>(HexColumn(Byte)), Row, Byte == 8 ? u"%02X  " : u"%02X ",
                     Line->Buffer[Byte - 1]);
  }
  SetAttribute(Normal);
  for (UINTN Byte = Line->Size + 1; Byte <= kHexLineBytes; Byte++) {
    ShellPrintFormat(static_cast<INT32>(HexColumn(Byte)), Row, Byte <= 8 ? u"    " : u"   ");
  }
  if (!mHexEditorMouseAction) {
    CHAR16 Text[kHexLineBytes + 1];
    for (UINTN Index = 0; Index < kHexLineBytes; Index++) {
      Text[Index] = Index < Line->Size ? ByteGlyph(Line->Buffer[Index]) : u' ';
    }
    Text[kHexLineBytes] = 0;
    EditorReplaceUnknownGlyphs(Text, kHexLineBytes, u'.');
    ShellPrintFormat(59, Row, u"%s", Text);
  }
  if (Selected) {
    // The highlight ends with the last digit, not with the blank after it.
    ShellPrintFormat(static_cast<INT32>(HexColumn(End) + 2), Row, End == 8 ? u"  " : u" ");
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexBufferRefresh(VOID) {
  if (!mHexEditorFirst && !mHexNeedRefresh && !mHexLineNeedRefresh && mHexBuffer.TopRow == mHexBufferSnapshot.TopRow) {
    DrawMouse();
    PlaceCursor();
    return EFI_SUCCESS;
  }
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  if (mHexBuffer.FirstLine == NULL) {
    return FinishRefresh();
  }
  CONST UINTN LastShown = mHexBuffer.TopRow + Rows() - 3;
  EFI_STATUS Status;
  if (mHexLineNeedRefresh && !mHexNeedRefresh && mHexBuffer.TopRow == mHexBufferSnapshot.TopRow) {
    Status = DrawLines(mHexBuffer.BytePosition.Row, mHexBuffer.BytePosition.Row);
  } else if (mHexEditorMouseAction && HasSelection()) {
    UINTN Start = mHexEditor.SelectStart, End = mHexEditor.SelectEnd;
    if (mHexEditorSnapshot.SelectStart != 0 && mHexEditorSnapshot.SelectStart < Start) {
      Start = mHexEditorSnapshot.SelectStart;
    }
    if (mHexEditorSnapshot.SelectEnd > End) {
      End = mHexEditorSnapshot.SelectEnd;
    }
    UINTN First = LineOf(Start < End ? Start : End), Last = LineOf(Start < End ? End : Start);
    First = First < mHexBuffer.TopRow ? mHexBuffer.TopRow : First;
    Last = Last > LastShown ? LastShown : Last;
    Status = First <= Last ? DrawLines(First, Last) : EFI_SUCCESS;
  } else {
    Status = DrawLines(mHexBuffer.TopRow, LastShown);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return FinishRefresh();
}
