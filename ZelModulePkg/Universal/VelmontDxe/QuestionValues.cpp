// Question values: widths and comparisons, the option that carries a value,
// the value arrays of ordered lists, and number formatting.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>

namespace {

// These types are compared byte by byte. GetBufAndLenForValue must have a matching branch for a
// type added here, because its default treats the value as a reference.
BOOLEAN IsTypeInBuffer(CONST FORM_DISPLAY_VALUE *Value) {
  switch (Value->Type) {
    case EFI_IFR_TYPE_TIME:
    case EFI_IFR_TYPE_DATE:
    case EFI_IFR_TYPE_BUFFER:
    case EFI_IFR_TYPE_REF:
      return TRUE;
    default:
      return FALSE;
  }
}

// Relies on the UEFI numbering, in which the integer types and boolean come before time.
BOOLEAN IsTypeInUint64(CONST FORM_DISPLAY_VALUE *Value) {
  return Value->Type < EFI_IFR_TYPE_TIME;
}

// Finds the bytes to compare: a buffer type points to separate memory, the others sit in the value
// union. A NULL buffer gets length 0, so CompareHiiValues never reads through it. The default
// branch is for references and is correct only after IsTypeInBuffer has accepted the type.
VOID GetBufAndLenForValue(CONST FORM_DISPLAY_VALUE *Value, CONST UINT8 **Buf, UINT16 *Len) {
  switch (Value->Type) {
    case EFI_IFR_TYPE_BUFFER:
      *Buf = Value->Buffer;
      *Len = Value->Buffer != NULL ? Value->BufferLen : 0;
      return;
    case EFI_IFR_TYPE_TIME:
      *Buf = reinterpret_cast<CONST UINT8 *>(&Value->Value);
      *Len = sizeof(EFI_HII_TIME);
      return;
    case EFI_IFR_TYPE_DATE:
      *Buf = reinterpret_cast<CONST UINT8 *>(&Value->Value);
      *Len = sizeof(EFI_HII_DATE);
      return;
    default:
      *Buf = reinterpret_cast<CONST UINT8 *>(&Value->Value);
      *Len = sizeof(EFI_HII_REF);
      return;
  }
}

}  // namespace

// Reads only as many bytes as the type owns, so leftovers in the wider part of the union don't
// disturb a comparison.
UINT64 HiiValueToUint64(IN CONST FORM_DISPLAY_VALUE *Value) {
  switch (Value->Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return Value->Value.u8;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return Value->Value.u16;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return Value->Value.u32;
    case EFI_IFR_TYPE_TIME:
      // A time has three one-byte fields, so the fourth byte of the 32-bit read is masked off.
      return Value->Value.u32 & 0xFFFFFF;
    default:
      return Value->Value.u64;
  }
}

// Compares two strings, two byte-wise values or two integers; integer widths may differ. Any other
// pairing gives EFI_UNSUPPORTED. On an error Result isn't written, so callers set it to a nonzero
// value first and test the status as well.
EFI_STATUS CompareHiiValues(IN FORM_DISPLAY_VALUE *Value1, IN FORM_DISPLAY_VALUE *Value2, OUT INTN *Result,
                            IN EFI_HII_HANDLE HiiHandle OPTIONAL) {
  if (Value1->Type == EFI_IFR_TYPE_STRING && Value2->Type == EFI_IFR_TYPE_STRING) {
    if (Value1->Value.string == 0 || Value2->Value.string == 0) {
      return EFI_INVALID_PARAMETER;
    }
    // The same string identifier means the same text, so nothing has to be loaded.
    if (Value1->Value.string == Value2->Value.string) {
      *Result = 0;
      return EFI_SUCCESS;
    }
    Zel::PoolPtr<CHAR16> First(GetDisplayString(Value1->Value.string, HiiHandle));
    Zel::PoolPtr<CHAR16> Second(GetDisplayString(Value2->Value.string, HiiHandle));
    if (!First || !Second) {
      return EFI_NOT_FOUND;
    }
    *Result = StrCmp(First.Get(), Second.Get());
    return EFI_SUCCESS;
  }
  if (IsTypeInBuffer(Value1) && IsTypeInBuffer(Value2)) {
    CONST UINT8 *Buf1;
    CONST UINT8 *Buf2;
    UINT16 Len1;
    UINT16 Len2;
    GetBufAndLenForValue(Value1, &Buf1, &Len1);
    GetBufAndLenForValue(Value2, &Buf2, &Len2);
    // The common part decides first and the length only breaks a tie: {1, 2} against {1, 2, 3} is
    // equal over two bytes, then gives -1 because it is shorter.
    UINT16 Shorter = Len1 < Len2 ? Len1 : Len2;
    INTN Compared = Shorter == 0 ? 0 : CompareMem(Buf1, Buf2, Shorter);
    if (Compared == 0 && Len1 != Len2) {
      Compared = Len1 > Len2 ? 1 : -1;
    }
    *Result = Compared > 0 ? 1 : (Compared < 0 ? -1 : 0);
    return EFI_SUCCESS;
  }
  if (IsTypeInUint64(Value1) && IsTypeInUint64(Value2)) {
    INT64 Difference = static_cast<INT64>(HiiValueToUint64(Value1) - HiiValueToUint64(Value2));
    *Result = Difference > 0 ? 1 : (Difference < 0 ? -1 : 0);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// Copies an option's value out of its variable-length opcode. Clearing the target first matters,
// because callers read the full 64 bits through u64 whatever the option's type.
VOID ValueOfOption(IN CONST FORM_DISPLAY_OPTION *Option, OUT FORM_DISPLAY_VALUE *Value) {
  ZeroMem(Value, sizeof(*Value));
  CONST EFI_IFR_ONE_OF_OPTION *OpCode = Option->OptionOpCode;
  Value->Type = OpCode->Type;
  UINTN Length = OpCode->Header.Length;
  UINTN Offset = OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value);
  if (Length > Offset) {
    // The opcode carries only the bytes that its value needs. The value starts at offset 6, so an
    // opcode of length 7 gives one byte. The upper limit keeps a longer opcode from writing past
    // the union.
    UINTN Size = Length - Offset;
    if (Size > sizeof(Value->Value)) {
      Size = sizeof(Value->Value);
    }
    CopyMem(&Value->Value, reinterpret_cast<CONST UINT8 *>(OpCode) + Offset, Size);
  }
}

// Returns NULL for an empty list, because the head's forward link then points back to the head,
// which is not part of an option.
FORM_DISPLAY_OPTION *FirstOption(IN FORM_DISPLAY_STATEMENT *Statement) {
  if (IsListEmpty(&Statement->OptionListHead)) {
    return NULL;
  }
  return CR(Statement->OptionListHead.ForwardLink, FORM_DISPLAY_OPTION, Link, DISPLAY_QUESTION_OPTION_SIGNATURE);
}

// Returns the first option in list order with an equal value, so with duplicates the current order
// decides. An option that can't be compared with the value counts as no match. NULL means that
// none fits.
FORM_DISPLAY_OPTION *FindOptionForValue(IN FORM_DISPLAY_STATEMENT *Statement, IN FORM_DISPLAY_VALUE *Value) {
  LIST_ENTRY *Head = &Statement->OptionListHead;
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
    FORM_DISPLAY_OPTION *Option = CR(Link, FORM_DISPLAY_OPTION, Link, DISPLAY_QUESTION_OPTION_SIGNATURE);
    FORM_DISPLAY_VALUE OptionValue;
    ValueOfOption(Option, &OptionValue);
    INTN Result = 1;
    if (!EFI_ERROR(CompareHiiValues(&OptionValue, Value, &Result, NULL)) && Result == 0) {
      return Option;
    }
  }
  return NULL;
}

// Zero means that the type can't be an array element; OrderedListCapacity and FindArrayData both
// check for it.
UINTN ElementSize(IN UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    default:
      return 0;
  }
}

// The number of elements that may be read or written: the smaller of the declared container count
// and what the buffer holds. With 8 containers, 6 bytes and 16-bit elements, the result is 3. A
// missing buffer gives 0, so loops bounded by it never touch the array.
UINTN OrderedListCapacity(IN CONST FORM_DISPLAY_STATEMENT *Statement, IN UINT8 ElementType) {
  CONST EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  UINTN MaxContainers = OpCode->Length > 13 ? reinterpret_cast<CONST UINT8 *>(OpCode)[13] : 0;
  UINTN Size = ElementSize(ElementType);
  if (Size == 0 || Statement->CurrentValue.Buffer == NULL) {
    return 0;
  }
  UINTN Room = Statement->CurrentValue.BufferLen / Size;
  return MaxContainers < Room ? MaxContainers : Room;
}

// Index isn't checked, so callers stay below OrderedListCapacity. The unaligned reads are needed
// because the array is a plain byte buffer. An unsupported type reads as 0, which looks like the
// end of the list.
UINT64 GetArrayData(IN CONST VOID *Array, IN UINT8 Type, IN UINTN Index) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Array);
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
      return Bytes[Index];
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Bytes + Index * 2));
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + Index * 4));
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Bytes + Index * 8));
    default:
      return 0;
  }
}

// Keeps only the low bytes that fit the element width and does nothing for an unsupported type. As
// in GetArrayData, the caller has to bound Index.
VOID SetArrayData(IN VOID *Array, IN UINT8 Type, IN UINTN Index, IN UINT64 Value) {
  UINT8 *Bytes = static_cast<UINT8 *>(Array);
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
      Bytes[Index] = static_cast<UINT8>(Value);
      break;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      WriteUnaligned16(reinterpret_cast<UINT16 *>(Bytes + Index * 2), static_cast<UINT16>(Value));
      break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      WriteUnaligned32(reinterpret_cast<UINT32 *>(Bytes + Index * 4), static_cast<UINT32>(Value));
      break;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      WriteUnaligned64(reinterpret_cast<UINT64 *>(Bytes + Index * 8), Value);
      break;
    default:
      break;
  }
}

// Looks for Value among the elements before the first zero. Because zero ends the list, a search
// for zero finds nothing. Index may be NULL when the position doesn't matter.
BOOLEAN FindArrayData(IN CONST VOID *Array, IN UINT8 Type, IN UINT64 Value, IN UINTN Count, OUT UINTN *Index) {
  UINTN Bits = ElementSize(Type) * 8;
  if (Bits == 0) {
    return FALSE;
  }
  // Value is cut to the element width before comparing: 0x1FF in an 8-bit array is searched as
  // 0xFF. The 64-bit case is separate because shifting a 64-bit number by 64 is undefined.
  UINT64 Masked = Bits == 64 ? Value : Value & ((1ULL << Bits) - 1);
  for (UINTN Position = 0; Position < Count; ++Position) {
    UINT64 Element = GetArrayData(Array, Type, Position);
    if (Element == 0) {
      return FALSE;
    }
    if (Element == Masked) {
      if (Index != NULL) {
        *Index = Position;
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Writes the current value in the base and signedness chosen by the opcode's flags. BufferSize is
// in bytes and must be at least 42, or 21 characters.
EFI_STATUS PrintFormattedNumber(IN FORM_DISPLAY_STATEMENT *Statement, IN OUT CHAR16 *Buffer, IN UINTN BufferSize) {
  if (BufferSize <= 41) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT64 Value = Statement->CurrentValue.Value.u64;
  CONST EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  // An opcode too short to have byte 13 gets flags 0 and so takes the signed decimal branch.
  UINT8 Flags = OpCode->Length > 13 ? reinterpret_cast<CONST UINT8 *>(OpCode)[13] : 0;
  switch (Flags & 0x30) {
    case 0x10:
      UnicodeSPrint(Buffer, BufferSize, u"%ld", Value);
      return EFI_SUCCESS;
    case 0x20:
      UnicodeSPrint(Buffer, BufferSize, u"%lx", Value);
      return EFI_SUCCESS;
    case 0x00: {
      INT64 Signed;
      // The type decides where the sign bit lies. The value 0xFE is -2 as an 8-bit number, but 254
      // as a 16-bit one.
      switch (Statement->CurrentValue.Type) {
        case EFI_IFR_TYPE_NUM_SIZE_8:
          Signed = static_cast<INT8>(Value);
          break;
        case EFI_IFR_TYPE_NUM_SIZE_16:
          Signed = static_cast<INT16>(Value);
          break;
        case EFI_IFR_TYPE_NUM_SIZE_32:
          Signed = static_cast<INT32>(Value);
          break;
        default:
          Signed = static_cast<INT64>(Value);
          break;
      }
      if (Signed < 0) {
        // The minus sign is written separately, and the number behind it is the magnitude.
        UnicodeSPrint(Buffer, BufferSize, u"-%ld", static_cast<UINT64>(0) - static_cast<UINT64>(Signed));
      } else {
        UnicodeSPrint(Buffer, BufferSize, u"%ld", static_cast<UINT64>(Signed));
      }
      return EFI_SUCCESS;
    }
    default:
      // Reached when both display bits are set; the buffer is left untouched.
      return EFI_UNSUPPORTED;
  }
}
