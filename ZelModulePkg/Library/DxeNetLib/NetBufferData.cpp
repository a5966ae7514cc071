// Reading, claiming and trimming the bytes of a packet.
#include "NetBufferInternal.h"

#include <Library/BaseMemoryLib.h>

// Treats a packet as a sequence of windows, each with Size bytes between Head and Tail inside the
// bounds BlockHead and BlockTail, and with TotalSize as the sum. Reserving, claiming and trimming
// only move these pointers; NetbufCopy is what copies bytes. Head room must be reserved while the
// packet is empty, after which NetbufAllocSpace claims bytes at either end, using NetbufGetByte to
// find the window there.
UINT8 *EFIAPI NetbufGetByte(IN NET_BUF *Nbuf, IN UINT32 Offset, OUT UINT32 *Index OPTIONAL) {
  NET_CHECK_NBUF(Nbuf);
  if (Offset >= Nbuf->TotalSize) {
    return NULL;
  }
  UINT64 Cur = 0;
  for (UINT32 Loop = 0; Loop < Nbuf->BlockOpNum; Loop++) {
    NET_BLOCK_OP &Window = Nbuf->BlockOp[Loop];
    // An empty window can never match. With sizes 10, 0 and 20, offset 12 falls in window 2, at
    // its byte 2.
    if (Offset < Cur + Window.Size) {
      if (Index != NULL) {
        *Index = Loop;
      }
      return Window.Head + (Offset - Cur);
    }
    Cur += Window.Size;
  }
  return NULL;
}

VOID EFIAPI NetbufReserve(IN OUT NET_BUF *Nbuf, IN UINT32 Len) {
  NET_CHECK_NBUF(Nbuf);
  NET_CHECK_VECTOR(Nbuf->Vector);
  ASSERT_REPORTING((Nbuf->BlockOpNum == 1) && (Nbuf->TotalSize == 0),
                   "(Nbuf->BlockOpNum == 1) && (Nbuf->TotalSize == 0)");
  ASSERT_REPORTING((Nbuf->Vector->Free == NULL) && (Nbuf->Vector->Len >= Len),
                   "(Nbuf->Vector->Free == ((void *) 0)) && (Nbuf->Vector->Len >= Len)");
  NET_BLOCK_OP &Window = Nbuf->BlockOp[0];
  // Vector->Len ignores earlier reservations: with 60 of 100 bytes reserved, another 50 passes the
  // test above but not this one.
  BOOLEAN Fits = (UINT64)(Window.BlockTail - Window.Tail) >= Len;
  ASSERT_REPORTING(Fits, "Nbuf->BlockOp[0].Tail <= Nbuf->BlockOp[0].BlockTail");
  if (Nbuf->BlockOpNum != 1 || Nbuf->TotalSize != 0 || Nbuf->Vector->Free != NULL || !Fits) {
    return;
  }
  // Moving both ends keeps the window empty and turns the skipped bytes into head room.
  Window.Head += Len;
  Window.Tail += Len;
}

UINT8 *EFIAPI NetbufAllocSpace(IN OUT NET_BUF *Nbuf, IN UINT32 Len, IN BOOLEAN FromHead) {
  NET_CHECK_NBUF(Nbuf);
  NET_CHECK_VECTOR(Nbuf->Vector);
  ASSERT(Len > 0);
  if (Len == 0 || (UINT64)Nbuf->TotalSize + Len > MAX_UINT32) {
    return NULL;
  }
  // Only the window at that end, or its empty neighbour outside the data,
  // can take the bytes: room is never split over two windows.
  UINT32 Index = 0;
  if (FromHead) {
    // The window before the first byte is empty, so bytes claimed there still precede the data.
    // With 4 bytes of head room here and 20 in that window, a claim of 8 goes to that window.
    if (Nbuf->TotalSize != 0 && NetbufGetByte(Nbuf, 0, &Index) != NULL && Index != 0 &&
        (UINT64)(Nbuf->BlockOp[Index].Head - Nbuf->BlockOp[Index].BlockHead) < Len) {
      Index--;
    }
    NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
    if ((UINT64)(Window.Head - Window.BlockHead) < Len) {
      return NULL;
    }
    Window.Head -= Len;
    Window.Size += Len;
    Nbuf->TotalSize += Len;
    return Window.Head;
  }
  if (Nbuf->TotalSize != 0 && NetbufGetByte(Nbuf, Nbuf->TotalSize - 1, &Index) != NULL &&
      Index != Nbuf->BlockOpNum - 1 && (UINT64)(Nbuf->BlockOp[Index].BlockTail - Nbuf->BlockOp[Index].Tail) < Len) {
    Index++;
  }
  NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
  if ((UINT64)(Window.BlockTail - Window.Tail) < Len) {
    return NULL;
  }
  // The claimed bytes start at the old Tail and hold no defined content until the caller writes
  // them.
  UINT8 *Claimed = Window.Tail;
  Window.Tail += Len;
  Window.Size += Len;
  Nbuf->TotalSize += Len;
  return Claimed;
}

VOID EFIAPI NetblockTrim(IN OUT NET_BLOCK_OP *BlockOp, IN UINT32 Len, IN BOOLEAN FromHead) {
  ASSERT_REPORTING((BlockOp != NULL) && (BlockOp->Size >= Len), "(BlockOp != ((void *) 0)) && (BlockOp->Size >= Len)");
  if (BlockOp == NULL || BlockOp->Size < Len) {
    return;
  }
  // Changes this window only; TotalSize is kept in step by NetbufTrim.
  BlockOp->Size -= Len;
  if (FromHead) {
    BlockOp->Head += Len;
  } else {
    BlockOp->Tail -= Len;
  }
}

UINT32 EFIAPI NetbufTrim(IN OUT NET_BUF *Nbuf, IN UINT32 Len, IN BOOLEAN FromHead) {
  NET_CHECK_NBUF(Nbuf);
  if (Len == 0 || Nbuf->TotalSize == 0) {
    return 0;
  }
  // Asking for more than there is empties the packet, and the result tells how much went: 30 from
  // a 20-byte packet returns 20.
  if (Len > Nbuf->TotalSize) {
    Len = Nbuf->TotalSize;
  }
  Nbuf->TotalSize -= Len;
  UINT32 Left = Len;
  for (UINT32 Step = 0; Step < Nbuf->BlockOpNum && Left > 0; Step++) {
    // Tail trimming walks the windows backwards: with sizes 10 and 5, trimming 8 takes 5 from the
    // last and 3 from the first.
    NET_BLOCK_OP &Window = Nbuf->BlockOp[FromHead ? Step : Nbuf->BlockOpNum - 1 - Step];
    UINT32 Cut = Window.Size < Left ? Window.Size : Left;
    NetblockTrim(&Window, Cut, FromHead);
    Left -= Cut;
  }
  return Len;
}

UINT32 EFIAPI NetbufCopy(IN NET_BUF *Nbuf, IN UINT32 Offset, IN UINT32 Len, IN UINT8 *Dest) {
  NET_CHECK_NBUF(Nbuf);
  ASSERT(Dest);
  if (Dest == NULL || Len == 0 || Offset >= Nbuf->TotalSize) {
    return 0;
  }
  // Offset is below TotalSize here, so this subtraction cannot wrap, whereas Offset + Len could.
  if (Len > Nbuf->TotalSize - Offset) {
    Len = Nbuf->TotalSize - Offset;
  }
  UINT32 Copied = 0;
  UINT64 Cur = 0;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum && Copied < Len; Index++) {
    NET_BLOCK_OP &Window = Nbuf->BlockOp[Index];
    UINT64 At = (UINT64)Offset + Copied;
    if (At < Cur + Window.Size) {
      // With sizes 10 and 20, offset 6 and length 8, the first pass skips 6 and copies 4, and the
      // second skips 0 and copies 4.
      UINT32 Skip = (UINT32)(At - Cur);
      UINT32 Count = Window.Size - Skip;
      if (Count > Len - Copied) {
        Count = Len - Copied;
      }
      CopyMem(Dest + Copied, Window.Head + Skip, Count);
      Copied += Count;
    }
    Cur += Window.Size;
  }
  return Copied;
}
