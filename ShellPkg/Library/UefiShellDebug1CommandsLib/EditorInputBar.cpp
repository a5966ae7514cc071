// The input bar: a prompt on the last row and the line the user types
// after it, for the editors' questions.
#include "EditorBars.h"
#include "UefiShellDebug1CommandsLib.h"

namespace {

// Asks a question on the last row and collects the answer in a buffer the functions share.
// InputBarSetPrompt and InputBarSetStringSize must both have succeeded before InputBarRefresh,
// which otherwise returns EFI_NOT_READY. InputBarRefresh then runs its own key loop, redrawing
// through InputBarDrawString, and the answer can be read with InputBarGetString until the next
// resize, refresh or cleanup.
CHAR16 *mPrompt = NULL;
CHAR16 *mString = NULL;
UINTN mStringSize = 0;

VOID FreeString() {
  if (mString != NULL) {
    FreePool(mString);
    mString = NULL;
  }
}

EFI_INPUT_KEY ReadKey() {
  EFI_INPUT_KEY Key = {};
  for (;;) {
    UINTN Index;
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    // The read can fail although the event fired, so the wait starts over until a key is
    // delivered.
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      return Key;
    }
  }
}

// Printable ASCII only: the line is shown as typed, so a control character
// would reach the terminal raw.
BOOLEAN IsTypedChar(CHAR16 Char) {
  return Char >= 0x20 && Char < 0x7F;
}

}  // namespace

// Clears the pointers without freeing, so a prompt or string still held must go through
// InputBarCleanup first.
VOID InputBarInit(VOID) {
  mPrompt = NULL;
  mString = NULL;
  mStringSize = 0;
}

VOID InputBarCleanup(VOID) {
  if (mPrompt != NULL) {
    FreePool(mPrompt);
    mPrompt = NULL;
  }
  FreeString();
  mStringSize = 0;
}

EFI_STATUS InputBarSetPrompt(IN CONST CHAR16 *Prompt) {
  if (mPrompt != NULL) {
    FreePool(mPrompt);
  }
  mPrompt = CatSPrint(NULL, u"%s ", Prompt);
  return mPrompt == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS InputBarSetStringSize(IN UINTN Size) {
  FreeString();
  mStringSize = Size;
  // Size counts characters without the terminator; the bound keeps (Size + 1) * 2 from wrapping to
  // a tiny allocation.
  if (Size >= MAX_UINTN / sizeof(CHAR16)) {
    return EFI_OUT_OF_RESOURCES;
  }
  mString = static_cast<CHAR16 *>(AllocateZeroPool((Size + 1) * sizeof(CHAR16)));
  return mString == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

CONST CHAR16 *InputBarGetString(VOID) {
  return mString;
}

VOID InputBarDrawString(IN UINTN LastColumn, IN UINTN LastRow) {
  if (mPrompt == NULL || mString == NULL) {
    return;
  }
  CONST UINTN PromptLength = StrLen(mPrompt);
  // With LastColumn 80 and a 10-character prompt, Room is 69: a 75-character line shows its last
  // 69, and the cursor after them stands at column 79, still on the row.
  CONST UINTN Room = LastColumn > PromptLength + 1 ? LastColumn - PromptLength - 1 : 0;
  CONST UINTN Length = StrLen(mString);
  CONST CHAR16 *Shown = Length > Room ? mString + (Length - Room) : mString;
  CONST UINTN ShownLength = Length > Room ? Room : Length;
  CONST INT32 Row = static_cast<INT32>(LastRow - 1);
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  ShellPrintFormat(static_cast<INT32>(PromptLength), Row, u"%s", Shown);
  // Blanks wipe what a longer line left behind, such as the character just erased.
  for (UINTN Column = ShownLength; Column < Room; ++Column) {
    ShellPrintFormat(-1, -1, u" ");
  }
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  gST->ConOut->SetCursorPosition(gST->ConOut, PromptLength + ShownLength, LastRow - 1);
}

EFI_STATUS InputBarRefresh(IN UINTN LastRow, IN UINTN LastColumn) {
  if (mPrompt == NULL || mString == NULL) {
    return EFI_NOT_READY;
  }
  CONST UINTN SavedColumn = gST->ConOut->Mode->CursorColumn;
  CONST UINTN SavedRow = gST->ConOut->Mode->CursorRow;
  CONST UINTN SavedAttribute = gST->ConOut->Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, EditorSwappedAttribute(SavedAttribute));
  EditorClearLine(LastRow, LastColumn, LastRow);
  ShellPrintFormat(0, static_cast<INT32>(LastRow - 1), u"%s", mPrompt);
  // A yes/no question takes one key and shows nothing of it.
  CONST BOOLEAN OneKey = StrStr(mPrompt, u"Yes/No") != NULL;
  if (OneKey) {
    gST->ConOut->SetCursorPosition(gST->ConOut, SavedColumn, SavedRow);
    gST->ConOut->SetAttribute(gST->ConOut, SavedAttribute);
  }
  UINTN Typed = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    CONST EFI_INPUT_KEY Key = ReadKey();
    if (Key.ScanCode == SCAN_ESC) {
      // Esc gives up the answer: the string ends up empty, and the status tells this from Enter on
      // an empty line.
      Typed = 0;
      Status = EFI_NOT_READY;
      break;
    }
    if (Key.UnicodeChar == CHAR_LINEFEED || Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      break;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Typed > 0) {
        mString[--Typed] = CHAR_NULL;
        if (!OneKey) {
          InputBarDrawString(LastColumn, LastRow);
        }
      }
      continue;
    }
    // A full line drops further keys, so the terminator written below still fits in the Size + 1
    // characters.
    if (!IsTypedChar(Key.UnicodeChar) || Typed >= mStringSize) {
      continue;
    }
    mString[Typed++] = Key.UnicodeChar;
    mString[Typed] = CHAR_NULL;
    if (OneKey) {
      break;
    }
    InputBarDrawString(LastColumn, LastRow);
  }
  // Enter or Esc as the first key has written nothing yet; without this the previous answer would
  // still be there.
  mString[Typed] = CHAR_NULL;
  gST->ConOut->SetCursorPosition(gST->ConOut, SavedColumn, SavedRow);
  gST->ConOut->SetAttribute(gST->ConOut, SavedAttribute);
  return Status;
}
