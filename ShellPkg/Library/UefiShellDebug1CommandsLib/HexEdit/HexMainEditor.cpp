// The hex editor's start, end, screen refresh and main loop. The loop polls
// the pointer and the keyboard without waiting, dispatches keys to the
// Ctrl-key table, the buffer image and the function-key table, watches the
// length of disk and memory images and redraws what changed.
#include "HexEdit.h"

#include "UefiShellDebug1CommandsLibStrDefs.h"

// Holds the session state and drives the editor from start to restored screen. HexEditorInit must
// come first, and HexEditorCleanup follows even when it fails. In between, each pass of
// HexEditorKeyLoop takes snapshots, handles at most one pointer state and one key, checks the
// image length and calls HexEditorRefresh. The handlers mostly change state and set refresh flags,
// and the refresh compares that state with the snapshots to decide whether the title needs
// drawing.
HEX_MAIN_EDITOR mHexEditor;
HEX_MAIN_EDITOR mHexEditorSnapshot;
BOOLEAN mHexEditorFirst;
BOOLEAN mHexEditorExit;
BOOLEAN mHexEditorMouseAction;

namespace {

// The console's attribute and mode at the start, kept for HexEditorCleanup to restore.
UINTN mHexOriginalAttribute;
INT32 mHexOriginalMode;

// In the UEFI scan codes, 1 to 10 are the arrow, Home, End, Insert, Delete and Page keys, and F1
// to F12 run from 0x0B to 0x16 without a gap.
constexpr UINT16 kScanF1 = 0x0B, kScanF12 = 0x16, kLastBufferScan = 10;

// Rows stand in function-key order, F1 first, and the row with a NULL function ends the table.
constexpr EDITOR_MENU_ITEM kHexMenuItems[] = {
    {STR_HEXEDIT_LIBMENUBAR_GO_TO_OFFSET, STR_HEXEDIT_LIBMENUBAR_F1, HexCommandGoToOffset},
    {STR_HEXEDIT_LIBMENUBAR_SAVE_BUFFER, STR_HEXEDIT_LIBMENUBAR_F2, HexCommandSaveBuffer},
    {STR_HEXEDIT_LIBMENUBAR_EXIT, STR_HEXEDIT_LIBMENUBAR_F3, HexCommandExit},
    {STR_HEXEDIT_LIBMENUBAR_SELECT_START, STR_HEXEDIT_LIBMENUBAR_F4, HexCommandSelectStart},
    {STR_HEXEDIT_LIBMENUBAR_SELECT_END, STR_HEXEDIT_LIBMENUBAR_F5, HexCommandSelectEnd},
    {STR_HEXEDIT_LIBMENUBAR_CUT, STR_HEXEDIT_LIBMENUBAR_F6, HexCommandCut},
    {STR_HEXEDIT_LIBMENUBAR_PASTE, STR_HEXEDIT_LIBMENUBAR_F7, HexCommandPaste},
    {STR_HEXEDIT_LIBMENUBAR_OPEN_FILE, STR_HEXEDIT_LIBMENUBAR_F8, HexCommandOpenFile},
    {STR_HEXEDIT_LIBMENUBAR_OPEN_DISK, STR_HEXEDIT_LIBMENUBAR_F9, HexCommandOpenDisk},
    {STR_HEXEDIT_LIBMENUBAR_OPEN_MEMORY, STR_HEXEDIT_LIBMENUBAR_F10, HexCommandOpenMemory},
    {0, 0, NULL},
};

// Index = control character; Ctrl-I is Tab and Ctrl-M is Enter.
constexpr EDITOR_MENU_FUNCTION kHexControlTable[kEditorControlKeys] = {
    NULL,
    NULL,                   // Ctrl-A
    NULL,                   // Ctrl-B
    NULL,                   // Ctrl-C
    HexCommandSelectEnd,    // Ctrl-D
    HexCommandHelp,         // Ctrl-E
    NULL,                   // Ctrl-F
    HexCommandGoToOffset,   // Ctrl-G
    NULL,                   // Ctrl-H
    HexCommandOpenDisk,     // Ctrl-I
    NULL,                   // Ctrl-J
    NULL,                   // Ctrl-K
    NULL,                   // Ctrl-L
    HexCommandOpenMemory,   // Ctrl-M
    NULL,                   // Ctrl-N
    HexCommandOpenFile,     // Ctrl-O
    NULL,                   // Ctrl-P
    HexCommandExit,         // Ctrl-Q
    NULL,                   // Ctrl-R
    HexCommandSaveBuffer,   // Ctrl-S
    HexCommandSelectStart,  // Ctrl-T
    NULL,                   // Ctrl-U
    HexCommandPaste,        // Ctrl-V
    NULL,                   // Ctrl-W
    HexCommandCut,          // Ctrl-X
    NULL,                   // Ctrl-Y
    NULL,                   // Ctrl-Z
};

EFI_STATUS InitFailed(EFI_STRING_ID Message) {
  ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle);
  return EFI_LOAD_ERROR;
}

VOID FindPointer() {
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = EditorFindPointer();
  if (Pointer != NULL) {
    mHexEditor.MouseInterface = Pointer;
    mHexEditor.MouseAccumulatorX = 0;
    mHexEditor.MouseAccumulatorY = 0;
    // Positions are written row first: this is row 2, column 10, the top left cell of the hex area
    // to which the pointer is confined.
    mHexEditor.PointerCell = {2, 10};
    // Without a pointer this stays FALSE from the reset in HexEditorInit, and the key loop then
    // never touches MouseInterface.
    mHexEditor.MouseSupported = TRUE;
  }
}

// The name and numbers the title bar shows for the current source.
VOID RefreshTitle() {
  // A memory range has no name, so NULL is passed on for it; a file leaves Offset and Size at 0.
  CONST CHAR16 *Name = NULL;
  UINTN Offset = 0, Size = 0;
  switch (mHexBuffer.BufferType) {
    case FileTypeFileBuffer:
      Name = mHexFile.FileName;
      break;
    case FileTypeDiskBuffer:
      Name = mHexDisk.Name;
      Offset = static_cast<UINTN>(mHexDisk.Offset);
      Size = mHexDisk.Size;
      break;
    case FileTypeMemBuffer:
      Offset = static_cast<UINTN>(mHexMem.Offset);
      Size = mHexMem.Size;
      break;
    default:
      break;
  }
  TitleBarRefresh(Name, mHexBuffer.BufferType, mHexFile.ReadOnly, mHexBuffer.Modified, mHexEditor.ScreenSize.Column,
                  mHexEditor.ScreenSize.Row, Offset, Size);
}

// A NULL on either side counts as no difference, which also keeps NULL away from StrCmp.
BOOLEAN NamesDiffer(CONST CHAR16 *A, CONST CHAR16 *B) {
  return A != NULL && B != NULL && StrCmp(A, B) != 0;
}

// Only the record of the current source type is compared. A switch from one type to another is
// caught by the separate BufferType test in HexEditorRefresh.
BOOLEAN SourceChanged() {
  switch (mHexBuffer.BufferType) {
    case FileTypeDiskBuffer:
      return mHexDisk.Offset != mHexDiskSnapshot.Offset || mHexDisk.Size != mHexDiskSnapshot.Size ||
             NamesDiffer(mHexDisk.Name, mHexDiskSnapshot.Name);
    case FileTypeMemBuffer:
      return mHexMem.Offset != mHexMemSnapshot.Offset || mHexMem.Size != mHexMemSnapshot.Size;
    case FileTypeFileBuffer:
      return NamesDiffer(mHexFile.FileName, mHexFileSnapshot.FileName);
    default:
      return FALSE;
  }
}

// One key: the Ctrl-key table first, then the buffer's keys, then the
// function keys.
EFI_STATUS DispatchKey(CONST EFI_INPUT_KEY &Key) {
  mHexMouseNeedRefresh = TRUE;
  StatusBarSetRefresh();
  // A key accepted by the Ctrl-key table ends here, so Ctrl-I opens a disk and its Tab character
  // never reaches the buffer.
  if (!EFI_ERROR(MenuBarDispatchControlHotKey(&Key))) {
    return EFI_SUCCESS;
  }
  // Printable characters have scan code 0 and so take this branch together with the cursor keys.
  if (Key.ScanCode <= kLastBufferScan) {
    return HexBufferHandleKey(&Key);
  }
  if (Key.ScanCode >= kScanF1 && Key.ScanCode <= kScanF12) {
    return MenuBarDispatchFunctionKey(&Key);
  }
  // What is left are scan codes above the buffer's range that are not function keys, such as Esc
  // at 0x17. The key changed nothing, so the mouse refresh requested above is withdrawn.
  StatusBarSetStatusString(u"Unknown Command");
  mHexMouseNeedRefresh = FALSE;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS HexEditorInit(VOID) {
  mHexEditor = {};
  mHexEditorSnapshot = {};
  mHexEditor.BufferImage = &mHexBuffer;
  // The console state is recorded before the first step that can fail, because HexEditorCleanup
  // restores it after a failed start too.
  CONST INT32 Attribute = gST->ConOut->Mode->Attribute;
  // The low four bits are the foreground and the next four the background: attribute 0x1F gives
  // foreground 15 and background 1.
  mHexEditor.ColorAttributes.Foreground = static_cast<UINT8>(Attribute & 0x0F);
  mHexEditor.ColorAttributes.Background = static_cast<UINT8>((Attribute >> 4) & 0x0F);
  mHexOriginalAttribute = static_cast<UINTN>(Attribute) & 0xFF;
  mHexOriginalMode = gST->ConOut->Mode->Mode;
  UINTN Columns = 0, Rows = 0;
  gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(mHexOriginalMode), &Columns, &Rows);
  // QueryMode reports columns before rows, while EDITOR_POSITION holds the row first.
  mHexEditor.ScreenSize = {Rows, Columns};
  FindPointer();
  if (EFI_ERROR(TitleBarSetTitle(u"UEFI HEXEDIT"))) {
    return InitFailed(STR_HEXEDIT_LIBEDITOR_TITLEBAR);
  }
  if (EFI_ERROR(ControlHotKeyInit(kHexControlTable)) || EFI_ERROR(MenuBarInit(kHexMenuItems))) {
    return InitFailed(STR_HEXEDIT_LIBEDITOR_MAINMENU);
  }
  if (EFI_ERROR(StatusBarInit())) {
    return InitFailed(STR_HEXEDIT_LIBEDITOR_STATUSBAR);
  }
  InputBarInit();
  if (EFI_ERROR(HexBufferInit())) {
    return InitFailed(STR_HEXEDIT_LIBEDITOR_BUFFERIMAGE);
  }
  HexClipboardInit();
  gST->ConOut->ClearScreen(gST->ConOut);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  // Makes the first HexEditorRefresh draw everything, whatever the snapshots say.
  mHexEditorFirst = TRUE;
  mHexEditorExit = FALSE;
  mHexEditorMouseAction = FALSE;
  // Ctrl-S saves here; the shell must not take it as its output halt.
  ShellCommandSetHaltKeyOwned(TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS HexEditorCleanup(VOID) {
  TitleBarCleanup();
  StatusBarCleanup();
  InputBarCleanup();
  MenuBarCleanup();
  HexBufferCleanup();
  HexClipboardCleanup();
  // The mode is set only if it differs from the one at the start, which avoids a needless mode
  // switch.
  if (gST->ConOut->Mode->Mode != mHexOriginalMode) {
    gST->ConOut->SetMode(gST->ConOut, static_cast<UINTN>(mHexOriginalMode));
  }
  // The attribute goes before ClearScreen, which fills the screen with the current background
  // colour.
  gST->ConOut->SetAttribute(gST->ConOut, mHexOriginalAttribute);
  gST->ConOut->ClearScreen(gST->ConOut);
  ShellCommandSetHaltKeyOwned(FALSE);
  return EFI_SUCCESS;
}

// Of the editor's own state only the selection is copied, as the key loop compares nothing else of
// it; HexBufferBackup takes care of the image.
EFI_STATUS HexEditorBackup(VOID) {
  mHexEditorSnapshot.SelectStart = mHexEditor.SelectStart;
  mHexEditorSnapshot.SelectEnd = mHexEditor.SelectEnd;
  return HexBufferBackup();
}

EFI_STATUS HexEditorRefresh(VOID) {
  // Tested on its own because SourceChanged compares only names and ranges, and a save can clear
  // the flag without changing the name.
  CONST BOOLEAN ReadOnlyChanged = mHexFile.ReadOnly != mHexFileSnapshot.ReadOnly;
  // A pause of 50 microseconds; the key loop calls this on each pass and does not wait for input
  // anywhere else in its body.
  gBS->Stall(50);
  if (mHexEditorFirst || SourceChanged() || ReadOnlyChanged || mHexBuffer.BufferType != mHexBufferSnapshot.BufferType ||
      mHexBuffer.Modified != mHexBufferSnapshot.Modified) {
    RefreshTitle();
    HexBufferRefresh();
  }
  StatusBarRefresh(mHexEditor.ScreenSize.Row, mHexEditor.ScreenSize.Column, MAX_UINTN, MAX_UINTN, FALSE);
  HexBufferRefresh();
  if (mHexEditorFirst) {
    HexBufferRefresh();
    mHexEditorFirst = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexEditorKeyLoop(VOID) {
  // Pending means the button is down but the pointer has not moved since; Dragging means it has,
  // so a selection is being made. LeftDown carries the button state from one pass to the next.
  BOOLEAN LeftDown = FALSE, Pending = FALSE, Dragging = FALSE, LengthWarned = FALSE;
  EDITOR_POSITION Press = {};
  EFI_STATUS Status;
  do {
    Status = EFI_SUCCESS;
    mHexEditorMouseAction = FALSE;
    // The snapshots must be taken before any input is handled, since the comparisons later in the
    // pass show what this pass changed.
    HexEditorBackup();
    EFI_SIMPLE_POINTER_STATE State;
    if (mHexEditor.MouseSupported &&
        !EFI_ERROR(mHexEditor.MouseInterface->GetState(mHexEditor.MouseInterface, &State))) {
      // Saved before HexEditorHandleMouse overwrites LeftDown; the pair tells a press, a hold and
      // a release apart.
      CONST BOOLEAN WasDown = LeftDown;
      if (!EFI_ERROR(HexEditorHandleMouse(&State, &LeftDown))) {
        // Selection offsets count from 1, leaving 0 free to mean none. Row 2, column 3 gives 16 +
        // 3 = 19.
        CONST UINTN Here = (mHexBuffer.BytePosition.Row - 1) * kHexLineBytes + mHexBuffer.BytePosition.Column;
        CONST BOOLEAN Moved = State.RelativeMovementX != 0 || State.RelativeMovementY != 0;
        if (!WasDown && LeftDown) {
          Press = mHexBuffer.BytePosition;
          Pending = TRUE;
        } else if (WasDown && LeftDown) {
          // The selection starts at the first movement and from the pressed byte, so a plain click
          // moves the cursor and keeps an existing selection.
          if (Pending && Moved) {
            mHexEditor.SelectStart = (Press.Row - 1) * kHexLineBytes + Press.Column;
            mHexEditor.SelectEnd = 0;
            Dragging = TRUE;
            Pending = FALSE;
          } else if (!Pending) {
            // Dragging back before the start gives no end for now, but the start is kept, so
            // moving forward again restores the selection.
            mHexEditor.SelectEnd = Here >= mHexEditor.SelectStart ? Here : 0;
          }
        } else if (WasDown && !LeftDown) {
          if (Dragging) {
            if (HexBufferGetSize() == 0) {
              mHexEditor.SelectStart = mHexEditor.SelectEnd = 0;
            }
            mHexEditor.SelectEnd = Here >= mHexEditor.SelectStart ? Here : 0;
            // A drag released before its start leaves no selection: start 19 and release at 5 give
            // end 0, and the start is then cleared as well.
            if (mHexEditor.SelectEnd == 0) {
              mHexEditor.SelectStart = 0;
            }
          }
          Pending = Dragging = FALSE;
        }
        if (mHexEditor.SelectStart != mHexEditorSnapshot.SelectStart ||
            mHexEditor.SelectEnd != mHexEditorSnapshot.SelectEnd) {
          CONST BOOLEAN LinesChanged =
              (mHexEditor.SelectStart + 15) / 16 != (mHexEditorSnapshot.SelectStart + 15) / 16 ||
              (mHexEditor.SelectEnd + 15) / 16 != (mHexEditorSnapshot.SelectEnd + 15) / 16;
          (LinesChanged ? mHexNeedRefresh : mHexLineNeedRefresh) = TRUE;
        }
        mHexEditorMouseAction = TRUE;
        mHexMouseNeedRefresh = TRUE;
      }
    }
    EFI_INPUT_KEY Key;
    // ReadKeyStroke returns an error at once when no key is waiting; Status then stays EFI_SUCCESS
    // and the pass goes on to the refresh.
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      Status = DispatchKey(Key);
      CONST CHAR16 *Text = StatusBarGetString();
      // A failed command that left its own text keeps it; this general text only fills an empty
      // status bar.
      if (EFI_ERROR(Status) && Status != EFI_OUT_OF_RESOURCES && (Text == NULL || Text[0] == 0)) {
        StatusBarSetStatusString(u"Disk Error. Try Again");
      }
    }
    CONST BOOLEAN Fixed = mHexBuffer.BufferType == FileTypeDiskBuffer || mHexBuffer.BufferType == FileTypeMemBuffer;
    // A new type of source starts with a fresh warning state, and its length is first compared on
    // the next pass.
    if (mHexBuffer.BufferType != mHexBufferSnapshot.BufferType) {
      LengthWarned = FALSE;
    } else if (Fixed) {
      CONST BOOLEAN Wrong = HexSourceLength() != HexBufferGetSize();
      if (Wrong && !LengthWarned) {
        StatusBarSetStatusString(u"Disk/Mem Buffer Length should not be changed");
      }
      // Remembers the mismatch so the warning is set once and does not replace later status text
      // on each pass. When the length is right again it is cleared, and a new mismatch warns
      // again.
      LengthWarned = Wrong;
    }
    HexEditorRefresh();
  } while (Status != EFI_OUT_OF_RESOURCES && !mHexEditorExit);
  // Other errors do not end the loop; they are reported and the user can go on. The value returned
  // is that of the last pass.
  return Status;
}
