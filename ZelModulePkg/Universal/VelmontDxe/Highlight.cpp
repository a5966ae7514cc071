// The highlight memory of the last drawn form, and the walks over the menu
// options by screen lines that the key loop moves and scrolls with.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// The walks read Skip through here. An option whose Row is still 0 goes through
// UpdateOptionSkipLines first; one that has a row keeps the Skip it holds.
UI_MENU_OPTION *OptionWithSkip(LIST_ENTRY *Link) {
  UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
  if (MenuOption->Row == 0) {
    UpdateOptionSkipLines(MenuOption);
  }
  return MenuOption;
}

BOOLEAN SameOpCode(CONST EFI_IFR_OP_HEADER *First, CONST EFI_IFR_OP_HEADER *Second) {
  // Equal lengths come first, so the compare stays within both opcodes.
  return First->Length == Second->Length && CompareMem(First, Second, First->Length) == 0;
}

// How many options before the one whose statement has exactly OpCode carry
// an identical opcode.
UINTN GetOpCodeDuplicateIndex(CONST EFI_IFR_OP_HEADER *OpCode) {
  UINTN Index = 0;
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
    // The stop is by address while the count is by content, so OpCode has to be the pointer a
    // listed option holds. For the third of three identical opcodes the result is 2; given a copy,
    // the walk would run to the end and count three.
    if (MenuOption->ThisTag->OpCode == OpCode) {
      return Index;
    }
    if (SameOpCode(MenuOption->ThisTag->OpCode, OpCode)) {
      ++Index;
    }
  }
  return Index;
}

BOOLEAN MatchesMemory(UI_MENU_OPTION *MenuOption, EFI_QUESTION_ID QuestionId, CONST EFI_IFR_OP_HEADER *OpCode,
                      UINTN Index) {
  CONST EFI_IFR_OP_HEADER *Own = MenuOption->ThisTag->OpCode;
  // A nonzero question id decides alone; opcode and index are then ignored.
  if (QuestionId != 0) {
    return GetQuestionId(Own) == QuestionId;
  }
  if (OpCode == NULL || !SameOpCode(Own, OpCode)) {
    return FALSE;
  }
  // Index 0 accepts an option with identical bytes at once, which a walk from the front turns into
  // the first such option. A higher index costs another walk to find the option's own number.
  return Index == 0 || GetOpCodeDuplicateIndex(Own) == Index;
}

BOOLEAN IsSavedHighlightOption(UI_MENU_OPTION *MenuOption) {
  // The fields of one date or time share a statement, so the sequence is needed to tell them
  // apart.
  return MatchesMemory(MenuOption, gHighligthMenuInfo.HLTQuestionId, gHighligthMenuInfo.HLTOpCode,
                       gHighligthMenuInfo.HLTIndex) &&
         MenuOption->Sequence == gHighligthMenuInfo.HLTSequence;
}

BOOLEAN IsSavedTopOption(UI_MENU_OPTION *MenuOption) {
  return MatchesMemory(MenuOption, gHighligthMenuInfo.TOSQuestionId, gHighligthMenuInfo.TOSOpCode,
                       gHighligthMenuInfo.TOSIndex);
}

BOOLEAN IsSavedHighlightStatement(FORM_DISPLAY_STATEMENT *Statement) {
  if (gFormData->HiiHandle != gHighligthMenuInfo.HiiHandle || gFormData->FormId != gHighligthMenuInfo.FormId) {
    return FALSE;
  }
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
    if (MenuOption->ThisTag == Statement) {
      // The first option of the statement settles the answer. The sequence is left out, since the
      // question is about the statement and not one of its fields.
      return MatchesMemory(MenuOption, gHighligthMenuInfo.HLTQuestionId, gHighligthMenuInfo.HLTOpCode,
                           gHighligthMenuInfo.HLTIndex);
    }
  }
  return FALSE;
}

UI_MENU_OPTION *FindHighlightMenuOption(FORM_DISPLAY_STATEMENT *Statement) {
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
    // A statement selects its first option. NULL selects by memory, which also restores the field
    // of a date or time.
    if (Statement != NULL ? MenuOption->ThisTag == Statement : IsSavedHighlightOption(MenuOption)) {
      return MenuOption;
    }
  }
  return NULL;
}

UI_MENU_OPTION *FindSavedTopOption() {
  for (LIST_ENTRY *Link = gMenuOption.ForwardLink; Link != &gMenuOption; Link = Link->ForwardLink) {
    UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(Link);
    if (IsSavedTopOption(MenuOption)) {
      return MenuOption;
    }
  }
  return NULL;
}

// The remembered position of an opcode without question id: a copy of it.
VOID RememberOpCode(EFI_IFR_OP_HEADER **Slot, UINTN *Index, CONST EFI_IFR_OP_HEADER *OpCode) {
  // The slot owns its copy, so the old one is freed before it is replaced.
  if (*Slot != NULL) {
    FreePool(*Slot);
    *Slot = NULL;
  }
  *Index = 0;
  // With NULL the slot stays empty, and MatchesMemory finds nothing for it when the question id is
  // 0 too.
  if (OpCode == NULL) {
    return;
  }
  *Slot = static_cast<EFI_IFR_OP_HEADER *>(AllocateCopyPool(OpCode->Length, OpCode));
  ASSERT_NOT_NULL(*Slot);
  *Index = GetOpCodeDuplicateIndex(OpCode);
}

// The top of screen for a highlight found in the list: the remembered top
// when it is there, else the option that shows the highlight at the bottom.
VOID TopForHighlight(LIST_ENTRY *Highlight, UINTN Gap, BOOLEAN FromMemory, LIST_ENTRY **TopOfScreen, UINTN *SkipValue) {
  UI_MENU_OPTION *HighlightOption = OptionWithSkip(Highlight);
  // Without a remembered top, the highlight's own lines are taken off the gap first: with Gap 20
  // and Skip 1, 19 lines above it are to be filled. A highlight of Gap lines or more starts the
  // screen itself.
  UI_MENU_OPTION *Top = FromMemory ? FindSavedTopOption() : NULL;
  if (Top != NULL) {
    *TopOfScreen = &Top->Link;
    // The saved top carries no sequence, so the screen is made to start at the first field of a
    // date or time.
    AdjustDateTimePosition(TRUE, TopOfScreen);
    // Called for its effect alone: the top option gets its skip lines computed if it has no row
    // yet.
    OptionWithSkip(*TopOfScreen);
    *SkipValue = gHighligthMenuInfo.SkipValue;
  } else if (HighlightOption->Skip < Gap) {
    *TopOfScreen = FindTopOfScreenOption(Highlight, Gap - HighlightOption->Skip, SkipValue);
  } else {
    *TopOfScreen = Highlight;
    *SkipValue = 0;
  }
}

VOID FirstSelectable(UINTN Gap, LIST_ENTRY **TopOfScreen, LIST_ENTRY **HighlightMenu, UINTN *SkipValue) {
  *TopOfScreen = gMenuOption.ForwardLink;
  *HighlightMenu = gMenuOption.ForwardLink;
  if (!IsListEmpty(&gMenuOption)) {
    // The search is held to the first screen. If nothing selectable fits in it, the highlight
    // rests on the last option that does.
    MoveToNextStatement(FALSE, HighlightMenu, Gap, TRUE);
  }
  *SkipValue = 0;
}

}  // namespace

BOOLEAN IsMenuListEnd(IN BOOLEAN Backward, IN CONST LIST_ENTRY *Link) {
  // The list is circular through its head, which is no option, so a neighbour equal to the head
  // marks the end.
  return (Backward ? Link->BackLink : Link->ForwardLink) == &gMenuOption;
}

// Walks from the current option, itself included, to a selectable one and returns the lines passed
// over. Two text options of 2 and 1 lines before a selectable one give 3. The result is -1 when
// the list runs out, with CurrentPosition on the last option reached.
INTN MoveToNextStatement(IN BOOLEAN GoUp, IN OUT LIST_ENTRY **CurrentPosition, IN UINTN GapToTop,
                         IN BOOLEAN StopAtLastFitting) {
  LIST_ENTRY *Position = *CurrentPosition;
  if (Position == &gMenuOption) {
    return -1;
  }
  INTN Distance = 0;
  LIST_ENTRY *Previous = Position;
  for (;;) {
    UI_MENU_OPTION *MenuOption = OptionWithSkip(Position);
    // The option must fit whole: with 3 lines passed and a Skip of 1, a GapToTop of 3 ends the
    // walk. Previous equals Position on the first pass, so a first option that is too tall stays
    // current.
    if (static_cast<UINTN>(Distance) + MenuOption->Skip > GapToTop) {
      if (StopAtLastFitting) {
        Position = Previous;
      }
      break;
    }
    if (IsSelectable(MenuOption)) {
      break;
    }
    Distance += static_cast<INTN>(MenuOption->Skip);
    LIST_ENTRY *Next = GoUp ? Position->BackLink : Position->ForwardLink;
    if (Next == &gMenuOption) {
      *CurrentPosition = Position;
      return -1;
    }
    Previous = Position;
    Position = Next;
  }
  *CurrentPosition = Position;
  return Distance;
}

LIST_ENTRY *FindTopOfScreenOption(IN LIST_ENTRY *Position, IN UINTN GapToTop, OUT UINTN *SkipValue) {
  UINTN Gap = GapToTop;
  for (LIST_ENTRY *Link = Position->BackLink; Link != &gMenuOption; Link = Link->BackLink) {
    UI_MENU_OPTION *Option = OptionWithSkip(Link);
    // With a gap of 5 and options of 2, 2 and 3 lines going up, the gap shrinks to 3, then 1. The
    // third option covers it with 2 lines to spare, so SkipValue is 2 and just its last line
    // shows.
    if (Option->Skip >= Gap) {
      *SkipValue = Option->Skip - Gap;
      return Link;
    }
    Gap -= Option->Skip;
  }
  // Everything above fits: the list starts the screen.
  *SkipValue = 0;
  return gMenuOption.ForwardLink;
}

BOOLEAN AdjustDateTimePosition(IN BOOLEAN ToFirst, IN OUT LIST_ENTRY **Position) {
  if (*Position == &gMenuOption || *Position == NULL) {
    return FALSE;
  }
  UI_MENU_OPTION *MenuOption = MENU_OPTION_FROM_LINK(*Position);
  if (!IsDateOrTime(MenuOption)) {
    return FALSE;
  }
  // Relies on the three fields being neighbours in the list with sequences 0 to 2.
  UINTN Steps = 2 - MenuOption->Sequence;
  if (ToFirst) {
    for (UINTN Index = 0; Index < MenuOption->Sequence; ++Index) {
      *Position = (*Position)->BackLink;
    }
  } else {
    for (UINTN Index = 0; Index < Steps; ++Index) {
      *Position = (*Position)->ForwardLink;
    }
  }
  // Tells whether the field at entry came before the last one, not whether Position moved: from
  // sequence 2 with ToFirst it goes back two options and returns FALSE.
  return Steps != 0;
}

VOID SaveHighlightInfo(IN LIST_ENTRY *Highlight, IN LIST_ENTRY *TopOfScreen, IN UINTN SkipValue) {
  gHighligthMenuInfo.HiiHandle = gFormData->HiiHandle;
  gHighligthMenuInfo.FormId = gFormData->FormId;
  gHighligthMenuInfo.SkipValue = SkipValue;
  // With nothing to highlight, ids and opcodes are cleared so that no option matches later, while
  // the form's identity and SkipValue are still recorded.
  if (IsListEmpty(&gMenuOption) || Highlight == NULL || Highlight == &gMenuOption) {
    if (gUserInput != NULL) {
      gUserInput->SelectedStatement = NULL;
    }
    gHighligthMenuInfo.HLTQuestionId = 0;
    gHighligthMenuInfo.HLTSequence = 0;
    gHighligthMenuInfo.TOSQuestionId = 0;
    RememberOpCode(&gHighligthMenuInfo.HLTOpCode, &gHighligthMenuInfo.HLTIndex, NULL);
    RememberOpCode(&gHighligthMenuInfo.TOSOpCode, &gHighligthMenuInfo.TOSIndex, NULL);
    return;
  }
  UI_MENU_OPTION *HighlightOption = MENU_OPTION_FROM_LINK(Highlight);
  if (gUserInput != NULL) {
    gUserInput->SelectedStatement = HighlightOption->ThisTag;
  }
  CONST EFI_IFR_OP_HEADER *OpCode = HighlightOption->ThisTag->OpCode;
  gHighligthMenuInfo.HLTSequence = HighlightOption->Sequence;
  gHighligthMenuInfo.HLTQuestionId = GetQuestionId(OpCode);
  // The opcode is kept just for statements without a question id; otherwise this call empties the
  // slot.
  RememberOpCode(&gHighligthMenuInfo.HLTOpCode, &gHighligthMenuInfo.HLTIndex,
                 gHighligthMenuInfo.HLTQuestionId == 0 ? OpCode : NULL);

  // From here on TopOfScreen must be the link of an option, not the list head.
  UI_MENU_OPTION *TopOption = MENU_OPTION_FROM_LINK(TopOfScreen);
  CONST EFI_IFR_OP_HEADER *TopOpCode = TopOption->ThisTag->OpCode;
  gHighligthMenuInfo.TOSQuestionId = GetQuestionId(TopOpCode);
  RememberOpCode(&gHighligthMenuInfo.TOSOpCode, &gHighligthMenuInfo.TOSIndex,
                 gHighligthMenuInfo.TOSQuestionId == 0 ? TopOpCode : NULL);
}

VOID FindTopAndHighlightMenu(IN FORM_DISPLAY_FORM *FormData, OUT LIST_ENTRY **TopOfScreen,
                             OUT LIST_ENTRY **HighlightMenu, OUT UINTN *SkipValue) {
  UINTN Gap = gStatementDimensions.BottomRow - gStatementDimensions.TopRow - 2;
  BOOLEAN SameForm =
      FormData->HiiHandle == gHighligthMenuInfo.HiiHandle && FormData->FormId == gHighligthMenuInfo.FormId;
  // The request to keep the highlight counts for one call, as the flag is cleared below whichever
  // branch runs.
  if (gKeepHighlight && SameForm) {
    UI_MENU_OPTION *Highlight = FindHighlightMenuOption(NULL);
    if (Highlight != NULL) {
      *HighlightMenu = &Highlight->Link;
      TopForHighlight(*HighlightMenu, Gap, TRUE, TopOfScreen, SkipValue);
    } else {
      FirstSelectable(Gap, TopOfScreen, HighlightMenu, SkipValue);
    }
  } else if (FormData->HighLightedStatement != NULL) {
    // A statement the browser names but that has no option here (one the
    // engine does not show) leaves the highlight on the first selectable
    // option.
    BOOLEAN Remembered = IsSavedHighlightStatement(FormData->HighLightedStatement);
    // Memory is preferred even for a named statement, because it brings back the field of a date
    // or time and the old top of screen.
    UI_MENU_OPTION *Highlight = Remembered ? FindHighlightMenuOption(NULL) : NULL;
    if (Highlight == NULL) {
      // The saved top belongs to the remembered highlight, so it must not be used for a highlight
      // found by statement.
      Remembered = FALSE;
      Highlight = FindHighlightMenuOption(FormData->HighLightedStatement);
    }
    if (Highlight != NULL) {
      *HighlightMenu = &Highlight->Link;
      TopForHighlight(*HighlightMenu, Gap, Remembered, TopOfScreen, SkipValue);
      // A top worked out by line count can fall in the middle of a date or time.
      AdjustDateTimePosition(TRUE, TopOfScreen);
    } else {
      FirstSelectable(Gap, TopOfScreen, HighlightMenu, SkipValue);
    }
  } else {
    FirstSelectable(Gap, TopOfScreen, HighlightMenu, SkipValue);
  }
  gKeepHighlight = FALSE;
  // Has to follow the lookups, since it overwrites the memory they read.
  SaveHighlightInfo(*HighlightMenu, *TopOfScreen, *SkipValue);
}

// Releases both opcode copies and resets their indexes. Question ids and the form's identity
// remain.
VOID FreeHighlightMemory(VOID) {
  RememberOpCode(&gHighligthMenuInfo.HLTOpCode, &gHighligthMenuInfo.HLTIndex, NULL);
  RememberOpCode(&gHighligthMenuInfo.TOSOpCode, &gHighligthMenuInfo.TOSIndex, NULL);
}
