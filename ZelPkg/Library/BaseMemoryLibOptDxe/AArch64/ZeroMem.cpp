// Zero fills of 256 bytes or more clear whole cache-line blocks with DC ZVA,
// when DCZID_EL0 permits it, with ordinary stores for the parts outside
// the aligned blocks.
#include "../MemLibInternals.h"

namespace {
constexpr UINTN kZvaMinimumLength = 256;
constexpr UINT64 kDczidProhibited = BIT4;
constexpr UINT64 kDczidBlockSizeMask = 0xF;
}  // namespace

VOID *InternalMemZeroMem(VOID *Buffer, UINTN Length) {
  if (Length >= kZvaMinimumLength) {
    UINT64 Dczid;
    __asm__("mrs %0, dczid_el0" : "=r"(Dczid));
    if ((Dczid & kDczidProhibited) == 0) {
      // The field is log2 of the block size in 4-byte words.
      UINTN BlockSize = (UINTN)4 << (Dczid & kDczidBlockSizeMask);
      UINTN Start = (UINTN)Buffer;
      UINTN End = Start + Length;
      UINTN FirstBlock = (Start + BlockSize - 1) & ~(BlockSize - 1);
      UINTN EndBlock = End & ~(BlockSize - 1);
      if (FirstBlock < EndBlock) {
        InternalMemSetMem(Buffer, FirstBlock - Start, 0);
        for (UINTN Block = FirstBlock; Block < EndBlock; Block += BlockSize) {
          __asm__ volatile("dc zva, %0" : : "r"(Block) : "memory");
        }
        InternalMemSetMem((VOID *)EndBlock, End - EndBlock, 0);
        return Buffer;
      }
    }
  }
  return InternalMemSetMem(Buffer, Length, 0);
}
