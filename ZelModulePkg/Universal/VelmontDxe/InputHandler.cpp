// The editors: a line editor in a popup box for strings and passwords, and
// the in-place editor of numbers and of the fields of dates and times.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// A pool text wiped before it is freed when it may hold a password.
struct EditBuffer {
  CHAR16 *Text = NULL;
  // In bytes, not characters. It must cover the whole allocation, because the wipe relies on it.
  UINTN Size = 0;
  BOOLEAN Secret = FALSE;
  // Runs on each return of ReadStringInput, so the early exits need no cleanup of their own.
  ~EditBuffer() {
    if (Text != NULL) {
      if (Secret) {
        ZeroMem(Text, Size);
      }
      FreePool(Text);
    }
  }
};

// Blanks the field, then prints the text over it. Display is scratch space for at least Width
// characters and receives spaces only, not the text.
VOID DrawStringField(CONST CHAR16 *Text, BOOLEAN IsPassword, UINTN Start, UINTN Row, UINTN Width, UINTN ScreenSize,
                     CHAR16 *Display) {
  // Written as Index + 1 so that a Width of 0 does not wrap around.
  for (UINTN Index = 0; Index + 1 < Width; ++Index) {
    Display[Index] = u' ';
  }
  Display[Width > 0 ? Width - 1 : 0] = CHAR_NULL;
  gST->ConOut->SetAttribute(gST->ConOut, PopupInverseAttr());
  PrintTextAt(Start + 1, Row, Display);
  UINTN Length = StrLen(Text);
  CONST CHAR16 *Shown = Text;
  // Text too long for the screen shows its tail of ScreenSize - 3 characters: 100 characters on 80
  // columns start at index 23 and show 77. The second test keeps that offset above zero.
  if (GetStringWidth(Text) / 2 > ScreenSize - 2 && Length + 3 > ScreenSize) {
    Shown = Text + Length + 3 - ScreenSize;
  }
  if (IsPassword) {
    // The cursor is placed once; the stars are printed without a position of their own and follow
    // one another.
    gST->ConOut->SetCursorPosition(gST->ConOut, Start + 1, Row);
    for (UINTN Index = 0; Shown[Index] != CHAR_NULL; ++Index) {
      PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), u'*');
    }
  } else {
    PrintTextAt(Start + 1, Row, Shown);
  }
}

UINTN DaysOfMonth(UINT16 Year, UINT8 Month) {
  switch (Month) {
    case 2:
      // The Gregorian rule: 2024 and 2000 give 29, 2023 and 1900 give 28.
      return (Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// Reads the limits of a numeric opcode, widened to 64 bits so that the editor can treat all
// storage sizes alike. The limits follow the flags byte at 13 as minimum, maximum and step, each
// Size bytes wide: for 2 bytes they sit at 14, 16 and 18.
VOID GetNumericBounds(CONST EFI_IFR_OP_HEADER *OpCode, BOOLEAN Signed, UINT64 Current, UINT64 *Value, UINT64 *Minimum,
                      UINT64 *Maximum, UINT64 *Step, UINT16 *StorageWidth) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  UINTN Length = OpCode->Length;
  auto Read = [&](UINTN Offset, UINTN Size) -> UINT64 {
    // A field that would reach past the opcode reads as 0 instead of touching the bytes behind it.
    if (Offset + Size > Length) {
      return 0;
    }
    switch (Size) {
      case 1:
        // The cast through the signed type extends the sign: a byte 0xFF becomes -1 when Signed,
        // else 255.
        return Signed ? static_cast<UINT64>(static_cast<INT64>(static_cast<INT8>(Bytes[Offset]))) : Bytes[Offset];
      case 2: {
        UINT16 Raw = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + Offset));
        return Signed ? static_cast<UINT64>(static_cast<INT64>(static_cast<INT16>(Raw))) : Raw;
      }
      case 4: {
        UINT32 Raw = ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + Offset));
        return Signed ? static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Raw))) : Raw;
      }
      default:
        return ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Bytes + Offset));
    }
  };
  auto Extend = [&](UINT64 Raw, UINTN Size) -> UINT64 {
    // Eight bytes need no mask, and the shift by 64 below would be undefined.
    if (Size == 8) {
      return Raw;
    }
    UINT64 Mask = (1ULL << (Size * 8)) - 1;
    // Bits above the storage size are dropped before the sign is extended. For one byte, 0x12FE
    // becomes 0xFE, which is 254, or -2 when Signed.
    Raw &= Mask;
    if (Signed && (Raw & (1ULL << (Size * 8 - 1))) != 0) {
      Raw |= ~Mask;
    }
    return Raw;
  };
  UINT8 Flags = Length > 13 ? Bytes[13] : 0;
  CONST UINTN Sizes[4] = {1, 2, 4, 8};
  // The two low flag bits pick the width in bytes.
  UINTN Size = Sizes[Flags & EFI_IFR_NUMERIC_SIZE];
  *StorageWidth = static_cast<UINT16>(Size);
  *Minimum = Read(14, Size);
  *Maximum = Read(14 + Size, Size);
  *Step = Read(14 + 2 * Size, Size);
  *Value = Extend(Current, Size);
  if (*Maximum == 0) {
    *Maximum = ~0ULL;
  }
}

// Signed values travel as UINT64 bit patterns, so the comparison must be told how to read them:
// all bits set is less than 1 when Signed, and the largest value otherwise.
BOOLEAN LessThan(UINT64 Left, UINT64 Right, BOOLEAN Signed) {
  return Signed ? static_cast<INT64>(Left) < static_cast<INT64>(Right) : Left < Right;
}

// Adds a typed digit to the value; FALSE when the result would not fit in
// 64 bits.
BOOLEAN AppendDigit(UINT64 *Value, UINT64 Digit, BOOLEAN Hex, BOOLEAN Negative) {
  if (Hex) {
    // A used top digit would be shifted out by the next one. The value stays unchanged on this and
    // the other refusals.
    if ((*Value >> 60) != 0) {
      return FALSE;
    }
    *Value = (*Value << 4) | Digit;
    return TRUE;
  }
  if (Negative) {
    // Digits are added to the magnitude and the sign put back: -12 and a 3 go through 12 and 123
    // to -123. The magnitude may reach 2^63, which the lowest INT64 needs.
    UINT64 Magnitude = static_cast<UINT64>(0) - *Value;
    constexpr UINT64 kLimit = 1ULL << 63;
    if (Magnitude > (kLimit - Digit) / 10) {
      return FALSE;
    }
    *Value = static_cast<UINT64>(0) - (Magnitude * 10 + Digit);
    return TRUE;
  }
  // The test divides rather than multiplies, so it cannot overflow itself. 1844674407370955161
  // still takes a 5, giving the largest UINT64, but not a 6.
  if (*Value > (~0ULL - Digit) / 10) {
    return FALSE;
  }
  *Value = *Value * 10 + Digit;
  return TRUE;
}

}  // namespace

VOID GetStringLengthLimits(IN CONST EFI_IFR_OP_HEADER *OpCode, OUT UINTN *Minimum, OUT UINTN *Maximum) {
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
  *Minimum = 0;
  *Maximum = 0;
  // String opcodes hold the limits as single bytes, password opcodes as 16-bit values. Other or
  // shorter opcodes leave both at 0, and ReadStringInput then accepts no characters.
  if (OpCode->OpCode == EFI_IFR_STRING_OP && OpCode->Length >= 15) {
    *Minimum = Bytes[13];
    *Maximum = Bytes[14];
  } else if (OpCode->OpCode == EFI_IFR_PASSWORD_OP && OpCode->Length >= 17) {
    *Minimum = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 13));
    *Maximum = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + 15));
  }
}

// Edits a copy of the text in a popup and writes StringPtr only on success. StringSize is in
// bytes. Esc and a text that is too short both return EFI_DEVICE_ERROR and leave the caller's text
// as it was.
EFI_STATUS ReadStringInput(IN UI_MENU_OPTION *MenuOption, IN CONST CHAR16 *Prompt, IN OUT CHAR16 *StringPtr,
                           IN UINTN StringSize) {
  UINTN ScreenSize = gStatementDimensions.RightColumn - gStatementDimensions.LeftColumn;
  UINTN Minimum;
  UINTN Maximum;
  GetStringLengthLimits(MenuOption->ThisTag->OpCode, &Minimum, &Maximum);
  BOOLEAN IsPassword = MenuOption->ThisTag->OpCode->OpCode == EFI_IFR_PASSWORD_OP;
  UINTN Room = StringSize / sizeof(CHAR16);
  // Room counts the terminator too; refusing 0 here keeps Room - 1 below from wrapping.
  if (Room == 0) {
    return EFI_BUFFER_TOO_SMALL;
  }

  EditBuffer Work;
  // One character more than the maximum, for the terminator.
  Work.Size = (Maximum + 1) * sizeof(CHAR16);
  Work.Secret = IsPassword;
  Work.Text = static_cast<CHAR16 *>(AllocateZeroPool(Work.Size));
  ASSERT_NOT_NULL(Work.Text);
  if (Work.Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Width = GetStringWidth(Prompt) / 2;
  // The box fits the wider of the prompt and the longest answer, then is cut to the screen.
  if (Width < Maximum + 1) {
    Width = Maximum + 1;
  }
  if (Width > ScreenSize - 2) {
    Width = ScreenSize - 2;
  }
  EditBuffer Display;
  Display.Size = (Width + 1) * sizeof(CHAR16);
  Display.Secret = IsPassword;
  Display.Text = static_cast<CHAR16 *>(AllocateZeroPool(Display.Size));
  ASSERT_NOT_NULL(Display.Text);
  if (Display.Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The current text, no more than either buffer holds.
  UINTN Length = StrnLenS(StringPtr, Room);
  if (Length > Maximum) {
    Length = Maximum;
  }
  CopyMem(Work.Text, StringPtr, Length * sizeof(CHAR16));

  // Centres the box: 80 columns from column 0 and a Width of 20 give (80 - 20 - 2) / 2 + 1 = 30.
  UINTN Start = (ScreenSize - Width - 2) / 2 + gStatementDimensions.LeftColumn + 1;
  UINTN Top = PopupBoxTop(4);
  DrawMultiLinePopup(Width, 4, gEngineStrings.EmptyString, Prompt, u" ", gEngineStrings.EmptyString);
  UINTN FieldRow = Top + 3;

  gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
  BOOLEAN CursorVisible = gST->ConOut->Mode->CursorVisible;
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  UINTN CursorPos = Length;
  // Puts back the attribute and the cursor visibility. Every exit after the cursor is enabled has
  // to go through it.
  auto Finish = [&](EFI_STATUS Status) {
    gST->ConOut->SetAttribute(gST->ConOut, DEFAULT_ATTRIBUTE);
    gST->ConOut->EnableCursor(gST->ConOut, CursorVisible);
    return Status;
  };
  if (Length > 0) {
    DrawStringField(Work.Text, IsPassword, Start, FieldRow, Width, ScreenSize, Display.Text);
    gST->ConOut->SetCursorPosition(gST->ConOut, Start + CursorPos + 1, FieldRow);
  } else {
    gST->ConOut->SetCursorPosition(gST->ConOut, Start + 1, FieldRow);
  }
  for (;;) {
    EFI_INPUT_KEY Key;
    EFI_STATUS Status = WaitForKeyStroke(&Key);
    ASSERT_EFI_ERROR(Status);
    gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
    // Measured again for each key, since the edits below change the text. CursorPos stays between
    // 0 and this length.
    Length = StrLen(Work.Text);
    BOOLEAN Redraw = FALSE;
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      break;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Length > 0 && CursorPos > 0) {
        // The tail moves with its terminator, hence the + 1: in "abcd" with the cursor at 2, "cd"
        // lands on index 1 and leaves "acd". The regions overlap, which CopyMem allows.
        CopyMem(&Work.Text[CursorPos - 1], &Work.Text[CursorPos], (Length - CursorPos + 1) * sizeof(CHAR16));
        --CursorPos;
      }
      Redraw = TRUE;
    } else if (Key.UnicodeChar == CHAR_NULL) {
      switch (Key.ScanCode) {
        case SCAN_RIGHT_KEY:
          if (CursorPos < Length) {
            ++CursorPos;
          }
          break;
        case SCAN_LEFT_KEY:
          if (CursorPos > 0) {
            --CursorPos;
          }
          break;
        case SCAN_DELETE_KEY:
          if (CursorPos < Length) {
            // Length - CursorPos characters from the next position on include the terminator.
            CopyMem(&Work.Text[CursorPos], &Work.Text[CursorPos + 1], (Length - CursorPos) * sizeof(CHAR16));
            gST->ConOut->SetAttribute(gST->ConOut, PopupInverseAttr());
            for (UINTN Index = CursorPos; Work.Text[Index] != CHAR_NULL; ++Index) {
              PrintCharAtPos(Start + Index + 1, FieldRow, IsPassword ? u'*' : Work.Text[Index]);
            }
            // The text is one shorter now, so the column of its former last character is blanked.
            // Delete repaints here and leaves Redraw unset.
            PrintCharAtPos(Start + Length, FieldRow, u' ');
          }
          break;
        case SCAN_ESC_KEY:
          return Finish(EFI_DEVICE_ERROR);
        default:
          break;
      }
    } else if (Length < Maximum) {
      // Length is below Maximum here, so the shifted tail and its terminator still fit. Keys typed
      // into a full text are ignored.
      CopyMem(&Work.Text[CursorPos + 1], &Work.Text[CursorPos], (Length - CursorPos + 1) * sizeof(CHAR16));
      Work.Text[CursorPos] = Key.UnicodeChar;
      ++CursorPos;
      Redraw = TRUE;
    }
    if (Redraw) {
      DrawStringField(Work.Text, IsPassword, Start, FieldRow, Width, ScreenSize, Display.Text);
    }
    gST->ConOut->SetAttribute(gST->ConOut, DEFAULT_ATTRIBUTE);
    // Done after every key that stays in the loop, as the arrows move the cursor without a redraw
    // and a redraw leaves it behind the text.
    gST->ConOut->SetCursorPosition(gST->ConOut, Start + CursorPos + 1, FieldRow);
  }
  Length = StrLen(Work.Text);
  if (Length < Minimum) {
    ShowMessageUntilEnter(gEngineStrings.MiniString);
    return Finish(EFI_DEVICE_ERROR);
  }
  // The answer goes back no longer than the caller's buffer.
  if (Length > Room - 1) {
    Length = Room - 1;
  }
  // Clearing first removes the rest of a longer old text and supplies the terminator, as at most
  // Room - 1 characters are copied.
  ZeroMem(StringPtr, Room * sizeof(CHAR16));
  CopyMem(StringPtr, Work.Text, Length * sizeof(CHAR16));
  return Finish(EFI_SUCCESS);
}

// Repairs a day the new month or year lacks. After a month change it drops to the last day: 31
// with month 4 becomes 30. After a year change it goes to 1: 29 February 2024 moved to 2023
// becomes the 1st.
VOID AdjustDayAfterChange(IN OUT EFI_HII_DATE *Date, IN UINTN Sequence) {
  UINTN Days = DaysOfMonth(Date->Year, Date->Month);
  if (Date->Day > Days) {
    Date->Day = static_cast<UINT8>(Sequence == 0 ? Days : 1);
  }
}

// Edits one number or one field of a date or time, and on success leaves the answer in
// gUserInput->InputValue. With gDirection set it applies one step and returns if the result passes
// the check; with DIRECTION_NONE it collects typed digits until a key confirms them.
EFI_STATUS ReadNumericInput(IN UI_MENU_OPTION *MenuOption) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->ThisTag;
  CONST EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  FORM_DISPLAY_TYPE_VALUE &Current = Statement->CurrentValue.Value;
  UINTN Sequence = MenuOption->Sequence;
  UINTN Column = MenuOption->OptCol;
  UINTN Row = MenuOption->Row;
  UINT64 EditValue = 0;
  UINT64 Minimum = 0;
  UINT64 Maximum = 0;
  UINT64 Step = 1;
  UINT16 StorageWidth = 0;
  UINTN EraseLen = 0;
  BOOLEAN IntInput = FALSE;
  BOOLEAN HexInput = FALSE;
  BOOLEAN Date = OpCode->OpCode == EFI_IFR_DATE_OP;
  BOOLEAN Time = OpCode->OpCode == EFI_IFR_TIME_OP;
  // Must be read before the loop, which resets gDirection.
  BOOLEAN ManualInput = gDirection == DIRECTION_NONE;

  if (Date) {
    Minimum = 1;
    // The day's limit follows the current month and year, such as 28 for February 2023.
    CONST UINT64 Maxima[3] = {12, DaysOfMonth(Current.date.Year, Current.date.Month), 0xFFFF};
    // Columns per field with its punctuation: bracket, two digits and slash for the month make 4,
    // two digits and slash 3, four digits and closing bracket 5.
    CONST UINTN Erase[3] = {4, 3, 5};
    CONST UINT64 Values[3] = {Current.date.Month, Current.date.Day, Current.date.Year};
    Maximum = Maxima[Sequence];
    EraseLen = Erase[Sequence];
    EditValue = Values[Sequence];
  } else if (Time) {
    CONST UINT64 Maxima[3] = {23, 59, 59};
    CONST UINTN Erase[3] = {4, 3, 3};
    CONST UINT64 Values[3] = {Current.time.Hour, Current.time.Minute, Current.time.Second};
    Maximum = Maxima[Sequence];
    EraseLen = Erase[Sequence];
    EditValue = Values[Sequence];
  } else {
    ASSERT(OpCode->OpCode == EFI_IFR_NUMERIC_OP);
    UINT8 Display = OpCode->Length > 13 ? reinterpret_cast<CONST UINT8 *>(OpCode)[13] & 0x30 : 0;
    // Display bits of 0 mean signed decimal and 0x20 means hex; what remains is unsigned decimal.
    // IntInput also selects signed reading of the bounds.
    IntInput = Display == 0;
    HexInput = Display == 0x20;
    GetNumericBounds(OpCode, IntInput, Current.u64, &EditValue, &Minimum, &Maximum, &Step, &StorageWidth);
    EraseLen = gOptionBlockWidth;
  }

  UINTN InputWidth = 0;
  if (ManualInput) {
    if (Date || Time) {
      InputWidth = Date && Sequence == 2 ? 4 : 2;
      CHAR16 Field[8] = {};
      UINTN At = 0;
      if (Sequence == 0) {
        Field[At++] = u'[';
      }
      for (UINTN Index = 0; Index < InputWidth; ++Index) {
        Field[At++] = u' ';
      }
      Field[At++] = Sequence == 2 ? u']' : (Date ? u'/' : u':');
      PrintTextAt(Column, Row, Field);
      // The first field alone draws the opening bracket, so typing starts one column further on.
      if (Sequence == 0) {
        ++Column;
      }
    } else {
      // Digits of the largest unsigned value in 1, 2, 4 and 8 bytes: 255 needs 3, 65535 needs 5.
      CONST UINTN DecimalWidths[4] = {3, 5, 10, 20};
      UINTN SizeIndex = StorageWidth == 1 ? 0 : StorageWidth == 2 ? 1 : StorageWidth == 4 ? 2 : 3;
      InputWidth = HexInput ? 2 * StorageWidth : DecimalWidths[SizeIndex];
      if (IntInput) {
        ++InputWidth;
      }
      // The widest case is a signed 8-byte number: 21 columns and two brackets make 23, leaving
      // one place for the terminator.
      ASSERT(InputWidth + 2 < 24);
      CHAR16 Field[24] = {};
      Field[0] = u'[';
      for (UINTN Index = 0; Index < InputWidth; ++Index) {
        Field[1 + Index] = u' ';
      }
      Field[1 + InputWidth] = u']';
      PrintTextAt(Column, Row, Field);
      ++Column;
    }
  }

  // Entry n holds the value after n digits, and entry 0 stays 0. Backspace and refused digits go
  // back through it, and 20 digits fill it.
  UINT64 PreviousNumber[21] = {};
  UINTN Count = 0;
  BOOLEAN Negative = FALSE;
  for (;;) {
    EFI_INPUT_KEY Key;
    if (gDirection != DIRECTION_NONE) {
      Key.ScanCode = static_cast<UINT16>(gDirection == DIRECTION_UP ? SCAN_RIGHT_KEY : SCAN_LEFT_KEY);
      Key.UnicodeChar = CHAR_NULL;
      // Used up at once, so a further pass waits for a real key.
      gDirection = DIRECTION_NONE;
    } else {
      WaitForKeyStroke(&Key);
    }
    BOOLEAN Validate = FALSE;
    BOOLEAN StepUp = Key.ScanCode == SCAN_RIGHT_KEY || (Key.UnicodeChar == u'+' && !ManualInput);
    BOOLEAN StepDown = Key.ScanCode == SCAN_LEFT_KEY || (Key.UnicodeChar == u'-' && !ManualInput);
    if (Key.UnicodeChar == CHAR_NULL && (Key.ScanCode == SCAN_UP_KEY || Key.ScanCode == SCAN_DOWN_KEY)) {
      Validate = TRUE;
    } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      Validate = TRUE;
    } else if (StepUp || StepDown) {
      // While typing, the left and right arrows confirm the entry like Enter instead of stepping.
      if (ManualInput || Step == 0) {
        Validate = TRUE;
      } else {
        if (StepUp) {
          if (LessThan(Maximum, EditValue + Step, IntInput) || EditValue + Step < EditValue) {
            // A step beyond the maximum first stops at it, and the next one wraps: with maximum 25
            // and step 10, 20 goes to 25, then to the minimum. Hour 23 goes to 0.
            EditValue = LessThan(EditValue, Maximum, IntInput) ? Maximum : Minimum;
          } else {
            EditValue += Step;
          }
        } else {
          if (LessThan(EditValue, Minimum + Step, IntInput)) {
            // The mirror case: with minimum 0 and step 10, 4 goes to 0, then to the maximum. Month
            // 1 goes to 12.
            EditValue = LessThan(Minimum, EditValue, IntInput) ? Minimum : Maximum;
          } else {
            EditValue -= Step;
          }
        }
        CHAR16 Formatted[42] = {};
        if (Date) {
          if (Sequence == 2) {
            UnicodeSPrint(Formatted, sizeof(Formatted), u"%04d", static_cast<UINT32>(EditValue & 0xFFFF));
          } else {
            UnicodeSPrint(Formatted, sizeof(Formatted), u"%02d/", static_cast<UINT32>(EditValue & 0xFF));
          }
        } else if (Time) {
          if (Sequence == 2) {
            UnicodeSPrint(Formatted, sizeof(Formatted), u"%02d", static_cast<UINT32>(EditValue & 0xFF));
          } else {
            UnicodeSPrint(Formatted, sizeof(Formatted), u"%02d:", static_cast<UINT32>(EditValue & 0xFF));
          }
        } else {
          // PrintFormattedNumber is handed the statement, so the new value has to be stored there
          // before it can be formatted.
          Current.u64 = EditValue;
          PrintFormattedNumber(Statement, Formatted, sizeof(Formatted));
        }
        gST->ConOut->SetAttribute(gST->ConOut, FIELD_ATTRIBUTE);
        // The old field is erased in full first, since the new number may be shorter.
        PrintTextAtWidth(MenuOption->OptCol, Row, u"", EraseLen);
        gST->ConOut->SetAttribute(gST->ConOut, HighlightTextAttr());
        if (Sequence == 0) {
          PrintCharAtPos(MenuOption->OptCol, Row, u'[');
          Column = MenuOption->OptCol + 1;
        }
        PrintTextAt(Column, Row, Formatted);
        if (!(Date || Time) || Sequence == 2) {
          PrintCharAtPos(static_cast<UINTN>(-1), static_cast<UINTN>(-1), u']');
        }
        Validate = TRUE;
      }
    } else if (Key.UnicodeChar == CHAR_NULL && Key.ScanCode == SCAN_ESC_KEY) {
      return EFI_DEVICE_ERROR;
    } else if (Key.UnicodeChar == CHAR_NULL) {
      continue;
    } else if (!ManualInput) {
      continue;
    } else if (Key.UnicodeChar == u'+' || Key.UnicodeChar == u'-') {
      // A minus counts only for signed numbers and before the first digit. It takes a column but
      // is not counted as a digit.
      if (IntInput && Key.UnicodeChar == u'-' && !Negative && Count == 0) {
        Negative = TRUE;
        PrintCharAtPos(Column++, Row, u'-');
      }
      continue;
    } else if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Count > 0) {
        // Takes back the last digit: after 1, 2, 3 the value returns to 12. With no digits left,
        // the next Backspace removes the sign.
        EditValue = PreviousNumber[Count - 1];
        DrawStatusLine(INPUT_ERROR_MESSAGE, FALSE);
        --Count;
      } else if (Negative) {
        Negative = FALSE;
      } else {
        continue;
      }
      --Column;
      PrintCharAtPos(Column, Row, u' ');
      gST->ConOut->SetCursorPosition(gST->ConOut, Column, Row);
      continue;
    } else {
      CHAR16 Char = Key.UnicodeChar;
      UINT64 Digit;
      if (Char >= u'0' && Char <= u'9') {
        Digit = Char - u'0';
      } else if (HexInput && Char >= u'a' && Char <= u'f') {
        Digit = Char - u'a' + 10;
      } else if (HexInput && Char >= u'A' && Char <= u'F') {
        Digit = Char - u'A' + 10;
      } else {
        DrawStatusLine(INPUT_ERROR_MESSAGE, TRUE);
        continue;
      }
      // The limit of 20 also keeps Count within PreviousNumber.
      if (Count >= InputWidth || Count >= 20) {
        continue;
      }
      BOOLEAN Fits = TRUE;
      if (Count == 0) {
        // The first digit replaces the current value instead of extending it. Confirming without
        // typing therefore submits the value the field had.
        EditValue = Negative ? static_cast<UINT64>(0) - Digit : Digit;
      } else {
        Fits = AppendDigit(&EditValue, Digit, HexInput, Negative);
      }
      BOOLEAN OutOfRange = !Fits;
      if (Fits) {
        if (IntInput && Negative) {
          // During typing just the bound that further digits move towards is tested. With a
          // minimum of 10, a first 1 must pass because it may become 12; the other bound waits for
          // confirmation.
          OutOfRange = LessThan(EditValue, Minimum, TRUE);
        } else if (IntInput) {
          OutOfRange = LessThan(Maximum, EditValue, TRUE);
        } else {
          OutOfRange = Maximum < EditValue;
        }
      }
      if (OutOfRange) {
        DrawStatusLine(INPUT_ERROR_MESSAGE, TRUE);
        // The refused digit is not printed or counted, so the value returns to that of the digits
        // on screen.
        EditValue = PreviousNumber[Count];
        continue;
      }
      DrawStatusLine(INPUT_ERROR_MESSAGE, FALSE);
      ++Count;
      PreviousNumber[Count] = EditValue;
      gST->ConOut->SetAttribute(gST->ConOut, HighlightTextAttr());
      PrintCharAtPos(Column++, Row, Char);
      continue;
    }

    if (!Validate) {
      continue;
    }
    BOOLEAN Failed;
    if (IntInput) {
      // Tests the bound left open while typing: the maximum for a negative entry, the minimum
      // otherwise. On failure the loop goes on with the entry intact.
      Failed = Negative ? LessThan(Maximum, EditValue, TRUE) : LessThan(EditValue, Minimum, TRUE);
    } else {
      Failed = EditValue < Minimum;
    }
    if (Failed) {
      DrawStatusLine(INPUT_ERROR_MESSAGE, TRUE);
      continue;
    }
    DrawStatusLine(INPUT_ERROR_MESSAGE, FALSE);
    // The whole current value is copied first, so the other fields of a date or time reach the
    // answer unchanged.
    CopyMem(&gUserInput->InputValue, &Statement->CurrentValue, sizeof(FORM_DISPLAY_VALUE));
    FORM_DISPLAY_TYPE_VALUE &Answer = gUserInput->InputValue.Value;
    if (Date) {
      if (Sequence == 0) {
        Answer.date.Month = static_cast<UINT8>(EditValue);
      } else if (Sequence == 1) {
        Answer.date.Day = static_cast<UINT8>(EditValue);
      } else {
        Answer.date.Year = static_cast<UINT16>(EditValue);
      }
      // A new day was already held to its month's maximum; a new month or year can leave the old
      // day too high.
      if (Sequence != 1) {
        AdjustDayAfterChange(&Answer.date, Sequence);
      }
    } else if (Time) {
      UINT8 *Fields[3] = {&Answer.time.Hour, &Answer.time.Minute, &Answer.time.Second};
      *Fields[Sequence] = static_cast<UINT8>(EditValue);
    } else {
      Answer.u64 = EditValue;
    }
    return EFI_SUCCESS;
  }
}
