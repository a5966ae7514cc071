// Reading configuration strings that come from outside: every read checks
// the cursor against the terminator found when the string was opened.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiConfigStringLib.h>

namespace {

// Parses configuration strings in place through a cursor and an end pointer that
// HiiConfigStringOpen sets up, so that call comes before the other reads. The readers match a
// label, let Digits run over the hex digits after it, then check the digit count before converting
// anything. Headers keep pointers into the string rather than copies, so the string must outlive
// them; HiiConfigStringHeaderName and HiiConfigStringHeaderPath decode those digits later. Each
// refusal goes through Refuse, which reports the offending position in Fault.
EFI_STATUS Refuse(CONST CHAR16 *At, CONST CHAR16 **Fault) {
  *Fault = At;
  return EFI_INVALID_PARAMETER;
}

// TRUE when Literal starts at Cursor and ends before End.
BOOLEAN Matches(CONST CHAR16 *Cursor, CONST CHAR16 *End, CONST CHAR16 *Literal) {
  for (; *Literal != 0; Literal++, Cursor++) {
    // End is compared before the character is read, so a literal longer than the remaining text
    // fails without reading past it.
    if (Cursor == End || *Cursor != *Literal) {
      return FALSE;
    }
  }
  return TRUE;
}

// Moves past Literal, or refuses at the cursor.
EFI_STATUS Expect(HII_CONFIG_TEXT *Text, CONST CHAR16 *Literal, CONST CHAR16 **Fault) {
  if (!Matches(Text->Cursor, Text->End, Literal)) {
    return Refuse(Text->Cursor, Fault);
  }
  Text->Cursor += StrLen(Literal);
  return EFI_SUCCESS;
}

// The hex digits from the cursor up to the next "&" or the end; any other
// character is a fault. Returns their count and moves past them.
EFI_STATUS Digits(HII_CONFIG_TEXT *Text, CONST CHAR16 **Digit, UINTN *Count, CONST CHAR16 **Fault) {
  *Digit = Text->Cursor;
  // An empty run succeeds with a count of 0; whether that is acceptable is left to the caller.
  while (Text->Cursor != Text->End && *Text->Cursor != u'&') {
    if (HexCharValue(*Text->Cursor) < 0) {
      return Refuse(Text->Cursor, Fault);
    }
    Text->Cursor++;
  }
  *Count = (UINTN)(Text->Cursor - *Digit);
  return EFI_SUCCESS;
}

// Both digits must already have passed Digits, since HexCharValue gives a negative value for other
// characters. "4" and "1" give 0x41.
UINT8 ByteAt(CONST CHAR16 *Digit) {
  return (UINT8)((HexCharValue(Digit[0]) << 4) | HexCharValue(Digit[1]));
}

}  // namespace

EFI_STATUS EFIAPI HiiConfigStringOpen(IN CONST CHAR16 *String, OUT HII_CONFIG_TEXT *Text, OUT CONST CHAR16 **Fault) {
  UINTN Length = StrnLenS(String, HII_CONFIG_STRING_MAX_LENGTH);
  // Reaching the limit means no terminator was found within it, so the longest accepted string is
  // one character shorter.
  if (Length == HII_CONFIG_STRING_MAX_LENGTH) {
    return Refuse(String + Length, Fault);
  }
  Text->Cursor = String;
  Text->End = String + Length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiConfigStringReadHeader(IN OUT HII_CONFIG_TEXT *Text, OUT HII_CONFIG_HEADER *Header,
                                            OUT CONST CHAR16 **Fault) {
  ZeroMem(Header, sizeof(*Header));
  Header->Start = Text->Cursor;
  EFI_STATUS Status = Expect(Text, u"GUID=", Fault);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONST CHAR16 *Digit = NULL;
  UINTN Count = 0;
  Status = Digits(Text, &Digit, &Count, Fault);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count != 2 * sizeof(EFI_GUID)) {
    // With too few digits the fault is where the next one was expected; with too many it is the
    // 33rd.
    return Refuse(Digit + (Count < 2 * sizeof(EFI_GUID) ? Count : 2 * sizeof(EFI_GUID)), Fault);
  }
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    ((UINT8 *)&Header->Guid)[Index] = ByteAt(Digit + 2 * Index);
  }

  Status = Expect(Text, u"&NAME=", Fault);
  if (!EFI_ERROR(Status)) {
    Status = Digits(Text, &Header->Name, &Count, Fault);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count % 4 != 0) {
    // Four digits make one name character. With 6 digits the fault is at index 4, where the
    // incomplete group starts.
    return Refuse(Header->Name + Count - Count % 4, Fault);
  }
  Header->NameLength = Count / 4;

  Status = Expect(Text, u"&PATH=", Fault);
  if (!EFI_ERROR(Status)) {
    Status = Digits(Text, &Header->Path, &Count, Fault);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count % 2 != 0) {
    return Refuse(Header->Path + Count - 1, Fault);
  }
  Header->PathSize = Count / 2;
  Header->End = Text->Cursor;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI HiiConfigStringAt(IN CONST HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label) {
  // The label is tried only once "&" has matched, so Cursor + 1 is at most End.
  return Matches(Text->Cursor, Text->End, u"&") && Matches(Text->Cursor + 1, Text->End, Label);
}

namespace {

// Moves past "&Label" and the hex digits after it.
EFI_STATUS LabelledDigits(HII_CONFIG_TEXT *Text, CONST CHAR16 *Label, CONST CHAR16 **Digit, UINTN *Count,
                          CONST CHAR16 **Fault) {
  if (!HiiConfigStringAt(Text, Label)) {
    return Refuse(Text->Cursor, Fault);
  }
  Text->Cursor += 1 + StrLen(Label);
  return Digits(Text, Digit, Count, Fault);
}

}  // namespace

EFI_STATUS EFIAPI HiiConfigStringReadNumber(IN OUT HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label, OUT UINT64 *Value,
                                            OUT CONST CHAR16 **Fault) {
  CONST CHAR16 *Digit = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = LabelledDigits(Text, Label, &Digit, &Count, Fault);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Sixteen digits fill a UINT64; a 17th would shift the top digit out, so it is reported as the
  // fault.
  if (Count == 0 || Count > 16) {
    return Refuse(Digit + (Count == 0 ? 0 : 16), Fault);
  }
  UINT64 Number = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Number = (Number << 4) | (UINT64)HexCharValue(Digit[Index]);
  }
  *Value = Number;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiConfigStringReadBytes(IN OUT HII_CONFIG_TEXT *Text, IN CONST CHAR16 *Label,
                                           OUT UINT8 *Buffer OPTIONAL, IN UINTN Size, OUT CONST CHAR16 **Fault) {
  CONST CHAR16 *Digit = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = LabelledDigits(Text, Label, &Digit, &Count, Fault);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // With Size 2, "112233" is refused at its fifth digit. Five digits pass this test, as 5 / 2 is
  // 2, and are caught by the odd-count test below.
  if (Count / 2 > Size) {
    return Refuse(Digit + 2 * Size, Fault);
  }
  if (Count % 2 != 0) {
    return Refuse(Digit + Count - 1, Fault);
  }
  if (Buffer != NULL) {
    // The digits name the last byte first; bytes they do not reach are 0.
    ZeroMem(Buffer, Size);
    UINTN Bytes = Count / 2;
    for (UINTN Index = 0; Index < Bytes; Index++) {
      // "0102" stores 0x02 in Buffer[0] and 0x01 in Buffer[1], the little-endian order of the
      // number.
      Buffer[Bytes - 1 - Index] = ByteAt(Digit + 2 * Index);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiConfigStringSkipElement(IN OUT HII_CONFIG_TEXT *Text, OUT CONST CHAR16 **Fault) {
  CONST CHAR16 *Start = Text->Cursor;
  if (!Matches(Start, Text->End, u"&")) {
    return Refuse(Start, Fault);
  }
  CONST CHAR16 *Cursor = Start + 1;
  while (Cursor != Text->End && *Cursor != u'=' && *Cursor != u'&') {
    Cursor++;
  }
  // A name must have at least one character and be followed by "="; the end is tested before the
  // character there is read.
  if (Cursor == Start + 1 || Cursor == Text->End || *Cursor != u'=') {
    return Refuse(Cursor, Fault);
  }
  Text->Cursor = Cursor + 1;
  CONST CHAR16 *Digit = NULL;
  UINTN Count = 0;
  return Digits(Text, &Digit, &Count, Fault);
}

// The cursor is not moved. If it already stands on "&GUID=", that same position is returned.
CONST CHAR16 *EFIAPI HiiConfigStringPartEnd(IN CONST HII_CONFIG_TEXT *Text) {
  for (CONST CHAR16 *Cursor = Text->Cursor; Cursor != Text->End; Cursor++) {
    if (Matches(Cursor, Text->End, u"&GUID=")) {
      return Cursor;
    }
  }
  return Text->End;
}

// Name must have room for NameLength + 1 characters, the last being the terminator.
VOID EFIAPI HiiConfigStringHeaderName(IN CONST HII_CONFIG_HEADER *Header, OUT CHAR16 *Name) {
  for (UINTN Index = 0; Index < Header->NameLength; Index++) {
    CONST CHAR16 *Digit = Header->Name + 4 * Index;
    Name[Index] = (CHAR16)((ByteAt(Digit) << 8) | ByteAt(Digit + 2));
  }
  Name[Header->NameLength] = 0;
}

// Path must hold PathSize bytes. The digits are in memory order, so nothing is reversed.
VOID EFIAPI HiiConfigStringHeaderPath(IN CONST HII_CONFIG_HEADER *Header, OUT UINT8 *Path) {
  for (UINTN Index = 0; Index < Header->PathSize; Index++) {
    Path[Index] = ByteAt(Header->Path + 2 * Index);
  }
}
