// The print engine: one pass over the format, writing into a buffer or only
// counting what would be written.
#include "PrintLibInternal.h"

#include <Uefi/DataTypes.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

namespace {

constexpr UINTN kKeptFlags = FORMAT_UNICODE | OUTPUT_UNICODE | COUNT_ONLY_NO_PRINT;

// Characters are read a byte at a time, low byte first, so that a UCS-2
// argument inside a packed structure prints like any other.
UINTN ReadCharacter(CONST CHAR8 *Text, UINTN Size, UINTN Index) {
  CONST UINT8 *Bytes = (CONST UINT8 *)Text + Index * Size;
  return Size == 2 ? (UINTN)Bytes[0] | ((UINTN)Bytes[1] << 8) : (UINTN)Bytes[0];
}

// The widest field and the largest precision: the most characters whose
// UCS-2 text and terminator could be addressed, so no output can tell a
// wider field from this one, and adding a sign to it cannot wrap.
constexpr UINTN kFieldLimit = MAX_UINTN / sizeof(CHAR16) - 1;

UINTN PadCount(UINTN Width, UINTN Precision) {
  return Width > Precision ? Width - Precision : 0;
}

// Where the characters go. Every write is cut at the end of the buffer, in
// the middle of a conversion too; count-only mode never touches memory.
class PrintOutput {
 public:
  PrintOutput(CHAR8 *Buffer, UINTN BufferSize, UINTN Flags)
      : Start_(Buffer),
        Position_(Buffer),
        Increment_((Flags & OUTPUT_UNICODE) != 0 ? 2 : 1),
        CountOnly_((Flags & COUNT_ONLY_NO_PRINT) != 0) {
    if (!CountOnly_) {
      End_ = Buffer + (BufferSize - 1) * Increment_;
    }
  }

  bool Full() const { return !CountOnly_ && Position_ >= End_; }

  void Fill(UINTN Count, UINTN Character) {
    if (CountOnly_) {
      Counted_ = Count > MAX_UINTN - Counted_ ? MAX_UINTN : Counted_ + Count;
      return;
    }
    UINTN Room = (UINTN)(End_ - Position_) / Increment_;
    if (Count > Room) {
      Count = Room;
    }
    Position_ = InternalPrintFillBuffer(Position_, End_, (INTN)Count, Character, (INTN)Increment_);
  }

  // The reserved last character always has room for the terminator.
  UINTN Finish() {
    if (CountOnly_) {
      return Counted_;
    }
    Position_[0] = 0;
    if (Increment_ == 2) {
      Position_[1] = 0;
      ASSERT(StrSize((CONST CHAR16 *)Start_) != 0);
    } else {
      ASSERT(AsciiStrSize(Start_) != 0);
    }
    return (UINTN)(Position_ - Start_) / Increment_;
  }

 private:
  CHAR8 *Start_;
  CHAR8 *Position_;
  CHAR8 *End_ = nullptr;
  UINTN Increment_;
  bool CountOnly_;
  UINTN Counted_ = 0;
};

// Width, precision and flags of one directive; all reset at each format
// character.
struct Directive {
  UINTN Width = 0;
  UINTN Precision = 1;
  bool ExplicitPrecision = false;
  bool LeftJustify = false;
  bool PrefixSign = false;
  bool PrefixBlank = false;
  bool Comma = false;
  bool Long = false;
  bool ZeroPad = false;
};

void PrintNumber(PrintOutput &Output, Directive Field, UINT64 Value, UINTN Radix, CHAR8 Prefix) {
  if (Radix != 10) {
    Field.Comma = false;
  }
  if (Field.Comma) {
    Field.ZeroPad = false;
    Field.Precision = 1;
  }
  CHAR8 Scratch[MAXIMUM_VALUE_CHARACTERS];
  CHAR8 *MostSignificant = InternalPrintValueToString(Scratch, Value, Radix);
  UINTN Digits = (UINTN)(MostSignificant - Scratch);
  if (Value == 0 && Field.Precision == 0) {
    Digits = 0;
  }
  UINTN Count = Digits;
  if (Field.Comma && Digits > 0) {
    Count += (Digits - 1) / 3;
  }
  if (Prefix != 0) {
    Count++;
    Field.Precision++;
  }
  if (Field.ZeroPad && Field.Width != 0 && !Field.LeftJustify && !Field.ExplicitPrecision) {
    Field.Precision = Field.Width;
  }
  if (Field.Precision < Count) {
    Field.Precision = Count;
  }

  if (!Field.LeftJustify) {
    Output.Fill(PadCount(Field.Width, Field.Precision), ' ');
  }
  if (Prefix != 0) {
    Output.Fill(1, (UINTN)Prefix);
  }
  Output.Fill(Field.Precision - Count, '0');
  for (UINTN Index = 0; Index < Digits; Index++) {
    Output.Fill(1, (UINTN)(UINT8)MostSignificant[-(INTN)Index]);
    UINTN Remaining = Digits - 1 - Index;
    if (Field.Comma && Remaining != 0 && Remaining % 3 == 0) {
      Output.Fill(1, ',');
    }
  }
  if (Field.LeftJustify) {
    Output.Fill(PadCount(Field.Width, Field.Precision), ' ');
  }
}

// Text is CharacterSize bytes per character and ends with a 0. Without an
// explicit precision the whole text is taken and the precision starts at
// DefaultPrecision; a precision above the length pads with blanks in front.
void PrintText(PrintOutput &Output, Directive Field, CONST CHAR8 *Text, UINTN CharacterSize, UINTN DefaultPrecision) {
  UINTN Count = 0;
  if (Field.ExplicitPrecision) {
    while (Count < Field.Precision && ReadCharacter(Text, CharacterSize, Count) != 0) {
      Count++;
    }
  } else {
    while (ReadCharacter(Text, CharacterSize, Count) != 0) {
      Count++;
    }
    Field.Precision = DefaultPrecision;
  }
  if (Field.Precision < Count) {
    Field.Precision = Count;
  }

  if (!Field.LeftJustify) {
    Output.Fill(PadCount(Field.Width, Field.Precision), ' ');
  }
  Output.Fill(Field.Precision - Count, ' ');
  for (UINTN Index = 0; Index < Count && !Output.Full(); Index++) {
    Output.Fill(1, ReadCharacter(Text, CharacterSize, Index));
  }
  if (Field.LeftJustify) {
    Output.Fill(PadCount(Field.Width, Field.Precision), ' ');
  }
}

// Reads the format one character (1 or 2 bytes) at a time.
class FormatReader {
 public:
  FormatReader(CONST CHAR8 *Format, UINTN Flags) : Position_(Format), Size_((Flags & FORMAT_UNICODE) != 0 ? 2 : 1) {}

  UINTN Current() const { return ReadCharacter(Position_, Size_, 0); }
  void Advance() { Position_ += Size_; }

 private:
  CONST CHAR8 *Position_;
  UINTN Size_;
};

// Text outside directives: line ends become CR LF (a lone CR stays one),
// every other character is copied.
void CopyText(FormatReader &Reader, PrintOutput &Output, UINTN Character) {
  Reader.Advance();
  if (Character == '\r') {
    Output.Fill(1, '\r');
    if (Reader.Current() == '\n') {
      Reader.Advance();
      Output.Fill(1, '\n');
    }
  } else if (Character == '\n') {
    Output.Fill(1, '\r');
    Output.Fill(1, '\n');
    if (Reader.Current() == '\r') {
      Reader.Advance();
    }
  } else {
    Output.Fill(1, Character);
  }
}

// A width or precision from the format's digits or from '*', kept within
// the field limit: digits saturate rather than wrap, so a huge number can
// never come out as a small or negative field.
void SetField(Directive &Field, UINTN Value) {
  if (Value > kFieldLimit) {
    Value = kFieldLimit;
  }
  if (Field.ExplicitPrecision) {
    Field.Precision = Value;
  } else {
    Field.Width = Value;
  }
}

// Decimal digits, saturating at MAX_UINTN (a little early, which no field
// limit can tell) instead of wrapping.
UINTN ReadDigits(FormatReader &Reader) {
  constexpr UINTN kLastExact = (MAX_UINTN - 9) / 10;
  UINTN Value = 0;
  for (UINTN Character = Reader.Current(); Character >= '0' && Character <= '9'; Character = Reader.Current()) {
    Value = Value > kLastExact ? MAX_UINTN : Value * 10 + (Character - '0');
    Reader.Advance();
  }
  return Value;
}

// Flags, width and precision after the '%'; returns the conversion
// character (0 when the format ends inside the directive), left current.
UINTN ReadDirective(FormatReader &Reader, VA_LIST &Arguments, Directive &Field) {
  for (;;) {
    UINTN Character = Reader.Current();
    if (Character == '.') {
      Field.ExplicitPrecision = true;
      Field.Precision = 0;
    } else if (Character == '-') {
      Field.LeftJustify = true;
    } else if (Character == '+') {
      Field.PrefixSign = true;
    } else if (Character == ' ') {
      Field.PrefixBlank = true;
    } else if (Character == ',') {
      Field.Comma = true;
    } else if (Character == 'l' || Character == 'L') {
      Field.Long = true;
    } else if (Character == '*') {
      SetField(Field, VA_ARG(Arguments, UINTN));
    } else if (Character >= '0' && Character <= '9') {
      if (Character == '0' && !Field.ExplicitPrecision) {
        Field.ZeroPad = true;
      }
      SetField(Field, ReadDigits(Reader));
      continue;
    } else {
      return Character;
    }
    Reader.Advance();
  }
}

// The integer argument of a numeric conversion: 64 bits with 'l', else 32.
UINT64 FetchUnsigned(VA_LIST &Arguments, const Directive &Field) {
  return Field.Long ? VA_ARG(Arguments, UINT64) : (UINT64)VA_ARG(Arguments, UINT32);
}

INT64 FetchSigned(VA_LIST &Arguments, const Directive &Field) {
  return Field.Long ? VA_ARG(Arguments, INT64) : (INT64)VA_ARG(Arguments, INT32);
}

// What a numeric conversion prints: the magnitude, in which radix, after
// which sign or blank (0: none).
struct ConversionNumber {
  UINT64 Value;
  UINTN Radix;
  CHAR8 Prefix;
};

ConversionNumber SignedNumber(VA_LIST &Arguments, const Directive &Field) {
  INT64 Value = FetchSigned(Arguments, Field);
  CHAR8 Prefix = Value < 0 ? '-' : Field.PrefixSign ? '+' : Field.PrefixBlank ? ' ' : 0;
  return {Value < 0 ? 0 - (UINT64)Value : (UINT64)Value, 10, Prefix};
}

ConversionNumber UnsignedNumber(VA_LIST &Arguments, const Directive &Field) {
  return {FetchUnsigned(Arguments, Field), 10, (CHAR8)(Field.PrefixBlank ? ' ' : 0)};
}

// %X pads with zeros as if the directive asked for them.
ConversionNumber HexNumber(VA_LIST &Arguments, Directive &Field, bool Upper) {
  if (Upper) {
    Field.ZeroPad = true;
  }
  return {FetchUnsigned(Arguments, Field), 16, (CHAR8)(Field.PrefixSign ? '+' : Field.PrefixBlank ? ' ' : 0)};
}

// A pointer is every hexadecimal digit of 64 bits.
ConversionNumber PointerNumber(VA_LIST &Arguments, Directive &Field) {
  Field.ZeroPad = true;
  Field.Long = true;
  return {(UINT64)(UINTN)VA_ARG(Arguments, VOID *), 16, 0};
}

// Formats the numeric conversions; false for any other character.
bool PrintNumericConversion(PrintOutput &Output, Directive Field, UINTN Character, VA_LIST &Arguments) {
  ConversionNumber Number;
  switch (Character) {
    case 'd':
      Number = SignedNumber(Arguments, Field);
      break;
    case 'u':
      Number = UnsignedNumber(Arguments, Field);
      break;
    case 'x':
    case 'X':
      Number = HexNumber(Arguments, Field, Character == 'X');
      break;
    case 'p':
      Number = PointerNumber(Arguments, Field);
      break;
    default:
      return false;
  }
  PrintNumber(Output, Field, Number.Value, Number.Radix, Number.Prefix);
  return true;
}

// What a text conversion prints: CharacterSize bytes per character up to a
// 0, and the precision it starts from when the directive gives none.
struct ConversionText {
  CONST CHAR8 *Text;
  UINTN CharacterSize;
  UINTN DefaultPrecision;
};

// Room for what the text conversions format themselves.
struct TextScratch {
  CHAR16 Single[2];
  CHAR8 Value[MAXIMUM_VALUE_CHARACTERS];
};

ConversionText UnicodeStringText(VA_LIST &Arguments) {
  CONST CHAR16 *String = VA_ARG(Arguments, CONST CHAR16 *);
  if (String == NULL) {
    return {"<null string>", 1, 0};
  }
  return {(CONST CHAR8 *)String, 2, 0};
}

ConversionText AsciiStringText(VA_LIST &Arguments) {
  CONST CHAR8 *String = VA_ARG(Arguments, CONST CHAR8 *);
  return {String == NULL ? "<null string>" : String, 1, 0};
}

// One UCS-2 character as a text of its own.
ConversionText SingleText(TextScratch &Scratch, UINTN Character) {
  Scratch.Single[0] = (CHAR16)Character;
  Scratch.Single[1] = 0;
  return {(CONST CHAR8 *)Scratch.Single, 2, 1};
}

ConversionText GuidText(VA_LIST &Arguments, TextScratch &Scratch) {
  CONST EFI_GUID *Guid = VA_ARG(Arguments, CONST EFI_GUID *);
  if (Guid == NULL) {
    return {"<null guid>", 1, 1};
  }
  // Read without alignment, by offset: a GUID inside a packed record is
  // common, so not even a field is taken through the pointer.
  CONST UINT8 *Bytes = (CONST UINT8 *)Guid;
  CONST UINT8 *Data4 = Bytes + OFFSET_OF(EFI_GUID, Data4);
  InternalSPrint(Scratch.Value, MAXIMUM_VALUE_CHARACTERS, 0, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                 ReadUnaligned32((CONST UINT32 *)(Bytes + OFFSET_OF(EFI_GUID, Data1))),
                 ReadUnaligned16((CONST UINT16 *)(Bytes + OFFSET_OF(EFI_GUID, Data2))),
                 ReadUnaligned16((CONST UINT16 *)(Bytes + OFFSET_OF(EFI_GUID, Data3))), Data4[0], Data4[1], Data4[2],
                 Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
  return {Scratch.Value, 1, 1};
}

ConversionText TimeText(VA_LIST &Arguments, TextScratch &Scratch) {
  CONST EFI_TIME *Time = VA_ARG(Arguments, CONST EFI_TIME *);
  if (Time == NULL) {
    return {"<null time>", 1, 1};
  }
  InternalSPrint(Scratch.Value, MAXIMUM_VALUE_CHARACTERS, 0, "%02d/%02d/%04d  %02d:%02d", Time->Month, Time->Day,
                 Time->Year, Time->Hour, Time->Minute);
  return {Scratch.Value, 1, 1};
}

ConversionText StatusText(VA_LIST &Arguments, TextScratch &Scratch) {
  RETURN_STATUS Status = VA_ARG(Arguments, RETURN_STATUS);
  CONST CHAR8 *Text = InternalPrintStatusString(Status);
  if (Text != NULL) {
    return {Text, 1, 1};
  }
  InternalSPrint(Scratch.Value, MAXIMUM_VALUE_CHARACTERS, 0, "%08X", (UINT32)Status);
  return {Scratch.Value, 1, 1};
}

// A line end as the conversion: CR LF as one field, a lone CR as its own.
// Reader moves past the line end, the LF of a CR LF and the CR of an LF CR
// included.
ConversionText LineEndText(FormatReader &Reader, UINTN Character) {
  Reader.Advance();
  if (Character == '\r' && Reader.Current() != '\n') {
    return {"\r", 1, 1};
  }
  if (Reader.Current() == (Character == '\r' ? '\n' : '\r')) {
    Reader.Advance();
  }
  return {"\r\n", 1, 1};
}

// The text conversions and every other character, which prints itself.
// Character 0 (the format ends inside the directive) prints an empty field.
ConversionText TextOf(FormatReader &Reader, UINTN Character, VA_LIST &Arguments, TextScratch &Scratch) {
  switch (Character) {
    case 0:
      return {"", 1, 0};
    case '\r':
    case '\n':
      return LineEndText(Reader, Character);
    case 's':
    case 'S':
      return UnicodeStringText(Arguments);
    case 'a':
      return AsciiStringText(Arguments);
    case 'c':
      return SingleText(Scratch, VA_ARG(Arguments, UINTN) & 0xFFFF);
    case 'g':
      return GuidText(Arguments, Scratch);
    case 't':
      return TimeText(Arguments, Scratch);
    case 'r':
      return StatusText(Arguments, Scratch);
    default:
      return SingleText(Scratch, Character);
  }
}

// The conversion character Character of Field, with the format left after
// it.
void PrintConversion(FormatReader &Reader, PrintOutput &Output, const Directive &Field, UINTN Character,
                     VA_LIST &Arguments) {
  if (PrintNumericConversion(Output, Field, Character, Arguments)) {
    Reader.Advance();
    return;
  }
  // Line ends move the reader themselves; the end of the format stays.
  bool Advance = Character != 0 && Character != '\r' && Character != '\n';
  TextScratch Scratch;
  ConversionText Text = TextOf(Reader, Character, Arguments, Scratch);
  PrintText(Output, Field, Text.Text, Text.CharacterSize, Text.DefaultPrecision);
  if (Advance) {
    Reader.Advance();
  }
}

}  // namespace

CHAR8 *EFIAPI InternalPrintFillBuffer(OUT CHAR8 *Buffer, IN CHAR8 *EndBuffer, IN INTN Length, IN UINTN Character,
                                      IN INTN Increment) {
  for (INTN Index = 0; Index < Length && Buffer < EndBuffer; Index++) {
    Buffer[0] = (CHAR8)Character;
    if (Increment != 1) {
      Buffer[1] = (CHAR8)(Character >> 8);
    }
    Buffer += Increment;
  }
  return Buffer;
}

UINTN EFIAPI InternalPrintEngine(OUT CHAR8 *Buffer, IN UINTN BufferSize, IN UINTN Flags, IN CONST CHAR8 *Format,
                                 IN VA_LIST VaListMarker) {
  Flags &= kKeptFlags;
  if ((Flags & COUNT_ONLY_NO_PRINT) == 0) {
    if (BufferSize == 0) {
      return 0;
    }
    ASSERT(Buffer != NULL);
  }
  if ((Flags & FORMAT_UNICODE) != 0) {
    ASSERT(StrSize((CONST CHAR16 *)Format) != 0);
  } else {
    ASSERT(AsciiStrSize(Format) != 0);
  }

  PrintOutput Output(Buffer, BufferSize, Flags);
  FormatReader Reader(Format, Flags);
  // A copy of our own, so that every read below advances the same list on
  // both targets' argument-list representations.
  VA_LIST Arguments;
  VA_COPY(Arguments, VaListMarker);

  for (UINTN Character = Reader.Current(); Character != 0 && !Output.Full(); Character = Reader.Current()) {
    if (Character != '%') {
      CopyText(Reader, Output, Character);
      continue;
    }
    Reader.Advance();
    Directive Field;
    UINTN Conversion = ReadDirective(Reader, Arguments, Field);
    PrintConversion(Reader, Output, Field, Conversion, Arguments);
  }

  VA_END(Arguments);
  return Output.Finish();
}

UINTN EFIAPI InternalSPrint(OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN UINTN Flags, IN CONST CHAR8 *FormatString,
                            ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  UINTN Result = InternalPrintEngine(StartOfBuffer, BufferSize, Flags, FormatString, Marker);
  VA_END(Marker);
  return Result;
}
