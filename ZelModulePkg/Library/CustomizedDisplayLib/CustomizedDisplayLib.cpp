// The library's services to the display engine: the page frame, the status
// line, popup dialogs and the save question, and its constructor.
#include "CustomizedDisplayLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "CustomizedDisplayLibStrDefs.h"

namespace {

EFI_GUID mCustomizedDisplayPackageListGuid = {
    0x99fdc8fd, 0x849b, 0x4eba, {0xad, 0x13, 0xfb, 0x96, 0x99, 0xc9, 0x0a, 0x4d}};
EFI_HII_HANDLE mCDLStringPackHandle = NULL;

}  // namespace

// The area the library draws in. LeftColumn and TopRow are inside it, RightColumn and BottomRow
// are one past it: an 80 by 25 screen is 0 to 80 and 0 to 25, with its last row at 24.
EFI_SCREEN_DESCRIPTOR gLibScreen = {};
// Set by SetupScreenDimensions from the number of hot keys; the frame and the statement area are
// both computed from it.
UINTN gFooterRows = 0;
UINT16 gPageStyle = PAGE_STYLE_NORMAL;
// Banner string ids, one per banner row and alignment, with 0 for an unused place. Allocated when
// the first banner opcode is met and owned by the library until the destructor.
UINT16 *gBannerData = NULL;
// TRUE when the next DrawPageFrame has to blank the whole screen first: at start and after
// ClearPage.
BOOLEAN gFirstPrint = TRUE;
CHAR16 *mSpaceBuffer = NULL;
CDL_STRINGS gCdlStrings = {};

namespace {

// A string that is not found becomes "!" in pool memory, so callers can print and free the result
// the same way in both cases.
CHAR16 *GetLibString(EFI_STRING_ID Id) {
  CHAR16 *String = HiiGetString(mCDLStringPackHandle, Id, NULL);
  if (String == NULL) {
    String = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"!"), u"!"));
  }
  ASSERT_NOT_NULL(String);
  return String;
}

// Treats the structure as an array of string pointers, so CDL_STRINGS may hold nothing but CHAR16
// pointers.
CHAR16 **StringSlots() {
  return reinterpret_cast<CHAR16 **>(&gCdlStrings);
}
constexpr UINTN kStringCount = sizeof(CDL_STRINGS) / sizeof(CHAR16 *);

}  // namespace

VOID InitLibStrings(VOID) {
  // An id's position decides which field it fills, so the order has to follow the fields of
  // CDL_STRINGS. The assert below checks the number only and would not notice two swapped ids.
  constexpr EFI_STRING_ID kIds[] = {STR_ENTER_SELECT,
                                    STR_ENTER_COMPLETE,
                                    STR_ESC_EXIT_ENTRY,
                                    STR_ESC_EXIT,
                                    STR_ADJUST_VALUE,
                                    STR_MOVE_SELECTION_UP,
                                    STR_MOVE_SELECTION_DOWN,
                                    STR_MOVE_HIGHLIGHT,
                                    STR_DECIMAL_VALID,
                                    STR_HEX_VALID,
                                    STR_SPACE_TOGGLE,
                                    STR_CONFIGURATION_CHANGED,
                                    STR_INPUT_ERROR_MARK,
                                    STR_EMPTY,
                                    STR_YES_KEY,
                                    STR_NO_KEY,
                                    STR_SAVE_QUESTION,
                                    STR_SAVE_KEYS};
  static_assert(sizeof(kIds) / sizeof(kIds[0]) == kStringCount, "one id per library string");
  for (UINTN Index = 0; Index < kStringCount; ++Index) {
    StringSlots()[Index] = GetLibString(kIds[Index]);
  }
}

VOID FreeLibStrings(VOID) {
  for (UINTN Index = 0; Index < kStringCount; ++Index) {
    if (StringSlots()[Index] != NULL) {
      FreePool(StringSlots()[Index]);
      // Cleared so that a second call does not free the string again.
      StringSlots()[Index] = NULL;
    }
  }
}

// Uses the "!" fallback of GetLibString, but for any package list, such as the form's own. The
// caller frees the string.
CHAR16 *GetLibStringFromHandle(IN EFI_STRING_ID StringId, IN EFI_HII_HANDLE HiiHandle) {
  CHAR16 *String = HiiGetString(HiiHandle, StringId, NULL);
  if (String == NULL) {
    String = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"!"), u"!"));
  }
  ASSERT_NOT_NULL(String);
  return String;
}

EFI_STATUS EFIAPI CustomizedDisplayLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The package list has to be registered before InitLibStrings, which reads each string through
  // this handle.
  mCDLStringPackHandle =
      HiiAddPackages(&mCustomizedDisplayPackageListGuid, ImageHandle, CustomizedDisplayLibStrings, NULL);
  ASSERT_NOT_NULL(mCDLStringPackHandle);
  gLibScreen = {};
  gPageStyle = PAGE_STYLE_NORMAL;
  gFirstPrint = TRUE;
  InitLibStrings();
  mSpaceBuffer = static_cast<CHAR16 *>(AllocatePool((SPACE_BUFFER_SIZE + 1) * sizeof(CHAR16)));
  ASSERT_NOT_NULL(mSpaceBuffer);
  if (mSpaceBuffer != NULL) {
    // SetMem16 takes its length in bytes and fills only the spaces; the terminator goes into the
    // extra character allocated for it.
    SetMem16(mSpaceBuffer, SPACE_BUFFER_SIZE * sizeof(CHAR16), u' ');
    mSpaceBuffer[SPACE_BUFFER_SIZE] = CHAR_NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CustomizedDisplayLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (mCDLStringPackHandle != NULL) {
    HiiRemovePackages(mCDLStringPackHandle);
    mCDLStringPackHandle = NULL;
  }
  // The strings are pool copies, so they can be freed after their package list is gone.
  FreeLibStrings();
  if (mSpaceBuffer != NULL) {
    FreePool(mSpaceBuffer);
    mSpaceBuffer = NULL;
  }
  if (gBannerData != NULL) {
    FreePool(gBannerData);
    gBannerData = NULL;
  }
  return EFI_SUCCESS;
}

// Prepares the screen for a form and tells the caller where statements may go. The steps build on
// each other: the dimensions, then the style, then the rectangle, then the drawing.
EFI_STATUS EFIAPI DrawPageFrame(IN FORM_DISPLAY_FORM *FormData, OUT EFI_SCREEN_DESCRIPTOR *ScreenForStatement) {
  ASSERT(FormData != NULL && ScreenForStatement != NULL);
  if (FormData == NULL || ScreenForStatement == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Sets gLibScreen and gFooterRows, which everything below reads. On failure nothing has been
  // drawn and ScreenForStatement is untouched.
  EFI_STATUS Status = SetupScreenDimensions(FormData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The scan can only switch to the front page style, never back, so each form starts from normal.
  gPageStyle = PAGE_STYLE_NORMAL;
  ScanFormForPageStyle(FormData);

  ScreenForStatement->LeftColumn = gLibScreen.LeftColumn;
  ScreenForStatement->RightColumn = gLibScreen.RightColumn;
  // On an 80 by 25 screen with gFooterRows at 4, a normal page gives rows 3 to 20: just below the
  // title box in rows 0 to 2, down to the row of the footer's top edge. A front page starts at row
  // 6 to leave room for the banner.
  ScreenForStatement->TopRow = gLibScreen.TopRow + (gPageStyle == PAGE_STYLE_FRONT_PAGE ? 6 : 3);
  ScreenForStatement->BottomRow = gLibScreen.BottomRow - gFooterRows - 1;

  BOOLEAN Modal = (FormData->Attribute & HII_DISPLAY_MODAL) != 0;
  // Other forms are drawn over the frame already on the screen. A modal form has no frame of its
  // own, so the old one has to be blanked.
  if (gFirstPrint || Modal) {
    gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
    BlankLines(0, gLibScreen.RightColumn, 0, gLibScreen.BottomRow, 0);
    gFirstPrint = FALSE;
  }
  if (Modal) {
    return EFI_SUCCESS;
  }
  if (gPageStyle == PAGE_STYLE_FRONT_PAGE) {
    DrawBanner(FormData);
  }
  DrawFramework(FormData);
  DrawStatusLine(CONFIGURATION_CHANGED_MESSAGE, FormData->SettingChangedFlag);
  return EFI_SUCCESS;
}

VOID EFIAPI ClearPage(VOID) {
  gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  gST->ConOut->ClearScreen(gST->ConOut);
  gFirstPrint = TRUE;
}

// Shows or erases one of two messages on the last row of the screen area. With 80 columns a third
// is 26, so the input error starts at column 26 and the changed mark at column 52, and neither
// moves the other.
VOID EFIAPI DrawStatusLine(IN UINT8 MessageType, IN BOOLEAN State) {
  UINTN Third = (gLibScreen.RightColumn - gLibScreen.LeftColumn) / 3;
  UINTN Row = gLibScreen.BottomRow - 1;
  CONST CHAR16 *Message;
  UINTN Column;
  UINTN Attribute;
  if (MessageType == INPUT_ERROR_MESSAGE) {
    Message = gCdlStrings.InputErrorMark;
    Column = gLibScreen.LeftColumn + Third;
    Attribute = EFI_LIGHTRED | EFI_BACKGROUND_BLACK;
  } else if (MessageType == CONFIGURATION_CHANGED_MESSAGE) {
    Message = gCdlStrings.ConfigChanged;
    Column = gLibScreen.LeftColumn + 2 * Third;
    Attribute = EFI_YELLOW | EFI_BACKGROUND_BLACK;
  } else {
    return;
  }
  if (State) {
    gST->ConOut->SetAttribute(gST->ConOut, Attribute);
    PrintTextAt(Column, Row, Message);
    return;
  }
  // Erasing writes black spaces over the message's place. A width of 42 gives 20 steps, each
  // writing two spaces one column further on, which covers 21 columns.
  gST->ConOut->SetAttribute(gST->ConOut, EFI_BLACK | EFI_BACKGROUND_BLACK);
  UINTN Columns = (LibStringWidth(Message) - 2) / 2;
  for (UINTN Index = 0; Index < Columns; ++Index) {
    PrintTextAt(Column + Index, Row, u"  ");
  }
}

// Draws a centred box with one row per line and, when Key is given, waits for a key. Colour and
// cursor are put back at the end, but the text under the box is not. Lines has to end with NULL.
VOID EFIAPI ShowPopupDialogLines(OUT EFI_INPUT_KEY *Key OPTIONAL, IN VA_LIST Lines) {
  // A popup can come before any form has set the screen area; the current text mode then supplies
  // it.
  if (gLibScreen.RightColumn == 0 || gLibScreen.BottomRow == 0) {
    gLibScreen = {};
    gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), &gLibScreen.RightColumn,
                           &gLibScreen.BottomRow);
  }
  UINTN Width = gLibScreen.RightColumn - gLibScreen.LeftColumn;
  UINTN Height = gLibScreen.BottomRow - gLibScreen.TopRow;

  constexpr UINTN kMaxLines = 32;
  CONST CHAR16 *Line[kMaxLines];
  UINTN Count = 0;
  UINTN Largest = 0;
  // Lines beyond the 32nd are dropped, which keeps the array within bounds.
  for (CONST CHAR16 *Next = VA_ARG(Lines, CONST CHAR16 *); Next != NULL && Count < kMaxLines;
       Next = VA_ARG(Lines, CONST CHAR16 *)) {
    Line[Count++] = Next;
    UINTN LineWidth = LibStringWidth(Next) / 2;
    Largest = LineWidth > Largest ? LineWidth : Largest;
  }
  // Leaves two columns for the sides of the box.
  if (Largest > Width - 2) {
    Largest = Width - 2;
  }
  // A box taller than the screen starts at its top row, never above it.
  UINTN Rows = Count + 2;
  // With 25 rows and 4 lines the top edge is at (25 - 4 - 2) / 2 - 1 = 8 and the bottom edge at
  // 13. The condition leaves at least two spare rows, so the half is at least 1 and the
  // subtraction cannot wrap.
  UINTN TopLine = Height >= Rows + 2 ? (Height - Count - 2) / 2 + gLibScreen.TopRow - 1 : gLibScreen.TopRow;

  INT32 SavedAttribute = gST->ConOut->Mode->Attribute;
  BOOLEAN SavedCursor = gST->ConOut->Mode->CursorVisible;
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());

  // With 80 columns and a largest line of 20, Start is 30 and End is 51. The left side stands at
  // 30 and the right side at End - 1 = 50.
  UINTN Start = (Width - Largest - 2) / 2 + gLibScreen.LeftColumn + 1;
  UINTN End = Start + Largest + 1;
  UINTN LastRow = gLibScreen.BottomRow - 1;

  auto Border = [&](UINTN Row, CHAR16 Left, CHAR16 Right) {
    // Rows below the screen area are skipped, so a box that is too tall loses its bottom edge.
    if (Row > LastRow) {
      return;
    }
    PrintCharAtPos(Start, Row, Left);
    for (UINTN Index = 1; Index < Largest; ++Index) {
      PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), BOXDRAW_HORIZONTAL);
    }
    PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), Right);
  };
  Border(TopLine, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINTN Index = 0; Index < Count && TopLine + 1 + Index <= LastRow; ++Index) {
    UINTN Row = TopLine + 1 + Index;
    CONST CHAR16 *Text = Line[Index];
    if (Text[0] == CHAR_NULL) {
      BlankLines(Start, End, Row, Row, PopupTextAttr());
    } else {
      // A leading space marks a line to be shown as a black strip, like an input field. The space
      // itself is removed before the text is measured and centred.
      if (Text[0] == u' ') {
        BlankLines(Start + 1, End - 1, Row, Row, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
        Text = Text + 1;
      } else {
        BlankLines(Start, End, Row, Row, PopupTextAttr());
      }
      UINTN TextWidth = LibStringWidth(Text) / 2;
      // Centred on the screen by the same formula as the box: a text width of 20 in 80 columns
      // starts at 31, right after the left side. Text as wide as the screen starts inside the box
      // instead of wrapping the subtraction.
      UINTN Column = Width > TextWidth ? (Width - TextWidth) / 2 + gLibScreen.LeftColumn + 1 : Start + 1;
      PrintTextAt(Column, Row, Text);
    }
    // The sides come after the blanking and the text, which may cover them, and need the popup
    // colour back after a black strip.
    gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());
    PrintCharAtPos(Start, Row, BOXDRAW_VERTICAL);
    PrintCharAtPos(End - 1, Row, BOXDRAW_VERTICAL);
  }
  Border(TopLine + Count + 1, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);

  // Without Key the call returns at once and leaves the box on the screen.
  if (Key != NULL) {
    EFI_STATUS Status = WaitForKeyStroke(Key);
    ASSERT_EFI_ERROR(Status);
  }
  gST->ConOut->SetAttribute(gST->ConOut, static_cast<UINTN>(SavedAttribute));
  gST->ConOut->EnableCursor(gST->ConOut, SavedCursor);
}

// The last argument has to be NULL, since the line count is not passed.
VOID EFIAPI ShowPopupDialog(OUT EFI_INPUT_KEY *Key OPTIONAL, ...) {
  VA_LIST Lines;
  VA_START(Lines, Key);
  ShowPopupDialogLines(Key, Lines);
  VA_END(Lines);
}

UINTN EFIAPI ConfirmSave(VOID) {
  EFI_INPUT_KEY Key;
  // Drops a keystroke already waiting, so that it is not taken as the answer.
  gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  // Setting bit 0x20 makes an ASCII letter lower case, so 'Y' (0x59) and 'y' (0x79) compare equal.
  // Only the first character of each key string counts.
  CHAR16 Yes = gCdlStrings.YesKey[0] | 0x20;
  CHAR16 No = gCdlStrings.NoKey[0] | 0x20;
  // Any key other than Esc, yes or no shows the question again. Esc is recognised by its scan
  // code, as it carries no character.
  for (;;) {
    ShowPopupDialog(&Key, gCdlStrings.Empty, gCdlStrings.SaveQuestion, gCdlStrings.SaveKeys, gCdlStrings.Empty, NULL);
    if (Key.ScanCode == SCAN_ESC_KEY) {
      return BROWSER_ACTION_NONE;
    }
    CHAR16 Char = Key.UnicodeChar | 0x20;
    if (Char == Yes) {
      return BROWSER_ACTION_SUBMIT;
    }
    if (Char == No) {
      return BROWSER_ACTION_DISCARD;
    }
  }
}

// Answers from the style of the form drawn last, so it is meaningful only after DrawPageFrame.
BOOLEAN EFIAPI EscLeavesForm(VOID) {
  return gPageStyle != PAGE_STYLE_FRONT_PAGE;
}

UINT64 EFIAPI FormTimeoutSeconds(IN FORM_DISPLAY_FORM *FormData) {
  return 0;
}
