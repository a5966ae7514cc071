// The screen parts both full-screen editors share: the title bar on the
// first row, the status bar and the input bar on the last, and the tables
// that map function keys and Ctrl keys to commands. Each is module state of
// the library: one editor runs at a time, and each initialises and cleans
// up the parts it uses. Rows count from 1 here; LastRow and LastColumn are
// the screen's numbers of rows and columns.
#pragma once

#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Protocol/SimpleTextIn.h>

using EDITOR_MENU_FUNCTION = EFI_STATUS (*)(VOID);

// A position on the screen or in the data, both counted from 1.
struct EDITOR_POSITION {
  UINTN Row;
  UINTN Column;
};

// One row of a function-key table; the table ends at the first row whose
// Function is NULL. The labels are carried for the help screens only.
struct EDITOR_MENU_ITEM {
  UINT16 NameToken;
  UINT16 FunctionKeyToken;
  EDITOR_MENU_FUNCTION Function;
};

// What the title bar shows after the name.
enum EDITOR_FILE_TYPE : UINT32 {
  FileTypeNone = 0,
  FileTypeAscii = 1,
  FileTypeUnicode = 2,
  FileTypeDiskBuffer = 3,
  FileTypeMemBuffer = 4,
  FileTypeFileBuffer = 5,
};

// Entries of the Ctrl-key table: index 1 is Ctrl-A, 26 is Ctrl-Z.
constexpr UINTN kEditorControlKeys = 27;

// Blanks one screen row in the current attribute; on the last row the last
// column stays unwritten, so the console never scrolls.
VOID EditorClearLine(IN UINTN Row, IN UINTN LastCol, IN UINTN LastRow);

// Each character of Row (Count of them, NUL-terminated) the console has no
// glyph for becomes Substitute, so the row still takes one cell per
// character: a console skips what it cannot draw, which would pull the rest
// of the row left.
VOID EditorReplaceUnknownGlyphs(IN OUT CHAR16 *Row, IN UINTN Count, IN CHAR16 Substitute);

// Text written as it is at a console position (at the cursor for -1, -1):
// unlike the shell's print, no "%" in it is taken as a colour escape, so a
// name holding "%N" shows as typed.
VOID EditorOutputAt(IN INT32 Column, IN INT32 Row, IN CONST CHAR16 *Text);
template <typename... Args>
VOID EditorPrintAt(IN INT32 Column, IN INT32 Row, IN Zel::UnicodeFormat<Args...> Format, IN Args... Arguments) {
  CHAR16 *Text = CatSPrint(NULL, Format, Arguments...);
  if (Text != NULL) {
    EditorOutputAt(Column, Row, Text);
    FreePool(Text);
  }
}

// The current attribute with foreground and background exchanged, for the
// bars.
UINTN EditorSwappedAttribute(IN UINTN Attribute);

EFI_STATUS TitleBarSetTitle(IN CONST CHAR16 *Title);
VOID TitleBarCleanup(VOID);
EFI_STATUS TitleBarRefresh(IN CONST CHAR16 *FileName OPTIONAL, IN EDITOR_FILE_TYPE FileType, IN BOOLEAN ReadOnly,
                           IN BOOLEAN Modified, IN UINTN LastColumn, IN UINTN LastRow, IN UINTN Offset, IN UINTN Size);

VOID InputBarInit(VOID);
VOID InputBarCleanup(VOID);
EFI_STATUS InputBarSetPrompt(IN CONST CHAR16 *Prompt);
EFI_STATUS InputBarSetStringSize(IN UINTN Size);
CONST CHAR16 *InputBarGetString(VOID);
// Shows the prompt and reads a string: EFI_SUCCESS when Enter ended it,
// EFI_NOT_READY when ESC did. A prompt holding "Yes/No" takes one key and
// echoes nothing.
EFI_STATUS InputBarRefresh(IN UINTN LastRow, IN UINTN LastColumn);
VOID InputBarDrawString(IN UINTN LastColumn, IN UINTN LastRow);

EFI_STATUS StatusBarInit(VOID);
VOID StatusBarCleanup(VOID);
EFI_STATUS StatusBarSetStatusString(IN CONST CHAR16 *Str);
CONST CHAR16 *StatusBarGetString(VOID);
VOID StatusBarSetRefresh(VOID);
BOOLEAN StatusBarGetRefresh(VOID);
// FileRow or FileColumn all ones leave the position out.
EFI_STATUS StatusBarRefresh(IN UINTN LastRow, IN UINTN LastColumn, IN UINTN FileRow, IN UINTN FileColumn,
                            IN BOOLEAN InsertMode);

EFI_STATUS MenuBarInit(IN CONST EDITOR_MENU_ITEM *Items);
VOID MenuBarCleanup(VOID);
// The table is kept, not copied: it must outlive the editor's run.
EFI_STATUS ControlHotKeyInit(IN CONST EDITOR_MENU_FUNCTION *Table);
// F1 runs row 0, F2 row 1 ...; a key outside the table sets "Unknown
// Command". The row's result is returned.
EFI_STATUS MenuBarDispatchFunctionKey(IN CONST EFI_INPUT_KEY *Key);
// EFI_NOT_FOUND, running nothing, for a character above 26 or without an
// entry; otherwise EFI_SUCCESS whatever the handler returned.
EFI_STATUS MenuBarDispatchControlHotKey(IN CONST EFI_INPUT_KEY *Key);
