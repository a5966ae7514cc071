// Pointer input of the hex editor: the mouse cell kept inside the hex area,
// and presses and drags turned into cursor positions.
#include "HexEdit.h"

namespace {

// The hex area: the rows between the title and the status bar, the columns
// of the first byte's high digit to the last byte's low one.
VOID MoveMouse(INT64 Columns, INT64 Rows) {
  mHexBuffer.MousePosition = EditorMovePointer(&mHexEditor.PointerCell, Columns, Rows, mHexEditor.ScreenSize, {2, 10},
                                               {mHexEditor.ScreenSize.Row - 1, 57});
}

}  // namespace

EFI_STATUS HexEditorHandleMouse(IN CONST EFI_SIMPLE_POINTER_STATE *State, IN OUT BOOLEAN *LeftDown) {
  CONST EFI_SIMPLE_POINTER_MODE *Mode = mHexEditor.MouseInterface->Mode;
  BOOLEAN Moved = FALSE;
  if (State->RelativeMovementX != 0 || State->RelativeMovementY != 0) {
    CONST INT64 Columns = EditorMouseCells(static_cast<INT32>(State->RelativeMovementX), Mode->ResolutionX,
                                           mHexEditor.ScreenSize.Column, &mHexEditor.MouseAccumulatorX);
    CONST INT64 Rows = EditorMouseCells(static_cast<INT32>(State->RelativeMovementY), Mode->ResolutionY,
                                        mHexEditor.ScreenSize.Row, &mHexEditor.MouseAccumulatorY);
    MoveMouse(Columns, Rows);
    Moved = TRUE;
  }
  if (!State->LeftButton) {
    CONST BOOLEAN Released = *LeftDown;
    *LeftDown = FALSE;
    return (Moved || Released) ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  UINTN Byte = 0;
  BOOLEAN High = HexColumnToByte(mHexBuffer.MousePosition.Column, &Byte);
  if (Byte == 0) {
    // A gap takes the next byte's high digit.
    UINTN A = mHexBuffer.MousePosition.Column - 10;
    A = A > 24 ? A - 1 : A;
    Byte = mHexBuffer.MousePosition.Column == 34 ? 9 : A / 3 + 2;
    Byte = Byte > kHexLineBytes ? kHexLineBytes : Byte;
    High = TRUE;
  }
  UINTN Line = mHexBuffer.BytePosition.Row + mHexBuffer.MousePosition.Row - mHexBuffer.ScreenPosition.Row;
  if (Line > mHexBuffer.NumLines) {
    Line = mHexBuffer.NumLines;
    High = TRUE;
  }
  CONST HEX_EDITOR_LINE *Target = HexLineAt(static_cast<INTN>(Line) - static_cast<INTN>(mHexBuffer.BytePosition.Row));
  if (Target != NULL && Target->Size < Byte) {
    if (!*LeftDown) {
      Byte = Target->Size + 1;
      High = TRUE;
    } else if (Target->Size > 0) {
      Byte = Target->Size;
      High = FALSE;
    } else if (Line > 1) {
      Line--;
      Byte = kHexLineBytes;
      High = FALSE;
    } else {
      Byte = 1;
      High = TRUE;
    }
  }
  HexBufferMoveTo(Line, Byte, High);
  mHexBuffer.MousePosition = mHexBuffer.ScreenPosition;
  *LeftDown = TRUE;
  return EFI_SUCCESS;
}
