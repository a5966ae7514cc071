// The form's menu options and how each is laid out: text measures, line
// cutting, the lines an option takes, which options take the highlight, and
// drawing an option's prompt and value columns.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

// Turns the form's statements into a list of menu options and draws them in two columns, prompt
// and value. BuildMenuOptionList fills this list, the measuring helpers set and raise an option's
// Skip, the number of rows it takes, and DrawMenuOption paints from Row, Col and OptCol, which
// must be set before it runs. Wrapping goes through CutLineByWidth, so measuring and drawing break
// lines by the same rules. The head starts linked to itself, which is the empty list.
LIST_ENTRY gMenuOption = {&gMenuOption, &gMenuOption};

namespace {

// Opcode fields lie at byte offsets in packed data, so the read makes no demand on the address.
// Callers check the opcode's Length first.
UINT16 ReadOpCode16(CONST EFI_IFR_OP_HEADER *OpCode, UINTN Offset) {
  return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(reinterpret_cast<CONST UINT8 *>(OpCode) + Offset));
}

BOOLEAN IsQuestionOpCode(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// Opcodes whose prompt may run into the option column.
BOOLEAN HasWidePrompt(CONST EFI_IFR_OP_HEADER *OpCode) {
  switch (OpCode->OpCode) {
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// The second text of a text opcode, or NULL when it has none.
CHAR16 *TextTwoOf(UI_MENU_OPTION *MenuOption) {
  UINT16 Id = GetTextTwoStringId(MenuOption->ThisTag->OpCode);
  return Id == 0 ? NULL : GetDisplayString(Id, gFormData->HiiHandle);
}

// An absent id, a failed lookup and an empty string all count as empty.
BOOLEAN TextTwoIsEmpty(UI_MENU_OPTION *MenuOption) {
  Zel::PoolPtr<CHAR16> Text(TextTwoOf(MenuOption));
  return !Text || Text[0] == CHAR_NULL;
}

// A null or empty string or a zero Width gives 0, as the first cut then returns 0.
UINTN CountLines(CONST CHAR16 *String, UINT16 Width) {
  UINT16 GlyphWidth = 1;
  UINTN Index = 0;
  UINTN Lines = 0;
  CHAR16 *Line = NULL;
  while (CutLineByWidth(String, Width, &GlyphWidth, &Index, &Line) != 0) {
    FreePool(Line);
    ++Lines;
  }
  return Lines;
}

// Appends one option for a statement, or three for a date or time, which share an EntryNumber and
// differ in Sequence.
VOID AddMenuOption(FORM_DISPLAY_STATEMENT *Statement, UINT16 *MenuItemCount, BOOLEAN NestIn) {
  CONST EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  UINT16 Prompt = GetPromptStringId(OpCode);
  ASSERT(Prompt != 0);
  BOOLEAN DateOrTime = OpCode->OpCode == EFI_IFR_DATE_OP || OpCode->OpCode == EFI_IFR_TIME_OP;
  UINTN Count = DateOrTime ? 3 : 1;
  for (UINTN Index = 0; Index < Count; ++Index) {
    auto *MenuOption = static_cast<UI_MENU_OPTION *>(AllocateZeroPool(sizeof(UI_MENU_OPTION)));
    ASSERT_NOT_NULL(MenuOption);
    if (MenuOption == NULL) {
      return;
    }
    MenuOption->Signature = UI_MENU_OPTION_SIGNATURE;
    // Looked up again for each option, because FreeMenuOptionList frees the string of each node.
    MenuOption->Description = GetDisplayString(Prompt, gFormData->HiiHandle);
    MenuOption->Handle = gFormData->HiiHandle;
    MenuOption->ThisTag = Statement;
    MenuOption->NestInStatement = NestIn;
    MenuOption->EntryNumber = *MenuItemCount;
    MenuOption->Sequence = Index;
    MenuOption->GrayOut = (Statement->Attribute & (HII_DISPLAY_GRAYOUT | HII_DISPLAY_LOCK_STATEMENT)) != 0 ||
                          (gFormData->Attribute & HII_DISPLAY_LOCK) != 0;
    MenuOption->ReadOnly = (Statement->Attribute & HII_DISPLAY_READONLY) != 0;
    MenuOption->IsQuestion = IsQuestionOpCode(OpCode->OpCode);
    UINTN Lines = 0;
    // GetPromptWidth reads ThisTag and NestInStatement, so both must be set before this.
    if (Index == 0 && !DateOrTime && MenuOption->Description != NULL) {
      Lines = CountLines(MenuOption->Description, GetPromptWidth(MenuOption, NULL));
    }
    // The three fields of a date or time stand on one row: Skip is 0, 0 and 1, so the row is used
    // up once, after the last field.
    MenuOption->Skip = Index == 2 ? 1 : Lines;
    InsertNodeAtTail(&gMenuOption, &MenuOption->Link);
  }
  ++*MenuItemCount;
}

// Raises the option's line count to the lines String takes in the option
// column.
VOID RaiseSkipForText(UI_MENU_OPTION *MenuOption, CONST CHAR16 *String) {
  UINT16 GlyphWidth = 1;
  UINTN Index = 0;
  // Starts at 1 and adds one whenever text is left after a cut: three pieces leave text behind
  // twice, which gives 3. A line break at the very end adds nothing.
  UINTN Lines = 1;
  CHAR16 *Line = NULL;
  while (CutLineByWidth(String, gOptionBlockWidth, &GlyphWidth, &Index, &Line) != 0) {
    if (String[Index] != CHAR_NULL) {
      ++Lines;
    }
    FreePool(Line);
  }
  // Skip is never lowered, so the option keeps the larger of its prompt and value heights. Date
  // and time fields are left out, or the next field would move off the shared row.
  if (Lines > MenuOption->Skip && !IsDateOrTime(MenuOption)) {
    MenuOption->Skip = Lines;
  }
}

// Tries the prompt first, as that needs no allocation, then the value, then a text opcode's second
// string. A value that can't be read counts as no text.
BOOLEAN HasVisibleText(UI_MENU_OPTION *MenuOption) {
  if (MenuOption->Description != NULL && MenuOption->Description[0] != CHAR_NULL) {
    return TRUE;
  }
  CHAR16 *OptionString = NULL;
  if (EFI_ERROR(ProcessQuestionOption(MenuOption, FALSE, &OptionString, FALSE))) {
    return FALSE;
  }
  Zel::PoolPtr<CHAR16> Owned(OptionString);
  if (!Owned || Owned[0] == CHAR_NULL) {
    return MenuOption->ThisTag->OpCode->OpCode == EFI_IFR_TEXT_OP && !TextTwoIsEmpty(MenuOption);
  }
  return TRUE;
}

// Removes the leading spaces of a date or time field and blanks the digits
// of a suppressed field.
VOID TrimDateTimeOptionText(UI_MENU_OPTION *MenuOption, CHAR16 *OptionString, BOOLEAN UpdateCol) {
  UINTN Spaces = 0;
  while (OptionString[Spaces] == u' ') {
    ++Spaces;
  }
  if (Spaces > 0) {
    // The + 1 moves the terminator too. Source and target overlap, which CopyMem allows.
    CopyMem(OptionString, OptionString + Spaces, (StrLen(OptionString + Spaces) + 1) * sizeof(CHAR16));
    // Moving the column by the spaces removed keeps the digits where they were. Passing TRUE again
    // for a column already moved would shift it twice.
    if (UpdateCol) {
      MenuOption->OptCol += Spaces;
    }
  }
  CONST EFI_IFR_OP_HEADER *OpCode = MenuOption->ThisTag->OpCode;
  // The flags are byte 13, so a shorter opcode has none to read.
  if (OpCode->Length <= 13) {
    return;
  }
  UINT8 Flags = reinterpret_cast<CONST UINT8 *>(OpCode)[13];
  // Date flags: 1 year, 2 month, 4 day; time flags: 1 hour, 2 minute, 4 second.
  CONST UINT8 DateBits[3] = {0x02, 0x04, 0x01};
  CONST UINT8 TimeBits[3] = {0x01, 0x02, 0x04};
  BOOLEAN Date = OpCode->OpCode == EFI_IFR_DATE_OP;
  UINTN Sequence = MenuOption->Sequence;
  // The tables are indexed by Sequence, and a date runs month, day, year. Flags of 0x04 thus blank
  // field 1, the day, in a date, but field 2, the second, in a time.
  if ((Flags & (Date ? DateBits : TimeBits)[Sequence]) == 0) {
    return;
  }
  // The first field keeps its character 0. A suppressed month blanks characters 1 and 2, a
  // suppressed year 0 to 3, and Length stops the loop in a shorter string.
  UINTN First = Sequence == 0 ? 1 : 0;
  UINTN Count = Date && Sequence == 2 ? 4 : 2;
  UINTN Length = StrLen(OptionString);
  for (UINTN Index = First; Index < First + Count && Index < Length; ++Index) {
    OptionString[Index] = u' ';
  }
}

// The first match wins: highlight over gray, gray over subtitle. The colour stays in force for
// later output, so a highlight has to be taken back by a second call.
VOID SetOptionAttribute(UI_MENU_OPTION *MenuOption, BOOLEAN Highlight) {
  UINT8 Attribute;
  if (Highlight) {
    Attribute = HighlightTextAttr();
  } else if (MenuOption->GrayOut) {
    Attribute = GrayedTextAttr();
  } else if (MenuOption->ThisTag->OpCode->OpCode == EFI_IFR_SUBTITLE_OP) {
    Attribute = SubtitleTextAttr();
  } else {
    Attribute = FieldTextAttr();
  }
  gST->ConOut->SetAttribute(gST->ConOut, Attribute);
}

// A highlight covers the text alone: the padding up to Width is printed after the normal colour is
// back.
VOID PrintMenuText(UI_MENU_OPTION *MenuOption, UINTN Col, UINTN Row, CONST CHAR16 *String, UINTN Width,
                   BOOLEAN Highlight) {
  if (!Highlight) {
    PrintTextAtWidth(Col, Row, String, Width);
    return;
  }
  UINTN Used = GetStringWidth(String) / 2 - 1;
  SetOptionAttribute(MenuOption, TRUE);
  PrintTextAt(Col, Row, String);
  SetOptionAttribute(MenuOption, FALSE);
  // Keeps the unsigned subtraction from wrapping when the text already fills Width.
  if (Used < Width) {
    PrintTextAtWidth(static_cast<UINTN>(-1), static_cast<UINTN>(-1), u"", Width - Used);
  }
}

// Draws Text cut to the option column from Row on, hiding SkipLine lines;
// grows the option's Skip when the text needs more lines. Returns the lines
// drawn.
UINTN DrawOptionColumnText(UI_MENU_OPTION *MenuOption, CONST CHAR16 *Text, UINTN SkipLine, UINTN BottomRow,
                           BOOLEAN Highlight, UINTN PadWidth) {
  UINT16 GlyphWidth = 1;
  UINTN Index = 0;
  UINTN Row = MenuOption->Row;
  UINTN Drawn = 0;
  UINTN LineNumber = 0;
  CHAR16 *Line = NULL;
  while (CutLineByWidth(Text, static_cast<UINT16>(gOptionBlockWidth - 1), &GlyphWidth, &Index, &Line) != 0) {
    Zel::PoolPtr<CHAR16> Owned(Line);
    BOOLEAN Skipped = LineNumber < SkipLine;
    ++LineNumber;
    // A hidden line takes no row, so the first visible line lands on MenuOption->Row.
    if (Skipped) {
      continue;
    }
    if (Row <= BottomRow) {
      UINTN Width = PadWidth;
      if (IsDateOrTime(MenuOption)) {
        // A field with Skip 0 shares its row with the next one, so it pads no further than its own
        // text; more would wipe what stands to its right.
        Width = MenuOption->Skip == 0 ? GetStringWidth(Owned.Get()) / 2 - 1 : static_cast<UINTN>(gOptionBlockWidth - 7);
      }
      PrintMenuText(MenuOption, MenuOption->OptCol, Row, Owned.Get(), Width, Highlight);
      ++Drawn;
    }
    if (Text[Index] != CHAR_NULL) {
      // Text is left, so one more row is needed. On the first row with Skip 1, 0 + 1 >= 1 raises
      // Skip to 2; with Skip 3 nothing changes. This also runs below BottomRow, so Skip counts
      // lines that are not drawn.
      if (Row - MenuOption->Row + 1 >= MenuOption->Skip) {
        ++MenuOption->Skip;
      }
      ++Row;
    }
  }
  return Drawn;
}

}  // namespace

UINT16 GetPromptStringId(IN CONST EFI_IFR_OP_HEADER *OpCode) {
  return OpCode->Length > 2 ? ReadOpCode16(OpCode, 2) : 0;
}

// The help id takes bytes 4 and 5, so the opcode needs at least 6 bytes; 0 means no help id.
UINT16 GetHelpStringId(IN CONST EFI_IFR_OP_HEADER *OpCode) {
  return OpCode->Length > 5 ? ReadOpCode16(OpCode, 4) : 0;
}

// The length test also keeps out short opcodes such as a text, whose bytes 6 and 7 hold its second
// string instead of a question id.
UINT16 GetQuestionId(IN CONST EFI_IFR_OP_HEADER *OpCode) {
  return OpCode->Length > 12 ? ReadOpCode16(OpCode, 6) : 0;
}

UINT16 GetTextTwoStringId(IN CONST EFI_IFR_OP_HEADER *OpCode) {
  return OpCode->OpCode == EFI_IFR_TEXT_OP && OpCode->Length >= sizeof(EFI_IFR_TEXT) ? ReadOpCode16(OpCode, 6) : 0;
}

BOOLEAN IsDateOrTime(IN CONST UI_MENU_OPTION *MenuOption) {
  UINT8 Op = MenuOption->ThisTag->OpCode->OpCode;
  return Op == EFI_IFR_DATE_OP || Op == EFI_IFR_TIME_OP;
}

UINTN GetStringWidth(IN CONST CHAR16 *String) {
  return LibStringWidth(String);
}

// Cuts one line from *Index on and returns its length, counting a leading width mark and the
// terminator; 0 means the end, bad arguments or no memory. Callers start with *Index 0 and
// *GlyphWidth 1, pass both on untouched from call to call, and free each line. With "AB CD" and
// LineWidth 4, D brings the width to 5, so the cut goes back to the space: the line is AB, the
// result 4, and *Index becomes 3, at C.
UINT16 CutLineByWidth(IN CONST CHAR16 *String, IN UINT16 LineWidth, IN OUT UINT16 *GlyphWidth, IN OUT UINTN *Index,
                      OUT CHAR16 **OutputString) {
  if (String == NULL || Index == NULL || OutputString == NULL || LineWidth == 0 || GlyphWidth == NULL ||
      *GlyphWidth == 0) {
    return 0;
  }
  if (String[*Index] == NARROW_CHAR && String[*Index + 1] == CHAR_CARRIAGE_RETURN) {
    *Index += 2;
  }
  // The scan changes *GlyphWidth, but the leading mark needs the width in force at the line's
  // start.
  UINT16 StartGlyph = *GlyphWidth;
  UINTN Start = *Index;
  UINTN Position = Start;
  UINTN Width = 0;
  UINTN LastSpace = 0;
  UINT16 GlyphAtSpace = *GlyphWidth;
  BOOLEAN HaveSpace = FALSE;
  // Runs one glyph past the limit, since the overflow is what tells a line that just fits from one
  // that must be cut.
  while (Width <= LineWidth) {
    CHAR16 Char = String[Position];
    if (Char == CHAR_NULL || Char == CHAR_LINEFEED || Char == CHAR_CARRIAGE_RETURN) {
      break;
    }
    // A mark sets the width of the glyphs after it and takes no column itself.
    if (Char == NARROW_CHAR || Char == WIDE_CHAR) {
      *GlyphWidth = Char == WIDE_CHAR ? 2 : 1;
    } else {
      Width += *GlyphWidth;
      // A space at the very start is no break point, as cutting there would give an empty line.
      if (Char == u' ' && Position > Start && Width <= LineWidth) {
        LastSpace = Position;
        GlyphAtSpace = *GlyphWidth;
        HaveSpace = TRUE;
      }
    }
    ++Position;
  }
  if (Width > LineWidth) {
    // Going back to the space restores its glyph width too, because marks after it are scanned
    // again with the next line. Without a space the word is split before the glyph that
    // overflowed.
    if (HaveSpace) {
      Position = LastSpace;
      *GlyphWidth = GlyphAtSpace;
    } else {
      --Position;
    }
  }
  UINTN Count = Position - Start;
  // No characters means the end only at the terminator. A blank line between two breaks returns 2,
  // so loops that run until 0 carry on past it.
  if (Count == 0 && String[Position] == CHAR_NULL) {
    return 0;
  }
  auto *Output = static_cast<CHAR16 *>(AllocateZeroPool((Count + 2) * sizeof(CHAR16)));
  ASSERT_NOT_NULL(Output);
  if (Output == NULL) {
    return 0;
  }
  // The mark that set this width may lie in an earlier line, so the new line repeats it.
  Output[0] = StartGlyph == 1 ? NARROW_CHAR : WIDE_CHAR;
  CopyMem(Output + 1, String + Start, Count * sizeof(CHAR16));
  *OutputString = Output;

  CHAR16 Separator = String[Position];
  CHAR16 Next = Separator == CHAR_NULL ? CHAR_NULL : String[Position + 1];
  UINTN Step = 0;
  // The space or break that ended the line is passed over, or it would open the next one. A
  // carriage return and linefeed pair counts as one break in either order; a split word steps by 0
  // and loses nothing.
  if (Separator == u' ') {
    Step = 1;
  } else if ((Separator == CHAR_LINEFEED && Next == CHAR_CARRIAGE_RETURN) ||
             (Separator == CHAR_CARRIAGE_RETURN && Next == CHAR_LINEFEED)) {
    Step = 2;
  } else if (Separator == CHAR_LINEFEED || Separator == CHAR_CARRIAGE_RETURN) {
    Step = 1;
  }
  *Index = Position + Step;
  return static_cast<UINT16>(Count + 2);
}

// Returns the columns a prompt may fill, and in AdjustValue the extra columns to pad. With a
// prompt block of 30 and an option block of 20, a plain question gets 29 and 1, a subtitle 48 and
// 2, and a nested plain question 27 and 1. A modal form ignores opcode and nesting.
UINT16 GetPromptWidth(IN UI_MENU_OPTION *MenuOption, OUT UINT16 *AdjustValue OPTIONAL) {
  if ((gFormData->Attribute & HII_DISPLAY_MODAL) != 0) {
    if (AdjustValue != NULL) {
      *AdjustValue = 3;
    }
    return static_cast<UINT16>(gStatementDimensions.RightColumn - gStatementDimensions.LeftColumn -
                               2 * gModalSkipColumn - 6);
  }
  CONST EFI_IFR_OP_HEADER *OpCode = MenuOption->ThisTag->OpCode;
  // HasOptionColumn makes the same choice, so a change here has to be made there too.
  BOOLEAN Wide = HasWidePrompt(OpCode) || (OpCode->OpCode == EFI_IFR_TEXT_OP && TextTwoIsEmpty(MenuOption));
  UINT16 Width;
  if (Wide) {
    if (AdjustValue != NULL) {
      *AdjustValue = 2;
    }
    Width = static_cast<UINT16>(gPromptBlockWidth + gOptionBlockWidth - 2);
  } else {
    if (AdjustValue != NULL) {
      *AdjustValue = 1;
    }
    Width = static_cast<UINT16>(gPromptBlockWidth - 1);
  }
  if (MenuOption->NestInStatement) {
    Width = static_cast<UINT16>(Width - 2);
  }
  return Width;
}

// Nested statements follow their parent directly, under one running item count. Initialising the
// head just drops the old links, so options of an earlier build must be freed first with
// FreeMenuOptionList.
VOID BuildMenuOptionList(VOID) {
  InitializeListHead(&gMenuOption);
  UINT16 Count = 0;
  LIST_ENTRY *Head = &gFormData->StatementListHead;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    auto *Statement = CR(Link, FORM_DISPLAY_STATEMENT, DisplayLink, FORM_DISPLAY_STATEMENT_SIGNATURE);
    // The statements nested in a GUID opcode are passed over with it.
    if (Statement->OpCode->OpCode == EFI_IFR_GUID_OP) {
      continue;
    }
    AddMenuOption(Statement, &Count, FALSE);
    LIST_ENTRY *Nest = &Statement->NestStatementList;
    for (LIST_ENTRY *Inner = Nest->ForwardLink; Inner != Nest; Inner = Inner->ForwardLink) {
      auto *Nested = CR(Inner, FORM_DISPLAY_STATEMENT, DisplayLink, FORM_DISPLAY_STATEMENT_SIGNATURE);
      if (Nested->OpCode->OpCode != EFI_IFR_GUID_OP) {
        AddMenuOption(Nested, &Count, TRUE);
      }
    }
  }
}

// Takes the head's first link afresh each round, so no freed node is read. The statements behind
// ThisTag are left alone.
VOID FreeMenuOptionList(IN LIST_ENTRY *ListHead) {
  while (ListHead->ForwardLink != ListHead) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(ListHead->ForwardLink);
    RemoveListNode(&MenuOption->Link);
    if (MenuOption->Description != NULL) {
      FreePool(MenuOption->Description);
    }
    FreePool(MenuOption);
  }
}

// Raises Skip to the taller of the value and the second text. If no string comes back, Skip stays
// as it is.
VOID UpdateOptionSkipLines(IN UI_MENU_OPTION *MenuOption) {
  CHAR16 *OptionString = NULL;
  ProcessQuestionOption(MenuOption, FALSE, &OptionString, TRUE);
  if (OptionString != NULL) {
    RaiseSkipForText(MenuOption, OptionString);
    FreePool(OptionString);
  }
  Zel::PoolPtr<CHAR16> TextTwo(TextTwoOf(MenuOption));
  if (TextTwo) {
    RaiseSkipForText(MenuOption, TextTwo.Get());
  }
}

BOOLEAN IsSelectable(IN UI_MENU_OPTION *MenuOption) {
  // The flag tests come first, since HasVisibleText may have to read the value and allocate
  // strings.
  return MenuOption->ThisTag->OpCode->OpCode != EFI_IFR_SUBTITLE_OP && !MenuOption->GrayOut && !MenuOption->ReadOnly &&
         HasVisibleText(MenuOption);
}

BOOLEAN HasOptionColumn(IN UI_MENU_OPTION *MenuOption) {
  CONST EFI_IFR_OP_HEADER *OpCode = MenuOption->ThisTag->OpCode;
  if (HasWidePrompt(OpCode)) {
    return FALSE;
  }
  return !(OpCode->OpCode == EFI_IFR_TEXT_OP && TextTwoIsEmpty(MenuOption));
}

// Hides the first SkipLine lines of each text, stops at BottomRow, then blanks the rows the
// shorter column leaves over. If the value can't be read, the error is returned before anything is
// printed. Skip may grow on the way, so positions worked out from it earlier may no longer hold.
EFI_STATUS DrawMenuOption(IN UI_MENU_OPTION *MenuOption, IN UINTN SkipWidth, IN UINTN BeginCol, IN UINTN SkipLine,
                          IN UINTN BottomRow, IN BOOLEAN Highlight, IN BOOLEAN UpdateCol) {
  SetOptionAttribute(MenuOption, FALSE);
  CHAR16 *OptionText = NULL;
  EFI_STATUS Status = ProcessQuestionOption(MenuOption, FALSE, &OptionText, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<CHAR16> OptionString(OptionText);
  UINTN OptionLines = 0;
  if (OptionString) {
    if (IsDateOrTime(MenuOption)) {
      TrimDateTimeOptionText(MenuOption, OptionString.Get(), UpdateCol);
    }
    OptionLines =
        DrawOptionColumnText(MenuOption, OptionString.Get(), SkipLine, BottomRow, Highlight, gOptionBlockWidth);
    // One column takes the highlight: the value if there is a string for it, otherwise the prompt.
    Highlight = FALSE;
  }

  UINT16 AdjustValue = 0;
  UINT16 PromptWidth = GetPromptWidth(MenuOption, &AdjustValue);
  UINTN PromptLines = 0;
  UINTN Row = MenuOption->Row;
  CONST CHAR16 *Description = MenuOption->Description;
  if (Description != NULL && Description[0] != CHAR_NULL) {
    UINT16 GlyphWidth = 1;
    UINTN Index = 0;
    UINTN LineNumber = 0;
    CHAR16 *Line = NULL;
    while (CutLineByWidth(Description, PromptWidth, &GlyphWidth, &Index, &Line) != 0) {
      Zel::PoolPtr<CHAR16> Owned(Line);
      BOOLEAN Skipped = LineNumber < SkipLine;
      ++LineNumber;
      if (!Skipped && Row <= BottomRow) {
        gST->ConOut->SetCursorPosition(gST->ConOut, BeginCol, Row);
        PrintTextAtWidth(BeginCol, Row, u"", SkipWidth);
        // The triangle goes on the first prompt line drawn, even when earlier ones are hidden. Col
        // > 1 keeps Col - 2 from wrapping.
        if (PromptLines == 0 && MenuOption->ThisTag->OpCode->OpCode == EFI_IFR_REF_OP && MenuOption->Col > 1) {
          PrintCharAtPos(MenuOption->Col - 2, Row, GEOMETRICSHAPE_RIGHT_TRIANGLE);
        }
        PrintMenuText(MenuOption, MenuOption->Col, Row, Owned.Get(), PromptWidth + AdjustValue, Highlight);
        ++PromptLines;
      }
      if (!Skipped && Description[Index] != CHAR_NULL) {
        ++Row;
      }
    }
    Highlight = FALSE;
  } else {
    // The cleared row counts as one prompt line in the comparison below.
    PrintTextAtWidth(BeginCol, Row, u"", SkipWidth + PromptWidth + AdjustValue);
    PromptLines = 1;
  }

  Zel::PoolPtr<CHAR16> TextTwo(TextTwoOf(MenuOption));
  if (TextTwo) {
    OptionLines += DrawOptionColumnText(MenuOption, TextTwo.Get(), SkipLine, BottomRow, FALSE, gOptionBlockWidth);
  }

  if (!HasOptionColumn(MenuOption) || OptionLines == PromptLines) {
    return EFI_SUCCESS;
  }
  // For Row 10, one prompt line and three value lines, First is 11 and Last 13, so rows 11 and 12
  // are blanked in the prompt column.
  UINTN First = MenuOption->Row + (OptionLines < PromptLines ? OptionLines : PromptLines);
  UINTN Last = MenuOption->Row + (OptionLines < PromptLines ? PromptLines : OptionLines);
  for (UINTN BlankRow = First; BlankRow < Last && BlankRow <= BottomRow; ++BlankRow) {
    if (OptionLines < PromptLines) {
      PrintTextAtWidth(MenuOption->OptCol, BlankRow, u"", gOptionBlockWidth);
    } else {
      PrintTextAtWidth(BeginCol, BlankRow, u"", SkipWidth + PromptWidth + AdjustValue);
    }
  }
  return EFI_SUCCESS;
}

// Lays the lines out in slots of equal width, so line n starts at n times *EachLineWidth. Lengths
// of 12 and 9 give slots of 12, a buffer of 25 characters and a second line at 12. An empty string
// returns 0 with an empty buffer, a failed allocation 0 with a null one.
UINTN FormatHelpStringLines(IN CONST CHAR16 *String, OUT CHAR16 **FormattedString, OUT UINT16 *EachLineWidth,
                            IN UINTN RowCount) {
  UINT16 LineWidth = static_cast<UINT16>(gHelpBlockWidth - 1);
  UINT16 GlyphWidth = 1;
  UINTN Index = 0;
  UINTN Lines = 0;
  UINT16 Largest = 0;
  CHAR16 *Line = NULL;
  for (UINT16 Length; (Length = CutLineByWidth(String, LineWidth, &GlyphWidth, &Index, &Line)) != 0;) {
    Largest = Length > Largest ? Length : Largest;
    ++Lines;
    FreePool(Line);
  }
  *EachLineWidth = Largest;
  *FormattedString = static_cast<CHAR16 *>(AllocateZeroPool((Lines * Largest + 1) * sizeof(CHAR16)));
  ASSERT_NOT_NULL(*FormattedString);
  if (*FormattedString == NULL) {
    return 0;
  }
  // The second pass must start from the same state as the first, or lines would be cut elsewhere
  // and might not fit their slots.
  GlyphWidth = 1;
  Index = 0;
  for (UINTN Slot = 0; Slot < Lines; ++Slot) {
    UINT16 Length = CutLineByWidth(String, LineWidth, &GlyphWidth, &Index, &Line);
    if (Length == 0) {
      break;
    }
    // The terminator is left out, as the zeroed slot is at least one character longer than what is
    // copied.
    CopyMem(*FormattedString + Slot * Largest, Line, (Length - 1) * sizeof(CHAR16));
    FreePool(Line);
  }
  return Lines;
}
