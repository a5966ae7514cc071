// Question values: where a question keeps its bytes (its varstore's edit
// buffer, its own pool buffer, or the machine's clock), the value the
// engine is shown, a new value written back, and the defaults of a default
// store.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// Default ids below this belong to the standard, platform, hardware and
// firmware classes, whose callback actions follow each other from
// EFI_BROWSER_ACTION_DEFAULT_STANDARD on.
constexpr UINTN kDefaultClassEnd = 0x4000;

// A date or time question belongs to the clock only if it has no varstore and its storage flag
// says time. The flags are read at the date opcode's offset for both kinds, as the two opcodes
// have the same layout.
BOOLEAN OnClock(CONST BROWSER_STATEMENT *Statement) {
  UINT8 Op = Statement->Display.OpCode->OpCode;
  if (Statement->Storage != NULL || (Op != EFI_IFR_DATE_OP && Op != EFI_IFR_TIME_OP)) {
    return FALSE;
  }
  UINT8 Flags = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode)[OFFSET_OF(EFI_IFR_DATE, Flags)];
  return (Flags & EFI_QF_DATE_STORAGE) == EFI_QF_STORAGE_TIME;
}

// The clock's date or time into the question's bytes.
VOID ReadClock(BROWSER_STATEMENT *Statement) {
  EFI_TIME Now;
  if (EFI_ERROR(gRT->GetTime(&Now, NULL))) {
    // Shown as unknown fields.
    SetMem(Statement->LocalValue, Statement->Width, 0xFF);
    return;
  }
  if (Statement->ValueType == EFI_IFR_TYPE_DATE) {
    EFI_HII_DATE Date = {Now.Year, Now.Month, Now.Day};
    CopyMem(Statement->LocalValue, &Date, sizeof(Date));
  } else {
    EFI_HII_TIME Time = {Now.Hour, Now.Minute, Now.Second};
    CopyMem(Statement->LocalValue, &Time, sizeof(Time));
  }
}

// SetTime takes a complete EFI_TIME, so the current one is read first and only the question's
// three fields are replaced. A new date thus keeps the hour, the time zone and the daylight
// setting. If the clock can't be read, it is not set either.
VOID WriteClock(BROWSER_STATEMENT *Statement) {
  EFI_TIME Now;
  if (EFI_ERROR(gRT->GetTime(&Now, NULL))) {
    return;
  }
  if (Statement->ValueType == EFI_IFR_TYPE_DATE) {
    EFI_HII_DATE Date;
    CopyMem(&Date, Statement->LocalValue, sizeof(Date));
    Now.Year = Date.Year;
    Now.Month = Date.Month;
    Now.Day = Date.Day;
  } else {
    EFI_HII_TIME Time;
    CopyMem(&Time, Statement->LocalValue, sizeof(Time));
    Now.Hour = Time.Hour;
    Now.Minute = Time.Minute;
    Now.Second = Time.Second;
  }
  gRT->SetTime(&Now);
}

// The numeric types run from 0 to 3 for 1, 2, 4 and 8 bytes, which is why callers get the size
// from 1U << Type. The boolean type comes after them and would give 16, so they handle it apart,
// as one byte.
BOOLEAN IsNumber(UINT8 Type) {
  return Type <= EFI_IFR_TYPE_NUM_SIZE_64 || Type == EFI_IFR_TYPE_BOOLEAN;
}

BOOLEAN IsBuffer(UINT8 Type) {
  return Type == EFI_IFR_TYPE_STRING || Type == EFI_IFR_TYPE_BUFFER;
}

// Stores the low Width bytes of Number: 0x1234 written to a one-byte question leaves 0x34. A
// boolean is reduced to 0 or 1 first.
VOID WriteNumber(BROWSER_STATEMENT *Statement, UINT64 Number) {
  UINT8 *Bytes = QuestionBytes(Statement);
  if (Bytes == NULL) {
    return;
  }
  if (Statement->ValueType == EFI_IFR_TYPE_BOOLEAN) {
    Bytes[0] = Number != 0 ? 1 : 0;
    return;
  }
  CopyMem(Bytes, &Number, Statement->Width);
}

// The one-of option or check-box flag that marks a default of DefaultId.
BOOLEAN FlaggedDefault(BROWSER_STATEMENT *Statement, EFI_DEFAULT_ID DefaultId, UINT64 *Number) {
  // The opcodes have flag bits for these two classes only; a default of any other store can't be
  // found this way.
  if (DefaultId != EFI_HII_DEFAULT_CLASS_STANDARD && DefaultId != EFI_HII_DEFAULT_CLASS_MANUFACTURING) {
    return FALSE;
  }
  BOOLEAN Standard = DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD;
  CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(Statement->Display.OpCode);
  if (Bytes[0] == EFI_IFR_CHECKBOX_OP) {
    UINT8 Flags = Bytes[OFFSET_OF(EFI_IFR_CHECKBOX, Flags)];
    *Number = (Flags & (Standard ? EFI_IFR_CHECKBOX_DEFAULT : EFI_IFR_CHECKBOX_DEFAULT_MFG)) != 0;
    // A clear flag is an answer too: the box is unchecked by default. For these two classes a
    // check box therefore reports a default whether or not the flag is set.
    return TRUE;
  }
  if (Bytes[0] != EFI_IFR_ONE_OF_OP) {
    return FALSE;
  }
  LIST_ENTRY *Head = &Statement->Display.OptionListHead;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    CONST EFI_IFR_ONE_OF_OPTION *Option = BASE_CR(Link, FORM_DISPLAY_OPTION, Link)->OptionOpCode;
    if ((Option->Flags & (Standard ? EFI_IFR_OPTION_DEFAULT : EFI_IFR_OPTION_DEFAULT_MFG)) != 0) {
      *Number = 0;
      // The option's value may be narrower than Number, which is why Number is cleared first. An
      // option of type 1 copies two bytes.
      CopyMem(Number, reinterpret_cast<CONST UINT8 *>(Option) + OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value),
              Option->Type == EFI_IFR_TYPE_BOOLEAN ? 1 : 1U << Option->Type);
      return TRUE;
    }
  }
  return FALSE;
}

// The driver's own default for the store, asked through its callback with
// the action of that default class.
BOOLEAN DriverDefault(BROWSER_FORMSET *FormSet, BROWSER_STATEMENT *Statement, EFI_DEFAULT_ID DefaultId) {
  if (DefaultId >= kDefaultClassEnd || Statement->Display.OpCode->OpCode == EFI_IFR_PASSWORD_OP) {
    return FALSE;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The class id is added to the first default action, so id 1 asks for the manufacturing default.
  // Success counts as the default being applied, and ApplyQuestionDefault then looks no further.
  return !EFI_ERROR(CallQuestion(FormSet, Statement, EFI_BROWSER_ACTION_DEFAULT_STANDARD + DefaultId, NULL, &Request));
}

}  // namespace

// The pointer leads into the live bytes and is not the caller's to free. For a varstore question,
// a write through it changes the edit buffer at once while Original keeps the old value. NULL
// means that a question without a varstore has no buffer of its own.
UINT8 *QuestionBytes(IN BROWSER_STATEMENT *Statement) {
  if (Statement->Storage != NULL) {
    return Statement->Storage->EditBuffer + Statement->VarOffset;
  }
  return Statement->LocalValue;
}

// Value is cleared before anything can fail, so a question without bytes, or one whose copy can't
// be allocated, yields its type with a zero value and no buffer.
VOID ReadQuestionValue(IN BROWSER_STATEMENT *Statement, OUT FORM_DISPLAY_VALUE *Value) {
  ZeroMem(Value, sizeof(*Value));
  Value->Type = Statement->ValueType;
  UINT8 *Bytes = QuestionBytes(Statement);
  if (Bytes == NULL) {
    return;
  }
  if (OnClock(Statement)) {
    // A clock question has no varstore, so Bytes is its LocalValue; refreshing that here is what
    // makes the copy below current.
    ReadClock(Statement);
  }
  if (IsNumber(Value->Type) || Value->Type == EFI_IFR_TYPE_DATE || Value->Type == EFI_IFR_TYPE_TIME) {
    CopyMem(&Value->Value, Bytes, Statement->Width);
    return;
  }
  if (!IsBuffer(Value->Type)) {
    return;
  }
  // The engine reads a copy, so nothing it does reaches the varstore unasked.
  if (Statement->ShownBuffer == NULL) {
    // The extra zeroed character ends a string that fills the whole width. The buffer is kept with
    // the statement and reused, so a Value handed out earlier sees the bytes of the next read.
    Statement->ShownBuffer = static_cast<UINT8 *>(AllocateZeroPool(Statement->Width + sizeof(CHAR16)));
    if (Statement->ShownBuffer == NULL) {
      return;
    }
  }
  CopyMem(Statement->ShownBuffer, Bytes, Statement->Width);
  Value->Buffer = Statement->ShownBuffer;
  Value->BufferLen = Statement->Width;
}

// Widens the stored bytes to 64 bits with zeros above them. A boolean gives 1 for any nonzero
// content, and a question that is no number gives 0.
UINT64 QuestionNumber(IN BROWSER_STATEMENT *Statement) {
  UINT8 *Bytes = QuestionBytes(Statement);
  if (Bytes == NULL || !IsNumber(Statement->ValueType)) {
    return 0;
  }
  UINT64 Number = 0;
  CopyMem(&Number, Bytes, Statement->Width);
  return Statement->ValueType == EFI_IFR_TYPE_BOOLEAN ? (Number != 0) : Number;
}

// Numbers convert between widths; every other type must match the question's exactly, or the bytes
// stay as they were and the call fails.
EFI_STATUS WriteQuestionValue(IN BROWSER_STATEMENT *Statement, IN CONST FORM_DISPLAY_VALUE *Value) {
  UINT8 *Bytes = QuestionBytes(Statement);
  if (Bytes == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // A number of another width (a one-of option's) is taken as a number.
  if (IsNumber(Value->Type) && IsNumber(Statement->ValueType)) {
    UINT64 Number = 0;
    // Reads at the answer's width, and WriteNumber stores at the question's: a one-byte 5 for a
    // two-byte question becomes 05 00.
    CopyMem(&Number, &Value->Value, Value->Type == EFI_IFR_TYPE_BOOLEAN ? 1 : 1U << Value->Type);
    WriteNumber(Statement, Number);
  } else if (Value->Type != Statement->ValueType) {
    return EFI_INVALID_PARAMETER;
  } else if (Value->Type == EFI_IFR_TYPE_DATE || Value->Type == EFI_IFR_TYPE_TIME) {
    // The bytes must be stored before WriteClock runs, because it takes the new date or time from
    // LocalValue.
    CopyMem(Bytes, &Value->Value, Statement->Width);
    if (OnClock(Statement)) {
      WriteClock(Statement);
    }
  } else if (IsBuffer(Value->Type)) {
    if (Value->Buffer == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    // At most the question's bytes; a shorter answer leaves zeros after it.
    UINTN Count = Value->BufferLen < Statement->Width ? Value->BufferLen : Statement->Width;
    CopyMem(Bytes, Value->Buffer, Count);
    // Clears what a longer earlier answer left behind: with a width of 10 and an answer of 4
    // bytes, the last 6 become zero.
    ZeroMem(Bytes + Count, Statement->Width - Count);
  } else {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Asks the driver first, then tries the default opcodes in their order, then the option or
// check-box flags; the first that fits wins. EFI_NOT_FOUND tells the caller that none was applied.
// Clock questions are turned away at the start, so loading defaults never sets the clock.
EFI_STATUS ApplyQuestionDefault(IN BROWSER_FORMSET *FormSet, IN BROWSER_STATEMENT *Statement,
                                IN EFI_DEFAULT_ID DefaultId) {
  if (QuestionBytes(Statement) == NULL || OnClock(Statement)) {
    return EFI_NOT_FOUND;
  }
  if (DriverDefault(FormSet, Statement, DefaultId)) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < Statement->DefaultCount; ++Index) {
    // A default with the right id but a type that fits no case below does not end the search; the
    // loop goes on to the next one and at last to the flags.
    if (Statement->DefaultIds[Index] != DefaultId) {
      continue;
    }
    CONST EFI_IFR_DEFAULT *Default = Statement->Defaults[Index];
    CONST UINT8 *Value = reinterpret_cast<CONST UINT8 *>(Default) + OFFSET_OF(EFI_IFR_DEFAULT, Value);
    if (IsNumber(Statement->ValueType) && IsNumber(Default->Type)) {
      UINT64 Number = 0;
      CopyMem(&Number, Value, Default->Type == EFI_IFR_TYPE_BOOLEAN ? 1 : 1U << Default->Type);
      WriteNumber(Statement, Number);
      return EFI_SUCCESS;
    }
    if (Statement->ValueType == EFI_IFR_TYPE_STRING && Default->Type == EFI_IFR_TYPE_STRING &&
        FormSet->HiiHandle != NULL) {
      // The opcode holds a string id, not the text, and may lie at an odd address, hence the
      // unaligned read. Text frees the string on return, after WriteQuestionValue has copied it.
      Zel::PoolPtr<CHAR16> Text(
          HiiGetString(FormSet->HiiHandle, ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Value)), NULL));
      if (!Text) {
        return EFI_NOT_FOUND;
      }
      FORM_DISPLAY_VALUE Answer = {};
      Answer.Type = EFI_IFR_TYPE_STRING;
      Answer.Buffer = reinterpret_cast<UINT8 *>(Text.Get());
      UINTN Size = StrSize(Text.Get());
      // BufferLen has 16 bits; without the cap a size of 0x10002 would wrap to 2.
      Answer.BufferLen = static_cast<UINT16>(Size > 0xFFFF ? 0xFFFF : Size);
      return WriteQuestionValue(Statement, &Answer);
    }
    if ((Statement->ValueType == EFI_IFR_TYPE_DATE && Default->Type == EFI_IFR_TYPE_DATE) ||
        (Statement->ValueType == EFI_IFR_TYPE_TIME && Default->Type == EFI_IFR_TYPE_TIME)) {
      CopyMem(QuestionBytes(Statement), Value, Statement->Width);
      return EFI_SUCCESS;
    }
    if (Statement->ValueType == EFI_IFR_TYPE_BUFFER && Default->Type == EFI_IFR_TYPE_BUFFER) {
      // The bytes run to the end of the opcode; the list's rest is zeros.
      UINTN Given = Default->Header.Length - OFFSET_OF(EFI_IFR_DEFAULT, Value);
      // With 3 bytes given and a width of 5, 3 are copied and 2 cleared; bytes beyond the width
      // are dropped.
      UINTN Count = Given < Statement->Width ? Given : Statement->Width;
      CopyMem(QuestionBytes(Statement), Value, Count);
      ZeroMem(QuestionBytes(Statement) + Count, Statement->Width - Count);
      return EFI_SUCCESS;
    }
  }
  UINT64 Number = 0;
  if (FlaggedDefault(Statement, DefaultId, &Number)) {
    WriteNumber(Statement, Number);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}
