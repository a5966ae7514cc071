// The decoder of the compressed format. It trusts nothing in the stream:
// every bit read stays inside the compressed size, code lengths must form a
// prefix code, and every run, length and distance must fit the output.
// It calls no library, so that the host machine's decompress protocol
// builds it as well.
#include "Compress.h"
#include "CompressFormat.h"

namespace {

using namespace CompressFormat;

class BIT_READER {
 public:
  BIT_READER(CONST UINT8 *Data, UINT32 Size) : mData(Data), mSize(Size) {}

  // FALSE once a read would pass the end of the stream.
  BOOLEAN Read(UINT32 Count, UINT32 *Value) {
    UINT32 Result = 0;
    for (UINT32 Index = 0; Index < Count; Index++) {
      UINT32 Bit;
      if (!ReadBit(&Bit)) {
        return FALSE;
      }
      Result = (Result << 1) | Bit;
    }
    *Value = Result;
    return TRUE;
  }

  BOOLEAN ReadBit(UINT32 *Bit) {
    if (mBitPos >= static_cast<UINT64>(mSize) * 8) {
      return FALSE;
    }
    *Bit = (mData[mBitPos / 8] >> (7 - mBitPos % 8)) & 1;
    mBitPos++;
    return TRUE;
  }

  // How many 1 bits follow, at most Limit + 1 of them, and the ending 0.
  BOOLEAN CountOnes(UINT32 Limit, UINT32 *Ones) {
    *Ones = 0;
    for (;;) {
      UINT32 Bit;
      if (!ReadBit(&Bit)) {
        return FALSE;
      }
      if (Bit == 0 || *Ones > Limit) {
        return Bit == 0;
      }
      (*Ones)++;
    }
  }

 private:
  CONST UINT8 *mData;
  UINT32 mSize;
  UINT64 mBitPos = 0;
};

// A canonical code given by its lengths; a set of one symbol decodes
// without reading a bit.
class HUFFMAN {
 public:
  BOOLEAN SetSingle(UINT32 Symbol, UINT32 SymbolCount) {
    mSingle = TRUE;
    mOnly = static_cast<UINT16>(Symbol);
    return Symbol < SymbolCount;
  }

  // FALSE when the lengths oversubscribe the code space.
  BOOLEAN SetLengths(CONST UINT8 *Lengths, UINT32 SymbolCount) {
    mSingle = FALSE;
    for (UINT16 &Count : mCount) {
      Count = 0;
    }
    for (UINT32 Symbol = 0; Symbol < SymbolCount; Symbol++) {
      mCount[Lengths[Symbol]]++;
    }
    INT32 Left = 1;
    UINT16 Offset[kMaxCodeBits + 1];
    Offset[1] = 0;
    for (UINT32 Length = 1; Length <= kMaxCodeBits; Length++) {
      Left = 2 * Left - mCount[Length];
      if (Left < 0) {
        return FALSE;
      }
      if (Length < kMaxCodeBits) {
        Offset[Length + 1] = static_cast<UINT16>(Offset[Length] + mCount[Length]);
      }
    }
    for (UINT32 Symbol = 0; Symbol < SymbolCount; Symbol++) {
      if (Lengths[Symbol] != 0) {
        mSymbols[Offset[Lengths[Symbol]]++] = static_cast<UINT16>(Symbol);
      }
    }
    return TRUE;
  }

  BOOLEAN Decode(BIT_READER &Reader, UINT32 *Symbol) CONST {
    if (mSingle) {
      *Symbol = mOnly;
      return TRUE;
    }
    INT32 Code = 0;
    INT32 First = 0;
    INT32 Index = 0;
    for (UINT32 Length = 1; Length <= kMaxCodeBits; Length++) {
      UINT32 Bit;
      if (!Reader.ReadBit(&Bit)) {
        return FALSE;
      }
      Code |= static_cast<INT32>(Bit);
      CONST INT32 Count = mCount[Length];
      if (Code - Count < First) {
        *Symbol = mSymbols[Index + (Code - First)];
        return TRUE;
      }
      Index += Count;
      First = (First + Count) << 1;
      Code <<= 1;
    }
    // A code the lengths leave unused.
    return FALSE;
  }

 private:
  BOOLEAN mSingle = TRUE;
  UINT16 mOnly = 0;
  UINT16 mCount[kMaxCodeBits + 1] = {};
  UINT16 mSymbols[kCharSymbols] = {};
};

// The extra and position sets: 3-bit lengths, 7 and above continued in
// unary; after index SkipAfter (if not 0) a 2-bit count of zero lengths.
BOOLEAN ReadShortLengths(BIT_READER &Reader, UINT32 SymbolCount, UINT32 CountBits, UINT32 SkipAfter, HUFFMAN &Code) {
  UINT32 Count;
  if (!Reader.Read(CountBits, &Count)) {
    return FALSE;
  }
  if (Count == 0) {
    UINT32 Only;
    return Reader.Read(CountBits, &Only) && Code.SetSingle(Only, SymbolCount);
  }
  if (Count > SymbolCount) {
    return FALSE;
  }
  UINT8 Lengths[kExtraSymbols] = {};
  UINT32 Index = 0;
  while (Index < Count) {
    UINT32 Length;
    if (!Reader.Read(3, &Length)) {
      return FALSE;
    }
    if (Length == 7) {
      UINT32 Ones;
      if (!Reader.CountOnes(kMaxCodeBits - 7, &Ones) || Length + Ones > kMaxCodeBits) {
        return FALSE;
      }
      Length += Ones;
    }
    Lengths[Index++] = static_cast<UINT8>(Length);
    if (Index == SkipAfter) {
      UINT32 Zeros;
      if (!Reader.Read(2, &Zeros) || Index + Zeros > Count) {
        return FALSE;
      }
      Index += Zeros;
    }
  }
  return Code.SetLengths(Lengths, SymbolCount);
}

BOOLEAN ReadCharLengths(BIT_READER &Reader, CONST HUFFMAN &Extra, HUFFMAN &Code) {
  UINT32 Count;
  if (!Reader.Read(kCharCountBits, &Count)) {
    return FALSE;
  }
  if (Count == 0) {
    UINT32 Only;
    return Reader.Read(kCharCountBits, &Only) && Code.SetSingle(Only, kCharSymbols);
  }
  if (Count > static_cast<UINT32>(kCharSymbols)) {
    return FALSE;
  }
  UINT8 Lengths[kCharSymbols] = {};
  UINT32 Index = 0;
  while (Index < Count) {
    UINT32 Symbol;
    if (!Extra.Decode(Reader, &Symbol)) {
      return FALSE;
    }
    if (Symbol > 2) {
      Lengths[Index++] = static_cast<UINT8>(Symbol - 2);
      continue;
    }
    UINT32 Zeros = 1;
    if (Symbol == 1) {
      if (!Reader.Read(4, &Zeros)) {
        return FALSE;
      }
      Zeros += 3;
    } else if (Symbol == 2) {
      if (!Reader.Read(kCharCountBits, &Zeros)) {
        return FALSE;
      }
      Zeros += 20;
    }
    if (Zeros > Count - Index) {
      return FALSE;
    }
    Index += Zeros;
  }
  return Code.SetLengths(Lengths, kCharSymbols);
}

struct BLOCK_CODES {
  HUFFMAN Extra;
  HUFFMAN Char;
  HUFFMAN Position;
};

BOOLEAN ReadBlockCodes(BIT_READER &Reader, BLOCK_CODES &Codes) {
  return ReadShortLengths(Reader, kExtraSymbols, kExtraCountBits, 3, Codes.Extra) &&
         ReadCharLengths(Reader, Codes.Extra, Codes.Char) &&
         ReadShortLengths(Reader, kPosSymbols, kPosCountBits, 0, Codes.Position);
}

BOOLEAN ReadDistance(BIT_READER &Reader, CONST HUFFMAN &Position, UINT32 *Distance) {
  UINT32 Bits;
  if (!Position.Decode(Reader, &Bits)) {
    return FALSE;
  }
  UINT32 Value = Bits;
  if (Bits > 1) {
    UINT32 Low;
    if (!Reader.Read(Bits - 1, &Low)) {
      return FALSE;
    }
    Value = (1U << (Bits - 1)) | Low;
  }
  *Distance = Value + 1;
  return TRUE;
}

BOOLEAN DecodeStream(BIT_READER &Reader, UINT8 *Output, UINT32 OutputSize) {
  BLOCK_CODES Codes;
  UINT32 BlockLeft = 0;
  UINT32 Done = 0;
  while (Done < OutputSize) {
    if (BlockLeft == 0) {
      // A block without items would let a damaged stream loop for ever.
      if (!Reader.Read(16, &BlockLeft) || BlockLeft == 0 || !ReadBlockCodes(Reader, Codes)) {
        return FALSE;
      }
    }
    BlockLeft--;
    UINT32 Symbol;
    if (!Codes.Char.Decode(Reader, &Symbol)) {
      return FALSE;
    }
    if (Symbol < 256) {
      Output[Done++] = static_cast<UINT8>(Symbol);
      continue;
    }
    CONST UINT32 Length = Symbol - 256 + kMinMatch;
    UINT32 Distance;
    if (!ReadDistance(Reader, Codes.Position, &Distance) || Distance > Done || Length > OutputSize - Done) {
      return FALSE;
    }
    // Byte by byte: a match may overlap the bytes it produces.
    for (UINT32 Index = 0; Index < Length; Index++, Done++) {
      Output[Done] = Output[Done - Distance];
    }
  }
  return TRUE;
}

UINT32 ReadLittle32(CONST UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

}  // namespace

EFI_STATUS DecompressGetInfo(IN CONST VOID *Source, IN UINT64 SourceSize, OUT UINT32 *DestinationSize) {
  if (DestinationSize == NULL || (Source == NULL && SourceSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Source);
  if (SourceSize < kHeaderSize || ReadLittle32(Bytes) > SourceSize - kHeaderSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  *DestinationSize = ReadLittle32(Bytes + 4);
  return EFI_SUCCESS;
}

EFI_STATUS Decompress(IN CONST VOID *Source, IN UINT64 SourceSize, OUT VOID *Destination, IN UINT32 DestinationSize) {
  UINT32 Claimed;
  EFI_STATUS Status = DecompressGetInfo(Source, SourceSize, &Claimed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Claimed != DestinationSize || (Destination == NULL && DestinationSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Source);
  BIT_READER Reader(Bytes + kHeaderSize, ReadLittle32(Bytes));
  return DecodeStream(Reader, static_cast<UINT8 *>(Destination), DestinationSize) ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}
