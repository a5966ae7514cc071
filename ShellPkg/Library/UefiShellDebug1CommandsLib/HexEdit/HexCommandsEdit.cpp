// The hex editor's commands on the image: help, go to offset, the block
// selection, cut and paste, and the questions they ask through the input
// bar.
#include "HexEdit.h"

#include <Library/HiiLib.h>

#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr CHAR16 kCtrlW = 0x17;
constexpr UINTN kHelpLines = 23;

UINTN Rows() {
  return mHexEditor.ScreenSize.Row;
}

// CurrentLine must be set. There is no byte under the cursor here, so a block can neither start
// nor end at this position.
BOOLEAN AtLastAppendPosition() {
  return mHexBuffer.BytePosition.Row == mHexBuffer.NumLines &&
         mHexBuffer.BytePosition.Column > mHexBuffer.CurrentLine->Size;
}

// A number typed in hexadecimal.
BOOLEAN HexAnswer(CONST CHAR16 *Text, UINT64 *Value) {
  return !EFI_ERROR(ShellStrToUint64(Text, Value, TRUE, FALSE));
}

}  // namespace

// Asks one question in the input bar. Answer points into the bar's own string, so a caller that
// asks again or starts a read must copy it first. When the prompt or the size cannot be set,
// Answer is left untouched.
EFI_STATUS HexAsk(IN CONST CHAR16 *Prompt, IN UINTN Size, OUT CONST CHAR16 **Answer) {
  EFI_STATUS Status = InputBarSetPrompt(Prompt);
  if (!EFI_ERROR(Status)) {
    Status = InputBarSetStringSize(Size);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InputBarRefresh(Rows(), mHexEditor.ScreenSize.Column);
  StatusBarSetRefresh();
  *Answer = InputBarGetString();
  return Status;
}

CHAR16 HexAskLetter(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Accepted) {
  for (;;) {
    CONST CHAR16 *Answer = NULL;
    // ESC and a failed prompt both count as cancel, even when C is not among the accepted letters.
    if (HexAsk(Prompt, 1, &Answer) != EFI_SUCCESS) {
      return u'C';
    }
    CONST CHAR16 Letter = ShellCharToUpper(Answer[0]);
    // Accepted must be in upper case, as the typed letter is converted before the comparison. An
    // empty answer gives letter 0, skips this loop and brings the question up again.
    for (CONST CHAR16 *Option = Accepted; Letter != 0 && *Option != 0; Option++) {
      if (*Option == Letter) {
        return Letter;
      }
    }
  }
}

EFI_STATUS HexCommandHelp(VOID) {
  for (UINTN Index = 0; Index < kHelpLines; Index++) {
    // The string numbers are computed from the first one, so the help lines must have consecutive
    // identifiers. A string that cannot be loaded is shown as an empty line.
    Zel::PoolPtr<CHAR16> Line(HiiGetString(gShellDebug1HiiHandle, STR_HEXEDIT_HELP_LINE_00 + Index, NULL));
    ShellPrintFormat(0, static_cast<INT32>(Index + 1), u"%E%s%N", Line ? Line.Get() : u"\r\n");
  }
  // Polled like the main loop, with the same short pause between looks.
  for (;;) {
    EFI_INPUT_KEY Key;
    // Key is looked at only after a successful read. Other keys pressed while the help is shown
    // are read and dropped.
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key)) && Key.UnicodeChar == kCtrlW) {
      break;
    }
    gBS->Stall(50);
  }
  // The help was drawn over the image, so all of it has to be drawn again.
  mHexNeedRefresh = TRUE;
  mHexLineNeedRefresh = FALSE;
  HexBufferRefresh();
  return EFI_SUCCESS;
}

EFI_STATUS HexCommandGoToOffset(VOID) {
  CONST CHAR16 *Answer = NULL;
  EFI_STATUS Status;
  do {
    Status = HexAsk(u"Go To Offset: ", 16, &Answer);
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } while (Answer[0] == 0);
  UINT64 Offset = 0;
  // The offset must name an existing byte. The append position is refused, and so is every offset
  // in an empty image.
  if (!HexAnswer(Answer, &Offset) || Offset >= HexBufferGetSize()) {
    StatusBarSetStatusString(u"Invalid Offset");
    return EFI_SUCCESS;
  }
  CONST UINTN At = static_cast<UINTN>(Offset);
  HexBufferMoveTo(At / kHexLineBytes + 1, At % kHexLineBytes + 1, TRUE);
  mHexNeedRefresh = TRUE;
  mHexLineNeedRefresh = FALSE;
  mHexMouseNeedRefresh = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS HexCommandSelectStart(VOID) {
  // Block positions count from 1, so that 0 can mean that no start or end is set.
  CONST UINTN Here = HexBufferCursorOffset() + 1;
  // Start and end may be equal, which selects a single byte. Only a start after the end is
  // refused.
  if (AtLastAppendPosition() || (mHexEditor.SelectEnd != 0 && mHexEditor.SelectEnd < Here)) {
    StatusBarSetStatusString(u"Invalid Block Start");
    return EFI_SUCCESS;
  }
  mHexEditor.SelectStart = Here;
  mHexNeedRefresh = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS HexCommandSelectEnd(VOID) {
  CONST UINTN Here = HexBufferCursorOffset() + 1;
  if (AtLastAppendPosition() || (mHexEditor.SelectStart != 0 && mHexEditor.SelectStart > Here)) {
    StatusBarSetStatusString(u"Invalid Block End");
    return EFI_SUCCESS;
  }
  mHexEditor.SelectEnd = Here;
  mHexNeedRefresh = TRUE;
  return EFI_SUCCESS;
}

// A block that edits made reach past the data is cut only as far as the
// data goes; one that starts past it is refused.
EFI_STATUS HexCommandCut(VOID) {
  if (mHexEditor.SelectStart == 0 || mHexEditor.SelectEnd == 0) {
    StatusBarSetStatusString(u"No Block is Selected");
    return EFI_SUCCESS;
  }
  CONST UINTN Size = HexBufferGetSize();
  CONST UINTN First = mHexEditor.SelectStart - 1;
  if (First >= Size || mHexEditor.SelectEnd < mHexEditor.SelectStart) {
    StatusBarSetStatusString(u"Invalid Block Start");
    return EFI_SUCCESS;
  }
  // With start 5, end 40 and 20 bytes of data, First is 4 and Last is cut from 39 to 19, so 16
  // bytes are taken.
  CONST UINTN Last = mHexEditor.SelectEnd - 1 < Size ? mHexEditor.SelectEnd - 1 : Size - 1;
  CONST UINTN Count = Last - First + 1;
  Zel::PoolPtr<UINT8> Bytes(static_cast<UINT8 *>(AllocatePool(Count)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The clipboard is replaced only after this succeeds, so a failed cut keeps the bytes of the
  // previous one.
  EFI_STATUS Status = HexBufferDeleteRange(First, Count, Bytes.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Take hands the allocation over to the clipboard, which frees the buffer it held before.
  HexClipboardSet(Bytes.Take(), Count);
  mHexNeedRefresh = TRUE;
  mHexLineNeedRefresh = FALSE;
  mHexBuffer.Modified = TRUE;
  // The positions referred to bytes that are now gone, so the block is dropped.
  mHexEditor.SelectStart = 0;
  mHexEditor.SelectEnd = 0;
  return EFI_SUCCESS;
}

EFI_STATUS HexCommandPaste(VOID) {
  UINT8 *Bytes = NULL;
  CONST UINTN Size = HexClipboardGet(&Bytes);
  if (Bytes == NULL || Size == 0) {
    StatusBarSetStatusString(u"Nothing to Paste");
    return EFI_SUCCESS;
  }
  // Worked out before the insert changes the line. Only the last line changes as long as it stays
  // below 16 bytes: a line of 10 can take 5 more, while 6 would fill it and call for a new line.
  CONST BOOLEAN LineOnly =
      mHexBuffer.BytePosition.Row == mHexBuffer.NumLines && Size <= kHexLineBytes - 1 - mHexBuffer.CurrentLine->Size;
  // The insert copies the bytes, so the clipboard still owns them and they can be pasted again.
  EFI_STATUS Status = HexBufferInsertRange(HexBufferCursorOffset(), Size, Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mHexLineNeedRefresh = LineOnly;
  mHexNeedRefresh = !LineOnly;
  mHexBuffer.Modified = TRUE;
  return EFI_SUCCESS;
}
