// The pick list of one-of questions and ordered lists: choose one option,
// or reorder the list with '+' and '-'.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

// Link must belong to an option. Passing the list head would produce a pointer to an option that
// doesn't exist.
FORM_DISPLAY_OPTION *OptionOfLink(LIST_ENTRY *Link) {
  return CR(Link, FORM_DISPLAY_OPTION, Link, DISPLAY_QUESTION_OPTION_SIGNATURE);
}

// Walks from the head on each call, so an index refers to the list's order at that moment and
// another option may be there after a swap. An index past the end gives NULL.
FORM_DISPLAY_OPTION *OptionAt(FORM_DISPLAY_STATEMENT *Statement, UINTN Index) {
  LIST_ENTRY *Link = Statement->OptionListHead.ForwardLink;
  for (UINTN Step = 0; Step < Index && Link != &Statement->OptionListHead; ++Step) {
    Link = Link->ForwardLink;
  }
  return Link == &Statement->OptionListHead ? NULL : OptionOfLink(Link);
}

UINTN CountOptions(FORM_DISPLAY_STATEMENT *Statement) {
  UINTN Count = 0;
  for (LIST_ENTRY *Link = Statement->OptionListHead.ForwardLink; Link != &Statement->OptionListHead;
       Link = Link->ForwardLink) {
    ++Count;
  }
  return Count;
}

// Element must already be widened to 64 bits, as GetArrayData returns it.
FORM_DISPLAY_OPTION *OptionOfElement(FORM_DISPLAY_STATEMENT *Statement, UINT8 Type, UINT64 Element) {
  FORM_DISPLAY_VALUE Value = {};
  Value.Type = Type;
  Value.Value.u64 = Element;
  return FindOptionForValue(Statement, &Value);
}

// Puts the options back in the order of the (unchanged) value array.
EFI_STATUS RestoreOrderFromArray(FORM_DISPLAY_STATEMENT *Statement, CONST UINT8 *Array, UINT8 Type) {
  UINTN Capacity = OrderedListCapacity(Statement, Type);
  for (UINTN Index = 0; Index < Capacity; ++Index) {
    UINT64 Element = GetArrayData(Array, Type, Index);
    if (Element == 0) {
      break;
    }
    FORM_DISPLAY_OPTION *Option = OptionOfElement(Statement, Type, Element);
    // Options moved before this point stay moved, so a failure can leave the list partly
    // reordered.
    if (Option == NULL) {
      return EFI_NOT_FOUND;
    }
    // Moving each match to the tail in array order leaves the end of the list in that same order.
    RemoveListNode(&Option->Link);
    InsertNodeAtTail(&Statement->OptionListHead, &Option->Link);
  }
  return EFI_SUCCESS;
}

}  // namespace

// Moves the options named in the value array to the front, in array order, and returns their
// number in Count. The others stay in the list behind them. An element without an option stops the
// work with EFI_NOT_FOUND, and Count is then not set.
EFI_STATUS RestoreOrderedListOrder(IN FORM_DISPLAY_STATEMENT *Statement, OUT UINTN *Count) {
  FORM_DISPLAY_OPTION *First = FirstOption(Statement);
  if (First == NULL) {
    *Count = 0;
    return EFI_SUCCESS;
  }
  UINT8 Type = First->OptionOpCode->Type;
  UINTN Capacity = OrderedListCapacity(Statement, Type);
  CONST UINT8 *Array = Statement->CurrentValue.Buffer;
  UINTN Values = 0;
  while (Values < Capacity && GetArrayData(Array, Type, Values) != 0) {
    ++Values;
  }
  // Going backwards makes the first element end up at the head. With array {3, 1} and options 1,
  // 2, 3, moving 1 and then 3 to the front gives 3, 1, 2 and a Count of 2.
  for (UINTN Index = Values; Index > 0; --Index) {
    FORM_DISPLAY_OPTION *Option = OptionOfElement(Statement, Type, GetArrayData(Array, Type, Index - 1));
    if (Option == NULL) {
      return EFI_NOT_FOUND;
    }
    RemoveListNode(&Option->Link);
    InsertNodeAtHead(&Statement->OptionListHead, &Option->Link);
  }
  *Count = Values;
  return EFI_SUCCESS;
}

// Shows the options in a box and handles keys until Enter or Escape. EFI_SUCCESS means that a
// changed value is in gUserInput. EFI_DEVICE_ERROR is also the ordinary result for Escape, an
// unchanged choice or nothing to show. The option list must not be empty, because its first option
// is read at once.
EFI_STATUS ShowSelectionPopup(IN UI_MENU_OPTION *MenuOption) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  BOOLEAN OrderedList = Statement->OpCode->OpCode == EFI_IFR_ORDERED_LIST_OP;
  UINTN Width = gStatementDimensions.RightColumn - gStatementDimensions.LeftColumn;
  UINT8 ElementType = FirstOption(Statement)->OptionOpCode->Type;
  UINTN Lines = 0;
  if (OrderedList) {
    // The rows index the option list itself, so it must be in array order before anything is
    // measured or drawn. Lines covers only the options that the array names.
    EFI_STATUS Status = RestoreOrderedListOrder(Statement, &Lines);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    Lines = CountOptions(Statement);
  }
  if (Lines == 0) {
    return EFI_DEVICE_ERROR;
  }

  // One pass finds the longest text and, for a one-of question, the row of the current value. An
  // ordered list starts with the first row highlighted.
  UINTN PopUpWidth = 0;
  UINTN Highlight = 0;
  for (UINTN Index = 0; Index < Lines; ++Index) {
    FORM_DISPLAY_OPTION *Option = OptionAt(Statement, Index);
    Zel::PoolPtr<CHAR16> Text(GetDisplayString(Option->OptionOpCode->Option, gFormData->HiiHandle));
    UINTN Length = StrLen(Text.Get());
    PopUpWidth = Length > PopUpWidth ? Length : PopUpWidth;
    if (!OrderedList) {
      FORM_DISPLAY_VALUE Value;
      ValueOfOption(Option, &Value);
      INTN Result = 1;
      if (!EFI_ERROR(CompareHiiValues(&Value, &Statement->CurrentValue, &Result, NULL)) && Result == 0) {
        Highlight = Index;
      }
    }
  }
  PopUpWidth += 5;
  INT32 SavedAttribute = gST->ConOut->Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());
  if (Width < PopUpWidth + 2) {
    PopUpWidth = Width - 2;
  }
  // Centres the box; End is one past the right border. With a left column of 0, Width 80 and
  // PopUpWidth 25, Start is 26 and End is 53, so the borders stand in columns 26 and 52.
  UINTN Start = (Width - PopUpWidth - 2) / 2 + gStatementDimensions.LeftColumn;
  UINTN End = Start + PopUpWidth + 2;
  UINTN Top = gStatementDimensions.TopRow;
  UINTN Bottom = gStatementDimensions.BottomRow - 1;
  // The rows left between the two borders; Top and Bottom are the border rows themselves.
  UINTN InView = Bottom - Top - 1;
  BOOLEAN DownArrow = FALSE;
  BOOLEAN UpArrow = FALSE;
  if (Lines > InView) {
    DownArrow = TRUE;
  } else {
    // A short list shrinks the box around its rows. With Top 3, Bottom 20 and 6 lines, InView is
    // 16, Top becomes 8 and Bottom 15. InView keeps the larger value, so the scrolling conditions
    // below never hold for such a list.
    Top += (InView - Lines) / 2;
    Bottom = Top + Lines + 1;
  }
  // If the current value lies below the first page, the view starts so that it takes the last
  // visible row: InView 16 and Highlight 20 give TopIndex 5, showing rows 5 to 20.
  UINTN TopIndex = Highlight > InView - 1 ? Highlight - InView + 1 : 0;
  if (TopIndex > 0) {
    UpArrow = TRUE;
  }
  if (TopIndex + InView >= Lines) {
    // The last option is already in view here, so this always clears the arrow.
    DownArrow = Lines > InView && TopIndex + InView < Lines;
  }

  Zel::PoolPtr<CHAR16> Cut(static_cast<CHAR16 *>(AllocateZeroPool((PopUpWidth + 1) * sizeof(CHAR16))));
  ASSERT_NOT_NULL(Cut.Get());
  if (!Cut) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Every key redraws the whole box from TopIndex, Highlight and the list order, so the key
  // handling only has to update these.
  for (;;) {
    BlankLines(Start, End, Top, Bottom, PopupTextAttr());
    auto Edge = [&](UINTN Row, CHAR16 Left, CHAR16 Right, BOOLEAN Arrow, CHAR16 ArrowChar) {
      PrintCharAtPos(Start, Row, Left);
      for (UINTN Column = Start + 1; Column + 1 < End; ++Column) {
        // Only the corner is placed by position; the characters after it pass -1 and follow on
        // from the cursor.
        PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1),
                       Arrow && Column == (Start + End) / 2 ? ArrowChar : static_cast<CHAR16>(BOXDRAW_HORIZONTAL));
      }
      PrintCharAtPos(End - 1, Row, Right);
    };
    Edge(Top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT, UpArrow, GEOMETRICSHAPE_UP_TRIANGLE);
    for (UINTN Row = Top + 1; Row < Bottom; ++Row) {
      PrintCharAtPos(Start, Row, BOXDRAW_VERTICAL);
      PrintCharAtPos(End - 1, Row, BOXDRAW_VERTICAL);
    }
    for (UINTN Index = TopIndex, Row = Top + 1; Index < Lines && Row < Bottom; ++Index, ++Row) {
      FORM_DISPLAY_OPTION *Option = OptionAt(Statement, Index);
      Zel::PoolPtr<CHAR16> Text(GetDisplayString(Option->OptionOpCode->Option, gFormData->HiiHandle));
      CONST CHAR16 *Shown = Text.Get();
      // Only a box narrowed to the screen can have texts this long. With Width 40 and a longest
      // text of 50, PopUpWidth is 38, and that text is shown as its first 33 characters and three
      // dots.
      if (StrLen(Shown) > PopUpWidth - 1 && PopUpWidth > 5) {
        // Cut is reused from row to row and CopyMem adds no terminator, so StrCatS needs the zeros
        // to find the end of the text.
        ZeroMem(Cut.Get(), (PopUpWidth + 1) * sizeof(CHAR16));
        CopyMem(Cut.Get(), Shown, (PopUpWidth - 5) * sizeof(CHAR16));
        StrCatS(Cut.Get(), PopUpWidth + 1, u"...");
        Shown = Cut.Get();
      }
      gST->ConOut->SetAttribute(gST->ConOut, Index == Highlight ? PickListAttr() : PopupTextAttr());
      PrintTextAt(Start + 2, Row, Shown);
      gST->ConOut->SetAttribute(gST->ConOut, PopupTextAttr());
    }
    Edge(Bottom, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT, DownArrow, GEOMETRICSHAPE_DOWN_TRIANGLE);

    EFI_INPUT_KEY Key;
    WaitForKeyStroke(&Key);
    BOOLEAN Up = Key.UnicodeChar == CHAR_NULL && Key.ScanCode == SCAN_UP_KEY;
    BOOLEAN Down = Key.UnicodeChar == CHAR_NULL && Key.ScanCode == SCAN_DOWN_KEY;
    // For a one-of question these keys match no branch, and the box is simply drawn again.
    BOOLEAN Raise = OrderedList && Key.UnicodeChar == u'+';
    BOOLEAN Lower = OrderedList && Key.UnicodeChar == u'-';
    if (Up || Raise) {
      // Scrolling is decided before Highlight moves: the view shifts only if the highlight is
      // already on its first row.
      if (TopIndex > 0 && TopIndex == Highlight) {
        --TopIndex;
        DownArrow = TRUE;
      }
      if (TopIndex == 0) {
        UpArrow = FALSE;
      }
      if (Highlight > 0) {
        if (Raise) {
          // This reorders the statement's own option list, not a copy, which is why Escape has to
          // undo it. Highlight moves along below, so the same option stays selected.
          SwapListEntries(&OptionAt(Statement, Highlight - 1)->Link, &OptionAt(Statement, Highlight)->Link);
        }
        --Highlight;
      }
    } else if (Down || Lower) {
      // The highlight is on the last visible row and more rows follow. With InView 16, TopIndex 0
      // and Highlight 15, both sides are 16 and the view moves down by one.
      if (TopIndex + InView < Lines && TopIndex + InView == Highlight + 1) {
        ++TopIndex;
        UpArrow = TRUE;
      }
      if (TopIndex + InView >= Lines) {
        DownArrow = FALSE;
      }
      if (Highlight + 1 < Lines) {
        if (Lower) {
          SwapListEntries(&OptionAt(Statement, Highlight)->Link, &OptionAt(Statement, Highlight + 1)->Link);
        }
        ++Highlight;
      }
    } else if (Key.UnicodeChar == CHAR_NULL && Key.ScanCode == SCAN_ESC_KEY) {
      gST->ConOut->SetAttribute(gST->ConOut, static_cast<UINTN>(SavedAttribute));
      if (OrderedList) {
        // The current value's array was not touched while the user moved entries, so it still
        // holds the order to go back to.
        EFI_STATUS Status = RestoreOrderFromArray(Statement, Statement->CurrentValue.Buffer, ElementType);
        if (EFI_ERROR(Status)) {
          return Status;
        }
      }
      return EFI_DEVICE_ERROR;
    } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      gST->ConOut->SetAttribute(gST->ConOut, static_cast<UINTN>(SavedAttribute));
      if (OrderedList) {
        UINT16 BufferLen = Statement->CurrentValue.BufferLen;
        auto *Array = static_cast<UINT8 *>(AllocateZeroPool(BufferLen));
        ASSERT_NOT_NULL(Array);
        if (Array == NULL) {
          return EFI_OUT_OF_RESOURCES;
        }
        UINTN Capacity = OrderedListCapacity(Statement, ElementType);
        UINTN Index = 0;
        // The array is rebuilt from the list order. Options past Capacity are left out, and unused
        // elements stay zero to mark the end.
        for (LIST_ENTRY *Link = Statement->OptionListHead.ForwardLink;
             Link != &Statement->OptionListHead && Index < Capacity; Link = Link->ForwardLink, ++Index) {
          FORM_DISPLAY_VALUE Value;
          ValueOfOption(OptionOfLink(Link), &Value);
          SetArrayData(Array, ElementType, Index, Value.Value.u64);
        }
        // An array equal to the current one is no change, so it is freed and no answer is given.
        if (CompareMem(Array, Statement->CurrentValue.Buffer, BufferLen) == 0) {
          FreePool(Array);
          return EFI_DEVICE_ERROR;
        }
        // The user-input record takes over the array, so it isn't freed on this path.
        gUserInput->InputValue.Buffer = Array;
        gUserInput->InputValue.BufferLen = BufferLen;
        gUserInput->InputValue.Type = Statement->CurrentValue.Type;
        return EFI_SUCCESS;
      }
      FORM_DISPLAY_VALUE Value;
      // Highlight stays below Lines, which for a one-of question is the number of options, so
      // there is an option at this index.
      ValueOfOption(OptionAt(Statement, Highlight), &Value);
      gUserInput->InputValue.Type = Value.Type;
      INTN Result = 1;
      // Choosing the value that is already set counts as no change and leaves the answer's value
      // alone.
      if (!EFI_ERROR(CompareHiiValues(&Value, &Statement->CurrentValue, &Result, NULL)) && Result == 0) {
        return EFI_DEVICE_ERROR;
      }
      CopyMem(&gUserInput->InputValue.Value, &Value.Value, sizeof(Value.Value));
      return EFI_SUCCESS;
    }
  }
}
