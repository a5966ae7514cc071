// A box of text lines centred on the console, drawn with box-drawing
// characters, and an optional wait for a key.
#include <Library/UefiLib.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Neither marker takes a column of its own. GetStringDisplayWidth counts the characters after one
// as one or two columns each, until the next marker.
constexpr CHAR16 kNarrowMarker = 0xFFF0;
constexpr CHAR16 kWideMarker = 0xFFF1;
constexpr CHAR16 kHorizontal = 0x2500;
constexpr CHAR16 kVertical = 0x2502;
constexpr CHAR16 kDownRight = 0x250C;
constexpr CHAR16 kDownLeft = 0x2510;
constexpr CHAR16 kUpRight = 0x2514;
constexpr CHAR16 kUpLeft = 0x2518;

constexpr UINTN Min(UINTN A, UINTN B) {
  return A < B ? A : B;
}

// Left, Width times Middle, Right, terminated, into Line.
VOID BuildRow(CHAR16 *Line, CHAR16 Left, CHAR16 Middle, CHAR16 Right, UINTN Width) {
  // Width + 3 elements are written, so Line must hold at least that many: a Width of 2 fills
  // indexes 0 to 4.
  Line[0] = Left;
  for (UINTN Index = 1; Index <= Width; Index++) {
    Line[Index] = Middle;
  }
  Line[Width + 1] = Right;
  Line[Width + 2] = 0;
}

VOID OutputAt(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut, UINTN Column, UINTN Row, CHAR16 *Text) {
  ConOut->SetCursorPosition(ConOut, Column, Row);
  ConOut->OutputString(ConOut, Text);
}

VOID WaitForKey(EFI_INPUT_KEY *Key) {
  // Reading comes before waiting, so a key already queued is returned at once. The event only says
  // that a key may be there; the stroke itself comes from the next ReadKeyStroke.
  for (;;) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (!EFI_ERROR(Status)) {
      return;
    }
    if (Status == EFI_NOT_READY) {
      UINTN Index = 0;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    }
  }
}

}  // namespace

// The result is in bytes, two for each column, so callers here halve it. With LimitLen the count
// stops at the first character that passes MaxWidth, includes that character, and stores its index
// in Offset: "ABCDE" with MaxWidth 3 stops at 'D', sets Offset to 3 and returns 8. When the text
// fits, Offset is left unwritten.
UINTN EFIAPI GetStringDisplayWidth(IN CONST CHAR16 *String, IN BOOLEAN LimitLen, IN UINTN MaxWidth,
                                   OUT UINTN *Offset OPTIONAL) {
  if (String == NULL) {
    return 0;
  }
  UINTN Columns = 0;
  UINTN CharacterWidth = 1;
  for (UINTN Index = 0; String[Index] != 0; Index++) {
    if (String[Index] == kNarrowMarker || String[Index] == kWideMarker) {
      CharacterWidth = String[Index] == kWideMarker ? 2 : 1;
      continue;
    }
    Columns += CharacterWidth;
    if (LimitLen && Columns > MaxWidth) {
      if (Offset != NULL) {
        *Offset = Index;
      }
      break;
    }
  }
  return Columns * 2;
}

// The lines follow Key and must end with NULL. The list is walked twice, first to measure the box
// and then to draw it.
VOID EFIAPI DrawPopUpAndWaitForKey(IN UINTN Attribute, OUT EFI_INPUT_KEY *Key OPTIONAL, ...) {
  UINTN LineCount = 0;
  UINTN Widest = 0;
  UINTN Longest = 0;
  VA_LIST Marker;
  VA_START(Marker, Key);
  for (CHAR16 *String = VA_ARG(Marker, CHAR16 *); String != NULL; String = VA_ARG(Marker, CHAR16 *)) {
    LineCount++;
    UINTN Width = GetStringDisplayWidth(String, FALSE, 0, NULL) / 2;
    Widest = Width > Widest ? Width : Widest;
    // StrLen counts the width markers too, so Longest can exceed the columns; the line buffer is
    // sized by characters, the box by columns.
    UINTN Length = StrLen(String);
    Longest = Length > Longest ? Length : Longest;
  }
  VA_END(Marker);
  ASSERT(LineCount != 0);
  ASSERT(Widest != 0);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  // A copy, because the calls below change the live mode that ConOut->Mode points to.
  EFI_SIMPLE_TEXT_OUTPUT_MODE Saved = *ConOut->Mode;
  UINTN Columns = 0;
  UINTN Rows = 0;
  ConOut->QueryMode(ConOut, (UINTN)ConOut->Mode->Mode, &Columns, &Rows);
  ConOut->EnableCursor(ConOut, FALSE);
  ConOut->SetAttribute(ConOut, Attribute);

  // A screen too small for a box of one line draws nothing.
  if (Rows > 3 && Columns > 2) {
    UINTN Shown = Min(LineCount, Rows - 3);
    UINTN BoxWidth = Min(Widest, Columns - 2);
    // On 25 rows by 80 columns, two lines of at most 20 columns give Top 10 and Left 29: borders
    // on rows 10 and 13, text on rows 11 and 12.
    UINTN Top = (Rows - (Shown + 3)) / 2;
    UINTN Left = (Columns - (BoxWidth + 2)) / 2;
    // Room for a border row and for any line cut short, whatever markers it
    // holds.
    Zel::PoolPtr<CHAR16> Line((CHAR16 *)AllocatePool((BoxWidth + Longest + 3) * sizeof(CHAR16)));
    // Without the buffer no box is drawn, but the console is still restored and the key still
    // awaited.
    if (Line) {
      BuildRow(Line.Get(), kDownRight, kHorizontal, kDownLeft, BoxWidth);
      OutputAt(ConOut, Left, Top, Line.Get());
      // Starts again at the first line. Shown never exceeds LineCount, so this pass stops before
      // the NULL.
      VA_START(Marker, Key);
      for (UINTN Index = 0; Index < Shown; Index++) {
        CHAR16 *String = VA_ARG(Marker, CHAR16 *);
        UINTN Row = Top + 1 + Index;
        BuildRow(Line.Get(), kVertical, u' ', kVertical, BoxWidth);
        OutputAt(ConOut, Left, Row, Line.Get());
        UINTN Width = GetStringDisplayWidth(String, FALSE, 0, NULL) / 2;
        if (Width <= BoxWidth) {
          OutputAt(ConOut, Left + 1 + (BoxWidth - Width) / 2, Row, String);
          continue;
        }
        UINTN Offset = 0;
        GetStringDisplayWidth(String, TRUE, BoxWidth, &Offset);
        // The text up to three characters before the one that passes the
        // box, then "..."; a box narrower than that shows only the dots.
        UINTN Kept = Offset > 3 ? Offset - 3 : 0;
        // With BoxWidth 10 and 15 plain characters, Offset is 10 and Kept is 7, so seven
        // characters and three dots fill the box. Line can be reused because its row is already on
        // the screen.
        for (UINTN Char = 0; Char < Kept; Char++) {
          Line[Char] = String[Char];
        }
        StrCpyS(Line.Get() + Kept, 4, u"...");
        // In a box of 2 columns this cuts the dots to "..", which keeps the right border intact.
        Line[Min(Kept + 3, BoxWidth)] = 0;
        OutputAt(ConOut, Left + 1, Row, Line.Get());
      }
      VA_END(Marker);
      BuildRow(Line.Get(), kUpRight, kHorizontal, kUpLeft, BoxWidth);
      OutputAt(ConOut, Left, Top + Shown + 1, Line.Get());
    }
  }

  ConOut->EnableCursor(ConOut, Saved.CursorVisible);
  ConOut->SetCursorPosition(ConOut, (UINTN)Saved.CursorColumn, (UINTN)Saved.CursorRow);
  ConOut->SetAttribute(ConOut, (UINTN)Saved.Attribute);

  if (Key != NULL) {
    WaitForKey(Key);
  }
}
