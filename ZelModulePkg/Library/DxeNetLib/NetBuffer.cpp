// Packet buffer records: creation, clones, deep copies and release.
#include "NetBufferInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

// Creates and releases packets made of a NET_BUF with its block windows and a NET_VECTOR
// describing the data blocks. The two are counted separately: a clone has its own NET_BUF but
// shares the vector, so the data lasts until the last packet using it is freed. NetbufAlloc adds
// one pool block to the bare records made here, and NetbufDuplicate copies bytes into such a
// packet. NetbufFree releases the vector through NetbufFreeVector, while NetIpSecNetbufFree drops
// lent blocks without calling the vector's Free.
NET_BUF *EFIAPI NetbufAllocStruct(IN UINT32 BlockNum, IN UINT32 BlockOpNum) {
  ASSERT(BlockOpNum >= 1);
  if (BlockOpNum == 0) {
    return NULL;
  }
  Zel::PoolPtr<NET_BUF> Nbuf(static_cast<NET_BUF *>(AllocateZeroPool(NetbufHeaderSize(BlockOpNum))));
  if (!Nbuf) {
    return NULL;
  }
  Nbuf->Signature = NET_BUF_SIGNATURE;
  Nbuf->RefCnt = 1;
  Nbuf->BlockOpNum = BlockOpNum;
  InitializeListHead(&Nbuf->List);
  if (BlockNum != 0) {
    auto *Vector = static_cast<NET_VECTOR *>(AllocateZeroPool(NetVectorSize(BlockNum)));
    if (Vector == NULL) {
      return NULL;
    }
    Vector->Signature = NET_VECTOR_SIGNATURE;
    Vector->RefCnt = 1;
    Vector->BlockNum = BlockNum;
    Nbuf->Vector = Vector;
  }
  return Nbuf.Take();
}

NET_BUF *EFIAPI NetbufAlloc(IN UINT32 Len) {
  ASSERT(Len > 0);
  if (Len == 0) {
    return NULL;
  }
  // The owner frees the data block if the records cannot be allocated; Take later hands it to the
  // vector.
  Zel::PoolPtr<UINT8> Bulk(static_cast<UINT8 *>(AllocatePool(Len)));
  if (!Bulk) {
    return NULL;
  }
  NET_BUF *Nbuf = NetbufAllocStruct(1, 1);
  if (Nbuf == NULL) {
    return NULL;
  }
  NET_VECTOR *Vector = Nbuf->Vector;
  Vector->Len = Len;
  Vector->Block[0].Len = Len;
  Vector->Block[0].Bulk = Bulk.Take();
  NET_BLOCK_OP &Window = Nbuf->BlockOp[0];
  // The window starts empty with all its room at the tail: for Len 100, Head and Tail are equal
  // and 100 bytes can be claimed.
  Window.BlockHead = Window.Head = Window.Tail = Vector->Block[0].Bulk;
  Window.BlockTail = Window.BlockHead + Len;
  return Nbuf;
}

VOID EFIAPI NetbufFreeVector(IN NET_VECTOR *Vector) {
  NET_CHECK_VECTOR(Vector);
  ASSERT(Vector->RefCnt > 0);
  if (--Vector->RefCnt > 0) {
    return;
  }
  if (Vector->Free != NULL) {
    // Blocks past an owned first one are the lender's: hand them back.
    if ((Vector->Flag & NET_VECTOR_OWN_FIRST) != 0) {
      FreePool(Vector->Block[0].Bulk);
    }
    Vector->Free(Vector->Arg);
  } else {
    for (UINT32 Index = 0; Index < Vector->BlockNum; Index++) {
      // Blocks that were never set are still NULL from the zeroed allocation.
      if (Vector->Block[Index].Bulk != NULL) {
        FreePool(Vector->Block[Index].Bulk);
      }
    }
  }
  FreePool(Vector);
}

VOID EFIAPI NetbufFree(IN NET_BUF *Nbuf) {
  NET_CHECK_NBUF(Nbuf);
  ASSERT(Nbuf->RefCnt > 0);
  if (--Nbuf->RefCnt > 0) {
    return;
  }
  if (Nbuf->Vector != NULL) {
    NetbufFreeVector(Nbuf->Vector);
  }
  FreePool(Nbuf);
}

NET_BUF *EFIAPI NetbufClone(IN NET_BUF *Nbuf) {
  NET_CHECK_NBUF(Nbuf);
  auto *Clone = static_cast<NET_BUF *>(AllocatePool(NetbufHeaderSize(Nbuf->BlockOpNum)));
  if (Clone == NULL) {
    return NULL;
  }
  // The windows are copied but the bytes are shared: trimming one packet leaves the other's range
  // alone, while a write to the data shows in both.
  CopyMem(Clone, Nbuf, NetbufHeaderSize(Nbuf->BlockOpNum));
  Clone->RefCnt = 1;
  // The copied links would still point at the neighbours of the original.
  InitializeListHead(&Clone->List);
  // The second transport pointer belongs to the holder that set it.
  Clone->Udp = NULL;
  Nbuf->Vector->RefCnt++;
  return Clone;
}

NET_BUF *EFIAPI NetbufDuplicate(IN NET_BUF *Nbuf, IN OUT NET_BUF *Duplicate OPTIONAL, IN UINT32 HeadSpace) {
  NET_CHECK_NBUF(Nbuf);
  // Summed in 64 bits so that 0xFFFFFFF0 + 0x20 is refused instead of wrapping to 0x10.
  UINT64 Need = (UINT64)Nbuf->TotalSize + HeadSpace;
  if (Need > MAX_UINT32) {
    return NULL;
  }
  NET_BUF *Made = NULL;
  if (Duplicate == NULL) {
    // An empty packet without head room still gets a block to describe.
    Made = Duplicate = NetbufAlloc(Need > 0 ? (UINT32)Need : 1);
    if (Duplicate == NULL) {
      return NULL;
    }
  }
  NET_CHECK_NBUF(Duplicate);
  NET_BLOCK_OP &Window = Duplicate->BlockOp[0];
  // A caller's buffer must be empty, have a single window over a block that is not lent, and have
  // tail room for the head space and the data together.
  BOOLEAN Fresh = Duplicate->BlockOpNum == 1 && Duplicate->TotalSize == 0 && Duplicate->Vector != NULL &&
                  Duplicate->Vector->Free == NULL && (UINT64)(Window.BlockTail - Window.Tail) >= Need;
  ASSERT(Fresh);
  if (!Fresh) {
    return NULL;
  }
  CopyMem(Duplicate->ProtoData, Nbuf->ProtoData, NET_PROTO_DATA);
  NetbufReserve(Duplicate, HeadSpace);
  // NetbufAllocSpace asserts on a length of 0, so an empty packet skips it.
  if (Nbuf->TotalSize > 0) {
    UINT8 *Dest = NetbufAllocSpace(Duplicate, Nbuf->TotalSize, FALSE);
    if (Dest == NULL) {
      // Only a buffer allocated here is freed; one passed in stays with its caller.
      if (Made != NULL) {
        NetbufFree(Made);
      }
      return NULL;
    }
    NetbufCopy(Nbuf, 0, Nbuf->TotalSize, Dest);
  }
  return Duplicate;
}

VOID EFIAPI NetIpSecNetbufFree(IN NET_BUF *Nbuf) {
  NET_CHECK_NBUF(Nbuf);
  ASSERT(Nbuf->RefCnt > 0);
  NET_CHECK_VECTOR(Nbuf->Vector);
  ASSERT(Nbuf->Vector->RefCnt > 0);
  if (--Nbuf->RefCnt > 0) {
    return;
  }
  // Read before the header that holds the pointer is freed.
  NET_VECTOR *Vector = Nbuf->Vector;
  FreePool(Nbuf);
  if (--Vector->RefCnt > 0) {
    return;
  }
  // The lender's data now belongs to the buffer built over it: only an
  // owned first block is ours to free.
  if ((Vector->Flag & NET_VECTOR_OWN_FIRST) != 0) {
    FreePool(Vector->Block[0].Bulk);
  }
  FreePool(Vector);
}
