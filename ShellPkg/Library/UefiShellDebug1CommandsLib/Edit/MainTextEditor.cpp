// The main editor: owns the screen while `edit` runs, turns each key into a
// command or a buffer edit, and redraws only what differs from the state
// before the key. It waits for keys (and pointer reports) instead of
// polling, so an idle editor neither draws nor spins.
#include "TextEditor.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

MAIN_EDITOR gMainEditor;
BOOLEAN EditorFirst;
BOOLEAN EditorExit;

namespace {

UINTN mSavedColors;
INT32 mSavedMode;

constexpr EDITOR_MENU_ITEM kMenuItems[] = {
    {STR_EDIT_LIBMENUBAR_GO_TO_LINE, STR_EDIT_LIBMENUBAR_F1, MainEditorGoToLine},
    {STR_EDIT_LIBMENUBAR_SAVE_FILE, STR_EDIT_LIBMENUBAR_F2, MainEditorSaveFile},
    {STR_EDIT_LIBMENUBAR_EXIT, STR_EDIT_LIBMENUBAR_F3, MainEditorExit},
    {STR_EDIT_LIBMENUBAR_SEARCH, STR_EDIT_LIBMENUBAR_F4, MainEditorSearch},
    {STR_EDIT_LIBMENUBAR_SEARCH_REPLACE, STR_EDIT_LIBMENUBAR_F5, MainEditorSearchReplace},
    {STR_EDIT_LIBMENUBAR_CUT_LINE, STR_EDIT_LIBMENUBAR_F6, MainEditorCutLine},
    {STR_EDIT_LIBMENUBAR_PASTE_LINE, STR_EDIT_LIBMENUBAR_F7, MainEditorPasteLine},
    {STR_EDIT_LIBMENUBAR_OPEN_FILE, STR_EDIT_LIBMENUBAR_F8, MainEditorOpenFile},
    {STR_EDIT_LIBMENUBAR_FILE_TYPE, STR_EDIT_LIBMENUBAR_F9, MainEditorFileType},
    // The tenth row: function keys are dispatched by position, so F10 runs
    // it, as F10 runs the hex editor's tenth command; F11 and F12 stay
    // outside both tables.
    {STR_EDIT_LIBMENUBAR_FILE_TYPE, STR_EDIT_LIBMENUBAR_F10, MainEditorFileType},
    {0, 0, NULL},
};

// Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M have no entry: they reach the buffer as
// Backspace, tab and Enter.
constexpr EDITOR_MENU_FUNCTION kControlKeys[kEditorControlKeys] = {
    NULL,                     // 0x00
    NULL,                     // Ctrl-A
    NULL,                     // Ctrl-B
    NULL,                     // Ctrl-C
    NULL,                     // Ctrl-D
    MainEditorHelp,           // Ctrl-E
    MainEditorSearch,         // Ctrl-F
    MainEditorGoToLine,       // Ctrl-G
    NULL,                     // Ctrl-H
    NULL,                     // Ctrl-I
    NULL,                     // Ctrl-J
    MainEditorCutLine,        // Ctrl-K
    NULL,                     // Ctrl-L
    NULL,                     // Ctrl-M
    NULL,                     // Ctrl-N
    MainEditorOpenFile,       // Ctrl-O
    NULL,                     // Ctrl-P
    MainEditorExit,           // Ctrl-Q
    MainEditorSearchReplace,  // Ctrl-R
    MainEditorSaveFile,       // Ctrl-S
    MainEditorFileType,       // Ctrl-T
    MainEditorPasteLine,      // Ctrl-U
    NULL,                     // Ctrl-V
    NULL,                     // Ctrl-W
    NULL,                     // Ctrl-X
    NULL,                     // Ctrl-Y
    NULL,                     // Ctrl-Z
};

EFI_STATUS InitFailed(EFI_STRING_ID Message) {
  ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle);
  return EFI_LOAD_ERROR;
}

BOOLEAN SameName(CONST CHAR16 *First, CONST CHAR16 *Second) {
  if (First == NULL || Second == NULL) {
    return First == Second;
  }
  return StrCmp(First, Second) == 0;
}

BOOLEAN SamePosition(CONST EDITOR_POSITION &First, CONST EDITOR_POSITION &Second) {
  return First.Row == Second.Row && First.Column == Second.Column;
}

EFI_STATUS DispatchKey(CONST EFI_INPUT_KEY &Key) {
  if (MenuBarDispatchControlHotKey(&Key) == EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  if (Key.ScanCode <= SCAN_PAGE_DOWN) {
    return FileBufferHandleKey(&Key);
  }
  if (Key.ScanCode >= SCAN_F1 && Key.ScanCode <= SCAN_F12) {
    return MenuBarDispatchFunctionKey(&Key);
  }
  StatusBarSetStatusString(u"Unknown Command");
  FileBufferMouseNeedRefresh = FALSE;
  return EFI_SUCCESS;
}

// A pointer report, when one is there, applied; TRUE when it did something.
BOOLEAN TakePointerReport() {
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = gMainEditor.MouseInterface;
  EFI_SIMPLE_POINTER_STATE State = {};
  if (Pointer == NULL || EFI_ERROR(Pointer->GetState(Pointer, &State)) || EFI_ERROR(MainEditorHandleMouse(&State))) {
    return FALSE;
  }
  FileBufferMouseNeedRefresh = TRUE;
  // A click that moved the cursor shows its new place on the status bar.
  if (!SamePosition(FileBuffer.FilePosition, gFileBufferBackup.FilePosition)) {
    StatusBarSetRefresh();
  }
  return TRUE;
}

// Waits for a key, or a pointer report when there is a pointer.
VOID WaitForInput() {
  EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, NULL};
  UINTN Count = 1;
  if (gMainEditor.MouseInterface != NULL) {
    Events[Count++] = gMainEditor.MouseInterface->WaitForInput;
  }
  UINTN Index = 0;
  gBS->WaitForEvent(Count, Events, &Index);
}

}  // namespace

EFI_STATUS MainEditorInit(VOID) {
  gMainEditor = MAIN_EDITOR{};
  gMainEditor.FileBuffer = &FileBuffer;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  mSavedColors = static_cast<UINTN>(Out->Mode->Attribute);
  mSavedMode = Out->Mode->Mode;
  gMainEditor.ColorAttributes = mSavedColors;
  UINTN Columns = 0;
  UINTN Rows = 0;
  if (EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows)) || Rows < 3 || Columns < 2) {
    return EFI_LOAD_ERROR;
  }
  gMainEditor.ScreenSize = {Rows, Columns};
  if (EFI_ERROR(TitleBarSetTitle(u"UEFI EDIT"))) {
    return InitFailed(STR_EDIT_LIBEDITOR_INIT_FAILED_TITLEBAR);
  }
  ControlHotKeyInit(kControlKeys);
  if (EFI_ERROR(MenuBarInit(kMenuItems))) {
    return InitFailed(STR_EDIT_LIBEDITOR_INIT_FAILED_MAINMENU);
  }
  if (EFI_ERROR(StatusBarInit())) {
    return InitFailed(STR_EDIT_LIBEDITOR_INIT_FAILED_STATUSBAR);
  }
  InputBarInit();
  if (EFI_ERROR(FileBufferInit())) {
    return InitFailed(STR_EDIT_LIBEDITOR_INIT_FAILED_FILEBUFFER);
  }
  gMainEditor.MouseInterface = EditorFindPointer();
  gMainEditor.PointerCell = {2, 1};
  Out->ClearScreen(Out);
  Out->EnableCursor(Out, TRUE);
  EditorFirst = TRUE;
  EditorExit = FALSE;
  EditorMouseAction = FALSE;
  ShellCommandSetHaltKeyOwned(TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS MainEditorCleanup(VOID) {
  TitleBarCleanup();
  StatusBarCleanup();
  InputBarCleanup();
  MenuBarCleanup();
  FileBufferCleanup();
  EditorLineFree(gMainEditor.CutLine);
  gMainEditor.CutLine = NULL;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out->Mode->Mode != mSavedMode) {
    Out->SetMode(Out, static_cast<UINTN>(mSavedMode));
  }
  Out->SetAttribute(Out, mSavedColors);
  Out->ClearScreen(Out);
  ShellCommandSetHaltKeyOwned(FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS MainEditorBackup(VOID) {
  return FileBufferBackup();
}

VOID MainEditorRefresh(VOID) {
  CONST UINTN Rows = gMainEditor.ScreenSize.Row;
  CONST UINTN Columns = gMainEditor.ScreenSize.Column;
  CONST EDITOR_FILE_BUFFER &Now = FileBuffer;
  CONST EDITOR_FILE_BUFFER &Before = gFileBufferBackup;
  if (EditorFirst || !SameName(Now.FileName, Before.FileName) || Now.FileType != Before.FileType ||
      Now.FileModified != Before.FileModified || Now.ReadOnly != Before.ReadOnly) {
    TitleBarRefresh(Now.FileName, Now.FileType, Now.ReadOnly, Now.FileModified, Columns, Rows, 0, 0);
    FileBufferPlaceCursor();
  }
  if (EditorFirst || !SamePosition(Now.FilePosition, Before.FilePosition) || Now.ModeInsert != Before.ModeInsert ||
      StatusBarGetRefresh()) {
    StatusBarRefresh(Rows, Columns, Now.FilePosition.Row, Now.FilePosition.Column, Now.ModeInsert);
    FileBufferPlaceCursor();
  }
  FileBufferRefresh();
  EditorFirst = FALSE;
}

EFI_STATUS MainEditorKeyLoop(VOID) {
  EFI_STATUS Status = EFI_SUCCESS;
  while (!EditorExit && Status != EFI_OUT_OF_RESOURCES) {
    MainEditorBackup();
    EditorMouseAction = TakePointerReport();
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      if (EditorMouseAction) {
        MainEditorRefresh();
      } else {
        WaitForInput();
      }
      continue;
    }
    FileBufferMouseNeedRefresh = TRUE;
    StatusBarSetRefresh();
    Status = DispatchKey(Key);
    CONST CHAR16 *Message = StatusBarGetString();
    if (EFI_ERROR(Status) && Status != EFI_OUT_OF_RESOURCES && (Message == NULL || *Message == CHAR_NULL)) {
      StatusBarSetStatusString(u"Disk Error. Try Again");
    }
    MainEditorRefresh();
  }
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
}
