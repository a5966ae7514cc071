// Whole-line cut and paste: a cut hands the line itself out, a paste
// inserts a copy, so one cut line can be pasted many times.
#include "TextEditor.h"

EFI_STATUS FileBufferCutLine(OUT EDITOR_LINE **Line) {
  *Line = NULL;
  if (FileBuffer.ReadOnly) {
    StatusBarSetStatusString(u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  EDITOR_LINE *Cut = FileBuffer.CurrentLine;
  CONST BOOLEAN Last = IsNodeAtEnd(FileBuffer.ListHead, &Cut->Link);
  if (Last && Cut->Size == 0) {
    StatusBarSetStatusString(u"Nothing to Cut");
    return EFI_NOT_FOUND;
  }
  // A line must remain for the cursor.
  if (Last && FileBufferAppendLine() == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FileBuffer.CurrentLine = EditorLineFromLink(GetNextNode(FileBuffer.ListHead, &Cut->Link));
  RemoveListNode(&Cut->Link);
  --FileBuffer.NumLines;
  if (FileBuffer.Lines == Cut) {
    FileBuffer.Lines = FileBuffer.CurrentLine;
  }
  FileBufferMovePosition(FileBuffer.FilePosition.Row, 1);
  FileBufferSetModified();
  FileBufferNeedRefresh = TRUE;
  *Line = Cut;
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferPasteLine(VOID) {
  if (gMainEditor.CutLine == NULL) {
    return EFI_SUCCESS;
  }
  if (FileBuffer.ReadOnly) {
    StatusBarSetStatusString(u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  EDITOR_LINE *Copy = EditorLineDuplicate(gMainEditor.CutLine);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InsertNodeAtTail(&FileBuffer.CurrentLine->Link, &Copy->Link);
  ++FileBuffer.NumLines;
  if (FileBuffer.Lines == FileBuffer.CurrentLine) {
    FileBuffer.Lines = Copy;
  }
  FileBuffer.CurrentLine = Copy;
  FileBufferMovePosition(FileBuffer.FilePosition.Row, 1);
  FileBufferSetModified();
  FileBufferNeedRefresh = TRUE;
  return EFI_SUCCESS;
}
