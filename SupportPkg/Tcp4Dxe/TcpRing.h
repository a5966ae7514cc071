// A byte ring of fixed capacity in pool memory: the send buffer holds the
// bytes from the oldest unacknowledged one on, the receive buffer the bytes
// in order that the user has not taken yet.
#pragma once

#include <Uefi.h>

struct TCP_RING {
  UINT8 *Bytes;
  UINT32 Capacity;
  UINT32 Start;
  UINT32 Count;
};

EFI_STATUS TcpRingInit(TCP_RING *Ring, UINT32 Capacity);
VOID TcpRingRelease(TCP_RING *Ring);

inline UINT32 TcpRingFree(const TCP_RING &Ring) {
  return Ring.Capacity - Ring.Count;
}

// Appends up to Length bytes; returns the count appended.
UINT32 TcpRingAppend(TCP_RING *Ring, CONST UINT8 *Data, UINT32 Length);
// Writes Length bytes at Offset past the end of what the ring holds, without
// counting them in (an out-of-order arrival); FALSE when they do not fit.
BOOLEAN TcpRingPlace(TCP_RING *Ring, UINT32 Offset, CONST UINT8 *Data, UINT32 Length);
// Counts in Length bytes placed right after the end.
VOID TcpRingGrow(TCP_RING *Ring, UINT32 Length);
// Copies up to Length bytes from Offset on; returns the count copied.
UINT32 TcpRingPeek(const TCP_RING &Ring, UINT32 Offset, UINT8 *Out, UINT32 Length);
// Drops up to Length bytes from the front.
VOID TcpRingDiscard(TCP_RING *Ring, UINT32 Length);
