// The file's bytes as lines and the lines as bytes again: 8-bit text one
// byte per character, or UCS-2 after its FF FE tag; each line keeps the end
// that followed it, so text read and saved unchanged gives the same bytes.
#include "TextEditor.h"

namespace {

constexpr UINT8 kUnicodeTag[] = {0xFF, 0xFE};

// The code units of a file's text, 8 or 16 bits wide.
struct TextUnits {
  CONST UINT8 *Bytes;
  UINTN Count;
  BOOLEAN Wide;

  CHAR16 At(UINTN Index) const {
    return Wide ? static_cast<CHAR16>(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8)) : Bytes[Index];
  }
};

EDITOR_LINE *LineFromUnits(CONST TextUnits &Text, UINTN Start, UINTN Count, EDITOR_LINE_END Type) {
  EDITOR_LINE *Line = EditorLineAllocate(Count, Type);
  if (Line == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    Line->Buffer[Index] = Text.At(Start + Index);
  }
  return Line;
}

// The line end at Index, which holds a CR or an LF, and its length.
EDITOR_LINE_END LineEndAt(CONST TextUnits &Text, UINTN Index, UINTN *Length) {
  CONST CHAR16 First = Text.At(Index);
  // The NUL stands in for a missing second unit, so a CR or LF at the very end is read as a single
  // end without going past the text.
  CONST CHAR16 Second = Index + 1 < Text.Count ? Text.At(Index + 1) : CHAR_NULL;
  *Length = 2;
  // Two different characters form one end, two equal ones are two ends: LF LF gives two lines
  // ended by LF, while LF CR LF gives an LfCr and then an Lf.
  if (First == CHAR_CARRIAGE_RETURN && Second == CHAR_LINEFEED) {
    return LineEndCrLf;
  }
  if (First == CHAR_LINEFEED && Second == CHAR_CARRIAGE_RETURN) {
    return LineEndLfCr;
  }
  *Length = 1;
  return First == CHAR_CARRIAGE_RETURN ? LineEndCr : LineEndLf;
}

// Takes the NULL of a failed line allocation as well, so callers can pass the result straight in.
EFI_STATUS AppendLine(LIST_ENTRY *Lines, UINTN *NumLines, EDITOR_LINE *Line) {
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InsertNodeAtTail(Lines, &Line->Link);
  ++*NumLines;
  return EFI_SUCCESS;
}

// Writes at most 4 bytes, which Bytes must have room for: a UCS-2 CR LF is 0D 00 0A 00.
// LineEndNone writes nothing and gives a count of 0.
VOID EncodeLineEnd(EDITOR_FILE_TYPE Type, EDITOR_LINE_END End, UINT8 *Bytes, UINTN *Count) {
  UINT8 Chars[2];
  UINTN Length = 0;
  switch (End) {
    case LineEndLf:
      Chars[Length++] = CHAR_LINEFEED;
      break;
    case LineEndCr:
      Chars[Length++] = CHAR_CARRIAGE_RETURN;
      break;
    case LineEndCrLf:
      Chars[Length++] = CHAR_CARRIAGE_RETURN;
      Chars[Length++] = CHAR_LINEFEED;
      break;
    case LineEndLfCr:
      Chars[Length++] = CHAR_LINEFEED;
      Chars[Length++] = CHAR_CARRIAGE_RETURN;
      break;
    default:
      break;
  }
  *Count = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Bytes[(*Count)++] = Chars[Index];
    if (Type == FileTypeUnicode) {
      Bytes[(*Count)++] = 0;
    }
  }
}

}  // namespace

// The same bytes a save would write for this end in the buffer's present encoding.
VOID FileBufferEncodeLineEnd(IN EDITOR_LINE_END Type, OUT UINT8 *Bytes, OUT UINTN *Count) {
  EncodeLineEnd(FileBuffer.FileType, Type, Bytes, Count);
}

// Bytes may be empty or hold the tag alone; both give success with no lines, and TakeText then
// adds the empty one. On failure the lines made so far are freed and the list is left empty.
EFI_STATUS FileBufferParseText(IN CONST UINT8 *Bytes, IN UINTN Size, OUT LIST_ENTRY *Lines, OUT UINTN *NumLines,
                               OUT EDITOR_FILE_TYPE *Type) {
  InitializeListHead(Lines);
  *NumLines = 0;
  TextUnits Text = {Bytes, Size, FALSE};
  *Type = FileTypeAscii;
  if (Size >= sizeof(kUnicodeTag) && CompareMem(Bytes, kUnicodeTag, sizeof(kUnicodeTag)) == 0) {
    // After the 2-byte tag each character needs 2 bytes, so an odd size cannot be UCS-2 text.
    if (Size % 2 != 0) {
      return EFI_LOAD_ERROR;
    }
    *Type = FileTypeUnicode;
    // The tag counts as one unit: 10 bytes hold 4 characters.
    Text = {Bytes + sizeof(kUnicodeTag), Size / 2 - 1, TRUE};
  }
  UINTN Start = 0;
  // Each round uses up at least one unit, a character or a line end, so the loop ends. For "ab"
  // and LF the first round adds "ab" with its LF and then an empty line, so NumLines is 2.
  while (Start < Text.Count) {
    UINTN End = Start;
    while (End < Text.Count && Text.At(End) != CHAR_CARRIAGE_RETURN && Text.At(End) != CHAR_LINEFEED) {
      ++End;
    }
    UINTN EndLength = 0;
    CONST EDITOR_LINE_END LineEnd = End < Text.Count ? LineEndAt(Text, End, &EndLength) : LineEndNone;
    EFI_STATUS Status = AppendLine(Lines, NumLines, LineFromUnits(Text, Start, End - Start, LineEnd));
    Start = End + EndLength;
    // A file that ends with a line end has an empty last line.
    if (!EFI_ERROR(Status) && LineEnd != LineEndNone && Start == Text.Count) {
      Status = AppendLine(Lines, NumLines, EditorLineCreate(u"", 0, LineEndNone));
    }
    if (EFI_ERROR(Status)) {
      FileBufferFreeLineList(Lines);
      *NumLines = 0;
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferEncodeText(IN LIST_ENTRY *Lines, IN EDITOR_FILE_TYPE Type, OUT UINT8 **Bytes, OUT UINTN *Size) {
  CONST UINTN Width = Type == FileTypeUnicode ? 2 : 1;
  constexpr UINTN kMaxLineEnd = 4;
  UINTN Total = Type == FileTypeUnicode ? sizeof(kUnicodeTag) : 0;
  for (LIST_ENTRY *Link = GetFirstNode(Lines); Link != Lines; Link = GetNextNode(Lines, Link)) {
    CONST EDITOR_LINE *Line = EditorLineFromLink(Link);
    // Dividing instead of multiplying keeps the test itself from overflowing. Total is an upper
    // bound with 4 bytes for every line end, so the writes below need no checks; Size reports what
    // was really used.
    if (Line->Size > (MAX_UINTN - kMaxLineEnd - Total) / Width) {
      return EFI_OUT_OF_RESOURCES;
    }
    Total += Line->Size * Width + kMaxLineEnd;
  }
  UINT8 *Out = static_cast<UINT8 *>(AllocatePool(Total == 0 ? 1 : Total));
  if (Out == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  if (Type == FileTypeUnicode) {
    CopyMem(Out, kUnicodeTag, sizeof(kUnicodeTag));
    Used = sizeof(kUnicodeTag);
  }
  // A line without an end of its own takes the nearest one above it.
  EDITOR_LINE_END LastType = LineEndCrLf;
  for (LIST_ENTRY *Link = GetFirstNode(Lines); Link != Lines; Link = GetNextNode(Lines, Link)) {
    CONST EDITOR_LINE *Line = EditorLineFromLink(Link);
    if (Line->Type != LineEndNone) {
      LastType = Line->Type;
    }
    for (UINTN Index = 0; Index < Line->Size; ++Index) {
      Out[Used++] = static_cast<UINT8>(Line->Buffer[Index]);
      if (Width == 2) {
        Out[Used++] = static_cast<UINT8>(Line->Buffer[Index] >> 8);
      }
    }
    // The last line gets no end, which mirrors the parser: "ab" with LF and the empty line after
    // it give back just "ab" and LF.
    if (!IsNodeAtEnd(Lines, Link)) {
      UINTN Count = 0;
      EncodeLineEnd(Type, LastType, Out + Used, &Count);
      Used += Count;
    }
  }
  *Bytes = Out;
  *Size = Used;
  return EFI_SUCCESS;
}
