// The text output every drawing of the display engine goes through: text at
// a position filled to a width, blank rectangles, key waits, display widths
// and the colours.
#include "CustomizedDisplayLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Foreground colours use the low four bits of an attribute and backgrounds bits 4 to 6, so this
// bit can be switched without changing the colours.
constexpr UINTN kWideAttribute = 0x80;

// Output of the pending piece Text[0..Length), through a NUL-terminated copy.
VOID OutputPiece(CHAR16 *Piece, CONST CHAR16 *Text, UINTN Length) {
  if (Length == 0) {
    return;
  }
  CopyMem(Piece, Text, Length * sizeof(CHAR16));
  Piece[Length] = CHAR_NULL;
  gST->ConOut->OutputString(gST->ConOut, Piece);
}

// Starts from the console's current attribute, so the caller's colours survive, and skips the
// console call when the bit is already right.
VOID SetGlyphWidth(BOOLEAN Wide) {
  UINTN Attribute = static_cast<UINTN>(gST->ConOut->Mode->Attribute);
  UINTN Wanted = Wide ? (Attribute | kWideAttribute) : (Attribute & ~kWideAttribute);
  if (Wanted != Attribute) {
    gST->ConOut->SetAttribute(gST->ConOut, Wanted);
  }
}

}  // namespace

VOID PrintSpaces(IN UINTN Count) {
  while (Count > 0) {
    UINTN Piece = Count < SPACE_BUFFER_SIZE ? Count : SPACE_BUFFER_SIZE;
    // Starting Piece characters before the buffer's end prints exactly that many spaces: 80 begins
    // at index 920. This relies on a terminator right after the last space. A Count of 2500 goes
    // out as 1000, 1000 and 500.
    gST->ConOut->OutputString(gST->ConOut, &mSpaceBuffer[SPACE_BUFFER_SIZE - Piece]);
    Count -= Piece;
  }
}

// Width markers split the text into pieces, each printed with its own glyph width. For "AB",
// WIDE_CHAR, "C" the pieces take 2 and 2 columns, so a Width of 10 adds 6 spaces, and the result
// is 3: characters without markers, not columns. A Column of -1 prints at the cursor.
UINTN FormatAndOutput(IN UINTN Width, IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *Text) {
  if (Column != static_cast<UINTN>(-1)) {
    gST->ConOut->SetCursorPosition(gST->ConOut, Column, Row);
  }
  UINTN Length = StrLen(Text);
  // One buffer as long as the whole text serves every piece in turn, as no piece can be longer.
  Zel::PoolPtr<CHAR16> Piece(static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16))));
  ASSERT_REPORTING(Piece, "Buffer != ((void *) 0)");
  if (!Piece) {
    return 0;
  }
  SetGlyphWidth(FALSE);
  UINTN GlyphWidth = 1;
  UINTN Printed = 0;
  UINTN Characters = 0;
  UINTN PieceStart = 0;
  for (UINTN Index = 0;; ++Index) {
    CHAR16 Char = Text[Index];
    if (Char != CHAR_NULL && Char != NARROW_CHAR && Char != WIDE_CHAR) {
      continue;
    }
    UINTN PieceLength = Index - PieceStart;
    OutputPiece(Piece.Get(), &Text[PieceStart], PieceLength);
    Printed += PieceLength * GlyphWidth;
    Characters += PieceLength;
    // A marker at the very end has no text to act on, so the walk stops there as it does at the
    // terminator.
    if (Char == CHAR_NULL || Text[Index + 1] == CHAR_NULL) {
      break;
    }
    GlyphWidth = Char == WIDE_CHAR ? 2 : 1;
    SetGlyphWidth(Char == WIDE_CHAR);
    PieceStart = Index + 1;
  }
  // Back to narrow before filling, so that each space takes one column and later output does not
  // inherit the wide bit.
  SetGlyphWidth(FALSE);
  if (Printed < Width) {
    PrintSpaces(Width - Printed);
  }
  return Characters;
}

UINTN EFIAPI PrintTextAt(IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *String) {
  return FormatAndOutput(0, Column, Row, String);
}

UINTN EFIAPI PrintTextAtWidth(IN UINTN Column, IN UINTN Row, IN CONST CHAR16 *String, IN UINTN Width) {
  return FormatAndOutput(Width, Column, Row, String);
}

// A width marker passed as the character prints nothing and returns 0.
UINTN EFIAPI PrintCharAtPos(IN UINTN Column, IN UINTN Row, IN CHAR16 Character) {
  CHAR16 Text[2] = {Character, CHAR_NULL};
  return FormatAndOutput(0, Column, Row, Text);
}

// BottomRow is included but RightColumn is not: columns 10 to 20 blank ten cells. The attribute
// stays set, and the cursor ends at the top left of the area.
VOID EFIAPI BlankLines(IN UINTN LeftColumn, IN UINTN RightColumn, IN UINTN TopRow, IN UINTN BottomRow,
                       IN UINTN TextAttribute) {
  gST->ConOut->SetAttribute(gST->ConOut, TextAttribute);
  UINTN Columns = 0;
  UINTN Rows = 0;
  gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), &Columns, &Rows);
  UINTN Width = RightColumn > LeftColumn ? RightColumn - LeftColumn : 0;
  // Rows past the console have no cells: printing there would land on the
  // row the cursor was left on.
  for (UINTN Row = TopRow; Row <= BottomRow && Row < Rows; ++Row) {
    gST->ConOut->SetCursorPosition(gST->ConOut, LeftColumn, Row);
    PrintSpaces(Width);
  }
  gST->ConOut->SetCursorPosition(gST->ConOut, LeftColumn, TopRow);
}

EFI_STATUS EFIAPI WaitForKeyStroke(OUT EFI_INPUT_KEY *Key) {
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
    // With no key pending, the wait lets the firmware idle until the input event fires; then the
    // read is tried again.
    if (Status == EFI_NOT_READY) {
      UINTN Index;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    }
  }
}

// The result is a size in bytes, not columns: two bytes per column and two for the terminator.
// "AB", WIDE_CHAR, "C" counts 4 columns and gives 10; markers themselves add nothing.
UINTN EFIAPI LibStringWidth(IN CONST CHAR16 *String) {
  ASSERT_NOT_NULL(String);
  if (String == NULL) {
    return 0;
  }
  UINTN GlyphWidth = 1;
  UINTN Count = 0;
  for (UINTN Index = 0; String[Index] != CHAR_NULL; ++Index) {
    if (String[Index] == NARROW_CHAR || String[Index] == WIDE_CHAR) {
      GlyphWidth = String[Index] == WIDE_CHAR ? 2 : 1;
    } else {
      Count += GlyphWidth;
    }
  }
  return Count * 2 + 2;
}

// These attributes combine a foreground and a background colour into one byte that can go straight
// to SetAttribute.
UINT8 EFIAPI PopupTextAttr(VOID) {
  return EFI_WHITE | EFI_BACKGROUND_BLUE;
}
UINT8 EFIAPI PopupInverseAttr(VOID) {
  return EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK;
}
UINT8 EFIAPI PickListAttr(VOID) {
  return EFI_WHITE | EFI_BACKGROUND_CYAN;
}
UINT8 EFIAPI ArrowAttr(VOID) {
  return EFI_LIGHTRED | EFI_BACKGROUND_LIGHTGRAY;
}
UINT8 EFIAPI InfoTextAttr(VOID) {
  return EFI_YELLOW | EFI_BACKGROUND_LIGHTGRAY;
}
UINT8 EFIAPI HelpTextAttr(VOID) {
  return EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
}
UINT8 EFIAPI GrayedTextAttr(VOID) {
  return EFI_DARKGRAY | EFI_BACKGROUND_LIGHTGRAY;
}
// Both halves come from platform settings here, whereas the field and subtitle colours take only
// their foreground from one and keep the light gray page background.
UINT8 EFIAPI HighlightTextAttr(VOID) {
  return static_cast<UINT8>(PcdGet8(PcdDisplayHighlightTextColor) | PcdGet8(PcdDisplayHighlightBackgroundColor));
}
UINT8 EFIAPI FieldTextAttr(VOID) {
  return static_cast<UINT8>(PcdGet8(PcdDisplayFieldTextColor) | EFI_BACKGROUND_LIGHTGRAY);
}
UINT8 EFIAPI SubtitleTextAttr(VOID) {
  return static_cast<UINT8>(PcdGet8(PcdDisplaySubtitleTextColor) | EFI_BACKGROUND_LIGHTGRAY);
}
