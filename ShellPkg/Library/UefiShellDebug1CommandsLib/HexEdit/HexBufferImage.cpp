// The hex editor's buffer image: the list of 16-byte lines, the cursor and
// the conversions between the lines and a byte array. Whole-range edits
// rewrite the lines in place from an edited copy of the bytes, so a delete
// in a large image moves bytes instead of reallocating every line, and a
// failed allocation leaves the image as it was.
#include "HexEdit.h"

// The image shared by the keys, the commands and the sources. Once data is loaded, rows and
// columns count from 1, CurrentLine is the line that BytePosition.Row names, and TopRow equals
// BytePosition.Row + 2 - ScreenPosition.Row. Code that changes one of these must bring the others
// along, which HexBufferMoveTo does.
HEX_BUFFER_IMAGE mHexBuffer;
// Holds cursor, view and source details as HexBufferBackup last saw them, but no lines, so it
// cannot restore edited bytes.
HEX_BUFFER_IMAGE mHexBufferSnapshot;
BOOLEAN mHexNeedRefresh;
BOOLEAN mHexLineNeedRefresh;
BOOLEAN mHexMouseNeedRefresh;

namespace {

// Lines needed for Length bytes: every line full but the last, which is
// never full, so the append position always exists.
UINTN LinesFor(UINTN Length) {
  // The + 1 gives 15 bytes one line and 16 bytes two, the second empty. No bytes at all still give
  // one empty line for the cursor to stand on.
  return Length / kHexLineBytes + 1;
}

UINTN ScreenRows() {
  return mHexEditor.ScreenSize.Row;
}

// Rewrites the lines from Length bytes, making or freeing lines at the end
// as needed. The lines are made before any byte is written.
EFI_STATUS RefillLines(CONST UINT8 *Bytes, UINTN Length) {
  CONST UINTN Wanted = LinesFor(Length);
  CONST UINTN Had = mHexBuffer.NumLines;
  while (mHexBuffer.NumLines < Wanted) {
    // HexBufferCreateLine appends at the tail and counts the line itself, so a failure is undone
    // by dropping lines from the tail until the old count is back.
    if (HexBufferCreateLine() == NULL) {
      while (mHexBuffer.NumLines > Had) {
        HEX_EDITOR_LINE *Last = HexLineFromLink(HexPreviousLink(mHexBuffer.ListHead));
        HexUnlink(&Last->Link);
        FreePool(Last);
        mHexBuffer.NumLines--;
      }
      // The first line made on an empty list became FirstLine and has just been freed, so the
      // pointer must not survive it.
      if (Had == 0) {
        mHexBuffer.FirstLine = NULL;
      }
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Shrinking frees lines from the tail and does not look at CurrentLine. Callers either move the
  // cursor to a line that stays, as RewriteAround does, or set CurrentLine anew, as
  // HexBufferReplaceImage does.
  while (mHexBuffer.NumLines > Wanted) {
    HEX_EDITOR_LINE *Last = HexLineFromLink(HexPreviousLink(mHexBuffer.ListHead));
    HexUnlink(&Last->Link);
    FreePool(Last);
    mHexBuffer.NumLines--;
  }
  UINTN Done = 0;
  for (LIST_ENTRY *Link = HexNextLink(mHexBuffer.ListHead); Link != mHexBuffer.ListHead; Link = HexNextLink(Link)) {
    HEX_EDITOR_LINE *Line = HexLineFromLink(Link);
    // With 37 bytes the three lines take 16, 16 and 5. With 32 the last one takes 0 and becomes
    // the empty append line.
    CONST UINTN Take = (Length - Done < kHexLineBytes) ? Length - Done : kHexLineBytes;
    CopyMem(Line->Buffer, Bytes + Done, Take);
    // Lines are reused, so the bytes past the new size would otherwise still hold old data.
    ZeroMem(Line->Buffer + Take, kHexLineBytes - Take);
    Line->Size = Take;
    Done += Take;
  }
  mHexBuffer.FirstLine = HexLineFromLink(HexNextLink(mHexBuffer.ListHead));
  return EFI_SUCCESS;
}

VOID MoveToOffset(UINTN Offset) {
  HexBufferMoveTo(Offset / kHexLineBytes + 1, Offset % kHexLineBytes + 1, TRUE);
}

// Replaces the data by Length bytes of Bytes and puts the cursor at the
// anchor byte first and at NewOffset after, as the range edits do.
EFI_STATUS RewriteAround(CONST UINT8 *Bytes, UINTN Length, UINTN Anchor, UINTN NewOffset) {
  // The anchor is the byte before the edit, or byte 0, and its line exists both before and after
  // the rewrite. Moving there first keeps CurrentLine off any line that RefillLines frees.
  MoveToOffset(Anchor);
  EFI_STATUS Status = RefillLines(Bytes, Length);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The second move walks from CurrentLine by the difference in rows, so CurrentLine has to match
  // BytePosition.Row before it starts.
  mHexBuffer.CurrentLine = HexLineNumber(mHexBuffer.BytePosition.Row);
  MoveToOffset(NewOffset);
  return EFI_SUCCESS;
}

}  // namespace

HEX_EDITOR_LINE *HexLineFromLink(IN LIST_ENTRY *Link) {
  return CR(Link, HEX_EDITOR_LINE, Link, kHexLineSignature);
}

// Appends an empty line and keeps NumLines and FirstLine in step, but leaves CurrentLine alone.
// The list head must already exist.
HEX_EDITOR_LINE *HexBufferCreateLine(VOID) {
  HEX_EDITOR_LINE *Line = static_cast<HEX_EDITOR_LINE *>(AllocateZeroPool(sizeof(HEX_EDITOR_LINE)));
  if (Line == NULL) {
    return NULL;
  }
  Line->Signature = kHexLineSignature;
  mHexBuffer.NumLines++;
  HexAppendLink(mHexBuffer.ListHead, &Line->Link);
  if (mHexBuffer.FirstLine == NULL) {
    mHexBuffer.FirstLine = Line;
  }
  return Line;
}

// Empties the list but keeps its head, so lines can be appended again. With CurrentLine null,
// HexBufferHandleKey ignores keys until an image is set.
EFI_STATUS HexBufferFreeLines(VOID) {
  if (mHexBuffer.ListHead != NULL) {
    while (mHexBuffer.ListHead->ForwardLink != mHexBuffer.ListHead) {
      HEX_EDITOR_LINE *Line = HexLineFromLink(HexNextLink(mHexBuffer.ListHead));
      HexUnlink(&Line->Link);
      FreePool(Line);
    }
  }
  mHexBuffer.FirstLine = NULL;
  mHexBuffer.CurrentLine = NULL;
  mHexBuffer.NumLines = 0;
  return EFI_SUCCESS;
}

// Appends to whatever the list already holds and does not place the cursor. On failure the lines
// made so far stay in the list.
EFI_STATUS HexBufferFromBytes(IN CONST UINT8 *Bytes, IN UINTN Length) {
  UINTN Done = 0;
  HEX_EDITOR_LINE *Line = NULL;
  while (Done < Length) {
    Line = HexBufferCreateLine();
    if (Line == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Line->Size = (Length - Done < kHexLineBytes) ? Length - Done : kHexLineBytes;
    CopyMem(Line->Buffer, Bytes + Done, Line->Size);
    Done += Line->Size;
  }
  // No data, or a last line of exactly 16 bytes, leaves no append position, so an empty line is
  // added. 32 bytes thus make three lines.
  if (Line == NULL || Line->Size == kHexLineBytes) {
    if (HexBufferCreateLine() == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

// Copies at most Length bytes and returns how many were copied, which is less than Length when the
// image is shorter.
UINTN HexBufferToBytes(OUT UINT8 *Bytes, IN UINTN Length) {
  UINTN Done = 0;
  if (mHexBuffer.ListHead == NULL) {
    return 0;
  }
  for (LIST_ENTRY *Link = HexNextLink(mHexBuffer.ListHead); Link != mHexBuffer.ListHead && Done < Length;
       Link = HexNextLink(Link)) {
    CONST HEX_EDITOR_LINE *Line = HexLineFromLink(Link);
    CONST UINTN Take = (Length - Done < Line->Size) ? Length - Done : Line->Size;
    CopyMem(Bytes + Done, Line->Buffer, Take);
    Done += Take;
  }
  return Done;
}

UINTN HexBufferGetSize(VOID) {
  if (mHexBuffer.NumLines == 0 || mHexBuffer.ListHead == NULL ||
      mHexBuffer.ListHead->ForwardLink == mHexBuffer.ListHead) {
    return 0;
  }
  CONST HEX_EDITOR_LINE *Last = HexLineFromLink(HexPreviousLink(mHexBuffer.ListHead));
  // Only the last line is measured, which relies on each line before it being full: three lines
  // with 5 bytes in the last give 2 * 16 + 5 = 37.
  return (mHexBuffer.NumLines - 1) * kHexLineBytes + Last->Size;
}

// Walks Count lines from CurrentLine, backwards when negative. The list is circular through its
// head, so reaching the head means the walk has left the data and the result is null.
HEX_EDITOR_LINE *HexLineAt(IN INTN Count) {
  if (mHexBuffer.CurrentLine == NULL) {
    return NULL;
  }
  LIST_ENTRY *Link = &mHexBuffer.CurrentLine->Link;
  for (; Count > 0; Count--) {
    Link = HexNextLink(Link);
    if (Link == mHexBuffer.ListHead) {
      return NULL;
    }
  }
  for (; Count < 0; Count++) {
    Link = HexPreviousLink(Link);
    if (Link == mHexBuffer.ListHead) {
      return NULL;
    }
  }
  return HexLineFromLink(Link);
}

// A walk that leaves the list changes nothing, so CurrentLine never ends up on the list head.
HEX_EDITOR_LINE *HexLineMoveCurrent(IN INTN Count) {
  HEX_EDITOR_LINE *Line = HexLineAt(Count);
  if (Line != NULL) {
    mHexBuffer.CurrentLine = Line;
  }
  return Line;
}

// Finds a line by its number from 1, counted from the head, so it works even when CurrentLine
// cannot be relied on.
HEX_EDITOR_LINE *HexLineNumber(IN UINTN Row) {
  if (mHexBuffer.ListHead == NULL || Row == 0 || Row > mHexBuffer.NumLines) {
    return NULL;
  }
  LIST_ENTRY *Link = HexNextLink(mHexBuffer.ListHead);
  for (UINTN Index = 1; Index < Row; Index++) {
    Link = HexNextLink(Link);
  }
  return HexLineFromLink(Link);
}

BOOLEAN HexBufferRowAboveView(IN UINTN Row) {
  return Row < mHexBuffer.TopRow;
}

// The last data row shows line TopRow + Rows - 3.
BOOLEAN HexBufferRowBelowView(IN UINTN Row) {
  return Row + 3 > mHexBuffer.TopRow + ScreenRows();
}

VOID HexBufferMoveTo(IN UINTN NewRow, IN UINTN NewColumn, IN BOOLEAN HighBits) {
  // Taken before BytePosition.Row changes, because both the screen row and CurrentLine are moved
  // by this difference.
  CONST INTN Gap = static_cast<INTN>(NewRow) - static_cast<INTN>(mHexBuffer.BytePosition.Row);
  mHexBuffer.HighNibble = HighBits;
  if (HexBufferRowBelowView(NewRow)) {
    mHexBuffer.BytePosition.Row = NewRow;
  } else if (HexBufferRowAboveView(NewRow)) {
    if (NewRow + 1 < mHexBuffer.ScreenPosition.Row) {
      mHexBuffer.ScreenPosition.Row = NewRow + 1;
    }
    mHexBuffer.BytePosition.Row = NewRow;
  } else {
    mHexBuffer.BytePosition.Row = NewRow;
    mHexBuffer.ScreenPosition.Row = static_cast<UINTN>(static_cast<INTN>(mHexBuffer.ScreenPosition.Row) + Gap);
  }
  mHexBuffer.TopRow = mHexBuffer.BytePosition.Row + 2 - mHexBuffer.ScreenPosition.Row;
  mHexBuffer.BytePosition.Column = NewColumn;
  // Each byte takes three screen columns, with one more as a gap after the eighth. The high digit
  // of byte 1 is at 10, and the low digit of byte 9 at 27 + 7 + 1 + 1 = 36.
  mHexBuffer.ScreenPosition.Column = 3 * NewColumn + 7 + (NewColumn > 8 ? 1 : 0) + (HighBits ? 0 : 1);
  HexLineMoveCurrent(Gap);
}

// Turns the cursor into an offset from 0: row 2, column 3 is 16 + 3 - 1 = 18. At the append
// position this equals the image size.
UINTN HexBufferCursorOffset(VOID) {
  return (mHexBuffer.BytePosition.Row - 1) * kHexLineBytes + mHexBuffer.BytePosition.Column - 1;
}

EFI_STATUS HexBufferDeleteRange(IN UINTN Offset, IN UINTN Count, OUT UINT8 *CopyTo OPTIONAL) {
  CONST UINTN Size = HexBufferGetSize();
  // Testing Count first keeps Size - Count from wrapping, and comparing Offset with the difference
  // avoids an overflow in Offset + Count.
  if (Count > Size || Offset > Size - Count) {
    return EFI_LOAD_ERROR;
  }
  if (Size == 0 || Count == 0) {
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocatePool(Size)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  HexBufferToBytes(Bytes.Get(), Size);
  if (CopyTo != NULL) {
    CopyMem(CopyTo, Bytes.Get() + Offset, Count);
  }
  // Source and target overlap when the tail is longer than the gap, which CopyMem handles.
  CopyMem(Bytes.Get() + Offset, Bytes.Get() + Offset + Count, Size - Offset - Count);
  CONST UINTN Old = HexBufferCursorOffset();
  UINTN New = Old;
  // A cursor after the range stays on its byte, and one inside it drops to the start of the range.
  // Deleting 8 bytes at offset 4 moves a cursor at 20 to 12 and one at 7 to 4.
  if (Old >= Offset + Count) {
    New = Old - Count;
  } else if (Old >= Offset) {
    New = Offset;
  }
  return RewriteAround(Bytes.Get(), Size - Count, Offset == 0 ? 0 : Offset - 1, New);
}

EFI_STATUS HexBufferInsertRange(IN UINTN Offset, IN UINTN Count, IN CONST UINT8 *Bytes) {
  CONST UINTN Size = HexBufferGetSize();
  if (Offset > Size || Count > MAX_UINTN - Size) {
    return EFI_LOAD_ERROR;
  }
  Zel::PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocatePool(Size + Count + 1)));
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  HexBufferToBytes(Data.Get(), Size);
  // The tail has to move before the new bytes are copied in, or they would overwrite it.
  CopyMem(Data.Get() + Offset + Count, Data.Get() + Offset, Size - Offset);
  CopyMem(Data.Get() + Offset, Bytes, Count);
  CONST UINTN Old = HexBufferCursorOffset();
  // A cursor at or after the insertion point moves on by Count and so ends up behind the inserted
  // bytes. Offset may equal the size, which appends.
  return RewriteAround(Data.Get(), Size + Count, Offset == 0 ? 0 : Offset - 1, Old >= Offset ? Old + Count : Old);
}

EFI_STATUS HexBufferReplaceImage(IN CONST UINT8 *Bytes, IN UINTN Length, IN BOOLEAN Recover) {
  EFI_STATUS Status = RefillLines(Bytes, Length);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The cursor is set directly and not through HexBufferMoveTo, since that would walk from a
  // CurrentLine that RefillLines may have freed. Screen position 2, 10 is the high digit of byte
  // 1.
  mHexBuffer.ScreenPosition = {2, 10};
  mHexBuffer.MousePosition = {2, 10};
  mHexBuffer.TopRow = 1;
  mHexBuffer.HighNibble = TRUE;
  mHexBuffer.BytePosition = {1, 1};
  mHexBuffer.CurrentLine = mHexBuffer.FirstLine;
  // A recovering read leaves the status text and the selection as they are.
  if (!Recover) {
    Zel::PoolPtr<CHAR16> Text(CatSPrint(NULL, u"%Lu Lines Read", static_cast<UINT64>(mHexBuffer.NumLines)));
    if (!Text) {
      return EFI_OUT_OF_RESOURCES;
    }
    StatusBarSetStatusString(Text.Get());
    mHexEditor.SelectStart = 0;
    mHexEditor.SelectEnd = 0;
  }
  mHexBuffer.Modified = FALSE;
  mHexNeedRefresh = TRUE;
  mHexLineNeedRefresh = FALSE;
  mHexMouseNeedRefresh = TRUE;
  return EFI_SUCCESS;
}
