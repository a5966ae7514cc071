// ProcessQuestionOption: the option text of every question kind, and what
// selecting it does (an editor, a toggle, the password dialogue), answered
// through the user-input record.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>

namespace {

// The result is in bytes: one row takes gOptionBlockWidth characters plus one, at two bytes each,
// and there is room for BottomRow rows. A block width of 30 and a bottom row of 25 give 31 * 2 *
// 25 = 1550 bytes. Callers that need a character count divide by sizeof(CHAR16).
UINTN OptionTextSize() {
  return (gOptionBlockWidth + 1) * 2 * gStatementDimensions.BottomRow;
}

// The zero fill makes the buffer a valid empty string, which NewStrCatNarrow needs because it
// starts by measuring the destination. The assertion doesn't replace the callers' NULL checks,
// since it can be compiled out.
CHAR16 *AllocateOptionText(UINTN Size) {
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  ASSERT_NOT_NULL(Text);
  return Text;
}

// Appends NARROW_CHAR and then as much of Source as fits. DestMax counts characters, terminator
// included. Text that doesn't fit is cut without an error, so callers may keep appending to a full
// buffer.
VOID NewStrCatNarrow(CHAR16 *Destination, UINTN DestMax, CONST CHAR16 *Source) {
  UINTN Length = StrLen(Destination);
  // The mark and a terminator need two free places; with fewer, the destination stays as it is.
  if (Length + 1 >= DestMax) {
    return;
  }
  Destination[Length] = NARROW_CHAR;
  Destination[Length + 1] = CHAR_NULL;
  // Two places are already spoken for, the mark and the final terminator. With DestMax 10 and
  // Length 4, the mark goes to index 4, at most 10 - 4 - 2 = 4 characters follow at 5 to 8, and
  // the terminator takes 9.
  StrnCatS(Destination, DestMax, Source, DestMax - Length - 2);
}

// "<", the option's text and ">", each behind a narrow mark.
VOID AppendOptionEntry(CHAR16 *Text, UINTN Max, CONST FORM_DISPLAY_OPTION *Option) {
  // The string is only needed while it is copied into Text, so the pointer object frees it on
  // return.
  Zel::PoolPtr<CHAR16> OptionText(GetDisplayString(Option->OptionOpCode->Option, gFormData->HiiHandle));
  NewStrCatNarrow(Text, Max, u"<");
  NewStrCatNarrow(Text, Max, OptionText.Get());
  NewStrCatNarrow(Text, Max, u">");
}

// Returns only after the user has dismissed the message, so the caller changes the answer after
// the user has been told.
VOID ShowMismatchPopup() {
  ShowMessageUntilEnter(gEngineStrings.OptionMismatch);
}

// The browser gets the corrected value and redisplays the form.
EFI_STATUS AnswerCorrectedValue(UI_MENU_OPTION *MenuOption) {
  gUserInput->SelectedStatement = MenuOption->ThisTag;
  gKeepHighlight = TRUE;
  // This status is a signal and not a failed lookup: it travels unchanged through
  // ProcessQuestionOption to its caller. InputValue must be filled in before this function is
  // called.
  return EFI_NOT_FOUND;
}

// Builds the text of the option whose value equals the current one. When none matches,
// SkipErrorValue decides: if set, the first option's text is shown without a message; if clear,
// the user sees the popup and the first option's value becomes the answer. The option list must
// not be empty, which ProcessQuestionOption checks.
EFI_STATUS OneOfText(UI_MENU_OPTION *MenuOption, CHAR16 **OptionString, BOOLEAN SkipErrorValue) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  FORM_DISPLAY_OPTION *Option = FindOptionForValue(Statement, &Statement->CurrentValue);
  if (Option == NULL) {
    Option = FirstOption(Statement);
    if (!SkipErrorValue) {
      ShowMismatchPopup();
      FORM_DISPLAY_VALUE Value;
      ValueOfOption(Option, &Value);
      ASSERT(Value.Type <= EFI_IFR_TYPE_NUM_SIZE_64);
      gUserInput->InputValue.Type = Value.Type;
      // The whole union is copied, so the answer doesn't depend on which width the option's type
      // uses. ValueOfOption has zeroed the bytes that the opcode doesn't supply.
      CopyMem(&gUserInput->InputValue.Value, &Value.Value, sizeof(Value.Value));
      return AnswerCorrectedValue(MenuOption);
    }
  }
  UINTN Size = OptionTextSize();
  CHAR16 *Text = AllocateOptionText(Size);
  // A failed allocation still ends in EFI_SUCCESS here, with a NULL text.
  if (Text != NULL) {
    AppendOptionEntry(Text, Size / sizeof(CHAR16), Option);
  }
  *OptionString = Text;
  return EFI_SUCCESS;
}

// Lists the options in the order of the value array, one line each, and checks the array against
// the option list on the way. With SkipErrorValue clear, an unknown or a lacking value ends the
// call with a corrected array as the answer and no text. With it set, unknown values are passed
// over and lacking options are listed at the end.
EFI_STATUS OrderedListText(UI_MENU_OPTION *MenuOption, CHAR16 **OptionString, BOOLEAN SkipErrorValue) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  // The first option's type is taken as the element width of the whole array. The caller has ruled
  // out an empty list, so there is a first option to read.
  UINT8 Type = FirstOption(Statement)->OptionOpCode->Type;
  UINT8 *Array = Statement->CurrentValue.Buffer;
  UINTN Capacity = OrderedListCapacity(Statement, Type);
  // Byte 13 is read only if the opcode is long enough to contain it; a shorter opcode counts as
  // zero containers.
  UINTN MaxContainers = Statement->OpCode->Length > 13 ? reinterpret_cast<CONST UINT8 *>(Statement->OpCode)[13] : 0;
  // One text block more than there are containers, so even zero containers leave a usable buffer.
  // If extra options still overflow it, NewStrCatNarrow cuts the text.
  UINTN Size = (MaxContainers + 1) * OptionTextSize();
  // The pointer object frees the partly built text on the returns that answer a corrected value.
  // Take() at the end hands the text to the caller.
  Zel::PoolPtr<CHAR16> Text(AllocateOptionText(Size));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Max = Size / sizeof(CHAR16);
  auto AppendLine = [&](CONST FORM_DISPLAY_OPTION *Option) {
    AppendOptionEntry(Text.Get(), Max, Option);
    NewStrCatNarrow(Text.Get(), Max, u"\r");
  };
  UINTN Count = 0;
  for (; Count < Capacity; ++Count) {
    UINT64 Element = GetArrayData(Array, Type, Count);
    // A zero element ends the list, so Count finishes as the number of used elements, or as
    // Capacity when the array is full.
    if (Element == 0) {
      break;
    }
    FORM_DISPLAY_VALUE Value = {};
    Value.Type = Type;
    // The other bytes of the value are zero and GetArrayData has widened the element, so the
    // lookup compares plain numbers.
    Value.Value.u64 = Element;
    FORM_DISPLAY_OPTION *Option = FindOptionForValue(Statement, &Value);
    if (Option != NULL) {
      AppendLine(Option);
      continue;
    }
    if (SkipErrorValue) {
      continue;
    }
    // A value no option carries: the browser gets the options' own order.
    ShowMismatchPopup();
    UINT16 BufferLen = Statement->CurrentValue.BufferLen;
    // Zero fill matters: when there are fewer options than elements, the untouched tail reads as
    // the end of the list.
    auto *Fixed = static_cast<UINT8 *>(AllocateZeroPool(BufferLen));
    ASSERT_NOT_NULL(Fixed);
    UINTN Index = 0;
    LIST_ENTRY *Head = &Statement->OptionListHead;
    // Capacity bounds the writes, as it is never more than BufferLen can hold; surplus options are
    // left out.
    for (LIST_ENTRY *Link = Head->ForwardLink; Fixed != NULL && Link != Head && Index < Capacity;
         Link = Link->ForwardLink, ++Index) {
      FORM_DISPLAY_OPTION *Each = CR(Link, FORM_DISPLAY_OPTION, Link, DISPLAY_QUESTION_OPTION_SIGNATURE);
      FORM_DISPLAY_VALUE EachValue;
      ValueOfOption(Each, &EachValue);
      SetArrayData(Fixed, Type, Index, EachValue.Value.u64);
    }
    // The new buffer now belongs to the user-input record and must not be freed here.
    gUserInput->InputValue.Buffer = Fixed;
    gUserInput->InputValue.BufferLen = BufferLen;
    gUserInput->InputValue.Type = Statement->CurrentValue.Type;
    return AnswerCorrectedValue(MenuOption);
  }
  // The array ended at a zero element, so there is room for options that it doesn't mention. A
  // full array skips this step, even if some options are missing from it.
  if (Count < Capacity) {
    // Options whose values the array lacks.
    UINT8 *Completed = NULL;
    // Filling starts at the first zero element. With one-byte elements {3, 1, 0, 0} and options 1,
    // 2, 3, Count is 2 and only 2 is missing, so the completed array is {3, 1, 2, 0}.
    UINTN Filled = Count;
    LIST_ENTRY *Head = &Statement->OptionListHead;
    for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      FORM_DISPLAY_OPTION *Each = CR(Link, FORM_DISPLAY_OPTION, Link, DISPLAY_QUESTION_OPTION_SIGNATURE);
      FORM_DISPLAY_VALUE EachValue;
      ValueOfOption(Each, &EachValue);
      // The search runs over the original array and not the copy, so values appended below don't
      // affect it.
      if (FindArrayData(Array, Type, EachValue.Value.u64, Capacity, NULL)) {
        continue;
      }
      if (SkipErrorValue) {
        AppendLine(Each);
        continue;
      }
      // The copy is made at the first missing option, which also limits the popup to one showing
      // however many are missing.
      if (Completed == NULL) {
        ShowMismatchPopup();
        Completed = static_cast<UINT8 *>(AllocateCopyPool(Statement->CurrentValue.BufferLen, Array));
        ASSERT_NOT_NULL(Completed);
        if (Completed == NULL) {
          break;
        }
      }
      if (Filled < Capacity) {
        SetArrayData(Completed, Type, Filled++, EachValue.Value.u64);
      }
    }
    if (Completed != NULL) {
      gUserInput->InputValue.Buffer = Completed;
      gUserInput->InputValue.BufferLen = Statement->CurrentValue.BufferLen;
      gUserInput->InputValue.Type = Statement->CurrentValue.Type;
      return AnswerCorrectedValue(MenuOption);
    }
  }
  *OptionString = Text.Take();
  return EFI_SUCCESS;
}

// A date or time takes three menu entries that share one statement, and Sequence selects the part
// to format. The brackets open in the first part and close in the last, and the leading spaces
// indent the later ones: 07:05:09 gives "[07:", then "05:" behind four spaces, then "09]" behind
// seven.
EFI_STATUS DateTimeText(UI_MENU_OPTION *MenuOption, CHAR16 **OptionString) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  UINTN Size = OptionTextSize();
  CHAR16 *Text = AllocateOptionText(Size);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // UnicodeSPrint takes its limit in bytes, so this allows 21 characters with the terminator.
  constexpr UINTN kNumberSize = 42;
  CONST FORM_DISPLAY_TYPE_VALUE &Value = Statement->CurrentValue.Value;
  if (Statement->OpCode->OpCode == EFI_IFR_DATE_OP) {
    switch (MenuOption->Sequence) {
      case 0:
        // 0xFF marks a month that isn't set, and question marks stand in for the digits.
        if (Value.date.Month == 0xFF) {
          UnicodeSPrint(Text, kNumberSize, u"[?\?/");
        } else {
          UnicodeSPrint(Text, kNumberSize, u"[%02d/", static_cast<UINT32>(Value.date.Month));
        }
        break;
      case 1:
        if (Value.date.Day == 0xFF) {
          UnicodeSPrint(Text, kNumberSize, u"    ?\?/");
        } else {
          UnicodeSPrint(Text, kNumberSize, u"    %02d/", static_cast<UINT32>(Value.date.Day));
        }
        break;
      default:
        if (Value.date.Year == 0xFF) {
          UnicodeSPrint(Text, kNumberSize, u"       ????]");
        } else {
          UnicodeSPrint(Text, kNumberSize, u"       %04d]", static_cast<UINT32>(Value.date.Year));
        }
        break;
    }
  } else {
    CONST UINT8 Fields[3] = {Value.time.Hour, Value.time.Minute, Value.time.Second};
    CONST CHAR16 *Unknown[3] = {u"[??:", u"    ??:", u"       ??]"};
    // Sequence indexes both three-element arrays directly, so it must be 0, 1 or 2 for a time. The
    // date branch is looser and treats everything past 1 as the year.
    UINTN Field = MenuOption->Sequence;
    if (Fields[Field] == 0xFF) {
      StrCpyS(Text, Size / sizeof(CHAR16), Unknown[Field]);
    } else if (Field == 0) {
      UnicodeSPrint(Text, kNumberSize, u"[%02d:", static_cast<UINT32>(Fields[Field]));
    } else if (Field == 1) {
      UnicodeSPrint(Text, kNumberSize, u"    %02d:", static_cast<UINT32>(Fields[Field]));
    } else {
      UnicodeSPrint(Text, kNumberSize, u"       %02d]", static_cast<UINT32>(Fields[Field]));
    }
  }
  *OptionString = Text;
  return EFI_SUCCESS;
}

// When selected, edits a copy of the string and answers with it; otherwise builds the display
// text. Cancelling the editor leaves both the current value and the answer's buffer alone.
EFI_STATUS StringQuestion(UI_MENU_OPTION *MenuOption, BOOLEAN Selected, CHAR16 **OptionString) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  CONST FORM_DISPLAY_VALUE &Current = Statement->CurrentValue;
  if (Selected) {
    // The extra character keeps the copy terminated even when the stored value fills its buffer
    // without a terminator.
    UINTN Size = static_cast<UINTN>(Current.BufferLen) + sizeof(CHAR16);
    Zel::PoolPtr<CHAR16> Edit(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
    ASSERT_NOT_NULL(Edit.Get());
    if (!Edit) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Current.Buffer != NULL) {
      CopyMem(Edit.Get(), Current.Buffer, Current.BufferLen);
    }
    EFI_STATUS Status = ReadStringInput(MenuOption, gEngineStrings.PromptForData, Edit.Get(), Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The answer has the question's own length, so the extra terminator is not part of it. Edit is
    // freed on return, which is why the answer needs its own copy.
    gUserInput->InputValue.Buffer = static_cast<UINT8 *>(AllocateCopyPool(Current.BufferLen, Edit.Get()));
    gUserInput->InputValue.BufferLen = Current.BufferLen;
    gUserInput->InputValue.Type = Current.Type;
    gUserInput->InputValue.Value.string =
        HiiSetString(gFormData->HiiHandle, gUserInput->InputValue.Value.string, Edit.Get(), NULL);
    return EFI_SUCCESS;
  }
  UINTN Size = OptionTextSize();
  CHAR16 *Text = AllocateOptionText(Size);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CONST CHAR16 *Value = reinterpret_cast<CONST CHAR16 *>(Current.Buffer);
  // A missing, too short or empty value is shown as a single underscore.
  if (Value == NULL || Current.BufferLen < sizeof(CHAR16) || Value[0] == CHAR_NULL) {
    Text[0] = u'_';
  } else {
    // The last character of Text is kept out of the copy and stays zero as terminator. Clearing
    // the lowest bit drops half a character: a BufferLen of 7 copies 6 bytes, or three characters.
    UINTN Bytes = Current.BufferLen < Size - sizeof(CHAR16) ? Current.BufferLen : Size - sizeof(CHAR16);
    CopyMem(Text, Value, Bytes & ~static_cast<UINTN>(1));
  }
  *OptionString = Text;
  return EFI_SUCCESS;
}

}  // namespace

VOID ShowIncorrectPassword(VOID) {
  ShowMessageUntilEnter(gEngineStrings.PasswordInvalid);
}

// Runs the dialogue in steps: probe with an empty password, ask for the old one if the probe
// fails, then read the new one twice and answer only if both entries match. EFI_SUCCESS doesn't
// prove that there is an answer, since the declined and unsupported cases return it too.
EFI_STATUS ProcessPasswordQuestion(UI_MENU_OPTION *MenuOption) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  UINTN Minimum;
  UINTN Maximum;
  GetStringLengthLimits(Statement->OpCode, &Minimum, &Maximum);
  // The limit is in characters, so one is added for the terminator: a Maximum of 20 gives 42
  // bytes.
  UINTN Size = (Maximum + 1) * sizeof(CHAR16);
  // Both buffers are wiped before they go back to the pool, on every path.
  struct Secret {
    CHAR16 *Text;
    UINTN Size;
    // The destructor also runs when the allocation failed, hence the NULL test. It clears the
    // whole Size and not just the current string, because a longer earlier entry may have left
    // characters behind the terminator.
    ~Secret() {
      if (Text != NULL) {
        ZeroMem(Text, Size);
        FreePool(Text);
      }
    }
  };
  Secret Password = {static_cast<CHAR16 *>(AllocateZeroPool(Size)), Size};
  ASSERT_NOT_NULL(Password.Text);
  if (Password.Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The buffer is still all zeros, so this asks with an empty password. Success means that no old
  // password has to be entered and leads straight to the new one.
  EFI_STATUS Status = Statement->PasswordCheck(gFormData, Statement, Password.Text);
  if (Status == static_cast<EFI_STATUS>(PASSWORD_DIALOGUE_DECLINED)) {
    return EFI_SUCCESS;
  }
  if (Status == EFI_UNSUPPORTED) {
    ShowMessageUntilEnter(gEngineStrings.Unsupported);
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    Status = ReadStringInput(MenuOption, gEngineStrings.PromptForPassword, Password.Text, Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = Statement->PasswordCheck(gFormData, Statement, Password.Text);
    // EFI_NOT_READY is the one status treated as a wrong password; other errors end the dialogue
    // without a message here.
    if (Status == EFI_NOT_READY) {
      ShowIncorrectPassword();
      return EFI_NOT_READY;
    }
    if (EFI_ERROR(Status)) {
      return EFI_SUCCESS;
    }
  }
  // The buffer may hold the old password, and the next prompt must start from an empty text.
  ZeroMem(Password.Text, Size);
  Status = ReadStringInput(MenuOption, gEngineStrings.PromptForNewPassword, Password.Text, Size);
  if (EFI_ERROR(Status)) {
    // A NULL password tells the check routine that the dialogue was given up after the check had
    // passed.
    Statement->PasswordCheck(gFormData, Statement, NULL);
    return Status;
  }
  Secret Confirmation = {static_cast<CHAR16 *>(AllocateZeroPool(Size)), Size};
  ASSERT_NOT_NULL(Confirmation.Text);
  if (Confirmation.Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = ReadStringInput(MenuOption, gEngineStrings.ConfirmPassword, Confirmation.Text, Size);
  if (EFI_ERROR(Status)) {
    Statement->PasswordCheck(gFormData, Statement, NULL);
    return Status;
  }
  // Both buffers are zero-filled and have the same Size. On a mismatch the check routine is told
  // before the message waits for the user.
  if (StrCmp(Password.Text, Confirmation.Text) != 0) {
    Statement->PasswordCheck(gFormData, Statement, NULL);
    ShowMessageUntilEnter(gEngineStrings.ConfirmError);
    return EFI_INVALID_PARAMETER;
  }
  // The answer buffer holds at most what both the question and the typed
  // text have room for; the rest stays zero.
  UINT16 BufferLen = Statement->CurrentValue.BufferLen;
  auto *Answer = static_cast<UINT8 *>(AllocateZeroPool(BufferLen));
  ASSERT_NOT_NULL(Answer);
  if (Answer != NULL) {
    // Size is the typed text's full buffer. With Size 42, a BufferLen of 40 copies 40 bytes, while
    // a BufferLen of 64 copies 42 and leaves 22 zero.
    CopyMem(Answer, Password.Text, BufferLen < Size ? BufferLen : Size);
  }
  gUserInput->InputValue.Buffer = Answer;
  gUserInput->InputValue.BufferLen = BufferLen;
  gUserInput->InputValue.Type = Statement->CurrentValue.Type;
  gUserInput->InputValue.Value.string =
      HiiSetString(gFormData->HiiHandle, gUserInput->InputValue.Value.string, Password.Text, NULL);
  return EFI_SUCCESS;
}

// With Selected set, the user's change goes to gUserInput; otherwise a new text goes to
// OptionString and the caller must free it. EFI_SUCCESS can come with a NULL text, as for
// passwords, empty option lists and other opcodes. EFI_NOT_FOUND from the list kinds means that a
// corrected value is waiting in gUserInput.
EFI_STATUS ProcessQuestionOption(IN UI_MENU_OPTION *MenuOption, IN BOOLEAN Selected, OUT CHAR16 **OptionString,
                                 IN BOOLEAN SkipErrorValue) {
  *OptionString = NULL;
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  switch (Statement->OpCode->OpCode) {
    case EFI_IFR_ONE_OF_OP:
      // The helpers below read the first option without a NULL check, so an empty list has to stop
      // here. Ordered lists have the same guard.
      if (IsListEmpty(&Statement->OptionListHead)) {
        return EFI_SUCCESS;
      }
      return Selected ? ShowSelectionPopup(MenuOption) : OneOfText(MenuOption, OptionString, SkipErrorValue);
    case EFI_IFR_CHECKBOX_OP:
      if (Selected) {
        gUserInput->InputValue.Type = Statement->CurrentValue.Type;
        // Only the answer is toggled; the statement keeps its current value.
        gUserInput->InputValue.Value.b = Statement->CurrentValue.Value.b ? FALSE : TRUE;
        return EFI_SUCCESS;
      } else {
        CHAR16 *Text = AllocateOptionText(OptionTextSize());
        if (Text != NULL) {
          Text[0] = u'[';
          Text[1] = Statement->CurrentValue.Value.b ? u'X' : u' ';
          Text[2] = u']';
        }
        *OptionString = Text;
        return EFI_SUCCESS;
      }
    case EFI_IFR_NUMERIC_OP: {
      if (Selected) {
        return ReadNumericInput(MenuOption);
      }
      // 21 characters are 42 bytes, the least that PrintFormattedNumber accepts. They hold the 20
      // characters of the longest signed 64-bit number, sign included, and a terminator.
      CHAR16 Number[21];
      EFI_STATUS Status = PrintFormattedNumber(Statement, Number, sizeof(Number));
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINTN Size = OptionTextSize();
      CHAR16 *Text = AllocateOptionText(Size);
      if (Text != NULL) {
        UnicodeSPrint(Text, Size, u"[%s]", Number);
      }
      *OptionString = Text;
      return EFI_SUCCESS;
    }
    case EFI_IFR_PASSWORD_OP:
      return Selected ? ProcessPasswordQuestion(MenuOption) : EFI_SUCCESS;
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      return Selected ? ReadNumericInput(MenuOption) : DateTimeText(MenuOption, OptionString);
    case EFI_IFR_STRING_OP:
      return StringQuestion(MenuOption, Selected, OptionString);
    case EFI_IFR_ORDERED_LIST_OP:
      if (IsListEmpty(&Statement->OptionListHead)) {
        return EFI_SUCCESS;
      }
      return Selected ? ShowSelectionPopup(MenuOption) : OrderedListText(MenuOption, OptionString, SkipErrorValue);
    default:
      return EFI_SUCCESS;
  }
}
