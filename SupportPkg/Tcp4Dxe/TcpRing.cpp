/*
 * Keeps bytes in a circular buffer where Start is the index of the oldest byte and Count the
 * number held, so a logical position becomes an index by adding Start modulo Capacity. Append
 * writes at the end and counts at once, while Place writes past the end and leaves the counting to
 * a later Grow. Peek copies without removing; Discard makes room by moving Start forward.
 */
#include "TcpRing.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Copies Length bytes into the ring at logical position Position, wrapping.
VOID CopyIn(TCP_RING *Ring, UINT32 Position, CONST UINT8 *Data, UINT32 Length) {
  // With Capacity 8, Start 6 and Position 0, four bytes split into two at index 6 and two at index
  // 0. The caller must have checked the free space.
  const UINT32 At = (Ring->Start + Position) % Ring->Capacity;
  const UINT32 First = Length < Ring->Capacity - At ? Length : Ring->Capacity - At;
  CopyMem(Ring->Bytes + At, Data, First);
  CopyMem(Ring->Bytes, Data + First, Length - First);
}

}  // namespace

EFI_STATUS TcpRingInit(TCP_RING *Ring, UINT32 Capacity) {
  *Ring = {};
  if (Capacity == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Ring->Bytes = static_cast<UINT8 *>(AllocatePool(Capacity));
  if (Ring->Bytes == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Ring->Capacity = Capacity;
  return EFI_SUCCESS;
}

VOID TcpRingRelease(TCP_RING *Ring) {
  if (Ring->Bytes != nullptr) {
    FreePool(Ring->Bytes);
  }
  *Ring = {};
}

UINT32 TcpRingAppend(TCP_RING *Ring, CONST UINT8 *Data, UINT32 Length) {
  const UINT32 Taken = Length < TcpRingFree(*Ring) ? Length : TcpRingFree(*Ring);
  if (Taken != 0) {
    CopyIn(Ring, Ring->Count, Data, Taken);
    Ring->Count += Taken;
  }
  return Taken;
}

BOOLEAN TcpRingPlace(TCP_RING *Ring, UINT32 Offset, CONST UINT8 *Data, UINT32 Length) {
  const UINT32 Free = TcpRingFree(*Ring);
  // Comparing with what is left after Offset keeps a large Length from overflowing a sum.
  if (Offset > Free || Length > Free - Offset) {
    return FALSE;
  }
  if (Length != 0) {
    CopyIn(Ring, Ring->Count + Offset, Data, Length);
  }
  return TRUE;
}

VOID TcpRingGrow(TCP_RING *Ring, UINT32 Length) {
  Ring->Count += Length < TcpRingFree(*Ring) ? Length : TcpRingFree(*Ring);
}

UINT32 TcpRingPeek(const TCP_RING &Ring, UINT32 Offset, UINT8 *Out, UINT32 Length) {
  // This also keeps a ring of capacity zero away from the modulo below.
  if (Offset >= Ring.Count) {
    return 0;
  }
  const UINT32 Copied = Length < Ring.Count - Offset ? Length : Ring.Count - Offset;
  const UINT32 At = (Ring.Start + Offset) % Ring.Capacity;
  const UINT32 First = Copied < Ring.Capacity - At ? Copied : Ring.Capacity - At;
  CopyMem(Out, Ring.Bytes + At, First);
  CopyMem(Out + First, Ring.Bytes, Copied - First);
  return Copied;
}

VOID TcpRingDiscard(TCP_RING *Ring, UINT32 Length) {
  const UINT32 Dropped = Length < Ring->Count ? Length : Ring->Count;
  Ring->Start = (Ring->Start + Dropped) % Ring->Capacity;
  Ring->Count -= Dropped;
}
