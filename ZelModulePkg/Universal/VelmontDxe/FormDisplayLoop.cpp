// The key loop of one form: the first highlight and top line, drawing the
// statement area, its scroll arrows and the help column, reading keys and
// events, moving and scrolling, paging the help, handing selected questions
// to the option code, and confirming hot keys.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// What a key asks for, independent of which key it was: the Down arrow and 'v' both give UI_DOWN.
// gOperationToFlow then picks the state that carries it out.
enum SCREEN_OPERATION : UINTN {
  UI_NONE = 0,
  UI_SELECT = 1,
  UI_UP = 2,
  UI_DOWN = 3,
  UI_LEFT = 4,
  UI_RIGHT = 5,
  UI_ESCAPE = 6,
  UI_PAGE_UP = 8,
  UI_PAGE_DOWN = 9,
  UI_HOT_KEY = 10,
};

// States of the machine in DisplayFormLoop. A usual round runs Repaint, RefreshHighlight,
// UpdateHelp, PrepareReadKey, ReadKey and ScreenOperation, then the state of the requested action,
// which goes back to Repaint or on to Exit.
enum class DisplayFlow {
  Initialize = 0,
  Repaint = 2,
  RefreshHighlight = 3,
  UpdateHelp = 4,
  PrepareReadKey = 5,
  ReadKey = 6,
  ScreenOperation = 7,
  Select = 8,
  Escape = 9,
  Left = 10,
  Right = 11,
  Up = 12,
  PageUp = 13,
  PageDown = 14,
  Down = 15,
  NoOperation = 16,
  Exit = 17,
  HotKey = 18,
};

struct KEY_TO_OPERATION {
  UINT16 ScanCode;
  SCREEN_OPERATION Operation;
};
// A scan code missing here is looked up among the form's hot keys instead, so adding an entry
// takes that key away from the hot keys.
constexpr KEY_TO_OPERATION gKeyToOperation[] = {{SCAN_UP_KEY, UI_UP},           {SCAN_DOWN_KEY, UI_DOWN},
                                                {SCAN_PAGE_UP_KEY, UI_PAGE_UP}, {SCAN_PAGE_DOWN_KEY, UI_PAGE_DOWN},
                                                {SCAN_ESC_KEY, UI_ESCAPE},      {SCAN_LEFT_KEY, UI_LEFT},
                                                {SCAN_RIGHT_KEY, UI_RIGHT}};

struct OPERATION_TO_FLOW {
  SCREEN_OPERATION Operation;
  DisplayFlow Flow;
};
// An operation without an entry would end up in NoOperation, which just goes round the loop again.
constexpr OPERATION_TO_FLOW gOperationToFlow[] = {
    {UI_NONE, DisplayFlow::NoOperation}, {UI_SELECT, DisplayFlow::Select},  {UI_UP, DisplayFlow::Up},
    {UI_DOWN, DisplayFlow::Down},        {UI_LEFT, DisplayFlow::Left},      {UI_RIGHT, DisplayFlow::Right},
    {UI_ESCAPE, DisplayFlow::Escape},    {UI_PAGE_UP, DisplayFlow::PageUp}, {UI_PAGE_DOWN, DisplayFlow::PageDown},
    {UI_HOT_KEY, DisplayFlow::HotKey}};

// Compares scan codes alone. The caller gets here only for keys whose UnicodeChar is 0, and the
// first match in list order wins. Entries without KeyData are passed over.
FORM_DISPLAY_HOT_KEY *FindFormHotKey(CONST EFI_INPUT_KEY &Key) {
  LIST_ENTRY *Head = &gFormData->HotKeyListHead;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    FORM_DISPLAY_HOT_KEY *HotKey = CR(Link, FORM_DISPLAY_HOT_KEY, Link, BROWSER_HOT_KEY_SIGNATURE);
    if (HotKey->KeyData != NULL && HotKey->KeyData->ScanCode == Key.ScanCode) {
      return HotKey;
    }
  }
  return NULL;
}

// Blocks changing the value with Enter, Space, '+' or '-'. It does not decide whether the option
// can be highlighted; IsSelectable does that.
BOOLEAN IsGrayOrReadOnly(CONST UI_MENU_OPTION *MenuOption) {
  return MenuOption->GrayOut || MenuOption->ReadOnly;
}

// A month or hour of 0xFF lies outside the valid range and serves as the mark of a failed clock
// read. FormatHelp then adds a note to the help text.
BOOLEAN ClockReadFailed(CONST UI_MENU_OPTION *MenuOption) {
  CONST FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  UINT8 Op = Statement->OpCode->OpCode;
  return (Op == EFI_IFR_DATE_OP && Statement->CurrentValue.Value.date.Month == 0xFF) ||
         (Op == EFI_IFR_TIME_OP && Statement->CurrentValue.Value.time.Hour == 0xFF);
}

// The help column's state: its formatted lines and the "More" marks.
struct HelpState {
  Zel::PoolPtr<CHAR16> Text;  // the text the lines were cut from
  // One buffer holding LineCount lines, each LineWidth characters apart.
  Zel::PoolPtr<CHAR16> Lines;
  Zel::PoolPtr<CHAR16> Header;
  Zel::PoolPtr<CHAR16> Bottom;
  UINTN LineCount = 0;
  UINT16 LineWidth = 0;
  UINT16 HeaderWidth = 0;
  UINT16 BottomWidth = 0;
  BOOLEAN MultiPage = FALSE;
  UINTN PageIndex = 0;
  // Set only when MultiPage is TRUE; read it after checking that flag.
  UINTN PageCount = 0;
};

// The key loop's variables.
struct LoopState {
  // The option drawn first. Together with SkipValue it fixes the scroll position.
  LIST_ENTRY *TopOfScreen = NULL;
  // Where the highlight should go. The move routines change this link, and RefreshHighlight brings
  // the screen and MenuOption into line with it.
  LIST_ENTRY *NewPos = NULL;
  // Number of leading lines of the top option that are scrolled off. It applies to TopOfScreen
  // alone, so code that changes the top option must set it again as well.
  UINTN SkipValue = 0;
  // The option that holds the highlight on the screen now. It is NULL between a repaint and the
  // next RefreshHighlight.
  UI_MENU_OPTION *MenuOption = NULL;
  UI_MENU_OPTION *SavedMenuOption = NULL;
  // Asks for the whole statement area to be drawn again. Set it after anything that may have
  // covered the form, such as a popup.
  BOOLEAN Repaint = TRUE;
  // Tells UpdateHelp that the highlight may have moved, so the help text has to be looked up
  // again.
  BOOLEAN NewLine = TRUE;
  // Set by Repaint when it has already drawn the option at NewPos, so that RefreshHighlight does
  // not draw it a second time.
  BOOLEAN HighlightDrawn = FALSE;
  EFI_INPUT_KEY Key = {};
  SCREEN_OPERATION ScreenOperation = UI_NONE;
  FORM_DISPLAY_HOT_KEY *HotKey = NULL;
  UINTN TopRow = 0;
  UINTN BottomRow = 0;
  HelpState Help;
};

UINTN ModalSkip() {
  return (gFormData->Attribute & HII_DISPLAY_MODAL) != 0 ? gModalSkipColumn : 0;
}

VOID BlankArrowRow(UINTN Row) {
  UINTN Left = gStatementDimensions.LeftColumn;
  UINTN Right = gStatementDimensions.RightColumn;
  UINTN Skip = ModalSkip();
  BlankLines(Left + Skip, Right - Skip, Row, Row, FIELD_ATTRIBUTE);
}

UINTN ArrowColumn() {
  return gStatementDimensions.LeftColumn + gPromptBlockWidth + gOptionBlockWidth + 1;
}

// Places and draws options from TopOfScreen downwards until the rows run out, blanks what is left,
// and sets the arrows. It hands the highlighted option to RefreshHighlight through SavedMenuOption
// and HighlightDrawn.
EFI_STATUS Repaint(LoopState &State) {
  UINTN Left = gStatementDimensions.LeftColumn;
  UINTN Right = gStatementDimensions.RightColumn;
  UINTN Skip = ModalSkip();
  BOOLEAN UpArrow = State.TopOfScreen != gMenuOption.ForwardLink;
  BOOLEAN DownArrow = FALSE;
  gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
  BlankArrowRow(State.TopRow - 1);
  if (UpArrow) {
    gST->ConOut->SetAttribute(gST->ConOut, ArrowAttr());
    PrintCharAtPos(ArrowColumn(), State.TopRow - 1, ARROW_UP);
    gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
  }
  State.HighlightDrawn = FALSE;
  State.SavedMenuOption = NULL;
  UINTN Row = State.TopRow;
  for (LIST_ENTRY *Link = State.TopOfScreen; Link != &gMenuOption; Link = Link->ForwardLink) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
    // Must be set before the option is drawn. The value is at least 1, so it also marks the option
    // as placed for EnsureSkip.
    MenuOption->Row = Row;
    MenuOption->Col = Left + 3 + Skip + (MenuOption->NestInStatement ? 2 : 0);
    MenuOption->OptCol = Left + gPromptBlockWidth + 3 + Skip;
    BOOLEAN IsNewPos = Link == State.NewPos;
    if (IsNewPos) {
      State.SavedMenuOption = MenuOption;
      State.HighlightDrawn = TRUE;
    }
    // Only the top option can be partly scrolled off; the others start with their first line.
    UINTN SkipLine = Link == State.TopOfScreen ? State.SkipValue : 0;
    EFI_STATUS Status = DrawMenuOption(MenuOption, MenuOption->Col - Left, Left + Skip, SkipLine, State.BottomRow,
                                       IsNewPos && IsSelectable(MenuOption), TRUE);
    if (EFI_ERROR(Status)) {
      return gKeepHighlight ? EFI_SUCCESS : Status;
    }
    // DrawMenuOption has run by now, so Skip is read after it. A top option at row 4 with Skip 3
    // and one hidden line puts the next option at row 6.
    Row += MenuOption->Skip - SkipLine;
    if (Row > State.BottomRow) {
      DownArrow = Link->ForwardLink != &gMenuOption;
      // Puts Row past the last line so that the blanking below is left out when the area is full.
      Row = State.BottomRow + 1;
      break;
    }
  }
  // Fewer options than rows: the rest is blanked so that nothing of the previous screen stays. A
  // form that is not modal stops short of the help column, which is drawn separately.
  if (Row <= State.BottomRow) {
    if (Skip != 0) {
      BlankLines(Left + Skip, Right - Skip, Row, State.BottomRow, FIELD_ATTRIBUTE);
    } else {
      BlankLines(Left, Right - gHelpBlockWidth, Row, State.BottomRow, FIELD_ATTRIBUTE);
    }
  }
  BlankArrowRow(State.BottomRow + 1);
  if (DownArrow) {
    gST->ConOut->SetAttribute(gST->ConOut, ArrowAttr());
    PrintCharAtPos(ArrowColumn(), State.BottomRow + 1, ARROW_DOWN);
    gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
  }
  // The old highlight is gone from the screen, so RefreshHighlight must not try to redraw that
  // option as unselected.
  State.MenuOption = NULL;
  return EFI_SUCCESS;
}

// Works in two ways. After a repaint it only takes over the option that was drawn highlighted.
// Otherwise it redraws two options, the old one plain and the new one highlighted, which spares a
// full repaint for moves within the screen.
VOID RefreshHighlight(LoopState &State) {
  SaveHighlightInfo(State.NewPos, State.TopOfScreen, State.SkipValue);
  if (State.HighlightDrawn) {
    State.MenuOption = State.SavedMenuOption;
    DrawKeyHelpBar(gFormData, State.MenuOption->ThisTag, FALSE);
    State.HighlightDrawn = FALSE;
    return;
  }
  if (IsListEmpty(&gMenuOption)) {
    DrawKeyHelpBar(gFormData, NULL, FALSE);
    return;
  }
  // The highlight is already in the right place, so drawing it again would change nothing.
  if (State.NewPos == NULL || (State.MenuOption != NULL && State.NewPos == &State.MenuOption->Link)) {
    return;
  }
  UINTN Left = gStatementDimensions.LeftColumn;
  if (State.MenuOption != NULL) {
    // The old option may be the partly hidden top one. Without the skip its first lines would be
    // drawn where later ones belong.
    UINTN SkipLine = &State.MenuOption->Link == State.TopOfScreen ? State.SkipValue : 0;
    DrawMenuOption(State.MenuOption, State.MenuOption->Col - Left, Left + ModalSkip(), SkipLine, State.BottomRow, FALSE,
                   FALSE);
  }
  State.MenuOption = MENU_OPTION_FROM_LINK(State.NewPos);
  DrawKeyHelpBar(gFormData, State.MenuOption->ThisTag, FALSE);
  // An option that cannot be selected still becomes the current one and sets the key help, but it
  // is not drawn highlighted.
  if (IsSelectable(State.MenuOption)) {
    UINTN SkipLine = State.NewPos == State.TopOfScreen ? State.SkipValue : 0;
    DrawMenuOption(State.MenuOption, State.MenuOption->Col - Left, Left + ModalSkip(), SkipLine, State.BottomRow, TRUE,
                   FALSE);
  }
}

// Formats the help of the highlighted option; FALSE when it is the text
// already drawn on the first page, which then stays as it is.
BOOLEAN FormatHelp(LoopState &State) {
  HelpState &Help = State.Help;
  Zel::PoolPtr<CHAR16> Text;
  if (IsListEmpty(&gMenuOption) || State.MenuOption == NULL) {
    Text.Reset(
        static_cast<CHAR16 *>(AllocateCopyPool(StrSize(gEngineStrings.EmptyString), gEngineStrings.EmptyString)));
  } else {
    UI_MENU_OPTION *MenuOption = State.MenuOption;
    UINT16 HelpId = GetHelpStringId(MenuOption->ThisTag->OpCode);
    Zel::PoolPtr<CHAR16> ClockNote;
    if (ClockReadFailed(MenuOption)) {
      ClockNote.Reset(GetDisplayString(STR_CLOCK_READ_FAILED, gHiiHandle));
    }
    CONST CHAR16 *Note = ClockNote ? ClockNote.Get() : u"";
    // Options that cannot be selected show no help of their own, just the clock note if there is
    // one.
    if (HelpId != 0 && IsSelectable(MenuOption)) {
      Zel::PoolPtr<CHAR16> HelpText(GetDisplayString(HelpId, gFormData->HiiHandle));
      // StrSize counts the terminator and StrLen does not, so the sum has room for exactly one.
      // Help of 10 characters and a note of 5 need 22 + 10 = 32 bytes, or 16 characters.
      UINTN Size = StrSize(HelpText.Get()) + StrLen(Note) * sizeof(CHAR16);
      Text.Reset(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
      if (Text) {
        StrCpyS(Text.Get(), Size / sizeof(CHAR16), HelpText.Get());
        StrCatS(Text.Get(), Size / sizeof(CHAR16), Note);
      }
    } else {
      Text.Reset(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Note), Note)));
    }
  }
  ASSERT_NOT_NULL(Text.Get());
  // A repaint skips this shortcut, and so does a later help page, because a move to another option
  // has to bring back the first page.
  if (!State.Repaint && Help.PageIndex == 0 && Help.Text && Text && StrCmp(Help.Text.Get(), Text.Get()) == 0) {
    return FALSE;
  }
  UINTN RowCount = State.BottomRow - State.TopRow + 1;
  Help.PageIndex = 0;
  Help.Lines.Reset();
  Help.LineCount = Text ? FormatHelpStringLines(Text.Get(), Help.Lines.Out(), &Help.LineWidth, RowCount) : 0;
  // Ownership moves to the state only after the lines have been cut, since Take leaves Text empty.
  Help.Text.Reset(Text.Take());
  Help.MultiPage = Help.LineCount > RowCount;
  if (!Help.MultiPage) {
    return TRUE;
  }
  Zel::PoolPtr<CHAR16> Up(GetDisplayString(STR_MORE_UP, gHiiHandle));
  Zel::PoolPtr<CHAR16> Down(GetDisplayString(STR_MORE_DOWN, gHiiHandle));
  UINTN UpLines = FormatHelpStringLines(Up.Get(), Help.Header.Out(), &Help.HeaderWidth, RowCount);
  UINTN DownLines = FormatHelpStringLines(Down.Get(), Help.Bottom.Out(), &Help.BottomWidth, RowCount);
  // The page arithmetic gives each mark one row, so a translation that wraps onto a second line
  // would break the layout.
  ASSERT(UpLines == 1 && DownLines == 1);
  ASSERT(Help.HeaderWidth < gHelpBlockWidth - 1 && Help.BottomWidth < gHelpBlockWidth - 1);
  if (Help.LineCount <= 2 * RowCount - 2) {
    Help.PageCount = 2;
  } else {
    // The first page gives up one row to the lower mark and a middle page gives up two. With 20
    // rows and 55 lines, (55 - 20 + 1) / 18 + 1 gives 3 pages, of 19, 18 and 18 lines. With 56
    // lines there is a remainder and a fourth page is added.
    Help.PageCount = (Help.LineCount - RowCount + 1) / (RowCount - 2) + 1;
    if ((Help.LineCount - RowCount + 1) % (RowCount - 2) != 0) {
      ++Help.PageCount;
    }
  }
  return TRUE;
}

// Draws the page chosen by PageIndex without formatting anything, so turning a page costs only the
// output. The first page, the later pages and a text that fits on one page each use the rows
// differently, depending on which marks are shown.
VOID DrawHelp(LoopState &State) {
  HelpState &Help = State.Help;
  UINTN Right = gStatementDimensions.RightColumn;
  UINTN Column = Right - gHelpBlockWidth;
  UINTN RowCount = State.BottomRow - State.TopRow + 1;
  auto Line = [&](UINTN Index) { return Help.Lines.Get() + Index * Help.LineWidth; };
  auto Mark = [&](UINTN Row, CONST CHAR16 *Text) {
    BlankLines(Column, Right, Row, Row, HelpTextAttr());
    gST->ConOut->SetAttribute(gST->ConOut, InfoTextAttr());
    PrintTextAt(Right - GetStringWidth(Text) / 2 - 1, Row, Text);
  };
  if (Help.PageIndex > 0) {
    Mark(State.TopRow, Help.Header.Get());
  }
  // Has to follow the upper mark, which leaves its own colour set.
  gST->ConOut->SetAttribute(gST->ConOut, HelpTextAttr());
  if (!Help.MultiPage) {
    // Rows past the last line are written with empty text, which clears what a longer help text
    // left there.
    for (UINTN Index = 0; Index < RowCount; ++Index) {
      PrintTextAtWidth(Column, State.TopRow + Index, Index < Help.LineCount ? Line(Index) : u"", gHelpBlockWidth);
    }
    gST->ConOut->SetCursorPosition(gST->ConOut, Right - 1, State.BottomRow);
  } else if (Help.PageIndex == 0) {
    // Leaves the last row to the lower mark. Several pages mean more lines than rows, so the index
    // stays within the text.
    for (UINTN Index = 0; Index + 1 < RowCount; ++Index) {
      PrintTextAtWidth(Column, State.TopRow + Index, Line(Index), gHelpBlockWidth);
    }
  } else {
    UINTN Index = 0;
    for (; Index + 2 < RowCount; ++Index) {
      UINTN LineIndex = (RowCount - 2) * Help.PageIndex + Index + 1;
      if (LineIndex >= Help.LineCount) {
        break;
      }
      PrintTextAtWidth(Column, State.TopRow + 1 + Index, Line(LineIndex), gHelpBlockWidth);
    }
    if (Help.PageIndex == Help.PageCount - 1) {
      // Index carries on from the loop above and runs down to the bottom row, so text of the
      // previous page and its lower mark are cleared.
      for (; Index + 1 < RowCount; ++Index) {
        PrintTextAtWidth(Column, State.TopRow + 1 + Index, u"", gHelpBlockWidth);
      }
      gST->ConOut->SetCursorPosition(gST->ConOut, Right - 1, State.BottomRow);
    }
  }
  if (Help.MultiPage && Help.PageIndex + 1 < Help.PageCount) {
    Mark(State.BottomRow, Help.Bottom.Get());
  }
}

// After a move: the input-error mark goes, both positions go to the first
// field of a date or time, and the highlight is remembered.
VOID FinishMove(LoopState &State) {
  DrawStatusLine(INPUT_ERROR_MESSAGE, FALSE);
  AdjustDateTimePosition(TRUE, &State.TopOfScreen);
  AdjustDateTimePosition(TRUE, &State.NewPos);
  SaveHighlightInfo(State.NewPos, State.TopOfScreen, State.SkipValue);
}

// Makes Skip usable for an option that has not been on the screen. Use it before reading Skip of
// an option found by walking the list.
UI_MENU_OPTION *EnsureSkip(LIST_ENTRY *Link) {
  UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
  if (MenuOption->Row == 0) {
    UpdateOptionSkipLines(MenuOption);
  }
  return MenuOption;
}

// Looks for the next stop above. If there is none, it first shows the start of the form, and only
// when that is already visible wraps round to the end. If the stop lies above the screen, that
// option becomes the top one.
VOID MoveUp(LoopState &State) {
  State.NewLine = TRUE;
  LIST_ENTRY *SavedLink = State.NewPos;
  UI_MENU_OPTION *Previous = MENU_OPTION_FROM_LINK(State.NewPos);
  // Without this, Up on the second field of a date would go to its first field instead of leaving
  // the date.
  AdjustDateTimePosition(TRUE, &State.NewPos);
  State.NewPos = State.NewPos->BackLink;
  // Rows on the screen above the current option. The comparison keeps the unsigned subtraction
  // from wrapping.
  UINTN Gap = Previous->Row >= State.TopRow ? Previous->Row - State.TopRow : 0;
  INTN Distance = MoveToNextStatement(TRUE, &State.NewPos, Gap, FALSE);
  if (Distance < 0) {
    State.Repaint = TRUE;
    if (State.TopOfScreen != gMenuOption.ForwardLink || State.SkipValue != 0) {
      State.TopOfScreen = gMenuOption.ForwardLink;
      State.SkipValue = 0;
      // The highlight stays where it was, because this key press only brings the skipped text at
      // the start into view.
      State.NewPos = SavedLink;
    } else {
      UINTN Rows = State.BottomRow - State.TopRow;
      State.TopOfScreen = FindTopOfScreenOption(gMenuOption.BackLink, Rows, &State.SkipValue);
      State.NewPos = gMenuOption.BackLink;
      MoveToNextStatement(TRUE, &State.NewPos, Rows, TRUE);
    }
  } else {
    UI_MENU_OPTION *Found = MENU_OPTION_FROM_LINK(State.NewPos);
    // The found option would start at Previous->Row - Distance - Found->Skip. With TopRow 4,
    // Previous at row 5, distance 0 and a height of 2 it would start at row 3, above the screen,
    // so it becomes the new top. Adding on the other side avoids a negative result.
    if (Previous->Row < static_cast<UINTN>(Distance) + State.TopRow + Found->Skip) {
      State.TopOfScreen = State.NewPos;
      State.SkipValue = 0;
      State.Repaint = TRUE;
    }
    // A text that cannot be highlighted has been scrolled into view, and the old option still fits
    // below it, so the highlight stays on the old option.
    if (!IsSelectable(Found) && IsSelectable(Previous) &&
        State.BottomRow - State.TopRow + 1 >= Found->Skip + static_cast<UINTN>(Distance) + 1) {
      State.NewPos = SavedLink;
    }
  }
  FinishMove(State);
}

VOID PageUp(LoopState &State) {
  State.NewLine = TRUE;
  State.Repaint = TRUE;
  UINTN Rows = State.BottomRow - State.TopRow + 1;
  // The top option is scrolled by a full page or more, so the page above lies entirely within it.
  // With 20 rows a SkipValue of 45 becomes 25.
  if (State.SkipValue >= Rows) {
    State.SkipValue -= Rows;
    State.NewPos = State.TopOfScreen;
  } else {
    // The hidden lines of the top option fill part of the new page, and earlier options fill the
    // rest. SkipValue is read for this argument before the call overwrites it.
    State.TopOfScreen = FindTopOfScreenOption(State.TopOfScreen, State.BottomRow - State.SkipValue - State.TopRow + 1,
                                              &State.SkipValue);
    State.NewPos = State.TopOfScreen;
    MoveToNextStatement(FALSE, &State.NewPos, State.BottomRow - State.TopRow, FALSE);
  }
  FinishMove(State);
}

VOID PageDown(LoopState &State) {
  State.NewLine = TRUE;
  State.Repaint = TRUE;
  LIST_ENTRY *Link = State.TopOfScreen;
  // Sum is the row just after the options counted so far. TopRow 4, a height of 3 and one hidden
  // line give 6.
  UINTN Sum = EnsureSkip(Link)->Skip + State.TopRow - State.SkipValue;
  while (Link->ForwardLink != &gMenuOption) {
    UINTN Next = EnsureSkip(Link->ForwardLink)->Skip;
    if (Sum + Next > State.BottomRow + 1) {
      break;
    }
    Sum += Next;
    Link = Link->ForwardLink;
  }
  if (Link->ForwardLink != &gMenuOption) {
    // Adding a page to SkipValue keeps the same top option, so a long text can be read page by
    // page.
    if (Link == State.TopOfScreen && Sum > State.BottomRow + 1) {
      // The top option alone is taller than the screen: show its next part.
      State.SkipValue += State.BottomRow - State.TopRow + 1;
    } else {
      // The new page starts where this one ends, inside the option that did
      // not fit when part of it was shown.
      LIST_ENTRY *Reached = Link->ForwardLink;
      // Rows of this page that the next option already uses. With BottomRow 20 and Sum 18 it
      // showed 3 lines, so the new page starts with its fourth. Sum is at most BottomRow + 1 in
      // this branch, so the subtraction cannot wrap.
      UINTN Shown = State.BottomRow + 1 - Sum;
      State.SkipValue = MENU_OPTION_FROM_LINK(Reached)->Skip > Shown ? Shown : 0;
      State.TopOfScreen = Reached;
    }
    State.NewPos = State.TopOfScreen;
    MoveToNextStatement(FALSE, &State.NewPos, State.BottomRow - State.TopRow, TRUE);
  } else {
    // No option follows the ones counted, so the top stays and just the highlight moves, to the
    // last stop found going back from the end.
    State.Repaint = FALSE;
    State.NewPos = gMenuOption.BackLink;
    MoveToNextStatement(TRUE, &State.NewPos, Sum > State.TopRow ? Sum - State.TopRow : 0, TRUE);
  }
  FinishMove(State);
}

// Scrolls by Overflow lines, using up the top option first and then the options after it. With
// heights 2 and 3 and an overflow of 4, the first option goes completely and the second loses its
// first 2 lines.
VOID ScrollDownBy(LoopState &State, UINTN Overflow, LIST_ENTRY *Target) {
  UI_MENU_OPTION *Top = MENU_OPTION_FROM_LINK(State.TopOfScreen);
  if (Overflow < Top->Skip - State.SkipValue) {
    State.SkipValue += Overflow;
  } else {
    Overflow -= Top->Skip - State.SkipValue;
    State.SkipValue = 0;
    State.TopOfScreen = State.TopOfScreen->ForwardLink;
    // Stopping at Target keeps the option being moved to from being scrolled past; SkipValue is 0
    // then, so it shows from its first line.
    while (State.TopOfScreen != Target) {
      UI_MENU_OPTION *Option = EnsureSkip(State.TopOfScreen);
      if (Overflow < Option->Skip) {
        State.SkipValue = Overflow;
        break;
      }
      Overflow -= Option->Skip;
      State.TopOfScreen = State.TopOfScreen->ForwardLink;
    }
  }
  State.Repaint = TRUE;
}

// Down; TRUE when the move lands on an option that cannot be highlighted
// and the loop goes on down.
BOOLEAN MoveDown(LoopState &State) {
  State.NewLine = TRUE;
  // Has to be worked out before NewPos moves to the last field of a date, which may be a different
  // link from TopOfScreen.
  UINTN TempSkip = State.NewPos == State.TopOfScreen ? State.SkipValue : 0;
  LIST_ENTRY *SavedLink = State.NewPos;
  UI_MENU_OPTION *Previous = MENU_OPTION_FROM_LINK(State.NewPos);
  AdjustDateTimePosition(FALSE, &State.NewPos);
  Previous = MENU_OPTION_FROM_LINK(State.NewPos);
  LIST_ENTRY *NextPos = State.NewPos->ForwardLink;
  INTN Distance;
  // The current option itself runs past the bottom, so no free rows remain to search. The next
  // option is taken directly, at distance 0.
  if (Previous->Row + Previous->Skip - TempSkip > State.BottomRow + 1) {
    Distance = NextPos == &gMenuOption || NextPos == gMenuOption.ForwardLink ? -1 : 0;
    if (Distance == 0) {
      State.NewPos = NextPos;
    }
  } else {
    State.NewPos = NextPos;
    // Free rows below the current option. With BottomRow 20, row 10 and a height of 2 this gives
    // 9, rows 12 to 20. The test above makes sure it is not negative.
    UINTN Gap = TempSkip + State.BottomRow + 1 - Previous->Row - Previous->Skip;
    Distance = MoveToNextStatement(FALSE, &State.NewPos, Gap, FALSE);
  }
  // Nothing further down: wrap round to the first stop of the form, with a repaint only if the
  // start was scrolled away.
  if (Distance < 0) {
    if (State.TopOfScreen != gMenuOption.ForwardLink || State.SkipValue != 0) {
      State.TopOfScreen = gMenuOption.ForwardLink;
      State.Repaint = TRUE;
    }
    State.NewPos = gMenuOption.ForwardLink;
    MoveToNextStatement(FALSE, &State.NewPos, State.BottomRow - State.TopRow, TRUE);
    State.SkipValue = 0;
    AdjustDateTimePosition(TRUE, &State.TopOfScreen);
    AdjustDateTimePosition(TRUE, &State.NewPos);
    SaveHighlightInfo(State.NewPos, State.TopOfScreen, State.SkipValue);
    return FALSE;
  }
  UI_MENU_OPTION *Found = EnsureSkip(State.NewPos);
  // Last row the found option would use. A current option at row 18 of height 2, followed directly
  // by one of height 3, gives 22. With BottomRow 20 the screen scrolls by 2 lines.
  UINTN LastRow = Previous->Row + Previous->Skip + static_cast<UINTN>(Distance) + Found->Skip - TempSkip - 1;
  if (LastRow > State.BottomRow) {
    ScrollDownBy(State, LastRow - State.BottomRow, State.NewPos);
  } else if (!IsSelectable(Found)) {
    // The text is already fully visible, so stopping on it would show the user nothing new. NewPos
    // stays on it and the next call goes on from there.
    return TRUE;
  }
  if (!IsSelectable(Found) && IsSelectable(MENU_OPTION_FROM_LINK(SavedLink)) &&
      State.BottomRow - State.TopRow + 1 >= Found->Skip + static_cast<UINTN>(Distance) + 1) {
    State.NewPos = SavedLink;
  }
  FinishMove(State);
  return FALSE;
}

// Steps to the neighbouring field and stops at both ends. It asks for no repaint, so
// RefreshHighlight redraws just the two fields.
VOID MoveInDateTime(LoopState &State, BOOLEAN Right) {
  if (State.MenuOption == NULL || !IsDateOrTime(State.MenuOption)) {
    return;
  }
  if (Right && State.MenuOption->Sequence != 2) {
    State.NewPos = State.NewPos->ForwardLink;
  } else if (!Right && State.MenuOption->Sequence != 0) {
    State.NewPos = State.NewPos->BackLink;
  }
}

}  // namespace

// Minimum, maximum and step follow each other from byte 14, each as wide as the size flag says, so
// the step is at 14 + 2 * size: byte 16, 18, 22 or 30. The length is checked before each read, and
// the wider values are read unaligned because opcodes are packed.
UINT64 GetNumericStep(IN CONST EFI_IFR_OP_HEADER *NumericOpCode) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(NumericOpCode);
  if (NumericOpCode->Length < 17) {
    return 0;
  }
  switch (Bytes[13] & EFI_IFR_NUMERIC_SIZE) {
    case EFI_IFR_NUMERIC_SIZE_1:
      return Bytes[16];
    case EFI_IFR_NUMERIC_SIZE_2:
      return NumericOpCode->Length >= 20 ? ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 18)) : 0;
    case EFI_IFR_NUMERIC_SIZE_4:
      return NumericOpCode->Length >= 26 ? ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + 22)) : 0;
    default:
      return NumericOpCode->Length >= 38 ? ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Bytes + 30)) : 0;
  }
}

// Builds one question out of the action's low five bits and returns TRUE only for the yes key. An
// action with none of these bits needs no confirmation.
BOOLEAN ConfirmHotKeyAction(IN UINT32 Action) {
  if ((Action & 0x1F) == 0) {
    return TRUE;
  }
  CONST CHAR16 *Capital[5] = {gEngineStrings.DiscardChanges, gEngineStrings.LoadDefault, gEngineStrings.SaveChanges,
                              gEngineStrings.Reset, gEngineStrings.Exit};
  CONST CHAR16 *Lower[5] = {gEngineStrings.DiscardChanges, gEngineStrings.LoadDefaultLower,
                            gEngineStrings.SaveChangesLower, gEngineStrings.ResetLower, gEngineStrings.ExitLower};
  UINTN Size = StrSize(gEngineStrings.QuestionMark);
  // Counts both spellings and an "and" for each bit, more than one question can use, so the
  // appends below always fit.
  for (UINTN Bit = 0; Bit < 5; ++Bit) {
    Size += StrSize(Capital[Bit]) + StrSize(Lower[Bit]) + StrSize(gEngineStrings.And);
  }
  // The zeroed buffer starts as an empty string, which the first StrCatS needs.
  Zel::PoolPtr<CHAR16> Question(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
  ASSERT_NOT_NULL(Question.Get());
  if (!Question) {
    return FALSE;
  }
  UINTN Max = Size / sizeof(CHAR16);
  BOOLEAN First = TRUE;
  for (UINTN Bit = 0; Bit < 5; ++Bit) {
    if ((Action & (1U << Bit)) == 0) {
      continue;
    }
    if (!First) {
      StrCatS(Question.Get(), Max, gEngineStrings.And);
    }
    // The first part takes the capitalised text and later ones the lower case text. Action 0x14
    // has bits 2 and 4 and gives SaveChanges, And, ExitLower and the question mark.
    StrCatS(Question.Get(), Max, First ? Capital[Bit] : Lower[Bit]);
    First = FALSE;
  }
  StrCatS(Question.Get(), Max, gEngineStrings.QuestionMark);
  CHAR16 Chars[3] = {gEngineStrings.YesKey[0], gEngineStrings.NoKey[0], CHAR_NULL};
  EFI_INPUT_KEY Key = PopupUntil(Chars, TRUE, Question.Get(), gEngineStrings.ConfirmKeys);
  // Setting bit 0x20 folds ASCII case on both sides, so 'Y' and 'y' count alike.
  return Key.ScanCode != SCAN_ESC_KEY && (Key.UnicodeChar | 0x20) == (gEngineStrings.YesKey[0] | 0x20);
}

// Runs the form as a state machine until the user picks something or leaves. The result is in
// gUserInput; the return value only reports a drawing failure.
EFI_STATUS DisplayFormLoop(IN FORM_DISPLAY_FORM *FormData) {
  LoopState State;
  gModalSkipColumn = static_cast<UINT16>((gStatementDimensions.RightColumn - gStatementDimensions.LeftColumn) / 6);
  State.TopRow = gStatementDimensions.TopRow + 1;
  State.BottomRow = gStatementDimensions.BottomRow - 2;
  BOOLEAN Modal = (FormData->Attribute & HII_DISPLAY_MODAL) != 0;

  FindTopAndHighlightMenu(FormData, &State.TopOfScreen, &State.NewPos, &State.SkipValue);
  if (!IsListEmpty(&gMenuOption) && State.NewPos != NULL && State.NewPos != &gMenuOption) {
    State.MenuOption = MENU_OPTION_FROM_LINK(State.NewPos);
    if (gUserInput != NULL) {
      // Set before any key is read, so that leaving through an event still reports a statement.
      gUserInput->SelectedStatement = State.MenuOption->ThisTag;
    }
  }
  // Nothing has been drawn yet, so no option holds the highlight.
  State.MenuOption = NULL;
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);

  if (FormData->HiiHandle != gLastShownHiiHandle || !CompareGuid(&FormData->FormSetGuid, &gLastShownFormSetGuid)) {
    BlankLines(gStatementDimensions.LeftColumn, gStatementDimensions.RightColumn, State.TopRow - 1, State.BottomRow + 1,
               FIELD_ATTRIBUTE);
  }
  DisplayFlow Flow = DisplayFlow::Repaint;
  for (;;) {
    switch (Flow) {
      case DisplayFlow::Initialize:
      case DisplayFlow::Repaint: {
        Flow = DisplayFlow::RefreshHighlight;
        if (State.Repaint) {
          EFI_STATUS Status = Repaint(State);
          // With gKeepHighlight set the caller wants the form painted only, so the loop ends here
          // before any key is read.
          if (EFI_ERROR(Status) || gKeepHighlight) {
            gST->ConOut->SetAttribute(gST->ConOut, DEFAULT_ATTRIBUTE);
            return Status;
          }
        }
        break;
      }
      case DisplayFlow::RefreshHighlight:
        Flow = DisplayFlow::UpdateHelp;
        RefreshHighlight(State);
        break;
      case DisplayFlow::UpdateHelp:
        Flow = DisplayFlow::PrepareReadKey;
        if (Modal) {
          break;
        }
        // A move between options with the same help leaves the column as it is.
        if (!(State.Repaint || State.NewLine) || FormatHelp(State)) {
          DrawHelp(State);
        }
        State.Repaint = FALSE;
        State.NewLine = FALSE;
        break;
      case DisplayFlow::PrepareReadKey:
        // Cleared before each key, so that a key without a meaning does not repeat the previous
        // operation.
        State.ScreenOperation = UI_NONE;
        Flow = DisplayFlow::ReadKey;
        break;
      case DisplayFlow::ReadKey: {
        Flow = DisplayFlow::ScreenOperation;
        EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &State.Key);
        if (Status == EFI_NOT_READY) {
          // Reached only when no key is waiting, so typed keys are handled before timeouts or
          // other events.
          UINTN Event = WaitForUserEvent(gST->ConIn->WaitForKey);
          if (Event == 3) {
            gKeepHighlight = TRUE;
            gUserInput->Action = BROWSER_ACTION_NONE;
            Flow = DisplayFlow::Exit;
            break;
          }
          if (Event == 2) {
            gUserInput->Action = BROWSER_ACTION_FORM_EXIT;
            Flow = DisplayFlow::Exit;
            break;
          }
          Status = gST->ConIn->ReadKeyStroke(gST->ConIn, &State.Key);
        }
        if (EFI_ERROR(Status)) {
          Flow = DisplayFlow::ReadKey;
          break;
        }
        BOOLEAN Empty = IsListEmpty(&gMenuOption);
        UI_MENU_OPTION *Current = State.MenuOption;
        switch (State.Key.UnicodeChar) {
          case CHAR_NULL: {
            BOOLEAN Found = FALSE;
            for (CONST KEY_TO_OPERATION &Entry : gKeyToOperation) {
              if (Entry.ScanCode == State.Key.ScanCode) {
                State.ScreenOperation = Entry.Operation;
                Found = TRUE;
              }
            }
            // A modal form cannot be left with ESC and has no hot keys: such keys are dropped and
            // the next one is read.
            if (Modal && (!Found || State.Key.ScanCode == SCAN_ESC_KEY)) {
              Flow = DisplayFlow::ReadKey;
            } else if (!Found) {
              State.HotKey = FindFormHotKey(State.Key);
              State.ScreenOperation = State.HotKey != NULL ? UI_HOT_KEY : UI_NONE;
            }
            break;
          }
          case CHAR_CARRIAGE_RETURN:
            if (Current != NULL && !IsGrayOrReadOnly(Current)) {
              State.ScreenOperation = UI_SELECT;
              // A direction left over from an earlier '+' or '-' would otherwise still be pending
              // for the numeric editor.
              gDirection = DIRECTION_NONE;
            } else {
              Flow = DisplayFlow::ReadKey;
            }
            break;
          case u' ':
            if (Empty) {
              Flow = DisplayFlow::ReadKey;
            } else if (Current != NULL && Current->ThisTag->OpCode->OpCode == EFI_IFR_CHECKBOX_OP &&
                       !IsGrayOrReadOnly(Current)) {
              State.ScreenOperation = UI_SELECT;
            }
            break;
          case u'+':
          case u'-': {
            if (Empty || Current == NULL || IsGrayOrReadOnly(Current)) {
              Flow = DisplayFlow::ReadKey;
              break;
            }
            UINT8 Op = Current->ThisTag->OpCode->OpCode;
            // A numeric question with step 0 has no fixed amount to change by, so the key does
            // nothing there.
            if (Op == EFI_IFR_DATE_OP || Op == EFI_IFR_TIME_OP ||
                (Op == EFI_IFR_NUMERIC_OP && GetNumericStep(Current->ThisTag->OpCode) != 0)) {
              gDirection = State.Key.UnicodeChar == u'+' ? DIRECTION_UP : DIRECTION_DOWN;
              CHAR16 *OptionString = NULL;
              EFI_STATUS Processed = ProcessQuestionOption(Current, TRUE, &OptionString, TRUE);
              if (OptionString != NULL) {
                FreePool(OptionString);
              }
              // The value was changed, so the loop ends and the browser can process it. On failure
              // the form is drawn again and the loop goes on.
              if (!EFI_ERROR(Processed)) {
                Flow = DisplayFlow::Exit;
              } else {
                State.Repaint = TRUE;
                State.NewLine = TRUE;
              }
            }
            break;
          }
          case u'D':
          case u'd':
          case u'U':
          case u'u':
            if (!State.Help.MultiPage) {
              Flow = DisplayFlow::ReadKey;
            } else {
              BOOLEAN Forward = (State.Key.UnicodeChar | 0x20) == u'd';
              if (Forward && State.Help.PageIndex + 1 < State.Help.PageCount) {
                ++State.Help.PageIndex;
              } else if (!Forward && State.Help.PageIndex > 0) {
                --State.Help.PageIndex;
              }
              // Repaint and NewLine are FALSE here, so UpdateHelp skips FormatHelp, which would go
              // back to page 0, and draws the new page at once.
              Flow = DisplayFlow::UpdateHelp;
            }
            break;
          case u'V':
          case u'v':
            State.ScreenOperation = UI_DOWN;
            break;
          case u'^':
            State.ScreenOperation = UI_UP;
            break;
          default:
            break;
        }
        break;
      }
      case DisplayFlow::ScreenOperation: {
        // Without options there is nothing to move to or select; leaving the form and its hot keys
        // still work.
        if (IsListEmpty(&gMenuOption) && State.ScreenOperation != UI_ESCAPE && State.ScreenOperation != UI_HOT_KEY) {
          Flow = DisplayFlow::ReadKey;
          break;
        }
        Flow = DisplayFlow::NoOperation;
        for (CONST OPERATION_TO_FLOW &Entry : gOperationToFlow) {
          if (Entry.Operation == State.ScreenOperation) {
            Flow = Entry.Flow;
          }
        }
        break;
      }
      case DisplayFlow::Select: {
        Flow = DisplayFlow::Repaint;
        UI_MENU_OPTION *Current = State.MenuOption;
        ASSERT_NOT_NULL(Current);
        if (Current == NULL) {
          break;
        }
        UINT8 Op = Current->ThisTag->OpCode->OpCode;
        gUserInput->SelectedStatement = Current->ThisTag;
        if (Op == EFI_IFR_TEXT_OP) {
          break;
        }
        // These need no value from the user. SelectedStatement is already set, and the browser
        // carries out the rest.
        if (Op == EFI_IFR_ACTION_OP || Op == EFI_IFR_RESET_BUTTON_OP || Op == EFI_IFR_REF_OP) {
          Flow = DisplayFlow::Exit;
          break;
        }
        DrawKeyHelpBar(FormData, Current->ThisTag, TRUE);
        CHAR16 *OptionString = NULL;
        EFI_STATUS Status = ProcessQuestionOption(Current, TRUE, &OptionString, TRUE);
        if (OptionString != NULL) {
          FreePool(OptionString);
        }
        if (!EFI_ERROR(Status)) {
          Flow = DisplayFlow::Exit;
        } else {
          // An editor or popup may have covered the form, so both the options and the help are
          // drawn again.
          State.Repaint = TRUE;
          State.NewLine = TRUE;
          DrawKeyHelpBar(FormData, Current->ThisTag, FALSE);
        }
        break;
      }
      case DisplayFlow::Escape:
        if (EscLeavesForm()) {
          gUserInput->Action = BROWSER_ACTION_FORM_EXIT;
          Flow = DisplayFlow::Exit;
        } else {
          State.Repaint = TRUE;
          State.NewLine = TRUE;
          Flow = DisplayFlow::Repaint;
        }
        break;
      case DisplayFlow::Left:
      case DisplayFlow::Right:
        // Flow still holds the state being handled, which tells the two directions apart.
        MoveInDateTime(State, Flow == DisplayFlow::Right);
        Flow = DisplayFlow::Repaint;
        break;
      case DisplayFlow::Up:
        MoveUp(State);
        Flow = DisplayFlow::Repaint;
        break;
      case DisplayFlow::PageUp:
        PageUp(State);
        Flow = DisplayFlow::Repaint;
        break;
      case DisplayFlow::PageDown:
        PageDown(State);
        Flow = DisplayFlow::Repaint;
        break;
      case DisplayFlow::Down:
        if (MoveDown(State)) {
          State.ScreenOperation = UI_DOWN;
          // Goes straight into another Down without painting, so texts passed on the way do not
          // flicker.
          Flow = DisplayFlow::ScreenOperation;
        } else {
          Flow = DisplayFlow::Repaint;
        }
        break;
      case DisplayFlow::NoOperation:
        Flow = DisplayFlow::Repaint;
        break;
      case DisplayFlow::HotKey:
        Flow = DisplayFlow::Repaint;
        if (State.HotKey != NULL && ConfirmHotKeyAction(State.HotKey->Action)) {
          gUserInput->Action = State.HotKey->Action;
          // DefaultId has a meaning only when the action loads defaults; otherwise the field is
          // left untouched.
          if ((State.HotKey->Action & BROWSER_ACTION_DEFAULT) != 0) {
            gUserInput->DefaultId = State.HotKey->DefaultId;
          }
          Flow = DisplayFlow::Exit;
        } else {
          State.Repaint = TRUE;
          State.NewLine = TRUE;
        }
        break;
      case DisplayFlow::Exit:
        gST->ConOut->SetAttribute(gST->ConOut, DEFAULT_ATTRIBUTE);
        return EFI_SUCCESS;
    }
  }
}
