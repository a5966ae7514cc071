// What the packet-buffer sources share: record sizes and the checks every
// routine starts with.
#pragma once

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>

// A header with BlockOpNum windows is one record: the size of the header
// with one window plus one window for each further one.
inline UINTN NetbufHeaderSize(UINT32 BlockOpNum) {
  return sizeof(NET_BUF) + ((UINTN)BlockOpNum - 1) * sizeof(NET_BLOCK_OP);
}

inline UINTN NetVectorSize(UINT32 BlockNum) {
  return sizeof(NET_VECTOR) + ((UINTN)BlockNum - 1) * sizeof(NET_BLOCK);
}

#define NET_CHECK_NBUF(Nbuf)                        \
  do {                                              \
    ASSERT_NOT_NULL(Nbuf);                          \
    ASSERT((Nbuf)->Signature == NET_BUF_SIGNATURE); \
  } while (FALSE)

#define NET_CHECK_VECTOR(Vector)                         \
  do {                                                   \
    ASSERT_NOT_NULL(Vector);                             \
    ASSERT((Vector)->Signature == NET_VECTOR_SIGNATURE); \
  } while (FALSE)

// The buffer of a queue's list entry.
inline NET_BUF *NetbufOfLink(LIST_ENTRY *Link) {
  return BASE_CR(Link, NET_BUF, List);
}
