// String package reader. String ids start at 1 and advance by one for every
// string a block carries; skip blocks advance without strings.
#include <HostPkg/HiiStringPackage.h>

#include <cstring>
#include <iterator>

namespace Host {

namespace {

// A little-endian cursor over bytes it does not own. U8, U16, U32 and Skip do not check bounds:
// the caller must first ask Has for the full count. Ucs2 and Scsu do their own checks, since their
// length is known only at the terminator.
class Reader {
 public:
  Reader(const UINT8 *Data, std::size_t Size) : Data_(Data), Size_(Size) {}

  // Written as a subtraction so that a huge Count cannot overflow a sum. It relies on Offset_
  // never passing Size_. With Size_ 10 and Offset_ 8, Has(2) holds and Has(3) does not.
  bool Has(std::size_t Count) const { return Count <= Size_ - Offset_; }
  std::size_t Offset() const { return Offset_; }
  void Skip(std::size_t Count) { Offset_ += Count; }

  UINT8 U8() { return Data_[Offset_++]; }
  UINT16 U16() {
    // Low byte first, so the bytes 34 12 give 0x1234. Reading byte by byte also frees the data
    // from any alignment.
    UINT16 Value = (UINT16)(Data_[Offset_] | (Data_[Offset_ + 1] << 8));
    Offset_ += 2;
    return Value;
  }
  UINT32 U32() {
    UINT32 Value = 0;
    // Starts at the highest byte and shifts it up, so 78 56 34 12 becomes 0x12345678.
    for (int Index = 3; Index >= 0; Index--) {
      Value = (Value << 8) | Data_[Offset_ + Index];
    }
    Offset_ += 4;
    return Value;
  }

  // A NUL-terminated UCS-2 string that must end inside the buffer.
  bool Ucs2(std::u16string &Out) {
    Out.clear();
    for (;;) {
      // A single byte left over counts as unterminated. On false, Out holds the text read so far
      // and should be dropped; on true the terminator has been consumed but not stored.
      if (!Has(2)) {
        return false;
      }
      char16_t Char = (char16_t)U16();
      if (Char == 0) {
        return true;
      }
      Out.push_back(Char);
    }
  }

  // A NUL-terminated SCSU string (Unicode Technical Standard #6), decoded
  // from the initial state. Reserved tags, reserved window offsets, a quoted
  // NUL (which no NUL-terminated string can hold) and characters outside
  // UCS-2 make it Invalid.
  bool Scsu(std::u16string &Out, bool &Invalid) {
    // Two results come back. False means the bytes ran out before the terminator; true with
    // Invalid set means decoding stopped early on bad content. Invalid is only ever set here, so
    // the caller clears it first. The static windows serve quoted low bytes, and the dynamic ones
    // are local, so no string inherits the windows of the one before.
    static constexpr UINT32 kStatic[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
    UINT32 Dynamic[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
    UINT32 Active = 0;
    bool Unicode = false;
    Out.clear();
    // Returns false when decoding must stop. A window above 0xFFFF may be defined, and the string
    // is refused only when a character is taken from it.
    auto Emit = [&](UINT32 Char) {
      if (Char == 0 || Char > 0xFFFF) {
        Invalid = true;
        return false;
      }
      Out.push_back((char16_t)Char);
      return true;
    };
    // Turns a code byte into a window start and makes that window active. Code 0x08 gives 0x0400.
    // From 0x68 on, the added 0xAC00 jumps over the middle of the range: 0x68 gives 0x3400 +
    // 0xAC00 = 0xE000. Codes 0x00 and 0xA8 to 0xF8 are refused.
    auto Define = [&](UINT32 Window, UINT8 Code) {
      UINT32 Offset = 0;
      if (Code >= 0x01 && Code <= 0x67) {
        Offset = Code * 0x80u;
      } else if (Code >= 0x68 && Code <= 0xA7) {
        Offset = Code * 0x80u + 0xAC00;
      } else if (Code >= 0xF9) {
        static constexpr UINT32 kFixed[7] = {0x00C0, 0x0250, 0x0370, 0x0530, 0x3040, 0x30A0, 0xFF60};
        Offset = kFixed[Code - 0xF9];
      } else {
        Invalid = true;
        return false;
      }
      Dynamic[Window] = Offset;
      Active = Window;
      return true;
    };
    // The top three bits of High pick the window; the other five and Low form a 13-bit index of
    // 0x80-character steps above 0x10000. High 0x21 and Low 0x02 pick window 1 and index 0x102,
    // which starts at 0x10000 + 0x8100 = 0x18100.
    auto Extended = [&](UINT8 High, UINT8 Low) {
      Dynamic[High >> 5] = 0x10000 + ((((UINT32)(High & 0x1F) << 8) | Low) << 7);
      Active = High >> 5;
    };
    for (;;) {
      if (!Has(1)) {
        return false;
      }
      UINT8 Byte = U8();
      if (Unicode) {
        // In Unicode mode these bytes select a dynamic window and return to single-byte mode. They
        // are tested before the text case because they could also be the high byte of a unit.
        if (Byte >= 0xE0 && Byte <= 0xE7) {
          Active = Byte - 0xE0u;
          Unicode = false;
        } else if (Byte >= 0xE8 && Byte <= 0xEF) {
          if (!Has(1)) {
            return false;
          }
          // Define has already set Invalid when it fails, so true is returned: the string is bad,
          // not cut short.
          if (!Define(Byte - 0xE8u, U8())) {
            return true;
          }
          Unicode = false;
        } else if (Byte == 0xF1) {
          if (!Has(2)) {
            return false;
          }
          // High is read in its own statement because C++ does not fix the order in which two
          // calls in one argument list run.
          UINT8 High = U8();
          Extended(High, U8());
          Unicode = false;
        } else if (Byte == 0xF2) {
          Invalid = true;
          return true;
        } else {
          // UQU quotes a pair that would read as a tag; any other byte
          // starts a big-endian UTF-16 unit.
          if (Byte == 0xF0) {
            // With the quote, F0 E0 41 yields the unit 0xE041; without it, E0 would switch to
            // window 0 and 41 would be read as a letter.
            if (!Has(1)) {
              return false;
            }
            Byte = U8();
          }
          if (!Has(1)) {
            return false;
          }
          UINT32 Char = ((UINT32)Byte << 8) | U8();
          // Unicode mode ends on a zero unit of two bytes, where single-byte mode ends on one zero
          // byte.
          if (Char == 0) {
            return true;
          }
          Out.push_back((char16_t)Char);
        }
        // Keeps a byte handled in Unicode mode away from the single-byte rules below.
        continue;
      }
      if (Byte == 0) {
        return true;
      }
      if (Byte >= 0x80) {
        // The upper half is read through the active window. At the start that is window 0 at
        // 0x0080, so byte 0xE9 gives 0x0080 + 0x69 = 0x00E9.
        if (!Emit(Dynamic[Active] + (Byte - 0x80u))) {
          return true;
        }
      } else if (Byte >= 0x20 || Byte == 0x09 || Byte == 0x0A || Byte == 0x0D) {
        // These bytes stand for themselves whatever window is active, and none can be zero or too
        // large, so Emit is not needed.
        Out.push_back((char16_t)Byte);
      } else if (Byte >= 0x01 && Byte <= 0x08) {
        if (!Has(1)) {
          return false;
        }
        UINT8 Quoted = U8();
        UINT32 Window = Byte - 0x01u;
        // Quotes one character from a window without changing Active. A low byte uses the static
        // table and a high byte the dynamic one: 05 14 gives 0x2000 + 0x14 = 0x2014.
        if (!Emit(Quoted < 0x80 ? kStatic[Window] + Quoted : Dynamic[Window] + (Quoted - 0x80u))) {
          return true;
        }
      } else if (Byte == 0x0B) {
        if (!Has(2)) {
          return false;
        }
        UINT8 High = U8();
        Extended(High, U8());
      } else if (Byte == 0x0E) {
        if (!Has(2)) {
          return false;
        }
        // Quotes one big-endian unit and stays in single-byte mode. The high byte is taken in a
        // separate statement to fix the reading order.
        UINT32 Char = (UINT32)U8() << 8;
        if (!Emit(Char | U8())) {
          return true;
        }
      } else if (Byte == 0x0F) {
        Unicode = true;
      } else if (Byte >= 0x10 && Byte <= 0x17) {
        // Changes the window for the upper-half bytes that follow. After 12, window 2 at 0x0400 is
        // active and byte 0x90 gives 0x0410.
        Active = Byte - 0x10u;
      } else if (Byte >= 0x18 && Byte <= 0x1F) {
        if (!Has(1)) {
          return false;
        }
        if (!Define(Byte - 0x18u, U8())) {
          return true;
        }
      } else {
        Invalid = true;  // 0x0C is reserved
        return true;
      }
    }
  }

 private:
  const UINT8 *Data_;
  std::size_t Size_;
  std::size_t Offset_ = 0;
};

// Gives a result that carries no packages, so a caller never sees partly parsed ones. BlockParser
// has its own Fail, which hides this one inside that class.
HiiParseResult Fail(EFI_STATUS Status, std::string Error) {
  HiiParseResult Result;
  Result.Status = Status;
  Result.Error = std::move(Error);
  return Result;
}

// The string blocks of one package, one block kind per step. Each step
// reads its block after the type byte and returns false with Error set when
// the block is malformed.
class BlockParser {
 public:
  BlockParser(Reader &In, HiiStringPackageInfo &Package, std::string &Error)
      : In_(In), Package_(Package), Error_(Error) {}

  // Reads blocks up to the end block.
  bool Run() {
    for (;;) {
      // Running out of bytes is an error even after complete strings, because only the end block
      // settles the next free id.
      if (!In_.Has(1)) {
        return Fail("string blocks end without an end block");
      }
      // Taken before the type byte, since an extended block's length is counted from there.
      std::size_t BlockStart = In_.Offset();
      UINT8 Type = In_.U8();
      if (Type == EFI_HII_SIBT_END) {
        // Includes ids passed by trailing skips: one string and then a skip of 3 moves the id from
        // 1 to 2 to 5.
        Package_.NextStringId = NextId_;
        return true;
      }
      if (!Block(Type, BlockStart)) {
        return false;
      }
    }
  }

 private:
  // Ids are 16 bits: a string past the last one, or a skip past it, makes
  // the package corrupt rather than wrap onto ids already given.
  static constexpr UINT32 kIdsEnd = 0x10000;

  // Related block types share a reader and differ only in flags for a font byte, a list count or
  // the width of a field. Add a type here only with code that consumes all of its bytes, or the
  // next step would take its data for a type.
  bool Block(UINT8 Type, std::size_t BlockStart) {
    switch (Type) {
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        return Ucs2String(Type == EFI_HII_SIBT_STRING_UCS2_FONT, BlockStart);
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        return Ucs2Strings(Type == EFI_HII_SIBT_STRINGS_UCS2_FONT);
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        return ScsuStrings(Type == EFI_HII_SIBT_STRING_SCSU_FONT || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT,
                           Type == EFI_HII_SIBT_STRINGS_SCSU || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT);
      case EFI_HII_SIBT_DUPLICATE:
        return Duplicate();
      case EFI_HII_SIBT_SKIP1:
      case EFI_HII_SIBT_SKIP2:
        return Skip(Type == EFI_HII_SIBT_SKIP1 ? 1 : 2);
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4:
        return Extended(Type == EFI_HII_SIBT_EXT1 ? 1 : (Type == EFI_HII_SIBT_EXT2 ? 2 : 4), BlockStart);
      default:
        // An unknown block has no length that could be trusted to step over it, so parsing stops.
        return Fail("unknown string block type " + std::to_string(Type));
    }
  }

  // Always false, so that a reader can record the reason and leave in one return statement.
  bool Fail(std::string Why) {
    Error_ = std::move(Why);
    return false;
  }

  bool Add(std::u16string Text, bool HasFont, UINT8 FontId) {
    // NextId_ is wider than an id and reaches 0x10000 once id 65535 is given. The test must
    // precede the cast, which would turn that value into id 0.
    if (NextId_ >= kIdsEnd) {
      return Fail("more than 65535 strings");
    }
    Package_.Strings[(EFI_STRING_ID)NextId_] = {std::move(Text), FontId, HasFont};
    NextId_++;
    return true;
  }

  bool Ucs2String(bool WithFont, std::size_t BlockStart) {
    UINT8 Font = 0;
    if (WithFont) {
      // The font byte comes before the text and has to be read even though the font itself need
      // not be defined yet.
      if (!In_.Has(1)) {
        return Fail("truncated font string block");
      }
      Font = In_.U8();
    }
    std::u16string Text;
    if (!In_.Ucs2(Text)) {
      return Fail("unterminated UCS-2 string at offset " + std::to_string(BlockStart));
    }
    return Add(std::move(Text), WithFont, Font);
  }

  bool Ucs2Strings(bool WithFont) {
    // Font byte and count are checked together, then read in that order. A count of 0 is valid and
    // adds no strings.
    if (!In_.Has(WithFont ? 3 : 2)) {
      return Fail("truncated string list block");
    }
    UINT8 Font = WithFont ? In_.U8() : 0;
    UINT16 Count = In_.U16();
    std::u16string Text;
    for (UINT16 Index = 0; Index < Count; Index++) {
      if (!In_.Ucs2(Text)) {
        return Fail("unterminated UCS-2 string in a string list");
      }
      // Text is copied rather than moved because the loop reuses it; Ucs2 clears it at the start
      // of each read.
      if (!Add(Text, WithFont, Font)) {
        return false;
      }
    }
    return true;
  }

  bool ScsuStrings(bool WithFont, bool List) {
    // A list with a font needs 3 bytes, a lone string without one needs 0. A lone string then runs
    // through the same loop with a count of 1.
    std::size_t Fixed = (WithFont ? 1u : 0u) + (List ? 2u : 0u);
    if (!In_.Has(Fixed)) {
      return Fail("truncated SCSU block");
    }
    UINT8 Font = WithFont ? In_.U8() : 0;
    UINT16 Count = List ? In_.U16() : 1;
    std::u16string Text;
    for (UINT16 Index = 0; Index < Count; Index++) {
      bool Invalid = false;
      // The return value is tested before Invalid, and Invalid starts afresh for each string. When
      // either check fails the reader may stand in the middle of a string, so parsing cannot go
      // on.
      if (!In_.Scsu(Text, Invalid)) {
        return Fail("unterminated SCSU string");
      }
      if (Invalid) {
        return Fail("SCSU string with a reserved tag, a reserved window or a character outside UCS-2");
      }
      if (!Add(Text, WithFont, Font)) {
        return false;
      }
    }
    return true;
  }

  bool Duplicate() {
    if (!In_.Has(2)) {
      return Fail("truncated duplicate block");
    }
    EFI_STRING_ID Original = In_.U16();
    auto Found = Package_.Strings.find(Original);
    if (Found == Package_.Strings.end()) {
      return Fail("duplicate of a string that does not precede it");
    }
    // Copied before Add inserts into the same container, so nothing depends on Found staying
    // valid. The new id gets full text and font of its own and keeps no link to the original.
    HiiStringEntry Copy = Found->second;
    return Add(Copy.Text, Copy.HasFont, Copy.FontId);
  }

  bool Skip(std::size_t CountSize) {
    if (!In_.Has(CountSize)) {
      return Fail("truncated skip block");
    }
    UINT32 Count = CountSize == 1 ? In_.U8() : In_.U16();
    // A skip may land exactly on the end: from id 65535 a skip of 1 is accepted, leaving no id for
    // another string, and a skip of 2 fails. The subtraction cannot wrap because NextId_ never
    // exceeds kIdsEnd.
    if (Count > kIdsEnd - NextId_) {
      return Fail("a skip block runs the string ids past 65535");
    }
    NextId_ += Count;
    return true;
  }

  // BlockType, BlockType2, then a length of LengthSize bytes that counts the
  // whole block; only font blocks are read, others are stepped over.
  bool Extended(std::size_t LengthSize, std::size_t BlockStart) {
    if (!In_.Has(1 + LengthSize)) {
      return Fail("truncated extended block");
    }
    UINT8 Type2 = In_.U8();
    std::size_t Length = LengthSize == 1 ? In_.U8() : (LengthSize == 2 ? In_.U16() : In_.U32());
    // The bytes already read: the two type bytes plus the length field, so 3, 4 or 6.
    std::size_t Consumed = In_.Offset() - BlockStart;
    // Length is compared with Consumed first, since the subtraction would otherwise wrap to a huge
    // count. A two-byte length of 20 leaves a body of 16.
    if (Length < Consumed || !In_.Has(Length - Consumed)) {
      return Fail("extended block length runs past the package");
    }
    if (Type2 == EFI_HII_SIBT_FONT) {
      return Font(Length - Consumed);
    }
    In_.Skip(Length - Consumed);
    return true;
  }

  // Font id, size, style, then a name that must end inside the block:
  // GetString hands it out as an EFI_FONT_INFO.
  bool Font(std::size_t Body) {
    // One byte of id, six of size and style, and two for the terminator of an empty name.
    if (Body < 1 + 6 + 2) {
      return Fail("font block too short");
    }
    UINT8 FontId = In_.U8();
    std::vector<UINT8> Font;
    // The id becomes the key and is left out of the stored bytes, so PackageWriter::Font has to
    // add it back.
    for (std::size_t Index = 1; Index < Body; Index++) {
      Font.push_back(In_.U8());
    }
    bool Terminated = false;
    // The name begins at index 6 because the id is gone. Steps of two keep to whole characters, so
    // in 41 00 00 42 the two middle zeros belong to different characters and do not end the name.
    for (std::size_t Index = 6; Index + 1 < Font.size(); Index += 2) {
      if (Font[Index] == 0 && Font[Index + 1] == 0) {
        Terminated = true;
        break;
      }
    }
    if (!Terminated) {
      return Fail("font name is not terminated inside its block");
    }
    // A later block with the same font id replaces the earlier one.
    Package_.Fonts[FontId] = std::move(Font);
    return true;
  }

  Reader &In_;
  HiiStringPackageInfo &Package_;
  std::string &Error_;
  // Ids start at 1. The value is 32 bits wide so that it can hold 0x10000, meaning that no id is
  // left.
  UINT32 NextId_ = 1;
};

}  // namespace

HiiParseResult ParseHiiStringPackage(const UINT8 *Data, std::size_t Size) {
  Reader In(Data, Size);
  // The fixed header is 46 bytes, then at least the tag's terminator.
  if (!In.Has(47)) {
    return Fail(EFI_INVALID_PARAMETER, "too short for a string package header");
  }
  // One word holds the length in its low 24 bits and the type in the top 8.
  UINT32 Word = In.U32();
  UINT32 Length = Word & 0xFFFFFF;
  UINT8 Type = (UINT8)(Word >> 24);
  if (Type != EFI_HII_PACKAGE_STRINGS) {
    return Fail(EFI_INVALID_PARAMETER, "not a string package");
  }
  // The stated length needs its own minimum, because it may be shorter than the buffer that passed
  // the first test.
  if (Length > Size || Length < 47) {
    return Fail(EFI_INVALID_PARAMETER, "package length " + std::to_string(Length) + " does not fit the buffer");
  }
  // A second reader bounded by Length keeps parsing out of bytes that follow this package in a
  // larger buffer.
  Reader Package(Data, Length);
  Package.Skip(4);
  UINT32 HdrSize = Package.U32();
  UINT32 StringInfoOffset = Package.U32();
  // The string blocks must start at or after the header's end and leave at least one byte, enough
  // for an end block. Both ranges are settled here because the code below indexes Data directly.
  if (HdrSize < 47 || HdrSize > Length || StringInfoOffset < HdrSize || StringInfoOffset >= Length) {
    return Fail(EFI_INVALID_PARAMETER, "header size or string offset out of range");
  }
  HiiStringPackageInfo Info;
  // After three 4-byte fields the window takes bytes 12 to 43 and the language name bytes 44 and
  // 45, which is why the tag is read from offset 46.
  for (char16_t &Char : Info.LanguageWindow) {
    Char = (char16_t)Package.U16();
  }
  Info.LanguageName = Package.U16();
  std::size_t TagLength = 0;
  // Bounded by the header, not the package, so that a missing terminator cannot pull string data
  // into the tag. For en-US with HdrSize 52 the scan stops at TagLength 5, and 51 is still inside.
  while (46 + TagLength < HdrSize && Data[46 + TagLength] != 0) {
    TagLength++;
  }
  if (46 + TagLength >= HdrSize) {
    return Fail(EFI_INVALID_PARAMETER, "language tag is not terminated inside the header");
  }
  Info.Language.assign(reinterpret_cast<const char *>(Data + 46), TagLength);
  Reader Blocks(Data + StringInfoOffset, Length - StringInfoOffset);
  HiiParseResult Result;
  // The parser writes its message straight into Result.Error. Strings read before the failure stay
  // in Info and are dropped with it.
  if (!BlockParser(Blocks, Info, Result.Error).Run()) {
    Result.Status = EFI_INVALID_PARAMETER;
    return Result;
  }
  Result.Packages.push_back(std::move(Info));
  return Result;
}

namespace {

// Writes a package's bytes, or only counts them: building and sizing share
// one writer so that the length the database checks is the length it
// exports.
class PackageWriter {
 public:
  // A null Out selects counting. The vector is borrowed, and every method must add the same amount
  // to Size_ in both modes, or the sizes promised would differ from the bytes built.
  explicit PackageWriter(std::vector<UINT8> *Out) : Out_(Out) {}

  std::size_t Size() const { return Size_; }

  void U8(UINT8 Value) {
    if (Out_ != nullptr) {
      Out_->push_back(Value);
    }
    Size_++;
  }
  void U16(UINT16 Value) {
    U8((UINT8)Value);
    U8((UINT8)(Value >> 8));
  }
  void U32(UINT32 Value) {
    U16((UINT16)Value);
    U16((UINT16)(Value >> 16));
  }

  void Header(const HiiStringPackageInfo &Package) {
    // The header ends with the tag and its terminator, and the blocks follow at once, so one value
    // serves as both header size and string offset: 52 for en-US.
    UINT32 HdrSize = (UINT32)(46 + Package.Language.size() + 1);
    U32(0);  // length and type, once the length is known
    U32(HdrSize);
    U32(HdrSize);
    // Exactly 16 units are written whatever the container holds, since the fixed part of the
    // header must stay 46 bytes.
    for (std::size_t Index = 0; Index < 16; Index++) {
      U16(Index < Package.LanguageWindow.size() ? Package.LanguageWindow[Index] : 0);
    }
    U16(Package.LanguageName);
    for (char Char : Package.Language) {
      U8((UINT8)Char);
    }
    U8(0);
  }

  void Font(UINT8 FontId, const std::vector<UINT8> &Font) {
    // A font block read from a four-byte length may not fit a two-byte one.
    std::size_t Body = 1 + Font.size();
    // The length counts the whole block, so 4 or 6 bytes of block header are added. 65530 font
    // bytes make a body of 65531 and a length of 65535, which still fits; one byte more needs the
    // four-byte form.
    if (4 + Body <= 0xFFFF) {
      U8(EFI_HII_SIBT_EXT2);
      U8(EFI_HII_SIBT_FONT);
      U16((UINT16)(4 + Body));
    } else {
      U8(EFI_HII_SIBT_EXT4);
      U8(EFI_HII_SIBT_FONT);
      U32((UINT32)(6 + Body));
    }
    U8(FontId);
    if (Out_ != nullptr) {
      Out_->insert(Out_->end(), Font.begin(), Font.end());
    }
    Size_ += Font.size();
  }

  void Skip(UINT32 Count) {
    // A count of 0 writes nothing. 65600 takes a two-byte skip of 65535 and a one-byte skip of 65,
    // five bytes in all.
    while (Count > 0) {
      if (Count <= 0xFF) {
        U8(EFI_HII_SIBT_SKIP1);
        U8((UINT8)Count);
        return;
      }
      UINT16 Step = Count > 0xFFFF ? 0xFFFF : (UINT16)Count;
      U8(EFI_HII_SIBT_SKIP2);
      U16(Step);
      Count -= Step;
    }
  }

  void String(const HiiStringEntry &Entry) {
    if (Entry.HasFont) {
      U8(EFI_HII_SIBT_STRING_UCS2_FONT);
      U8(Entry.FontId);
    } else {
      U8(EFI_HII_SIBT_STRING_UCS2);
    }
    std::size_t Length = 2 * (Entry.Text.size() + 1);
    // Counted before the null test, so sizing a string does not walk through its text.
    Size_ += Length;
    if (Out_ == nullptr) {
      return;
    }
    // Texts run to megabytes: written in place rather than byte by byte.
    std::size_t At = Out_->size();
    Out_->resize(At + Length);
    // Taken after the resize, which may move the buffer.
    UINT8 *Write = Out_->data() + At;
    for (char16_t Char : Entry.Text) {
      *Write++ = (UINT8)Char;
      *Write++ = (UINT8)(Char >> 8);
    }
    Write[0] = 0;
    Write[1] = 0;
  }

  // Everything after the header: font blocks, then the strings in id order
  // with skips over the gaps up to NextStringId, then the end block.
  void Blocks(const HiiStringPackageInfo &Package) {
    for (const auto &[FontId, Font] : Package.Fonts) {
      // The loop variable Font hides the method of that name, so this-> is needed to call it.
      this->Font(FontId, Font);
    }
    UINT32 NextId = 1;
    for (const auto &[Id, Entry] : Package.Strings) {
      // Depends on Strings being ordered by id with no id 0; otherwise the subtraction would wrap.
      // With strings 1 and 4, the first skip is 0 and writes nothing, and the second is 2.
      Skip(Id - NextId);
      String(Entry);
      NextId = (UINT32)Id + 1;
    }
    // The test avoids a wrap when NextStringId does not lie past the last string. The closing skip
    // keeps the next free id when the package is parsed again.
    if (Package.NextStringId > NextId) {
      Skip(Package.NextStringId - NextId);
    }
    U8(EFI_HII_SIBT_END);
  }

 private:
  std::vector<UINT8> *Out_;
  std::size_t Size_ = 0;
};

}  // namespace

// Counts first and then writes, so the reserved space is enough and long texts are not moved as
// the buffer grows. Strings are written as single UCS-2 blocks, so a package read from SCSU, list
// or duplicate blocks keeps its strings but not its original bytes.
std::vector<UINT8> BuildHiiStringPackage(const HiiStringPackageInfo &Package) {
  std::vector<UINT8> Out;
  Out.reserve(HiiStringPackageSize(Package));
  PackageWriter Writer(&Out);
  Writer.Header(Package);
  Writer.Blocks(Package);
  // Filled in last because the length is known only now. It must fit in 24 bits or it would run
  // into the type byte; HiiStringPackageSize gives the same figure before anything is built.
  UINT32 Word = (UINT32)Out.size() | ((UINT32)EFI_HII_PACKAGE_STRINGS << 24);
  std::memcpy(Out.data(), &Word, 4);
  return Out;
}

// Must make the same calls as BuildHiiStringPackage, since that function reserves by this result.
std::size_t HiiStringPackageSize(const HiiStringPackageInfo &Package) {
  PackageWriter Counter(nullptr);
  Counter.Header(Package);
  Counter.Blocks(Package);
  return Counter.Size();
}

std::size_t HiiFontBlockSize(const std::vector<UINT8> &Font) {
  PackageWriter Counter(nullptr);
  // The id passed does not matter, because it takes one byte whatever its value.
  Counter.Font(0, Font);
  return Counter.Size();
}

// Covers the block alone, without skips around it. A two-letter text without a font takes 1 + 2 *
// 3 = 7 bytes.
std::size_t HiiStringBlockSize(const HiiStringEntry &Entry) {
  PackageWriter Counter(nullptr);
  Counter.String(Entry);
  return Counter.Size();
}

// Measures the stretch between the strings on either side of Id, with Entry placed at Id or, for
// null, with nothing there. Comparing two calls gives the size change of an edit without measuring
// the whole package. With strings 1 and 5 and Id 3, the empty stretch is one skip of 2 bytes; a
// two-letter text there makes it 2 + 7 + 2 = 11.
std::size_t HiiStringSpanSize(const HiiStringPackageInfo &Package, EFI_STRING_ID Id, const HiiStringEntry *Entry,
                              UINT32 End) {
  // The two bounds step around an entry already at Id, so what is stored there does not affect the
  // result. End stands in for the next string when none follows.
  auto After = Package.Strings.upper_bound(Id);
  auto Before = Package.Strings.lower_bound(Id);
  UINT32 From = Before == Package.Strings.begin() ? 1 : (UINT32)std::prev(Before)->first + 1;
  UINT32 To = After == Package.Strings.end() ? End : (UINT32)After->first;
  // Yields 0 instead of wrapping when the range is empty or End lies below Id.
  auto Gap = [](UINT32 First, UINT32 Last) { return Last > First ? Last - First : 0; };
  PackageWriter Counter(nullptr);
  // An empty Id joins the gaps on both sides into one skip, as Blocks would write it.
  if (Entry == nullptr) {
    Counter.Skip(Gap(From, To));
  } else {
    Counter.Skip(Gap(From, Id));
    Counter.String(*Entry);
    Counter.Skip(Gap((UINT32)Id + 1, To));
  }
  return Counter.Size();
}

HiiParseResult ParseHiiPackageArray(const UINT8 *Data, std::size_t Size) {
  if (Size < 4) {
    return Fail(EFI_INVALID_PARAMETER, "too short for a package array");
  }
  UINT32 Total = 0;
  // Copied out because the buffer need not be aligned for a 32-bit read.
  std::memcpy(&Total, Data, 4);
  // The total counts its own four bytes, so 4 is an empty array and gives no packages. Bytes past
  // Total are ignored.
  if (Total < 4 || Total > Size) {
    return Fail(EFI_INVALID_PARAMETER, "array length " + std::to_string(Total) + " does not fit the buffer");
  }
  HiiParseResult Result;
  std::size_t Offset = 4;
  while (Offset < Total) {
    if (Total - Offset < 4) {
      return Fail(EFI_INVALID_PARAMETER, "truncated package header");
    }
    UINT32 Word = 0;
    std::memcpy(&Word, Data + Offset, 4);
    UINT32 Length = Word & 0xFFFFFF;
    // The minimum of 4 also keeps the loop moving, since a length of 0 would leave Offset where it
    // is. The upper limit keeps Offset from passing Total.
    if (Length < 4 || Length > Total - Offset) {
      return Fail(EFI_INVALID_PARAMETER, "package length runs past the array");
    }
    // Packages of other types are stepped over by their length without looking at their content.
    if ((Word >> 24) == EFI_HII_PACKAGE_STRINGS) {
      HiiParseResult One = ParseHiiStringPackage(Data + Offset, Length);
      if (EFI_ERROR(One.Status)) {
        // One bad string package fails the whole array: its own status and message are returned,
        // and the packages collected so far are dropped.
        return One;
      }
      for (HiiStringPackageInfo &Package : One.Packages) {
        Result.Packages.push_back(std::move(Package));
      }
    }
    Offset += Length;
  }
  return Result;
}

}  // namespace Host
