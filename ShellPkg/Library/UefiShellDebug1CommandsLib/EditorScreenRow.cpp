// Row blanking and the bars' colours, shared by both editors and the bars.
#include "EditorBars.h"
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Blanks printed per call; wider rows are blanked in pieces.
constexpr UINTN kClearPiece = 199;

}  // namespace

VOID EditorClearLine(IN UINTN Row, IN UINTN LastCol, IN UINTN LastRow) {
  if (Row == 0) {
    Row = 1;
  }
  UINTN Count = (Row == LastRow && LastCol > 0) ? LastCol - 1 : LastCol;
  CHAR16 Line[kClearPiece + 1];
  SetMem16(Line, sizeof(Line) - sizeof(CHAR16), u' ');
  INT32 Column = 0;
  while (Count > 0) {
    CONST UINTN Piece = Count < kClearPiece ? Count : kClearPiece;
    Line[Piece] = CHAR_NULL;
    ShellPrintFormat(Column, static_cast<INT32>(Row - 1), u"%s", Line);
    Line[Piece] = u' ';
    Column += static_cast<INT32>(Piece);
    Count -= Piece;
  }
}

VOID EditorReplaceUnknownGlyphs(IN OUT CHAR16 *Row, IN UINTN Count, IN CHAR16 Substitute) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  // One test of the whole row first: most rows have nothing to replace.
  if (Out->TestString(Out, Row) == EFI_SUCCESS) {
    return;
  }
  CHAR16 One[2] = {CHAR_NULL, CHAR_NULL};
  for (UINTN Index = 0; Index < Count; ++Index) {
    One[0] = Row[Index];
    if (Out->TestString(Out, One) != EFI_SUCCESS) {
      Row[Index] = Substitute;
    }
  }
}

VOID EditorOutputAt(IN INT32 Column, IN INT32 Row, IN CONST CHAR16 *Text) {
  if (Column != -1 && Row != -1) {
    gST->ConOut->SetCursorPosition(gST->ConOut, static_cast<UINTN>(Column), static_cast<UINTN>(Row));
  }
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));
}

UINTN EditorSwappedAttribute(IN UINTN Attribute) {
  return ((Attribute & 0x70) >> 4) | ((Attribute & 0x07) << 4);
}
