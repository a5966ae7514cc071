// The text editor of `edit`: its line records, the file buffer that holds
// the text with the cursor and the view, and the main editor that owns the
// screen. One instance of each is module state; one editor runs at a time.
#pragma once

#include "../EditorBars.h"
#include "../EditorPointer.h"
#include "../UefiShellDebug1CommandsLib.h"

// The line end that followed a line in its file, written again on save.
enum EDITOR_LINE_END : UINT32 {
  LineEndNone = 0,
  LineEndLf = 1,
  LineEndCr = 2,
  LineEndCrLf = 3,
  LineEndLfCr = 4,
};

constexpr UINTN kEditorLineSignature = SIGNATURE_32('e', 'e', 'l', 'l');

// One line: Size characters of Buffer, then a NUL; room for TotalSize
// characters and the NUL. Every code unit read is kept, NUL included.
struct EDITOR_LINE {
  UINTN Signature;
  CHAR16 *Buffer;
  UINTN Size;
  UINTN TotalSize;
  EDITOR_LINE_END Type;
  LIST_ENTRY Link;
};

struct EDITOR_FILE_BUFFER {
  CHAR16 *FileName;
  EDITOR_FILE_TYPE FileType;
  LIST_ENTRY *ListHead;
  EDITOR_LINE *Lines;
  UINTN NumLines;
  // The cursor's screen cell; its line and column in the text; the line on
  // the first text row and the text column in the first screen column.
  EDITOR_POSITION DisplayPosition;
  EDITOR_POSITION FilePosition;
  EDITOR_POSITION LowVisibleRange;
  // The screen cell of the mouse cursor: a text row, any column.
  EDITOR_POSITION MousePosition;
  BOOLEAN FileModified;
  BOOLEAN ModeInsert;
  BOOLEAN ReadOnly;
  EDITOR_LINE *CurrentLine;
};

struct MAIN_EDITOR {
  EDITOR_FILE_BUFFER *FileBuffer;
  UINTN ColorAttributes;
  EDITOR_POSITION ScreenSize;
  EDITOR_LINE *CutLine;
  // The pointer found at start (NULL: none) and its motion not yet turned
  // into whole cells.
  EFI_SIMPLE_POINTER_PROTOCOL *MouseInterface;
  INT64 MouseAccumulatorX;
  INT64 MouseAccumulatorY;
  // Where the pointer stands on the whole screen; the mouse cell is the
  // nearest cell of the text area.
  EDITOR_POSITION PointerCell;
};

extern EDITOR_FILE_BUFFER FileBuffer;
extern EDITOR_FILE_BUFFER gFileBufferBackup;
extern MAIN_EDITOR gMainEditor;
extern BOOLEAN FileBufferNeedRefresh;
extern BOOLEAN FileBufferOnlyLineNeedRefresh;
// The mouse cell is to be drawn again; the pointer was used on this pass.
extern BOOLEAN FileBufferMouseNeedRefresh;
extern BOOLEAN EditorMouseAction;
extern BOOLEAN EditorFirst;
extern BOOLEAN EditorExit;

// What a control character or a C1 control is shown as: the console gets
// glyphs only, so a serial terminal never receives a raw control byte.
constexpr CHAR16 kEditorControlGlyph = 0x2591;

EDITOR_LINE *EditorLineFromLink(LIST_ENTRY *Link);
EDITOR_LINE *EditorLineDuplicate(IN CONST EDITOR_LINE *Line);
VOID EditorLineFree(IN EDITOR_LINE *Line);
// A line record with room for exactly Count characters, Size Count and the
// NUL after them; the characters are the caller's to fill.
EDITOR_LINE *EditorLineAllocate(IN UINTN Count, IN EDITOR_LINE_END Type);
// A line record holding Count characters of Chars, with Type.
EDITOR_LINE *EditorLineCreate(IN CONST CHAR16 *Chars, IN UINTN Count, IN EDITOR_LINE_END Type);
// Makes room for at least Needed characters (and the NUL); FALSE, the line
// unchanged, when memory runs out.
BOOLEAN EditorLineReserve(IN OUT EDITOR_LINE *Line, IN UINTN Needed);

EFI_STATUS FileBufferInit(VOID);
EFI_STATUS FileBufferCleanup(VOID);
EFI_STATUS FileBufferSetFileName(IN CONST CHAR16 *Str);
EFI_STATUS FileBufferRead(IN CONST CHAR16 *FileName, IN BOOLEAN Recover);
EFI_STATUS FileBufferSave(IN CONST CHAR16 *FileName);
EDITOR_LINE *FileBufferAppendLine(VOID);
EFI_STATUS FileBufferFreeLines(VOID);
EFI_STATUS FileBufferClear(VOID);
VOID FileBufferSetModified(VOID);
EFI_STATUS FileBufferBackup(VOID);
// The bytes of a line end for the buffer's encoding; Count 0 for none.
VOID FileBufferEncodeLineEnd(IN EDITOR_LINE_END Type, OUT UINT8 *Bytes, OUT UINTN *Count);

// The characters of Bytes as the reader takes them, split into lines; the
// list is built in full before it is handed over, so a failure leaves the
// caller's buffer alone. Type tells the encoding found.
EFI_STATUS FileBufferParseText(IN CONST UINT8 *Bytes, IN UINTN Size, OUT LIST_ENTRY *Lines, OUT UINTN *NumLines,
                               OUT EDITOR_FILE_TYPE *Type);
// The exact bytes the lines save as in Type's encoding, in a new pool
// buffer.
EFI_STATUS FileBufferEncodeText(IN LIST_ENTRY *Lines, IN EDITOR_FILE_TYPE Type, OUT UINT8 **Bytes, OUT UINTN *Size);
VOID FileBufferFreeLineList(IN LIST_ENTRY *Lines);

EDITOR_LINE *FileBufferLineAtDistance(IN INTN Count);
EDITOR_LINE *FileBufferStepCurrentLine(IN INTN Count);
VOID FileBufferMovePosition(IN UINTN NewRow, IN UINTN NewColumn);
EFI_STATUS FileBufferCursorLeft(VOID);
EFI_STATUS FileBufferCursorRight(VOID);
EFI_STATUS FileBufferCursorUp(VOID);
EFI_STATUS FileBufferCursorDown(VOID);
EFI_STATUS FileBufferCursorEnd(VOID);
EFI_STATUS FileBufferPageUp(VOID);
EFI_STATUS FileBufferPageDown(VOID);

EFI_STATUS FileBufferPrintLine(IN CONST EDITOR_LINE *Line, IN UINTN Row);
VOID FileBufferPlaceCursor(VOID);
// Redraws the old and the new mouse cell (FileBufferMouse.cpp); after the
// text was drawn again (TextRedrawn), the new one in any case.
VOID FileBufferDrawMouseCell(IN BOOLEAN TextRedrawn);
// Moves the mouse cell, kept on the text rows and the screen's columns.
VOID FileBufferMoveMouse(IN INT64 ColumnDelta, IN INT64 RowDelta);
EFI_STATUS FileBufferRefresh(VOID);

EFI_STATUS FileBufferHandleKey(IN CONST EFI_INPUT_KEY *Key);
EFI_STATUS FileBufferCutLine(OUT EDITOR_LINE **Line);
EFI_STATUS FileBufferPasteLine(VOID);
EFI_STATUS FileBufferSearch(IN CONST CHAR16 *Str, IN UINTN Offset);
EFI_STATUS FileBufferReplace(IN CONST CHAR16 *Replace, IN UINTN SearchLen);
EFI_STATUS FileBufferReplaceAll(IN CONST CHAR16 *Search, IN CONST CHAR16 *Replace, IN UINTN Offset);

EFI_STATUS MainEditorInit(VOID);
EFI_STATUS MainEditorCleanup(VOID);
VOID MainEditorRefresh(VOID);
EFI_STATUS MainEditorKeyLoop(VOID);
EFI_STATUS MainEditorBackup(VOID);
// Applies one pointer report: motion moves the mouse cell, the left button
// puts the cursor under it. EFI_NOT_FOUND when the report did nothing.
EFI_STATUS MainEditorHandleMouse(IN CONST EFI_SIMPLE_POINTER_STATE *State);

EFI_STATUS MainEditorGoToLine(VOID);
EFI_STATUS MainEditorSaveFile(VOID);
EFI_STATUS MainEditorExit(VOID);
EFI_STATUS MainEditorSearch(VOID);
EFI_STATUS MainEditorSearchReplace(VOID);
EFI_STATUS MainEditorCutLine(VOID);
EFI_STATUS MainEditorPasteLine(VOID);
EFI_STATUS MainEditorOpenFile(VOID);
EFI_STATUS MainEditorFileType(VOID);
EFI_STATUS MainEditorHelp(VOID);

// Asks Prompt on the input bar with an answer of at most Size characters:
// EFI_SUCCESS with the answer, EFI_NOT_READY for ESC, or the set-up
// failure. The status bar is drawn again afterwards.
EFI_STATUS MainEditorAsk(IN CONST CHAR16 *Prompt, IN UINTN Size, OUT CONST CHAR16 **Answer);
// A one-key question: the first of Choices (upper case) the user typed,
// without regard to case; 0 for ESC; asked again for other keys.
EFI_STATUS MainEditorChoose(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Choices, OUT CHAR16 *Choice);
