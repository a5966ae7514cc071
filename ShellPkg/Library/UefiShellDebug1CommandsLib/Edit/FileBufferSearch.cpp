// Finding text and replacing it. A match lies within one line; searches run
// forward from the cursor and never wrap; replace-all skips the text it
// inserts, so a replacement holding the search text cannot grow forever.
#include "TextEditor.h"

namespace {

// The first match of Search at or after Start in the line's first Size
// characters, stopping at a NUL; MAX_UINTN when there is none.
UINTN FindInLine(CONST EDITOR_LINE *Line, UINTN Start, CONST CHAR16 *Search, UINTN SearchLen) {
  UINTN Length = 0;
  while (Length < Line->Size && Line->Buffer[Length] != CHAR_NULL) {
    ++Length;
  }
  if (SearchLen == 0 || Length < SearchLen) {
    return MAX_UINTN;
  }
  for (UINTN At = Start; At + SearchLen <= Length; ++At) {
    if (CompareMem(Line->Buffer + At, Search, SearchLen * sizeof(CHAR16)) == 0) {
      return At;
    }
  }
  return MAX_UINTN;
}

// Replaces SearchLen characters at index At by Replace; FALSE, the line
// unchanged, when a longer text finds no memory.
BOOLEAN ReplaceAt(EDITOR_LINE *Line, UINTN At, UINTN SearchLen, CONST CHAR16 *Replace, UINTN ReplaceLen) {
  if (ReplaceLen > SearchLen) {
    if (ReplaceLen - SearchLen > MAX_UINTN / sizeof(CHAR16) - 1 - Line->Size ||
        !EditorLineReserve(Line, Line->Size + ReplaceLen - SearchLen)) {
      return FALSE;
    }
  }
  CONST UINTN Rest = Line->Size - At - SearchLen + 1;
  CopyMem(Line->Buffer + At + ReplaceLen, Line->Buffer + At + SearchLen, Rest * sizeof(CHAR16));
  CopyMem(Line->Buffer + At, Replace, ReplaceLen * sizeof(CHAR16));
  Line->Size = Line->Size - SearchLen + ReplaceLen;
  return TRUE;
}

}  // namespace

EFI_STATUS FileBufferSearch(IN CONST CHAR16 *Str, IN UINTN Offset) {
  CONST UINTN SearchLen = StrLen(Str);
  UINTN Start = FileBuffer.FilePosition.Column - 1 + Offset;
  UINTN Row = FileBuffer.FilePosition.Row;
  for (LIST_ENTRY *Link = &FileBuffer.CurrentLine->Link; Link != FileBuffer.ListHead;
       Link = GetNextNode(FileBuffer.ListHead, Link), ++Row, Start = 0) {
    CONST EDITOR_LINE *Line = EditorLineFromLink(Link);
    CONST UINTN At = Start > Line->Size ? MAX_UINTN : FindInLine(Line, Start, Str, SearchLen);
    if (At != MAX_UINTN) {
      FileBufferMovePosition(Row, At + 1);
      FileBufferRefresh();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FileBufferReplace(IN CONST CHAR16 *Replace, IN UINTN SearchLen) {
  if (!ReplaceAt(FileBuffer.CurrentLine, FileBuffer.FilePosition.Column - 1, SearchLen, Replace, StrLen(Replace))) {
    return EFI_OUT_OF_RESOURCES;
  }
  FileBufferSetModified();
  FileBufferOnlyLineNeedRefresh = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferReplaceAll(IN CONST CHAR16 *Search, IN CONST CHAR16 *Replace, IN UINTN Offset) {
  CONST UINTN SearchLen = StrLen(Search);
  CONST UINTN ReplaceLen = StrLen(Replace);
  UINTN Start = FileBuffer.FilePosition.Column - 1 + Offset;
  EFI_STATUS Status = EFI_SUCCESS;
  for (LIST_ENTRY *Link = &FileBuffer.CurrentLine->Link; Link != FileBuffer.ListHead && !EFI_ERROR(Status);
       Link = GetNextNode(FileBuffer.ListHead, Link), Start = 0) {
    EDITOR_LINE *Line = EditorLineFromLink(Link);
    if (Start > Line->Size) {
      Start = Line->Size;
    }
    for (UINTN At = FindInLine(Line, Start, Search, SearchLen); At != MAX_UINTN;
         At = FindInLine(Line, At + ReplaceLen, Search, SearchLen)) {
      if (!ReplaceAt(Line, At, SearchLen, Replace, ReplaceLen)) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      FileBufferSetModified();
    }
  }
  FileBufferNeedRefresh = TRUE;
  return Status;
}
