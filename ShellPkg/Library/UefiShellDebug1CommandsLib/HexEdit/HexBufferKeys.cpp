// The keys the hex editor's buffer image answers: cursor movement, typing
// hex digits over the bytes, Backspace and Delete. Movement goes by whole
// bytes and lands on the high digit; only typing moves to the low digit.
#include "HexEdit.h"

namespace {

constexpr UINT16 kScanUp = 1, kScanDown = 2, kScanRight = 3, kScanLeft = 4, kScanHome = 5, kScanEnd = 6,
                 kScanDelete = 8, kScanPageUp = 9, kScanPageDown = 10;

UINTN Row() {
  return mHexBuffer.BytePosition.Row;
}

UINTN Column() {
  return mHexBuffer.BytePosition.Column;
}

// The last line is the only one that may be short, so this also tells whether an edit can ripple
// into later lines.
BOOLEAN OnLastLine() {
  return Row() == mHexBuffer.NumLines;
}

UINTN Rows() {
  return mHexEditor.ScreenSize.Row;
}

EFI_STATUS UnknownCommand() {
  StatusBarSetStatusString(u"Unknown Command");
  return EFI_SUCCESS;
}

// To line Target keeping the column, or to that line's append position
// when it is shorter.
VOID MoveToLineKeepingColumn(UINTN Target) {
  // HexLineAt counts from CurrentLine, so the target row is turned into a difference first.
  CONST HEX_EDITOR_LINE *Line = HexLineAt(static_cast<INTN>(Target) - static_cast<INTN>(Row()));
  if (Line == NULL) {
    return;
  }
  // From column 12 to a last line of 5 bytes the cursor goes to column 6, its append position.
  // HexBufferMoveTo does not check columns itself.
  if (Line->Size < Column()) {
    HexBufferMoveTo(Target, Line->Size + 1, TRUE);
  } else {
    HexBufferMoveTo(Target, Column(), mHexBuffer.HighNibble);
  }
}

EFI_STATUS CursorRight() {
  mHexNeedRefresh = FALSE;
  mHexLineNeedRefresh = FALSE;
  // At the append position there is nothing further right, as only the last line has one.
  if (Column() > mHexBuffer.CurrentLine->Size) {
    return EFI_SUCCESS;
  }
  if (Column() == kHexLineBytes) {
    if (!OnLastLine()) {
      HexBufferMoveTo(Row() + 1, 1, TRUE);
    }
    return EFI_SUCCESS;
  }
  HexBufferMoveTo(Row(), Column() + 1, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS CursorLeft() {
  mHexNeedRefresh = FALSE;
  mHexLineNeedRefresh = FALSE;
  if (Column() > 1) {
    HexBufferMoveTo(Row(), Column() - 1, TRUE);
  } else if (Row() > 1) {
    // The line above is full, so its size is also the column of its last byte.
    HexBufferMoveTo(Row() - 1, HexLineAt(-1)->Size, TRUE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS PageDown() {
  CONST UINTN Gap = (mHexBuffer.NumLines >= Row() + Rows() - 2) ? Rows() - 2 : mHexBuffer.NumLines - Row();
  MoveToLineKeepingColumn(Row() + Gap);
  return EFI_SUCCESS;
}

EFI_STATUS PageUp() {
  CONST UINTN Gap = (Row() > Rows() - 2) ? Rows() - 2 : Row() - 1;
  HexBufferMoveTo(Row() - Gap, Column(), mHexBuffer.HighNibble);
  return EFI_SUCCESS;
}

EFI_STATUS LineEnd() {
  mHexMouseNeedRefresh = TRUE;
  CONST UINTN Size = mHexBuffer.CurrentLine->Size;
  // On a full line the cursor goes to the low digit of byte 16, as such a line has no append
  // position. Digits typed there still change that byte.
  if (Size == kHexLineBytes) {
    HexBufferMoveTo(Row(), kHexLineBytes, FALSE);
  } else {
    HexBufferMoveTo(Row(), Size + 1, TRUE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS TypeDigit(CHAR16 Ch) {
  CONST INTN Value = HexDigitValue(Ch);
  // Printable characters that are not hex digits are dropped without a message.
  if (Value < 0) {
    return EFI_SUCCESS;
  }
  mHexLineNeedRefresh = TRUE;
  HEX_EDITOR_LINE *Line = mHexBuffer.CurrentLine;
  CONST UINTN Byte = Column();
  // The cursor is at the append position, so this digit starts a new byte. It is stored as the low
  // digit, and the next one shifts it up: A then 5 gives 0x0A, then 0xA5.
  if (Line->Size < Byte) {
    Line->Buffer[Line->Size] = static_cast<UINT8>(Value);
    Line->Size++;
    HexBufferMoveTo(Row(), Byte, FALSE);
    // A line that became full needs the empty line after it.
    if (Line->Size == kHexLineBytes && OnLastLine()) {
      if (HexBufferCreateLine() == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  } else {
    UINT8 &Target = Line->Buffer[Byte - 1];
    // Each digit shifts the byte left by four bits and enters at the low end, so typing 3 and 4
    // over 0x12 gives 0x23, then 0x34. Only HighNibble tells whether the byte is finished.
    Target = static_cast<UINT8>(((Target & 0x0F) << 4) | Value);
    if (mHexBuffer.HighNibble) {
      HexBufferMoveTo(Row(), Byte, FALSE);
    } else if (Byte == kHexLineBytes) {
      mHexLineNeedRefresh = FALSE;
      mHexNeedRefresh = TRUE;
      // The move to the next row needs a line there, so a full last line gets one first. The byte
      // has already changed by now, so the failure path also marks the image modified.
      if (OnLastLine() && HexBufferCreateLine() == NULL) {
        mHexBuffer.Modified = TRUE;
        return EFI_OUT_OF_RESOURCES;
      }
      HexBufferMoveTo(Row() + 1, 1, TRUE);
    } else {
      HexBufferMoveTo(Row(), Byte + 1, TRUE);
    }
  }
  mHexBuffer.Modified = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS Backspace() {
  CONST UINTN Offset = HexBufferCursorOffset();
  if (Offset == 0) {
    return EFI_SUCCESS;
  }
  // Worked out before the delete, which moves the cursor. In column 1 the byte removed belongs to
  // the line above, so more than the last line changes.
  CONST BOOLEAN LineOnly = OnLastLine() && Column() > 1;
  EFI_STATUS Status = HexBufferDeleteRange(Offset - 1, 1, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mHexLineNeedRefresh = LineOnly;
  mHexNeedRefresh = !LineOnly;
  mHexBuffer.Modified = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS DeleteKey() {
  if (Column() > mHexBuffer.CurrentLine->Size) {
    return EFI_SUCCESS;
  }
  // Only on the last line do no bytes move up from a following line. On other lines the delete
  // shifts everything after the cursor.
  CONST BOOLEAN LineOnly = OnLastLine();
  EFI_STATUS Status = HexBufferDeleteRange(HexBufferCursorOffset(), 1, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mHexLineNeedRefresh = LineOnly;
  mHexNeedRefresh = !LineOnly;
  mHexBuffer.Modified = TRUE;
  return EFI_SUCCESS;
}

}  // namespace

// Returns 0 to 15 for a digit in either case, such as 12 for c or C, and -1 for anything else.
INTN HexDigitValue(IN CHAR16 Ch) {
  if (Ch >= u'0' && Ch <= u'9') {
    return Ch - u'0';
  }
  if (Ch >= u'a' && Ch <= u'f') {
    return Ch - u'a' + 10;
  }
  if (Ch >= u'A' && Ch <= u'F') {
    return Ch - u'A' + 10;
  }
  return -1;
}

EFI_STATUS HexBufferCharInput(IN CHAR16 Ch) {
  if (Ch == 0x00 || Ch == 0x09 || Ch == 0x0A || Ch == 0x0D) {
    return EFI_SUCCESS;
  }
  if (Ch == 0x08) {
    return Backspace();
  }
  // Printable characters go to TypeDigit, which takes the hex digits. Remaining control characters
  // are answered as unknown commands.
  if (Ch >= 0x20 && Ch <= 0x7F) {
    return TypeDigit(Ch);
  }
  return UnknownCommand();
}

EFI_STATUS HexBufferHandleKey(IN CONST EFI_INPUT_KEY *Key) {
  // The handlers below read CurrentLine without a check, so an editor without an image must stop
  // here.
  if (mHexBuffer.CurrentLine == NULL) {
    return EFI_SUCCESS;
  }
  switch (Key->ScanCode) {
    // Scan code 0 means that the key carries a character and is not a special key.
    case 0:
      return HexBufferCharInput(Key->UnicodeChar);
    case kScanUp:
      if (Row() > 1) {
        // The column can be kept unchecked, since a line above the cursor is full. Moving down has
        // to go through MoveToLineKeepingColumn, because the last line may be short.
        HexBufferMoveTo(Row() - 1, Column(), mHexBuffer.HighNibble);
      }
      return EFI_SUCCESS;
    case kScanDown:
      if (!OnLastLine()) {
        MoveToLineKeepingColumn(Row() + 1);
      }
      return EFI_SUCCESS;
    case kScanRight:
      return CursorRight();
    case kScanLeft:
      return CursorLeft();
    case kScanHome:
      HexBufferMoveTo(Row(), 1, TRUE);
      return EFI_SUCCESS;
    case kScanEnd:
      return LineEnd();
    case kScanDelete:
      return DeleteKey();
    case kScanPageUp:
      return PageUp();
    case kScanPageDown:
      return PageDown();
    default:
      return UnknownCommand();
  }
}
