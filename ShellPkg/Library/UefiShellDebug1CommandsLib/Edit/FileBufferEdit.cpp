// The keys the file buffer handles itself: typing, Backspace, Enter,
// Delete, Insert and the cursor keys. Joining and splitting lines allocate
// before they change anything, so running out of memory loses no text.
#include "TextEditor.h"

namespace {

// Extra characters of room taken when a full line grows, so that typing does not reallocate on
// every key.
constexpr UINTN kLineGrowth = 8;

// For a change within the current line: only its row is redrawn, unless the view has scrolled.
VOID LineChanged() {
  FileBufferSetModified();
  FileBufferOnlyLineNeedRefresh = TRUE;
}

// For a change in the number of lines: the rows below shift, so the whole text area is redrawn.
VOID LinesChanged() {
  FileBufferSetModified();
  FileBufferNeedRefresh = TRUE;
}

BOOLEAN RefuseReadOnly() {
  if (FileBuffer.ReadOnly) {
    StatusBarSetStatusString(u"Read Only File Can Not Be Modified");
  }
  return FileBuffer.ReadOnly;
}

// Line's characters followed by Next's, in a buffer of exactly that size;
// Next is unlinked and freed. FALSE, both lines as they were, when the
// buffer cannot be had.
BOOLEAN JoinLines(EDITOR_LINE *Line, EDITOR_LINE *Next) {
  // Compares by subtraction, because adding the two sizes first could already overflow.
  if (Next->Size > MAX_UINTN / sizeof(CHAR16) - 1 - Line->Size) {
    return FALSE;
  }
  CONST UINTN Size = Line->Size + Next->Size;
  CHAR16 *Joined = static_cast<CHAR16 *>(AllocatePool((Size + 1) * sizeof(CHAR16)));
  if (Joined == NULL) {
    return FALSE;
  }
  CopyMem(Joined, Line->Buffer, Line->Size * sizeof(CHAR16));
  CopyMem(Joined + Line->Size, Next->Buffer, Next->Size * sizeof(CHAR16));
  Joined[Size] = CHAR_NULL;
  FreePool(Line->Buffer);
  Line->Buffer = Joined;
  Line->Size = Size;
  Line->TotalSize = Size;
  RemoveListNode(&Next->Link);
  EditorLineFree(Next);
  --FileBuffer.NumLines;
  return TRUE;
}

// Position is 0-based and at most Size. When the line cannot grow it is left as it was, and an
// unchanged Size is the only sign of that to the caller.
VOID InsertChar(EDITOR_LINE *Line, CHAR16 Char, UINTN Position) {
  if (Line->TotalSize <= Line->Size && !EditorLineReserve(Line, Line->TotalSize + kLineGrowth)) {
    return;
  }
  // The count includes the NUL: inserting at 1 in "abc" moves "bc" and the NUL, three characters,
  // one place right.
  CopyMem(Line->Buffer + Position + 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof(CHAR16));
  Line->Buffer[Position] = Char;
  ++Line->Size;
}

// Removes the character at 1-based Position; the rest, NUL included, moves
// left.
VOID DeleteChar(EDITOR_LINE *Line, UINTN Position) {
  CopyMem(Line->Buffer + Position - 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof(CHAR16));
  --Line->Size;
}

EFI_STATUS TypeChar(CHAR16 Char) {
  EDITOR_LINE *Line = FileBuffer.CurrentLine;
  CONST UINTN Column = FileBuffer.FilePosition.Column;
  // Past the last character there is nothing to overwrite, only the NUL, so overwrite mode inserts
  // there too.
  if (FileBuffer.ModeInsert || Column > Line->Size) {
    CONST UINTN Before = Line->Size;
    InsertChar(Line, Char, Column - 1);
    // Nothing was inserted for lack of memory, so the cursor stays and the file is not marked
    // modified.
    if (Line->Size == Before) {
      return EFI_SUCCESS;
    }
  } else {
    Line->Buffer[Column - 1] = Char;
  }
  FileBufferCursorRight();
  LineChanged();
  return EFI_SUCCESS;
}

EFI_STATUS Backspace() {
  CONST EDITOR_POSITION File = FileBuffer.FilePosition;
  if (File.Column == 1 && File.Row == 1) {
    return EFI_SUCCESS;
  }
  if (File.Column > 1) {
    DeleteChar(FileBuffer.CurrentLine, File.Column - 1);
    FileBufferCursorLeft();
    LineChanged();
    return EFI_SUCCESS;
  }
  // The cursor goes where the two texts meet, at the previous line's end.
  EDITOR_LINE *Line = FileBuffer.CurrentLine;
  // Makes the previous line current, which is why Line was saved above. It has to precede the
  // join: afterwards that line's end would lie behind the appended text, and the line the cursor
  // was on would be freed.
  FileBufferCursorLeft();
  if (!JoinLines(FileBuffer.CurrentLine, Line)) {
    return EFI_OUT_OF_RESOURCES;
  }
  LinesChanged();
  return EFI_SUCCESS;
}

EFI_STATUS SplitLine() {
  EDITOR_LINE *Line = FileBuffer.CurrentLine;
  CONST UINTN Column = FileBuffer.FilePosition.Column;
  // The tail is copied before the line is cut. In "hello" with Column 3, it takes 5 - 3 + 1 = 3
  // characters, "llo", and the line keeps "he". At Column 1 the whole text moves down and an empty
  // line stays.
  EDITOR_LINE *Tail = EditorLineCreate(Line->Buffer + Column - 1, Line->Size - Column + 1, LineEndNone);
  if (Tail == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Line->Size = Column - 1;
  Line->Buffer[Line->Size] = CHAR_NULL;
  // Inserting at the head of Line's own link puts the tail directly after Line.
  InsertNodeAtHead(&Line->Link, &Tail->Link);
  ++FileBuffer.NumLines;
  FileBufferMovePosition(FileBuffer.FilePosition.Row + 1, 1);
  LinesChanged();
  return EFI_SUCCESS;
}

EFI_STATUS DeleteKey() {
  EDITOR_LINE *Line = FileBuffer.CurrentLine;
  CONST UINTN Column = FileBuffer.FilePosition.Column;
  if (Column <= Line->Size) {
    DeleteChar(Line, Column);
    LineChanged();
    return EFI_SUCCESS;
  }
  // At the end of the last line there is no next line to join.
  if (IsNodeAtEnd(FileBuffer.ListHead, &Line->Link)) {
    return EFI_SUCCESS;
  }
  // The current line is the one that survives, so CurrentLine stays valid and the cursor need not
  // move.
  if (!JoinLines(Line, EditorLineFromLink(GetNextNode(FileBuffer.ListHead, &Line->Link)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  LinesChanged();
  return EFI_SUCCESS;
}

EFI_STATUS CharKey(CHAR16 Char) {
  if (Char == CHAR_NULL || Char == CHAR_TAB) {
    return EFI_SUCCESS;
  }
  if (Char == CHAR_BACKSPACE) {
    return Backspace();
  }
  if (Char == CHAR_LINEFEED || Char == CHAR_CARRIAGE_RETURN) {
    return SplitLine();
  }
  // Only printable ASCII can be typed; the control keys with a meaning were handled above.
  if (Char >= 0x20 && Char < 0x7F) {
    return TypeChar(Char);
  }
  StatusBarSetStatusString(u"Unknown Command");
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS FileBufferHandleKey(IN CONST EFI_INPUT_KEY *Key) {
  switch (Key->ScanCode) {
    case SCAN_NULL:
      // Ordinary characters arrive with a null scan code. Only this case and Delete change text,
      // so only they ask about read-only; the cursor keys and the Insert toggle still work in such
      // a file.
      return RefuseReadOnly() ? EFI_SUCCESS : CharKey(Key->UnicodeChar);
    case SCAN_UP:
      return FileBufferCursorUp();
    case SCAN_DOWN:
      return FileBufferCursorDown();
    case SCAN_RIGHT:
      return FileBufferCursorRight();
    case SCAN_LEFT:
      return FileBufferCursorLeft();
    case SCAN_HOME:
      FileBufferMovePosition(FileBuffer.FilePosition.Row, 1);
      return EFI_SUCCESS;
    case SCAN_END:
      return FileBufferCursorEnd();
    case SCAN_INSERT:
      FileBuffer.ModeInsert = !FileBuffer.ModeInsert;
      return EFI_SUCCESS;
    case SCAN_DELETE:
      return RefuseReadOnly() ? EFI_SUCCESS : DeleteKey();
    case SCAN_PAGE_UP:
      return FileBufferPageUp();
    case SCAN_PAGE_DOWN:
      return FileBufferPageDown();
    default:
      StatusBarSetStatusString(u"Unknown Command");
      return EFI_SUCCESS;
  }
}
