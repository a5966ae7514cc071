// String packages read in place and rebuilt on change (see StringPackage.h).
// Their bytes come from drivers, so every block is bounded by the package
// before it is read, and nothing is assumed about alignment.
#include "StringPackage.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Reads string packages where they lie and makes changed ones by writing a new copy.
// StringPackageCheck must have accepted a package before the others read or edit its blocks, as
// they follow its offsets and texts without reporting damage. BlockReader decodes one block at a
// time, and ForEachBlock adds the running string id on which finding, counting and editing are
// built. A string's id is not stored but follows from the counts of the blocks before it, so an
// edit must keep those counts. StringPackageSet runs the same writing code twice, first to measure
// and then to fill.
constexpr UINT32 kMaxPackageLength = 0xFFFFFF;
constexpr UINT32 kIdLimit = 0x10000;  // ids are 16-bit and start at 1
// Counts the characters of a language tag without its terminator.
constexpr UINTN kMaxLanguageLength = 255;

// Verbatim blocks give out no ids and are copied unchanged by an edit; the other kinds, apart from
// End, can move the running id.
enum class BlockKind { String, Duplicate, Skip, Verbatim, End };

struct BLOCK {
  BlockKind Kind;
  CONST UINT8 *Start;  // the whole block
  UINTN Size;
  UINTN Count;  // ids it gives out or skips
  BOOLEAN Ucs2;
  BOOLEAN HasFont;
  UINT8 FontId;
  CONST UINT8 *Text;  // the first string of a string block
  EFI_STRING_ID Duplicate;
};

// Goes byte by byte, low byte first, so alignment does not matter: the bytes 34 12 read as 0x1234.
UINT32 Read16(CONST UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8);
}

UINT32 Read32(CONST UINT8 *Bytes) {
  return Read16(Bytes) | (Read16(Bytes + 2) << 16);
}

// Only the single-byte form of SCSU is taken: its bytes are the characters
// U+0000..U+00FF, apart from the window and mode commands, which are refused.
BOOLEAN ScsuPlainByte(UINT8 Byte) {
  return Byte == 0x09 || Byte == 0x0A || Byte == 0x0D || Byte >= 0x20;
}

// The size of a text with its terminator, found within Left bytes; 0 when
// it is not terminated there or holds an SCSU command.
UINTN TextSize(CONST UINT8 *Bytes, UINTN Left, BOOLEAN Ucs2) {
  const UINTN Unit = Ucs2 ? 2 : 1;
  // Offset + Unit keeps a lone last byte of UCS-2 text unread: with Left at 5, only offsets 0 and
  // 2 are tried. The text Hi has size 3 in single bytes and 6 in UCS-2.
  for (UINTN Offset = 0; Offset + Unit <= Left; Offset += Unit) {
    if (Ucs2 ? Read16(Bytes + Offset) == 0 : Bytes[Offset] == 0) {
      return Offset + Unit;
    }
    if (!Ucs2 && !ScsuPlainByte(Bytes[Offset])) {
      return 0;
    }
  }
  return 0;
}

// Holds the unread range of a package. When Next returns FALSE the cursor has not moved, and
// running out of bytes looks the same as a block that is malformed.
class BlockReader {
 public:
  // StringInfoOffset is followed as it stands, so the caller must have made sure that it lies
  // within Length.
  BlockReader(CONST UINT8 *Package, UINTN Length)
      : mCursor(Package + Read32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset))),
        mEnd(Package + Length) {}

  // The next block, or FALSE at a block that does not fit its package.
  BOOLEAN Next(BLOCK *Block) {
    const UINTN Left = (UINTN)(mEnd - mCursor);
    if (Left == 0) {
      return FALSE;
    }
    *Block = {};
    Block->Start = mCursor;
    const UINT8 Type = mCursor[0];
    UINTN Header = 0;
    switch (Type) {
      case EFI_HII_SIBT_END:
        Block->Kind = BlockKind::End;
        Block->Size = 1;
        break;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        Block->Kind = BlockKind::String;
        Block->Ucs2 = Type >= EFI_HII_SIBT_STRING_UCS2;
        // The low bit of the type marks the font form and the next bit the form with a count. Type
        // 0x17 is thus UCS-2 with both: a 4-byte header whose last two bytes are the count.
        Block->HasFont = (Type & 1) != 0;
        const BOOLEAN Several = (Type & 2) != 0;
        Header = 1 + (Block->HasFont ? 1 : 0) + (Several ? 2 : 0);
        // The font id and the count may be read only once the header is known to fit.
        if (Left < Header) {
          return FALSE;
        }
        Block->FontId = Block->HasFont ? mCursor[1] : 0;
        Block->Count = Several ? Read16(mCursor + Header - 2) : 1;
        Block->Text = mCursor + Header;
        UINTN Used = Header;
        // The block does not state its size, so each terminator has to be found. A count of 0
        // passes as a bare header that gives out no id.
        for (UINTN Index = 0; Index < Block->Count; Index++) {
          const UINTN Size = TextSize(mCursor + Used, Left - Used, Block->Ucs2);
          if (Size == 0) {
            return FALSE;
          }
          Used += Size;
        }
        Block->Size = Used;
        break;
      }
      case EFI_HII_SIBT_DUPLICATE:
        Block->Kind = BlockKind::Duplicate;
        Block->Size = 3;
        Block->Count = 1;
        // A cut-off block is not read here; the size test after the switch refuses it.
        if (Left >= 3) {
          Block->Duplicate = (EFI_STRING_ID)Read16(mCursor + 1);
        }
        break;
      case EFI_HII_SIBT_SKIP2:
      case EFI_HII_SIBT_SKIP1:
        Block->Kind = BlockKind::Skip;
        Block->Size = Type == EFI_HII_SIBT_SKIP2 ? 3 : 2;
        if (Left >= Block->Size) {
          Block->Count = Type == EFI_HII_SIBT_SKIP2 ? Read16(mCursor + 1) : mCursor[1];
        }
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4:
        // Fonts and other extended blocks give out no id; their length is
        // the whole block's.
        Block->Kind = BlockKind::Verbatim;
        // The block type and a second type byte come first, then a length of 1, 2 or 4 bytes.
        Header = Type == EFI_HII_SIBT_EXT1 ? 3 : (Type == EFI_HII_SIBT_EXT2 ? 4 : 6);
        if (Left < Header) {
          return FALSE;
        }
        Block->Size = Type == EFI_HII_SIBT_EXT1
                          ? mCursor[2]
                          : (Type == EFI_HII_SIBT_EXT2 ? Read16(mCursor + 2) : Read32(mCursor + 2));
        // A length smaller than its own header is refused; a length of 0 would leave the cursor on
        // the same block for ever.
        if (Block->Size < Header) {
          return FALSE;
        }
        break;
      default:
        return FALSE;
    }
    // The common bound for kinds whose size was set without looking at Left; it must come before
    // the cursor moves.
    if (Block->Size > Left) {
      return FALSE;
    }
    mCursor += Block->Size;
    return TRUE;
  }

 private:
  CONST UINT8 *mCursor;
  CONST UINT8 *mEnd;
};

// The Index-th text of a checked string block.
CONST UINT8 *NthText(CONST BLOCK &Block, UINTN Index) {
  CONST UINT8 *Text = Block.Text;
  const UINTN Left = (UINTN)(Block.Start + Block.Size - Text);
  for (UINTN Skipped = 0; Skipped < Index; Skipped++) {
    // The bound shrinks as Text moves on, so it stays at the block's end.
    Text += TextSize(Text, Left - (UINTN)(Text - Block.Text), Block.Ucs2);
  }
  return Text;
}

// Calls Visit(Block, FirstId) for every block of a checked package up to and
// with its end block; stops early when Visit returns FALSE.
template <typename Visitor>
VOID ForEachBlock(CONST UINT8 *Package, Visitor Visit) {
  BlockReader Reader(Package, PackageLength(Package));
  // Wider than EFI_STRING_ID because the id after the last one can reach 0x10000.
  UINT32 Id = 1;
  BLOCK Block;
  while (Reader.Next(&Block)) {
    if (!Visit(Block, Id) || Block.Kind == BlockKind::End) {
      return;
    }
    Id += (UINT32)Block.Count;
  }
}

// Writes bytes, or only counts them when there is no buffer yet.
class Writer {
 public:
  explicit Writer(UINT8 *Out) : mOut(Out) {}
  VOID Bytes(CONST VOID *Source, UINTN Size) {
    if (mOut != NULL) {
      CopyMem(mOut + mUsed, Source, Size);
    }
    mUsed += Size;
  }
  VOID Byte(UINT8 Value) { Bytes(&Value, 1); }
  VOID Word(UINT32 Value) {
    Byte((UINT8)Value);
    Byte((UINT8)(Value >> 8));
  }
  UINT8 *Out() const { return mOut; }
  UINTN Used() const { return mUsed; }

 private:
  UINT8 *mOut;
  UINTN mUsed = 0;
};

// New text is written as UCS-2 whatever the old block used. Like passes on the font of the string
// being replaced; NULL writes the plain form.
VOID WriteNewText(Writer &Out, CONST BLOCK *Like, CONST CHAR16 *Text) {
  const BOOLEAN HasFont = Like != NULL && Like->HasFont;
  Out.Byte(HasFont ? EFI_HII_SIBT_STRING_UCS2_FONT : EFI_HII_SIBT_STRING_UCS2);
  if (HasFont) {
    Out.Byte(Like->FontId);
  }
  Out.Bytes(Text, (StrLen(Text) + 1) * sizeof(CHAR16));
}

// One string of a string block as a block of its own, its text as it was.
VOID WriteOldText(Writer &Out, CONST BLOCK &Block, CONST UINT8 *Text) {
  const UINT8 Type = Block.Ucs2 ? EFI_HII_SIBT_STRING_UCS2 : EFI_HII_SIBT_STRING_SCSU;
  // The font form's type is one above the plain form's.
  Out.Byte(Block.HasFont ? (UINT8)(Type + 1) : Type);
  if (Block.HasFont) {
    Out.Byte(Block.FontId);
  }
  const UINTN Left = (UINTN)(Block.Start + Block.Size - Text);
  Out.Bytes(Text, TextSize(Text, Left, Block.Ucs2));
}

// One block can skip at most 0xFFFF ids, so a larger count is split. A count of 0 writes nothing,
// which the callers rely on at the edges of a gap.
VOID WriteSkip(Writer &Out, UINT32 Count) {
  while (Count > 0) {
    const UINT32 Part = Count > 0xFFFF ? 0xFFFF : Count;
    Out.Byte(EFI_HII_SIBT_SKIP2);
    Out.Word(Part);
    Count -= Part;
  }
}

// Copies the header, then the blocks, with Text in the place of Target and the other ids
// unchanged. Bytes between the header and the first block, or after the end block, are not carried
// over. The output must depend on the arguments alone, as it is produced once to measure and once
// to write.
VOID WriteEdited(CONST UINT8 *Package, EFI_STRING_ID Target, CONST CHAR16 *Text, Writer &Out) {
  const UINT32 HeaderSize = Read32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize));
  Out.Bytes(Package, HeaderSize);
  ForEachBlock(Package, [&](CONST BLOCK &Block, UINT32 Id) {
    const BOOLEAN Covers = Target >= Id && Target < Id + Block.Count;
    switch (Block.Kind) {
      case BlockKind::String:
        // Blocks with several strings are split into single ones even when Target lies elsewhere;
        // their order, and so their ids, stay the same.
        for (UINTN Index = 0; Index < Block.Count; Index++) {
          if (Id + Index == Target) {
            WriteNewText(Out, &Block, Text);
          } else {
            WriteOldText(Out, Block, NthText(Block, Index));
          }
        }
        break;
      case BlockKind::Skip:
        if (Covers) {
          // Splits the gap around the new string: for a skip of 10 ids from 5 and Target 8, it
          // writes a skip of 3, the text as id 8 and a skip of 6 for ids 9 to 14.
          WriteSkip(Out, Target - Id);
          WriteNewText(Out, NULL, Text);
          WriteSkip(Out, (UINT32)(Id + Block.Count - Target - 1));
        } else {
          Out.Bytes(Block.Start, Block.Size);
        }
        break;
      case BlockKind::Duplicate:
        // The duplicate becomes a string of its own, and the string it repeated keeps its text.
        if (Covers) {
          WriteNewText(Out, NULL, Text);
        } else {
          Out.Bytes(Block.Start, Block.Size);
        }
        break;
      case BlockKind::Verbatim:
        Out.Bytes(Block.Start, Block.Size);
        break;
      case BlockKind::End:
        // Target was not met in the blocks, so it is appended, with a skip over the ids between.
        // With Id 4 and Target 10, ids 4 to 9 are skipped.
        if (Target >= Id) {
          WriteSkip(Out, Target - Id);
          WriteNewText(Out, NULL, Text);
        }
        Out.Byte(EFI_HII_SIBT_END);
        break;
    }
    return TRUE;
  });
}

// Sets the package header's length and type and the blocks' offset.
VOID SealPackage(UINT8 *Package, UINTN Length, UINT32 HeaderSize) {
  // The length is in the low 24 bits and the type in the top 8, so Length must already be within
  // kMaxPackageLength or it would spill into the type.
  const UINT32 Word = (UINT32)Length | ((UINT32)EFI_HII_PACKAGE_STRINGS << 24);
  CopyMem(Package, &Word, sizeof(Word));
  CopyMem(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset), &HeaderSize, sizeof(HeaderSize));
}

}  // namespace

UINTN PackageLength(IN CONST UINT8 *Package) {
  // The mask drops the type, which shares the word with the length.
  return Read32(Package) & kMaxPackageLength;
}

// Accepts a package when its header, language and blocks all fit in Length and an end block closes
// them. Bytes after that end block are not looked at.
EFI_STATUS StringPackageCheck(IN CONST UINT8 *Package, IN UINTN Length) {
  if (Length <= kStringHeaderFixedSize) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 HeaderSize = Read32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize));
  const UINT32 BlocksAt = Read32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset));
  // The header must go past its fixed part, as the language's terminator needs at least one byte,
  // and the blocks may not start inside it.
  if (HeaderSize <= kStringHeaderFixedSize || HeaderSize > Length || BlocksAt < HeaderSize || BlocksAt > Length) {
    return EFI_INVALID_PARAMETER;
  }
  if (TextSize(Package + kStringHeaderFixedSize, HeaderSize - kStringHeaderFixedSize, FALSE) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  BlockReader Reader(Package, Length);
  UINT32 Id = 1;
  BLOCK Block;
  while (Reader.Next(&Block)) {
    if (Block.Kind == BlockKind::End) {
      return EFI_SUCCESS;
    }
    Id += (UINT32)Block.Count;
    // Id is the next free id, so 0x10000 is still allowed: it means that 0xFFFF was the last one
    // given out. One more string would make 0x10001 and be refused.
    if (Id > kIdLimit) {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_INVALID_PARAMETER;
}

CONST CHAR8 *StringPackageLanguage(IN CONST UINT8 *Package) {
  return (CONST CHAR8 *)(Package + kStringHeaderFixedSize);
}

EFI_STRING_ID StringPackageLanguageName(IN CONST UINT8 *Package) {
  return (EFI_STRING_ID)Read16(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName));
}

// Changes the field in place, so the length and the string ids stay valid.
VOID StringPackageSetLanguageName(IN OUT UINT8 *Package, IN EFI_STRING_ID NameId) {
  CopyMem(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName), &NameId, sizeof(NameId));
}

// The end block is visited too and counts 0, so the result is one past the last id, skipped ids
// included. A package with no strings gives 1, a full one 0x10000, which does not fit
// EFI_STRING_ID.
UINT32 StringPackageNextId(IN CONST UINT8 *Package) {
  UINT32 Next = 1;
  ForEachBlock(Package, [&](CONST BLOCK &Block, UINT32 Id) {
    Next = Id + (UINT32)Block.Count;
    return TRUE;
  });
  return Next;
}

EFI_STATUS StringPackageFind(IN CONST UINT8 *Package, IN EFI_STRING_ID StringId, OUT STRING_TEXT *Text) {
  // A duplicate names the string it repeats; one that names another
  // duplicate (or itself) has no text.
  EFI_STRING_ID Wanted = StringId;
  // The first pass finds StringId, the second the string a duplicate names. If id 7 repeats id 3,
  // the second pass looks for 3. Two passes also stop a duplicate that names itself.
  for (UINTN Hop = 0; Hop < 2; Hop++) {
    EFI_STATUS Status = EFI_NOT_FOUND;
    EFI_STRING_ID Repeated = 0;
    ForEachBlock(Package, [&](CONST BLOCK &Block, UINT32 Id) {
      if (Wanted < Id || Wanted >= Id + Block.Count) {
        return TRUE;
      }
      if (Block.Kind == BlockKind::String) {
        *Text = {NthText(Block, Wanted - Id), Block.Ucs2};
        Status = EFI_SUCCESS;
      } else if (Block.Kind == BlockKind::Duplicate) {
        Repeated = Block.Duplicate;
      }
      return FALSE;
    });
    // Status is still EFI_NOT_FOUND for a skipped or absent id, or for a second duplicate. Text
    // found here points into the package and lasts no longer than it.
    if (Repeated == 0 || Hop == 1) {
      return Status;
    }
    Wanted = Repeated;
  }
  return EFI_NOT_FOUND;
}

// Counts characters without the terminator. The loop has no bound of its own and relies on the
// text having been checked.
UINTN StringTextLength(IN CONST STRING_TEXT &Text) {
  UINTN Length = 0;
  while (Text.Ucs2 ? Read16(Text.Bytes + Length * 2) != 0 : Text.Bytes[Length] != 0) {
    Length++;
  }
  return Length;
}

VOID StringTextCopy(IN CONST STRING_TEXT &Text, OUT CHAR16 *Buffer) {
  const UINTN Length = StringTextLength(Text);
  // Runs up to and including Length to copy the terminator, so Buffer needs Length + 1 characters.
  // Single bytes are widened to the same code point.
  for (UINTN Index = 0; Index <= Length; Index++) {
    Buffer[Index] = Text.Ucs2 ? (CHAR16)Read16(Text.Bytes + Index * 2) : Text.Bytes[Index];
  }
}

// Leaves Package as it is and returns an edited copy from the pool, which the caller has to free.
// An id that has no string yet is added.
EFI_STATUS StringPackageSet(IN CONST UINT8 *Package, IN EFI_STRING_ID StringId, IN CONST CHAR16 *Text,
                            OUT UINT8 **Edited) {
  if (StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Writer Measure(NULL);
  WriteEdited(Package, StringId, Text, Measure);
  // The header has 24 bits for the length, so a package grown past them is refused before anything
  // is allocated.
  if (Measure.Used() > kMaxPackageLength) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Out = (UINT8 *)AllocatePool(Measure.Used());
  if (Out == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Writer Write(Out);
  WriteEdited(Package, StringId, Text, Write);
  // The blocks now follow the header directly, whatever offset the old package had, so the header
  // size serves as their offset.
  SealPackage(Out, Write.Used(), Read32(Package + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize)));
  *Edited = Out;
  return EFI_SUCCESS;
}

EFI_STATUS StringPackageMake(IN CONST CHAR8 *Language, OUT UINT8 **Made) {
  // The scan stops at 256 characters: a tag of 255 gives 256 with its terminator and is taken, a
  // longer one gives 257 and is refused.
  const UINTN TagSize = AsciiStrnLenS(Language, kMaxLanguageLength + 1) + 1;
  if (TagSize > kMaxLanguageLength + 1) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 HeaderSize = (UINT32)(kStringHeaderFixedSize + TagSize);
  // The one byte after the header is the end block, which makes an empty package that
  // StringPackageSet can add to.
  const UINTN Length = HeaderSize + 1;
  // Zeroed, so the fields not set below, such as the language name id, start as 0.
  UINT8 *Out = (UINT8 *)AllocateZeroPool(Length);
  if (Out == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Out + OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize), &HeaderSize, sizeof(HeaderSize));
  CopyMem(Out + kStringHeaderFixedSize, Language, TagSize);
  Out[HeaderSize] = EFI_HII_SIBT_END;
  SealPackage(Out, Length, HeaderSize);
  *Made = Out;
  return EFI_SUCCESS;
}
