// Packets of chosen window sizes over test-owned bytes, and what a packet
// holds read straight from its windows.
#pragma once

#include <Library/BaseLib.h>
#include <Library/NetLib.h>

#include <vector>

// Counts the calls of a lender's free callback.
struct Lender {
  int Frees = 0;
  static VOID EFIAPI Free(VOID *Arg) { static_cast<Lender *>(Arg)->Frees++; }
};

// The bytes of a packet, window by window, without the library's walks.
inline std::vector<UINT8> PacketBytes(const NET_BUF *Nbuf) {
  std::vector<UINT8> Bytes;
  for (UINT32 Index = 0; Index < Nbuf->BlockOpNum; Index++) {
    Bytes.insert(Bytes.end(), Nbuf->BlockOp[Index].Head, Nbuf->BlockOp[Index].Head + Nbuf->BlockOp[Index].Size);
  }
  return Bytes;
}

// Lent storage for a packet whose windows have the given sizes; byte i of
// the packet is Pattern(i).
struct LentPacket {
  std::vector<std::vector<UINT8>> Blocks;
  std::vector<NET_FRAGMENT> Table;
  std::vector<UINT8> Expected;
  Lender Owner;

  static UINT8 Pattern(size_t Index) { return static_cast<UINT8>(Index * 7 + 1); }

  explicit LentPacket(const std::vector<UINT32> &Sizes) {
    for (UINT32 Size : Sizes) {
      // A block of at least one byte, so that an empty window still has an
      // address of its own.
      std::vector<UINT8> Block(Size > 0 ? Size : 1);
      for (UINT32 Index = 0; Index < Size; Index++) {
        Block[Index] = Pattern(Expected.size());
        Expected.push_back(Block[Index]);
      }
      Blocks.push_back(std::move(Block));
    }
    for (size_t Index = 0; Index < Sizes.size(); Index++) {
      Table.push_back(NET_FRAGMENT{Sizes[Index], Blocks[Index].data()});
    }
  }

  NET_BUF *Wrap(UINT32 HeadSpace = 0, UINT32 HeadLen = 0) {
    return NetbufFromExt(Table.data(), static_cast<UINT32>(Table.size()), HeadSpace, HeadLen, Lender::Free, &Owner);
  }
};

// The sum of RFC 1071 over bytes in network order, with big-endian words,
// as it reads when stored in memory order on a little-endian machine.
inline UINT16 ReferenceChecksum(const std::vector<UINT8> &Bytes) {
  UINT64 Sum = 0;
  for (size_t Index = 0; Index < Bytes.size(); Index += 2) {
    UINT32 High = Bytes[Index];
    UINT32 Low = Index + 1 < Bytes.size() ? Bytes[Index + 1] : 0;
    Sum += (High << 8) | Low;
  }
  while (Sum > 0xFFFF) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>((Sum >> 8) | ((Sum & 0xFF) << 8));
}
