// Windows onto blocks and fragments of a packet that share its data.
#include "NetBufferInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

VOID EFIAPI NetbufSetBlock(IN OUT NET_BUF *Nbuf, IN UINT8 *Bulk, IN UINT32 Len, IN UINT32 Index) {
  NET_CHECK_NBUF(Nbuf);
  NET_CHECK_VECTOR(Nbuf->Vector);
  ASSERT(Index < Nbuf->BlockOpNum);
  ASSERT(Index < Nbuf->Vector->BlockNum);
  if (Index >= Nbuf->BlockOpNum || Index >= Nbuf->Vector->BlockNum) {
    return;
  }
  Nbuf->Vector->Block[Index].Len = Len;
  Nbuf->Vector->Block[Index].Bulk = Bulk;
  NetbufSetBlockOp(Nbuf, Bulk, Len, Index);
}

VOID EFIAPI NetbufSetBlockOp(IN OUT NET_BUF *Nbuf, IN UINT8 *Bulk, IN UINT32 Len, IN UINT32 Index) {
  NET_CHECK_NBUF(Nbuf);
  ASSERT(Index < Nbuf->BlockOpNum);
  if (Index >= Nbuf->BlockOpNum) {
    return;
  }
  NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
  Window.BlockHead = Window.Head = Bulk;
  Window.BlockTail = Window.Tail = Bulk + Len;
  Window.Size = Len;
}

VOID EFIAPI NetbufFreeFragment(IN VOID *Arg) {
  NetbufFreeVector(static_cast<NET_VECTOR *>(Arg));
}

namespace {

// Where a byte range of a packet lies: its first and last windows, the skip
// into the first and the bytes used of each.
struct FragmentSpan {
  UINT32 First;
  UINT32 Last;
  UINT32 FirstSkip;
  UINT32 FirstLen;
  UINT32 LastLen;
};

// The caller has checked that Offset + Len is within TotalSize and Len > 0.
BOOLEAN FindSpan(const NET_BUF *Nbuf, UINT32 Offset, UINT32 Len, FragmentSpan *Span) {
  UINT64 End = (UINT64)Offset + Len;
  UINT64 Cur = 0;
  UINT32 Index = 0;
  while (Index < Nbuf->BlockOpNum && Offset >= Cur + Nbuf->BlockOp[Index].Size) {
    Cur += Nbuf->BlockOp[Index++].Size;
  }
  if (Index == Nbuf->BlockOpNum) {
    return FALSE;
  }
  Span->First = Index;
  Span->FirstSkip = (UINT32)(Offset - Cur);
  Span->FirstLen = Nbuf->BlockOp[Index].Size - Span->FirstSkip;
  if (Len <= Span->FirstLen) {
    Span->Last = Index;
    Span->FirstLen = Span->LastLen = Len;
    return TRUE;
  }
  Cur += Nbuf->BlockOp[Index++].Size;
  while (Index < Nbuf->BlockOpNum && End > Cur + Nbuf->BlockOp[Index].Size) {
    Cur += Nbuf->BlockOp[Index++].Size;
  }
  if (Index == Nbuf->BlockOpNum) {
    return FALSE;
  }
  Span->Last = Index;
  Span->LastLen = (UINT32)(End - Cur);
  return TRUE;
}

}  // namespace

NET_BUF *EFIAPI NetbufGetFragment(IN NET_BUF *Nbuf, IN UINT32 Offset, IN UINT32 Len, IN UINT32 HeadSpace) {
  NET_CHECK_NBUF(Nbuf);
  FragmentSpan Span;
  if (Len == 0 || (UINT64)Offset + Len > Nbuf->TotalSize || !FindSpan(Nbuf, Offset, Len, &Span)) {
    return NULL;
  }
  ASSERT(Span.Last >= Span.First);
  UINT32 Windows = Span.Last - Span.First + 1;
  NET_BUF *Child;
  UINT32 Next = 0;
  if (HeadSpace > 0) {
    // A vector of its own for the head room, which keeps the parent's
    // vector alive through its free callback.
    Zel::PoolPtr<UINT8> Room(static_cast<UINT8 *>(AllocatePool(HeadSpace)));
    if (!Room) {
      return NULL;
    }
    Child = NetbufAllocStruct(1, Windows + 1);
    if (Child == NULL) {
      return NULL;
    }
    NET_VECTOR *Vector = Child->Vector;
    Vector->Free = NetbufFreeFragment;
    Vector->Arg = Nbuf->Vector;
    Vector->Flag = NET_VECTOR_OWN_FIRST;
    Vector->Len = HeadSpace;
    NetbufSetBlock(Child, Room.Take(), HeadSpace, 0);
    Child->BlockOp[0].Head = Child->BlockOp[0].Tail;
    Child->BlockOp[0].Size = 0;
    Next = 1;
  } else {
    Child = NetbufAllocStruct(0, Windows);
    if (Child == NULL) {
      return NULL;
    }
    Child->Vector = Nbuf->Vector;
  }
  Nbuf->Vector->RefCnt++;
  Child->TotalSize = Len;

  NetbufSetBlockOp(Child, Nbuf->BlockOp[Span.First].Head + Span.FirstSkip, Span.FirstLen, Next++);
  for (UINT32 Index = Span.First + 1; Index < Span.Last; Index++) {
    NetbufSetBlockOp(Child, Nbuf->BlockOp[Index].Head, Nbuf->BlockOp[Index].Size, Next++);
  }
  if (Span.Last != Span.First) {
    NetbufSetBlockOp(Child, Nbuf->BlockOp[Span.Last].Head, Span.LastLen, Next);
  }
  CopyMem(Child->ProtoData, Nbuf->ProtoData, NET_PROTO_DATA);
  return Child;
}
