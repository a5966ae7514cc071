// Packets over data that others lend: external fragment tables and lists of
// buffers, and the fragment table of a packet.
#include "NetBufferInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

// Presents data held elsewhere as one packet, copying only header bytes that must be contiguous.
// NetbufFromBufList gathers the non-empty windows of listed packets into a temporary table and
// passes it here, while NetbufBuildExt goes the other way and lists a packet's windows as
// fragments. ExtFree and Arg are kept in the vector for its release, and the lent bytes must stay
// in place until then. When NULL is returned, ExtFree has not been called and the data is still
// the lender's.
NET_BUF *EFIAPI NetbufFromExt(IN NET_FRAGMENT *ExtFragment, IN UINT32 ExtNum, IN UINT32 HeadSpace, IN UINT32 HeadLen,
                              IN NET_VECTOR_EXT_FREE ExtFree, IN VOID *Arg OPTIONAL) {
  ASSERT_REPORTING((ExtFragment != NULL) && (ExtNum > 0) && (ExtFree != NULL),
                   "(ExtFragment != ((void *) 0)) && (ExtNum > 0) && (ExtFree != ((void *) 0))");
  // The largest count is refused because an added first block would wrap the block count to 0.
  if (ExtFragment == NULL || ExtNum == 0 || ExtFree == NULL || ExtNum == MAX_UINT32) {
    return NULL;
  }
  // Every length of the packet and of its blocks must fit in 32 bits.
  UINT64 TotalLen = 0;
  for (UINT32 Index = 0; Index < ExtNum; Index++) {
    TotalLen += ExtFragment[Index].Len;
  }
  // Nothing needs copying when the first fragment already holds the whole header or is the only
  // one.
  if (ExtFragment[0].Len >= HeadLen || ExtNum == 1) {
    HeadLen = 0;
  }
  // This limit also keeps the copy loop below from running past the last fragment.
  if (HeadLen > TotalLen) {
    HeadLen = (UINT32)TotalLen;
  }
  if (TotalLen + HeadSpace > MAX_UINT32) {
    return NULL;
  }

  // The header bytes are copied into a first block behind the head room.
  // The caller's table is only read: a fragment that is copied in part is
  // described by Index and Skip.
  Zel::PoolPtr<UINT8> FirstBlock;
  UINT32 Copied = 0;
  UINT32 Index = 0;
  UINT32 Skip = 0;
  if (HeadSpace != 0 || HeadLen != 0) {
    FirstBlock.Reset(static_cast<UINT8 *>(AllocatePool(HeadSpace + HeadLen > 0 ? HeadSpace + HeadLen : 1)));
    if (!FirstBlock) {
      return NULL;
    }
    // With lengths 10 and 30 and HeadLen 14, fragment 0 is copied whole and 4 bytes of fragment 1
    // follow, leaving Index 1 and Skip 4, so 26 bytes are still lent.
    while (Copied < HeadLen) {
      UINT32 Want = HeadLen - Copied;
      if (ExtFragment[Index].Len <= Want) {
        CopyMem(FirstBlock.Get() + HeadSpace + Copied, ExtFragment[Index].Bulk, ExtFragment[Index].Len);
        Copied += ExtFragment[Index].Len;
        Index++;
      } else {
        CopyMem(FirstBlock.Get() + HeadSpace + Copied, ExtFragment[Index].Bulk, Want);
        Copied += Want;
        Skip = Want;
      }
    }
  }

  BOOLEAN OwnFirst = static_cast<bool>(FirstBlock);
  UINT32 BlockNum = (OwnFirst ? 1 : 0) + (ExtNum - Index);
  NET_BUF *Nbuf = NetbufAllocStruct(BlockNum, BlockNum);
  if (Nbuf == NULL) {
    return NULL;
  }
  NET_VECTOR *Vector = Nbuf->Vector;
  Vector->Free = ExtFree;
  Vector->Arg = Arg;
  // Tells the release code that block 0 is pool memory to free, unlike the lent blocks.
  Vector->Flag = OwnFirst ? NET_VECTOR_OWN_FIRST : 0;

  UINT32 Next = 0;
  if (OwnFirst) {
    NetbufSetBlock(Nbuf, FirstBlock.Take(), HeadSpace + Copied, 0);
    // The window begins behind the head room, which NetbufAllocSpace can claim later. HeadSpace 20
    // with 14 copied bytes gives a 34-byte block and a 14-byte window.
    Nbuf->BlockOp[0].Head += HeadSpace;
    Nbuf->BlockOp[0].Size = Copied;
    Next = 1;
  }
  // Skip applies to the first lent fragment alone, so it is cleared after one pass.
  for (; Index < ExtNum; Index++, Skip = 0) {
    NetbufSetBlock(Nbuf, ExtFragment[Index].Bulk + Skip, ExtFragment[Index].Len - Skip, Next++);
  }
  // The vector's length includes the head room; the packet's size does not.
  Vector->Len = (UINT32)(HeadSpace + TotalLen);
  Nbuf->TotalSize = (UINT32)TotalLen;
  return Nbuf;
}

EFI_STATUS EFIAPI NetbufBuildExt(IN NET_BUF *Nbuf, IN OUT NET_FRAGMENT *ExtFragment, IN OUT UINT32 *ExtNum) {
  UINT32 Current = 0;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    if (Nbuf->BlockOp[Index].Size == 0) {
      continue;
    }
    // On entry *ExtNum is the table's capacity. It is tested only when another non-empty window
    // needs a slot, so an exact fit succeeds, and on failure it keeps its value.
    if (Current == *ExtNum) {
      return EFI_BUFFER_TOO_SMALL;
    }
    ExtFragment[Current].Len = Nbuf->BlockOp[Index].Size;
    ExtFragment[Current].Bulk = Nbuf->BlockOp[Index].Head;
    Current++;
  }
  *ExtNum = Current;
  return EFI_SUCCESS;
}

NET_BUF *EFIAPI NetbufFromBufList(IN LIST_ENTRY *BufList, IN UINT32 HeadSpace, IN UINT32 HeaderLen,
                                  IN NET_VECTOR_EXT_FREE ExtFree, IN VOID *Arg OPTIONAL) {
  UINT64 Windows = 0;
  for (LIST_ENTRY *Link = BufList->ForwardLink; Link != BufList; Link = Link->ForwardLink) {
    NET_BUF *Nbuf = NetbufOfLink(Link);
    NET_CHECK_NBUF(Nbuf);
    // Empty windows are counted too, making this an upper bound for the table.
    Windows += Nbuf->BlockOpNum;
  }
  if (Windows == 0 || Windows >= MAX_UINT32) {
    return NULL;
  }
  Zel::PoolPtr<NET_FRAGMENT> Fragments(
      static_cast<NET_FRAGMENT *>(AllocatePool((UINTN)Windows * sizeof(NET_FRAGMENT))));
  if (!Fragments) {
    return NULL;
  }
  UINT32 Count = 0;
  for (LIST_ENTRY *Link = BufList->ForwardLink; Link != BufList; Link = Link->ForwardLink) {
    NET_BUF *Nbuf = NetbufOfLink(Link);
    for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
      if (Nbuf->BlockOp[Index].Size != 0) {
        Fragments[Count].Len = Nbuf->BlockOp[Index].Size;
        Fragments[Count].Bulk = Nbuf->BlockOp[Index].Head;
        Count++;
      }
    }
  }
  // A list without data gives no packet: there is no fragment to lend.
  if (Count == 0) {
    return NULL;
  }
  // The table can be freed on return, since the new packet has its own copies of the pointers and
  // lengths. No reference is taken on the listed buffers, so they must live until ExtFree is
  // called.
  return NetbufFromExt(Fragments.Get(), Count, HeadSpace, HeaderLen, ExtFree, Arg);
}
