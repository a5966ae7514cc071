// Line records of the text editor: making, copying, growing and freeing.
#include "TextEditor.h"

namespace {

// Characters of room, NUL excluded, a buffer may hold without its byte
// count overflowing.
constexpr UINTN kMaxLineRoom = MAX_UINTN / sizeof(CHAR16) - 1;

}  // namespace

EDITOR_LINE *EditorLineFromLink(LIST_ENTRY *Link) {
  return CR(Link, EDITOR_LINE, Link, kEditorLineSignature);
}

// The record is zeroed but the characters are not: Size is already Count, so the caller has to
// fill them in. If the buffer cannot be had, Line frees the record on return.
EDITOR_LINE *EditorLineAllocate(IN UINTN Count, IN EDITOR_LINE_END Type) {
  if (Count > kMaxLineRoom) {
    return NULL;
  }
  Zel::PoolPtr<EDITOR_LINE> Line(static_cast<EDITOR_LINE *>(AllocateZeroPool(sizeof(EDITOR_LINE))));
  if (!Line) {
    return NULL;
  }
  Line->Buffer = static_cast<CHAR16 *>(AllocatePool((Count + 1) * sizeof(CHAR16)));
  if (Line->Buffer == NULL) {
    return NULL;
  }
  Line->Buffer[Count] = CHAR_NULL;
  Line->Signature = kEditorLineSignature;
  Line->Size = Count;
  Line->TotalSize = Count;
  Line->Type = Type;
  return Line.Take();
}

EDITOR_LINE *EditorLineCreate(IN CONST CHAR16 *Chars, IN UINTN Count, IN EDITOR_LINE_END Type) {
  EDITOR_LINE *Line = EditorLineAllocate(Count, Type);
  if (Line != NULL && Count > 0) {
    CopyMem(Line->Buffer, Chars, Count * sizeof(CHAR16));
  }
  return Line;
}

// The copy gets no spare room, as its TotalSize is the source's Size, and it is in no list yet.
EDITOR_LINE *EditorLineDuplicate(IN CONST EDITOR_LINE *Line) {
  return EditorLineCreate(Line->Buffer, Line->Size, Line->Type);
}

// Does not unlink: a line still in a list must be removed first, or its neighbours would point at
// freed memory.
VOID EditorLineFree(IN EDITOR_LINE *Line) {
  if (Line == NULL) {
    return;
  }
  FreePool(Line->Buffer);
  FreePool(Line);
}

BOOLEAN EditorLineReserve(IN OUT EDITOR_LINE *Line, IN UINTN Needed) {
  if (Needed <= Line->TotalSize) {
    return TRUE;
  }
  if (Needed > kMaxLineRoom) {
    return FALSE;
  }
  // The old buffer is freed only on success, so after a failure the line is still usable. Both
  // sizes add the NUL, which TotalSize leaves out.
  CHAR16 *Grown = static_cast<CHAR16 *>(
      ReallocatePool((Line->TotalSize + 1) * sizeof(CHAR16), (Needed + 1) * sizeof(CHAR16), Line->Buffer));
  if (Grown == NULL) {
    return FALSE;
  }
  Line->Buffer = Grown;
  Line->TotalSize = Needed;
  return TRUE;
}
