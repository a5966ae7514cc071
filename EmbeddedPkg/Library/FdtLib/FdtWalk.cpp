// The structure block, token by token. Every name, length and offset is
// checked against its block before it is read, so a damaged blob ends the
// walk with an error instead of a read outside the blob.
#include <Library/FdtLib.h>

namespace {

constexpr UINT64 kTokenSize = 4;

UINT64 AlignToken(UINT64 Offset) {
  return (Offset + kTokenSize - 1) & ~(kTokenSize - 1);
}

// Length of the zero-terminated text at Start inside [Start, End), or -1.
INT64 TerminatedLength(CONST UINT8 *Base, UINT64 Start, UINT64 End) {
  for (UINT64 At = Start; At < End; At++) {
    if (Base[At] == 0) {
      return (INT64)(At - Start);
    }
  }
  return -1;
}

INTN Fail(FDT_WALK *Walk, INTN Error) {
  Walk->Ended = TRUE;
  return Error;
}

}  // namespace

VOID EFIAPI FdtWalkStart(IN CONST VOID *Blob, OUT FDT_WALK *Walk) {
  Walk->Blob = static_cast<CONST UINT8 *>(Blob);
  Walk->Version = FdtVersion(Blob);
  Walk->StructBase = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffDtStruct));
  // Before version 17 the structure block runs to the end of the blob.
  Walk->StructSize = Walk->Version >= 17 ? FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, SizeDtStruct))
                                         : FdtTotalSize(Blob) - Walk->StructBase;
  Walk->StringsBase = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffDtStrings));
  Walk->StringsSize = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, SizeDtStrings));
  Walk->Next = 0;
  Walk->Ended = FALSE;
}

INTN EFIAPI FdtWalkNext(IN OUT FDT_WALK *Walk, OUT FDT_ITEM *Item) {
  if (Walk->Ended) {
    return -FDT_ERR_BADSTRUCTURE;
  }
  CONST UINT8 *Struct = Walk->Blob + Walk->StructBase;
  UINT64 Start = Walk->Next;
  *Item = FDT_ITEM{0, (UINT32)Start, NULL, NULL, 0};
  if (Start + kTokenSize > Walk->StructSize) {
    return Fail(Walk, -FDT_ERR_TRUNCATED);
  }
  Item->Token = FdtRead32(Struct + Start);
  UINT64 End = Start + kTokenSize;
  switch (Item->Token) {
    case FDT_BEGIN_NODE: {
      INT64 Length = TerminatedLength(Struct, End, Walk->StructSize);
      if (Length < 0) {
        return Fail(Walk, -FDT_ERR_BADSTRUCTURE);
      }
      Item->Name = reinterpret_cast<CONST CHAR8 *>(Struct + End);
      End += (UINT64)Length + 1;
      break;
    }
    case FDT_PROP: {
      // Length and name offset follow the token.
      if (End + 8 > Walk->StructSize) {
        return Fail(Walk, -FDT_ERR_BADSTRUCTURE);
      }
      UINT32 Length = FdtRead32(Struct + End);
      UINT32 NameOffset = FdtRead32(Struct + End + 4);
      UINT64 ValueStart = End + 8;
      // Old blobs align values of eight bytes or more to eight bytes.
      if (Walk->Version < 16 && Length >= 8 && (ValueStart % 8) != 0) {
        ValueStart += 4;
      }
      if (ValueStart + Length > Walk->StructSize) {
        return Fail(Walk, -FDT_ERR_BADSTRUCTURE);
      }
      if (NameOffset >= Walk->StringsSize) {
        return Fail(Walk, -FDT_ERR_BADOFFSET);
      }
      if (TerminatedLength(Walk->Blob + Walk->StringsBase, NameOffset, Walk->StringsSize) < 0) {
        return Fail(Walk, -FDT_ERR_TRUNCATED);
      }
      Item->Name = reinterpret_cast<CONST CHAR8 *>(Walk->Blob + Walk->StringsBase + NameOffset);
      Item->Value = Struct + ValueStart;
      Item->Length = Length;
      End = ValueStart + Length;
      break;
    }
    case FDT_END_NODE:
    case FDT_NOP:
      break;
    default:
      // FDT_END, or a token this reader does not know: nothing follows.
      Walk->Ended = TRUE;
      return 0;
  }
  Walk->Next = AlignToken(End);
  return 0;
}
