// The page of a form: its screen rectangle, its style (normal, or the front
// page with a banner), and the title and footer boxes.
#include "CustomizedDisplayLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The list is circular and its head is not an element: an empty list's head links to itself, which
// gives 0.
UINTN CountList(CONST LIST_ENTRY *Head) {
  UINTN Count = 0;
  for (CONST LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    ++Count;
  }
  return Count;
}

// Takes the page style and banner texts from one raw opcode. Opcodes are packed, so fields are
// read by byte offset, each after a check that Length reaches it. A banner counts only once an
// earlier opcode has set the front page style, so the order of scanning matters.
VOID ScanOpCodeForStyleAndBanner(CONST EFI_IFR_OP_HEADER *OpCode) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  UINTN Length = OpCode->Length;
  if (OpCode->OpCode == EFI_IFR_FORM_SET_OP && Length >= sizeof(EFI_IFR_FORM_SET)) {
    if (CompareGuid(reinterpret_cast<CONST EFI_GUID *>(Bytes + 2), &gFrontPageFormSetGuid)) {
      gPageStyle = PAGE_STYLE_FRONT_PAGE;
      return;
    }
    // The low two bits of the flags byte give the number of class GUIDs, at most 3, which follow
    // the 23-byte structure at offsets 23, 39 and 55. An opcode of length 39 therefore has room
    // for just the first.
    UINTN ClassCount = Bytes[22] & 3;
    for (UINTN Index = 0; Index < ClassCount; ++Index) {
      UINTN Offset = sizeof(EFI_IFR_FORM_SET) + Index * sizeof(EFI_GUID);
      if (Offset + sizeof(EFI_GUID) <= Length &&
          CompareGuid(reinterpret_cast<CONST EFI_GUID *>(Bytes + Offset), &gFrontPageFormSetGuid)) {
        gPageStyle = PAGE_STYLE_FRONT_PAGE;
      }
    }
    return;
  }
  // 19 bytes are the 2-byte header, the GUID and the extended opcode, the least that the lines
  // below read.
  if (OpCode->OpCode != EFI_IFR_GUID_OP || Length < 19 ||
      !CompareGuid(reinterpret_cast<CONST EFI_GUID *>(Bytes + 2), &gIfrExtensionGuid)) {
    return;
  }
  UINT8 ExtendOpCode = Bytes[18];
  if (ExtendOpCode == EFI_IFR_EXTEND_OP_BANNER && Length >= 24 && gPageStyle == PAGE_STYLE_FRONT_PAGE) {
    // Title and line number sit at odd offsets, which some processors cannot read directly as 16
    // bits.
    UINT16 Title = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 19));
    UINT16 LineNumber = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 21));
    UINT8 Alignment = Bytes[23];
    // Both values come from the form and index the table, so anything outside it is ignored.
    if (LineNumber >= BANNER_ROWS || Alignment >= BANNER_ALIGNMENTS) {
      return;
    }
    if (gBannerData == NULL) {
      gBannerData = static_cast<UINT16 *>(AllocateZeroPool(BANNER_ROWS * BANNER_ALIGNMENTS * sizeof(UINT16)));
      ASSERT_NOT_NULL(gBannerData);
      if (gBannerData == NULL) {
        return;
      }
    }
    gBannerData[LineNumber * BANNER_ALIGNMENTS + Alignment] = Title;
  } else if (ExtendOpCode == EFI_IFR_EXTEND_OP_SUBCLASS && Length >= 21 &&
             ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 19)) == EFI_FRONT_PAGE_SUBCLASS) {
    gPageStyle = PAGE_STYLE_FRONT_PAGE;
  }
}

FORM_DISPLAY_STATEMENT *StatementOf(LIST_ENTRY *Link) {
  return CR(Link, FORM_DISPLAY_STATEMENT, DisplayLink, FORM_DISPLAY_STATEMENT_SIGNATURE);
}

// A horizontal box edge from Left to Right - 1 at Row.
VOID DrawBoxEdge(UINTN Row, CHAR16 LeftCorner, CHAR16 RightCorner) {
  UINTN Left = gLibScreen.LeftColumn;
  UINTN Right = gLibScreen.RightColumn;
  PrintCharAtPos(Left, Row, LeftCorner);
  // Comparing Column + 1 avoids computing Right - 1 in the condition. From 0 to 80 this draws 78
  // characters between the corners.
  for (UINTN Column = Left + 1; Column + 1 < Right; ++Column) {
    PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), BOXDRAW_HORIZONTAL);
  }
  PrintCharAtPos(Right - 1, Row, RightCorner);
}

}  // namespace

// Sets the footer height and the drawing area, which is the whole screen unless the form supplies
// its own rectangle. On an invalid rectangle the whole screen stays in gLibScreen while the error
// is returned.
EFI_STATUS SetupScreenDimensions(IN FORM_DISPLAY_FORM *FormData) {
  // Up to two hot keys give 4 rows, three to five give 5. This comes first because the height
  // check below needs it.
  gFooterRows = 4 + CountList(&FormData->HotKeyListHead) / 3;
  UINTN Columns = 0;
  UINTN Rows = 0;
  gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), &Columns, &Rows);
  gLibScreen = {};
  gLibScreen.RightColumn = Columns;
  gLibScreen.BottomRow = Rows;
  CONST EFI_SCREEN_DESCRIPTOR *Given = FormData->ScreenDimensions;
  if (Given == NULL) {
    return EFI_SUCCESS;
  }
  // The order checks come before the differences, so the unsigned subtractions cannot wrap. With 4
  // footer rows a rectangle needs at least 15 rows and 3 columns.
  if (Given->RightColumn > Columns || Given->BottomRow > Rows || Given->LeftColumn >= Given->RightColumn ||
      Given->TopRow >= Given->BottomRow || Given->RightColumn - Given->LeftColumn <= 2 ||
      Given->BottomRow - Given->TopRow <= gFooterRows + 10) {
    return EFI_INVALID_PARAMETER;
  }
  gLibScreen = *Given;
  return EFI_SUCCESS;
}

VOID ScanFormForPageStyle(IN FORM_DISPLAY_FORM *FormData) {
  // This list goes first so that a front page style found in it already holds when banners in the
  // other list are scanned.
  for (LIST_ENTRY *Link = FormData->StatementListOSF.ForwardLink; Link != &FormData->StatementListOSF;
       Link = Link->ForwardLink) {
    ScanOpCodeForStyleAndBanner(StatementOf(Link)->OpCode);
  }
  for (LIST_ENTRY *Link = FormData->StatementListHead.ForwardLink; Link != &FormData->StatementListHead;
       Link = Link->ForwardLink) {
    FORM_DISPLAY_STATEMENT *Statement = StatementOf(Link);
    ScanOpCodeForStyleAndBanner(Statement->OpCode);
    // Nested statements are followed one level down only.
    for (LIST_ENTRY *Nested = Statement->NestStatementList.ForwardLink; Nested != &Statement->NestStatementList;
         Nested = Nested->ForwardLink) {
      ScanOpCodeForStyleAndBanner(StatementOf(Nested)->OpCode);
    }
  }
}

VOID DrawBanner(IN FORM_DISPLAY_FORM *FormData) {
  UINTN Left = gLibScreen.LeftColumn;
  UINTN Right = gLibScreen.RightColumn;
  UINTN Top = gLibScreen.TopRow;
  BlankLines(Left, Right, Top, Top + BANNER_ROWS - 1, EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY);
  if (gBannerData == NULL) {
    return;
  }
  // With 80 columns from 0 the left, middle and right texts start at 1, 26 and 53.
  CONST UINTN Columns[BANNER_ALIGNMENTS] = {Left + 1, Left + (Right - Left) / 3, Left + 2 * (Right - Left) / 3};
  for (UINTN Row = 0; Row < BANNER_ROWS; ++Row) {
    for (UINTN Alignment = 0; Alignment < BANNER_ALIGNMENTS; ++Alignment) {
      EFI_STRING_ID Id = gBannerData[Row * BANNER_ALIGNMENTS + Alignment];
      if (Id == 0) {
        continue;
      }
      // The ids belong to the form's package list, not the library's, so its handle is used. Each
      // string is freed before the next is fetched.
      Zel::PoolPtr<CHAR16> Text(GetLibStringFromHandle(Id, FormData->HiiHandle));
      if (Text) {
        PrintTextAt(Columns[Alignment], Top + Row, Text.Get());
      }
    }
  }
}

// Draws the fixed boxes around the statement area. With 25 rows and gFooterRows at 4, the title
// box takes rows 0 to 2 and the footer box rows 20 to 23, which leaves row 24 to the status line.
VOID DrawFramework(IN FORM_DISPLAY_FORM *FormData) {
  UINTN Left = gLibScreen.LeftColumn;
  UINTN Right = gLibScreen.RightColumn;
  UINTN Top = gLibScreen.TopRow;
  UINTN Bottom = gLibScreen.BottomRow;
  // The banner takes the place of the title box on the front page, so only the footer rows are
  // blanked.
  if (gPageStyle == PAGE_STYLE_FRONT_PAGE) {
    BlankLines(Left, Right, Bottom - gFooterRows - 1, Bottom - 2, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
    return;
  }
  gST->ConOut->SetAttribute(gST->ConOut, EFI_WHITE | EFI_BACKGROUND_BLUE);
  DrawBoxEdge(Top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);

  Zel::PoolPtr<CHAR16> Title(GetLibStringFromHandle(FormData->FormTitle, FormData->HiiHandle));
  ASSERT_REPORTING(Title, "TitleStr != ((void *) 0)");
  PrintCharAtPos(Left, Top + 1, BOXDRAW_VERTICAL);
  UINTN TitleWidth = Title ? LibStringWidth(Title.Get()) : 2;
  // A width of 22 counts as 11 columns, so on 80 columns the title starts at (80 - 11) / 2 = 34.
  UINTN TitleColumn = (Right + Left - TitleWidth / 2) / 2;
  // Wipes the row between the sides before printing, or the ends of a longer previous title would
  // remain.
  BlankLines(Left + 1, Right - 1, Top + 1, Top + 1, EFI_WHITE | EFI_BACKGROUND_BLUE);
  if (Title) {
    PrintTextAt(TitleColumn, Top + 1, Title.Get());
  }
  PrintCharAtPos(Right - 1, Top + 1, BOXDRAW_VERTICAL);
  DrawBoxEdge(Top + 2, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);

  DrawBoxEdge(Bottom - gFooterRows - 1, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINTN Row = Bottom - gFooterRows; Row <= Bottom - 3; ++Row) {
    PrintCharAtPos(Left, Row, BOXDRAW_VERTICAL);
    PrintCharAtPos(Right - 1, Row, BOXDRAW_VERTICAL);
  }
  DrawBoxEdge(Bottom - 2, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);
}
