// The file buffer's record: start values, the name, the line list and the
// backup the drawing compares with.
#include "TextEditor.h"

EDITOR_FILE_BUFFER FileBuffer;
// The state at the last FileBufferBackup; the mouse drawing takes the old cell from here.
EDITOR_FILE_BUFFER gFileBufferBackup;
BOOLEAN FileBufferNeedRefresh;
// Asks for the cursor's line alone, as after FileBufferReplace; StartAtTop clears it when it asks
// for the whole screen.
BOOLEAN FileBufferOnlyLineNeedRefresh;

// Leaves a list head without lines; the first line comes from reading a file. After a failure the
// parts already made stay in the record, where FileBufferCleanup frees them.
EFI_STATUS FileBufferInit(VOID) {
  FileBuffer = EDITOR_FILE_BUFFER{};
  FileBuffer.FileType = FileTypeUnicode;
  FileBuffer.ModeInsert = TRUE;
  gFileBufferBackup = EDITOR_FILE_BUFFER{};
  gFileBufferBackup.FileType = FileTypeUnicode;
  gFileBufferBackup.ModeInsert = TRUE;
  FileBufferNeedRefresh = FALSE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  FileBufferMouseNeedRefresh = FALSE;
  FileBuffer.FileName = ShellDebug1GetDefaultFileName(u"txt");
  if (FileBuffer.FileName == NULL) {
    return EFI_LOAD_ERROR;
  }
  FileBuffer.ListHead = static_cast<LIST_ENTRY *>(AllocateZeroPool(sizeof(LIST_ENTRY)));
  if (FileBuffer.ListHead == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitializeListHead(FileBuffer.ListHead);
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferCleanup(VOID) {
  if (FileBuffer.ListHead != NULL) {
    FileBufferFreeLines();
    FreePool(FileBuffer.ListHead);
  }
  if (FileBuffer.FileName != NULL) {
    FreePool(FileBuffer.FileName);
  }
  if (gFileBufferBackup.FileName != NULL) {
    FreePool(gFileBufferBackup.FileName);
  }
  FileBuffer = EDITOR_FILE_BUFFER{};
  gFileBufferBackup = EDITOR_FILE_BUFFER{};
  return EFI_SUCCESS;
}

// The buffer owns its name as a pool copy. The copy is made before the old name is freed, so a
// failure keeps the old name; TakeText relies on this by setting the name before it drops the old
// text.
EFI_STATUS FileBufferSetFileName(IN CONST CHAR16 *Str) {
  if (!ShellDebug1IsValidFileName(Str)) {
    return EFI_INVALID_PARAMETER;
  }
  if (FileBuffer.FileName == Str) {
    return EFI_SUCCESS;
  }
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Str), Str));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (FileBuffer.FileName != NULL) {
    FreePool(FileBuffer.FileName);
  }
  FileBuffer.FileName = Copy;
  return EFI_SUCCESS;
}

VOID FileBufferFreeLineList(IN LIST_ENTRY *Lines) {
  while (!IsListEmpty(Lines)) {
    // The link lies inside the line, so it has to leave the list before the line is freed.
    LIST_ENTRY *Link = GetFirstNode(Lines);
    RemoveListNode(Link);
    EditorLineFree(EditorLineFromLink(Link));
  }
}

// Adds an empty line at the end and counts it. CurrentLine is left alone, so a caller filling an
// empty buffer has to set it, as TakeText does.
EDITOR_LINE *FileBufferAppendLine(VOID) {
  EDITOR_LINE *Line = EditorLineCreate(u"", 0, LineEndNone);
  if (Line == NULL) {
    return NULL;
  }
  InsertNodeAtTail(FileBuffer.ListHead, &Line->Link);
  ++FileBuffer.NumLines;
  if (FileBuffer.Lines == NULL) {
    FileBuffer.Lines = Line;
  }
  return Line;
}

// The list head itself survives, ready for new lines, but CurrentLine is NULL until a caller sets
// it again.
EFI_STATUS FileBufferFreeLines(VOID) {
  FileBufferFreeLineList(FileBuffer.ListHead);
  FileBuffer.Lines = NULL;
  FileBuffer.CurrentLine = NULL;
  FileBuffer.NumLines = 0;
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferClear(VOID) {
  FileBufferFreeLines();
  FileBuffer.FileModified = FALSE;
  return EFI_SUCCESS;
}

VOID FileBufferSetModified(VOID) {
  FileBuffer.FileModified = TRUE;
}

// Copies field by field because the backup needs a name of its own: a plain record copy would
// share the pointer, and both FileBufferSetFileName and FileBufferCleanup free it. The line
// pointers are not copied.
EFI_STATUS FileBufferBackup(VOID) {
  CHAR16 *Name = FileBuffer.FileName == NULL
                     ? NULL
                     : static_cast<CHAR16 *>(AllocateCopyPool(StrSize(FileBuffer.FileName), FileBuffer.FileName));
  if (gFileBufferBackup.FileName != NULL) {
    FreePool(gFileBufferBackup.FileName);
  }
  gFileBufferBackup.FileName = Name;
  gFileBufferBackup.ModeInsert = FileBuffer.ModeInsert;
  gFileBufferBackup.FileType = FileBuffer.FileType;
  gFileBufferBackup.FilePosition = FileBuffer.FilePosition;
  gFileBufferBackup.LowVisibleRange = FileBuffer.LowVisibleRange;
  gFileBufferBackup.MousePosition = FileBuffer.MousePosition;
  gFileBufferBackup.FileModified = FileBuffer.FileModified;
  gFileBufferBackup.ReadOnly = FileBuffer.ReadOnly;
  return EFI_SUCCESS;
}
