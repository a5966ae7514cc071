// The key-help bar at the foot of a page: which keys the highlighted
// statement takes, and the form's hot keys.
#include "CustomizedDisplayLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The numeric's step, read by its size bits after minimum and maximum.
UINT64 NumericStep(CONST EFI_IFR_OP_HEADER *OpCode) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  // The opcode's flags sit at byte 13 and its values start at byte 14, so a one-byte numeric has
  // minimum, maximum and step at 14, 15 and 16 and needs 17 bytes in all. A shorter opcode yields
  // 0, which DrawKeyHelpBar treats as a number without adjust keys.
  if (OpCode->Length < 17) {
    return 0;
  }
  switch (Bytes[13] & EFI_IFR_NUMERIC_SIZE) {
    case EFI_IFR_NUMERIC_SIZE_1:
      return Bytes[16];
    case EFI_IFR_NUMERIC_SIZE_2:
      // Wider values push the step back: two-byte values put it at 14 + 2 * 2 = 18 and end it at
      // 20, four-byte values use 22 to 26, eight-byte values 30 to 38. The length is checked
      // against that end before the unaligned read.
      return OpCode->Length >= 20 ? ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 18)) : 0;
    case EFI_IFR_NUMERIC_SIZE_4:
      return OpCode->Length >= 26 ? ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + 22)) : 0;
    default:
      return OpCode->Length >= 38 ? ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Bytes + 30)) : 0;
  }
}

// The cells of the bar: three columns on the lower and upper rows.
struct KeyHelpCells {
  UINTN LeftColumn, LeftWidth;
  UINTN MiddleColumn, MiddleWidth;
  UINTN RightColumn, RightWidth;
  UINTN LowerRow, UpperRow;
};

// With columns 0 to 80, Third is 26: the left cell starts at 2 with width 24, the middle at 26
// with width 26, the right at 52 with width 27. The right cell takes up the remainder of the
// division and stops one column short of the edge. Widths are unsigned, so Third must be at least
// 2.
KeyHelpCells CellsOfScreen() {
  UINTN Left = gLibScreen.LeftColumn;
  UINTN Third = (gLibScreen.RightColumn - Left) / 3;
  return {Left + 2,
          Third - 2,
          Left + Third,
          Third,
          Left + 2 * Third,
          gLibScreen.RightColumn - (Left + 2 * Third) - 1,
          gLibScreen.BottomRow - 3,
          gLibScreen.BottomRow - gFooterRows};
}

}  // namespace

// Hot keys fill cells from right to left and then upward, starting at BottomRow - 4: index 0 lands
// in the right cell, index 2 in the left one, index 4 in the middle of BottomRow - 5. With Show
// FALSE the same walk blanks those cells instead.
VOID PrintHotKeyHelp(IN FORM_DISPLAY_FORM *FormData, IN BOOLEAN Show) {
  UINTN Left = gLibScreen.LeftColumn;
  UINTN Third = (gLibScreen.RightColumn - Left) / 3;
  CONST UINTN Columns[3] = {Left + 2 * Third, Left + Third, Left + 2};
  CONST UINTN Widths[3] = {Third - 1, Third, Third - 2};
  UINTN Index = 0;
  for (LIST_ENTRY *Link = FormData->HotKeyListHead.ForwardLink; Link != &FormData->HotKeyListHead;
       Link = Link->ForwardLink, ++Index) {
    FORM_DISPLAY_HOT_KEY *HotKey = CR(Link, FORM_DISPLAY_HOT_KEY, Link, BROWSER_HOT_KEY_SIGNATURE);
    UINTN Row = gLibScreen.BottomRow - 4 - Index / 3;
    UINTN Cell = Index % 3;
    if (!Show || HotKey->HelpString == NULL) {
      PrintTextAtWidth(Columns[Cell], Row, gCdlStrings.Empty, Widths[Cell]);
      continue;
    }
    // The browser's string stays as it is: a copy is cut to the cell.
    UINTN Length = StrLen(HotKey->HelpString);
    // FormatAndOutput pads a short text but does not shorten a long one, so an uncut help string
    // would run into the next cell.
    if (Length > Widths[Cell]) {
      Length = Widths[Cell];
    }
    // The zeroed extra character ends the copy, since only Length characters are copied in.
    Zel::PoolPtr<CHAR16> Cut(static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16))));
    ASSERT_NOT_NULL(Cut.Get());
    if (Cut) {
      CopyMem(Cut.Get(), HotKey->HelpString, Length * sizeof(CHAR16));
      PrintTextAtWidth(Columns[Cell], Row, Cut.Get(), Widths[Cell]);
    }
  }
  // When hiding, the cells of the listed keys are blank by now and nothing more is cleared.
  if (!Show) {
    return;
  }
  // Index now holds the number of hot keys, so this is the row the next key would take. Its free
  // right and middle cells are blanked: after four keys only the middle one, after five none. The
  // left cell is not touched here.
  UINTN Row = gLibScreen.BottomRow - 4 - Index / 3;
  if (Index % 3 == 0) {
    PrintTextAtWidth(Columns[0], Row, gCdlStrings.Empty, Widths[0]);
    PrintTextAtWidth(Columns[1], Row, gCdlStrings.Empty, Widths[1]);
  } else if (Index % 3 == 1) {
    PrintTextAtWidth(Columns[1], Row, gCdlStrings.Empty, Widths[1]);
  }
}

// Each statement kind picks one set of texts, which the Row lambda prints into the cells of
// CellsOfScreen. Selected means the statement is being edited, which mostly swaps the navigation
// keys for commit and cancel and hides the hot keys.
VOID EFIAPI DrawKeyHelpBar(IN FORM_DISPLAY_FORM *FormData, IN FORM_DISPLAY_STATEMENT *Statement OPTIONAL,
                           IN BOOLEAN Selected) {
  // The colour is set ahead of the modal check, so a modal form gets no bar but still leaves with
  // this attribute.
  gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  if ((FormData->Attribute & HII_DISPLAY_MODAL) != 0) {
    return;
  }
  KeyHelpCells Cells = CellsOfScreen();
  CHAR16 Move[64];
  CHAR16 Move4[64];
  UnicodeSPrint(Move, sizeof(Move), u"%c%c%s", static_cast<CHAR16>(ARROW_UP), static_cast<CHAR16>(ARROW_DOWN),
                gCdlStrings.MoveHighlight);
  UnicodeSPrint(Move4, sizeof(Move4), u"%c%c%c%c%s", static_cast<CHAR16>(ARROW_UP), static_cast<CHAR16>(ARROW_DOWN),
                static_cast<CHAR16>(ARROW_RIGHT), static_cast<CHAR16>(ARROW_LEFT), gCdlStrings.MoveHighlight);
  CONST CHAR16 *Empty = gCdlStrings.Empty;
  CONST CHAR16 *Esc = gPageStyle == PAGE_STYLE_FRONT_PAGE ? Empty : gCdlStrings.EscapeString;

  // The left cells begin at LeftColumn + 2, so the column before them has to be blanked
  // separately.
  PrintTextAtWidth(gLibScreen.LeftColumn + 1, Cells.LowerRow, Empty, 1);
  PrintTextAtWidth(gLibScreen.LeftColumn + 1, Cells.UpperRow, Empty, 1);

  // One row of the table: the lower row's three cells and the upper row's
  // left cell always, the upper middle and right cells only when given.
  auto Row = [&](CONST CHAR16 *LowerLeft, CONST CHAR16 *LowerMiddle, CONST CHAR16 *LowerRight, CONST CHAR16 *UpperLeft,
                 CONST CHAR16 *UpperMiddle, CONST CHAR16 *UpperRight, BOOLEAN HotKeys) {
    // Hot keys go first because their rows can coincide with the upper row; the bar's own texts
    // must be printed over them.
    PrintHotKeyHelp(FormData, HotKeys);
    PrintTextAtWidth(Cells.LeftColumn, Cells.LowerRow, LowerLeft, Cells.LeftWidth);
    PrintTextAtWidth(Cells.MiddleColumn, Cells.LowerRow, LowerMiddle, Cells.MiddleWidth);
    PrintTextAtWidth(Cells.RightColumn, Cells.LowerRow, LowerRight, Cells.RightWidth);
    PrintTextAtWidth(Cells.LeftColumn, Cells.UpperRow, UpperLeft, Cells.LeftWidth);
    // NULL and Empty differ here: NULL keeps what PrintHotKeyHelp left in the cell, while Empty
    // overwrites it with spaces.
    if (UpperMiddle != NULL) {
      PrintTextAtWidth(Cells.MiddleColumn, Cells.UpperRow, UpperMiddle, Cells.MiddleWidth);
    }
    if (UpperRight != NULL) {
      PrintTextAtWidth(Cells.RightColumn, Cells.UpperRow, UpperRight, Cells.RightWidth);
    }
  };

  if (Statement == NULL) {
    Row(Empty, Empty, Esc, Empty, NULL, NULL, TRUE);
    return;
  }
  CONST EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  // Only the numeric, date and time case uses this byte, to choose between the hex and decimal
  // hints. An opcode too short to have it counts as decimal.
  UINT8 Flags = OpCode->Length > 13 ? reinterpret_cast<CONST UINT8 *>(OpCode)[13] : 0;
  switch (OpCode->OpCode) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_TEXT_OP:
      Row(Move, Empty, Esc, Empty, NULL, NULL, TRUE);
      break;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_STRING_OP:
      if (!Selected) {
        Row(Move, gCdlStrings.EnterString, Esc, Empty, NULL, NULL, TRUE);
      } else if (OpCode->OpCode == EFI_IFR_REF_OP) {
        // A selected goto has no value to commit or cancel, so every cell passed is blank, the
        // escape hint included.
        Row(Empty, Empty, Empty, Empty, NULL, NULL, FALSE);
      } else {
        Row(Empty, gCdlStrings.EnterCommitString, gCdlStrings.EnterEscapeString, Empty, NULL, NULL, FALSE);
      }
      break;
    case EFI_IFR_CHECKBOX_OP:
      Row(Move, gCdlStrings.ToggleCheckBox, Esc, Empty, NULL, NULL, TRUE);
      break;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      if (!Selected) {
        Row(Move, gCdlStrings.EnterString, Esc, Empty, NULL, NULL, TRUE);
      } else if (OpCode->OpCode == EFI_IFR_ONE_OF_OP) {
        Row(Move, gCdlStrings.EnterCommitString, gCdlStrings.EnterEscapeString, Empty, Empty, Empty, FALSE);
      } else {
        // An ordered list also moves its entries, so the upper row names the keys for up on the
        // left and down on the right.
        Row(Move, gCdlStrings.EnterCommitString, gCdlStrings.EnterEscapeString, gCdlStrings.MoveUp, Empty,
            gCdlStrings.MoveDown, FALSE);
      }
      break;
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      if (Selected) {
        Row(Empty, gCdlStrings.EnterCommitString, gCdlStrings.EnterEscapeString, Empty,
            (Flags & EFI_IFR_DISPLAY_UINT_HEX) != 0 ? gCdlStrings.HexInput : gCdlStrings.DecimalInput, Empty, FALSE);
      } else if (OpCode->OpCode == EFI_IFR_NUMERIC_OP) {
        Row(Move, gCdlStrings.EnterString, Esc, NumericStep(OpCode) != 0 ? gCdlStrings.AdjustNumber : Empty, NULL, NULL,
            TRUE);
      } else {
        // Date and time show all four arrows, and the adjust hint without looking at a step.
        Row(Move4, gCdlStrings.EnterString, Esc, gCdlStrings.AdjustNumber, NULL, NULL, TRUE);
      }
      break;
    // For other opcodes Row is not called, so the cells keep their previous texts.
    default:
      break;
  }
}
