// The hex editor of hexedit: its buffer image of 16-byte lines, the
// clipboard, the display, the three data sources (file, disk, memory), the
// main loop and the commands. All of it is module state of the library:
// one editor runs at a time on the shell's single thread.
#pragma once

#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/SimplePointer.h>

#include "../EditorBars.h"
#include "../EditorPointer.h"
#include "../UefiShellDebug1CommandsLib.h"

constexpr UINTN kHexLineBytes = 16;

struct HEX_EDITOR_LINE {
  UINT32 Signature;
  UINT8 Buffer[kHexLineBytes];
  UINTN Size;
  LIST_ENTRY Link;
};

constexpr UINT32 kHexLineSignature = SIGNATURE_32('e', 'e', 'l', 'l');

// The line list is walked and changed through its links directly: in debug
// builds the base library's list operations walk the whole list on every
// call, which makes a pass over a large image quadratic.
inline LIST_ENTRY *HexNextLink(IN CONST LIST_ENTRY *Link) {
  return Link->ForwardLink;
}
inline LIST_ENTRY *HexPreviousLink(IN CONST LIST_ENTRY *Link) {
  return Link->BackLink;
}
inline VOID HexAppendLink(IN OUT LIST_ENTRY *Head, IN OUT LIST_ENTRY *Entry) {
  Entry->ForwardLink = Head;
  Entry->BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = Entry;
  Head->BackLink = Entry;
}
inline VOID HexUnlink(IN OUT LIST_ENTRY *Entry) {
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  Entry->ForwardLink->BackLink = Entry->BackLink;
}

struct HEX_FILE_IMAGE {
  CHAR16 *FileName;
  UINTN Size;
  BOOLEAN ReadOnly;
};

// MediaId and BlockSize are those of the read, so that a save can tell a
// changed medium from the one the bytes came from.
struct HEX_DISK_IMAGE {
  CHAR16 *Name;
  UINTN BlockSize;
  UINTN Size;
  UINT64 Offset;
  UINT32 MediaId;
};

struct HEX_MEM_IMAGE {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoFncs;
  UINT64 Offset;
  UINTN Size;
};

struct HEX_BUFFER_IMAGE {
  LIST_ENTRY *ListHead;
  HEX_EDITOR_LINE *FirstLine;
  UINTN NumLines;
  HEX_EDITOR_LINE *CurrentLine;
  EDITOR_POSITION ScreenPosition;
  EDITOR_POSITION MousePosition;
  EDITOR_POSITION BytePosition;
  UINTN TopRow;
  BOOLEAN HighNibble;
  BOOLEAN Modified;
  EDITOR_FILE_TYPE BufferType;
  HEX_FILE_IMAGE *FileImage;
  HEX_DISK_IMAGE *DiskImage;
  HEX_MEM_IMAGE *MemImage;
};

struct HEX_CLIPBOARD {
  UINT8 *Buffer;
  UINTN Size;
};

struct EDITOR_COLOR_ATTRIBUTES {
  UINT8 Foreground;
  UINT8 Background;
};

struct HEX_MAIN_EDITOR {
  HEX_BUFFER_IMAGE *BufferImage;
  EDITOR_COLOR_ATTRIBUTES ColorAttributes;
  EDITOR_POSITION ScreenSize;
  BOOLEAN MouseSupported;
  EFI_SIMPLE_POINTER_PROTOCOL *MouseInterface;
  INT64 MouseAccumulatorX;
  INT64 MouseAccumulatorY;
  // Where the pointer stands on the whole screen; the mouse cell is the
  // nearest cell of the hex area.
  EDITOR_POSITION PointerCell;
  UINTN SelectStart;
  UINTN SelectEnd;
};

extern HEX_BUFFER_IMAGE mHexBuffer;
extern HEX_BUFFER_IMAGE mHexBufferSnapshot;
extern HEX_FILE_IMAGE mHexFile, mHexFileSnapshot;
extern HEX_DISK_IMAGE mHexDisk, mHexDiskSnapshot;
extern HEX_MEM_IMAGE mHexMem, mHexMemSnapshot;
extern HEX_CLIPBOARD mHexClipboard;
extern HEX_MAIN_EDITOR mHexEditor;
extern HEX_MAIN_EDITOR mHexEditorSnapshot;
extern BOOLEAN mHexNeedRefresh, mHexLineNeedRefresh, mHexMouseNeedRefresh;
extern BOOLEAN mHexEditorFirst, mHexEditorExit, mHexEditorMouseAction;

// ---- the buffer image (HexBufferImage.cpp) ----
HEX_EDITOR_LINE *HexBufferCreateLine(VOID);
EFI_STATUS HexBufferFreeLines(VOID);
// Appends lines holding the bytes; the list then ends with a line that is
// not full, so the cursor can always stand after the last byte.
EFI_STATUS HexBufferFromBytes(IN CONST UINT8 *Bytes, IN UINTN Length);
// Copies the first min(Length, size) data bytes into Bytes; returns how
// many it copied.
UINTN HexBufferToBytes(OUT UINT8 *Bytes, IN UINTN Length);
UINTN HexBufferGetSize(VOID);
HEX_EDITOR_LINE *HexLineFromLink(IN LIST_ENTRY *Link);
HEX_EDITOR_LINE *HexLineAt(IN INTN Count);
HEX_EDITOR_LINE *HexLineMoveCurrent(IN INTN Count);
// The line of number Row (from 1), or NULL.
HEX_EDITOR_LINE *HexLineNumber(IN UINTN Row);
VOID HexBufferMoveTo(IN UINTN NewRow, IN UINTN NewColumn, IN BOOLEAN HighBits);
// The cursor's data offset (from 0).
UINTN HexBufferCursorOffset(VOID);
BOOLEAN HexBufferRowAboveView(IN UINTN Row);
BOOLEAN HexBufferRowBelowView(IN UINTN Row);
// Offset + Count must lie inside the data, else EFI_LOAD_ERROR and
// nothing changes.
EFI_STATUS HexBufferDeleteRange(IN UINTN Offset, IN UINTN Count, OUT UINT8 *CopyTo OPTIONAL);
// Offset may be the data size (appending).
EFI_STATUS HexBufferInsertRange(IN UINTN Offset, IN UINTN Count, IN CONST UINT8 *Bytes);
// Replaces the whole image by Length bytes and resets the view; the image
// is untouched when the new lines cannot be made.
EFI_STATUS HexBufferReplaceImage(IN CONST UINT8 *Bytes, IN UINTN Length, IN BOOLEAN Recover);

// ---- keys on the image (HexBufferKeys.cpp) ----
EFI_STATUS HexBufferHandleKey(IN CONST EFI_INPUT_KEY *Key);
EFI_STATUS HexBufferCharInput(IN CHAR16 Ch);
INTN HexDigitValue(IN CHAR16 Ch);

// ---- the clipboard (HexClipboard.cpp) ----
EFI_STATUS HexClipboardInit(VOID);
EFI_STATUS HexClipboardCleanup(VOID);
EFI_STATUS HexClipboardSet(IN UINT8 *Buffer, IN UINTN Size);
UINTN HexClipboardGet(OUT UINT8 **Buffer);

// ---- the display (HexBufferDisplay.cpp) ----
EFI_STATUS HexBufferRefresh(VOID);
EFI_STATUS HexBufferPrintLine(IN CONST HEX_EDITOR_LINE *Line, IN UINTN ScreenRow, IN UINTN LineNumber, IN UINTN Normal,
                              IN UINTN Swapped);
BOOLEAN HexColumnToByte(IN UINTN ScreenColumn, OUT UINTN *ByteColumn);
UINTN HexNormalAttribute(VOID);
UINTN HexSwappedAttribute(VOID);

// ---- the sources (HexBufferSources.cpp, HexFileImage.cpp, HexDiskImage.cpp, HexMemImage.cpp) ----
EFI_STATUS HexBufferInit(VOID);
EFI_STATUS HexBufferCleanup(VOID);
EFI_STATUS HexBufferBackup(VOID);
EFI_STATUS HexBufferRead(IN CONST CHAR16 *FileName, IN CONST CHAR16 *DiskName, IN UINT64 DiskOffset, IN UINTN DiskSize,
                         IN UINT64 MemOffset, IN UINTN MemSize, IN EDITOR_FILE_TYPE Type, IN BOOLEAN Recover);
// Writes the image back to the source it was read from.
EFI_STATUS HexBufferSave(IN CONST CHAR16 *FileName);
// The image's bytes in one pool buffer (one byte even when empty).
EFI_STATUS HexBufferCopyBytes(OUT Zel::PoolPtr<UINT8> &Bytes, OUT UINTN *Size);
EFI_STATUS HexFileRead(IN CONST CHAR16 *FileName, IN BOOLEAN Recover);
EFI_STATUS HexFileSave(IN CONST CHAR16 *FileName);
EFI_STATUS HexFileSetName(IN CONST CHAR16 *FileName);
VOID HexFileCleanup(VOID);
EFI_STATUS HexDiskRead(IN CONST CHAR16 *Name, IN UINT64 Offset, IN UINTN Size, IN BOOLEAN Recover);
EFI_STATUS HexDiskSave(VOID);
VOID HexDiskCleanup(VOID);
EFI_STATUS HexMemInit(VOID);
EFI_STATUS HexMemRead(IN UINT64 Offset, IN UINTN Size, IN BOOLEAN Recover);
EFI_STATUS HexMemSave(VOID);
// The number of bytes a disk or memory source was read with, so the image
// can be checked against it.
UINTN HexSourceLength(VOID);

// ---- the main editor (HexMainEditor.cpp, HexEditorPointer.cpp) ----
EFI_STATUS HexEditorInit(VOID);
EFI_STATUS HexEditorCleanup(VOID);
EFI_STATUS HexEditorRefresh(VOID);
EFI_STATUS HexEditorKeyLoop(VOID);
EFI_STATUS HexEditorBackup(VOID);
EFI_STATUS HexEditorHandleMouse(IN CONST EFI_SIMPLE_POINTER_STATE *State, IN OUT BOOLEAN *LeftDown);

// ---- the commands (HexCommandsEdit.cpp, HexCommandsSource.cpp) ----
EFI_STATUS HexCommandHelp(VOID);
EFI_STATUS HexCommandGoToOffset(VOID);
EFI_STATUS HexCommandSaveBuffer(VOID);
EFI_STATUS HexCommandExit(VOID);
EFI_STATUS HexCommandSelectStart(VOID);
EFI_STATUS HexCommandSelectEnd(VOID);
EFI_STATUS HexCommandCut(VOID);
EFI_STATUS HexCommandPaste(VOID);
EFI_STATUS HexCommandOpenFile(VOID);
EFI_STATUS HexCommandOpenDisk(VOID);
EFI_STATUS HexCommandOpenMemory(VOID);
// Asks Prompt with room for Size characters: EFI_SUCCESS with the answer,
// EFI_NOT_READY for ESC.
EFI_STATUS HexAsk(IN CONST CHAR16 *Prompt, IN UINTN Size, OUT CONST CHAR16 **Answer);
// Asks a "Yes/No..." question until one of Accepted (upper case) comes;
// ESC gives 'C'.
CHAR16 HexAskLetter(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Accepted);

// ---- the command (HexEdit.cpp) ----
SHELL_STATUS EFIAPI ShellCommandRunHexEdit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
