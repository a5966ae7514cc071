// The quick sort: last element as pivot, partition, then the two sides.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SortLib.h>

namespace {

// Enough for the pointer arrays the system sorts, when no scratch element
// can be allocated.
constexpr UINTN kStackScratchSize = 64;

VOID Exchange(UINT8 *First, UINT8 *Second, UINTN ElementSize, VOID *Scratch) {
  CopyMem(Scratch, First, ElementSize);
  CopyMem(First, Second, ElementSize);
  CopyMem(Second, Scratch, ElementSize);
}

}  // namespace

VOID EFIAPI QuickSortWorker(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                            IN SORT_COMPARE CompareFunction, IN VOID *Buffer) {
  ASSERT(BufferToSort != NULL);
  ASSERT(CompareFunction != NULL);
  ASSERT(Buffer != NULL);
  if (ElementSize == 0) {
    return;
  }

  UINT8 *Base = (UINT8 *)BufferToSort;
  UINTN Remaining = Count;
  while (Remaining >= 2) {
    UINT8 *Pivot = Base + (Remaining - 1) * ElementSize;
    UINTN Next = 0;
    for (UINTN Index = 0; Index < Remaining - 1; Index++) {
      if (CompareFunction(Base + Index * ElementSize, Pivot) <= 0) {
        Exchange(Base + Index * ElementSize, Base + Next * ElementSize, ElementSize, Buffer);
        Next++;
      }
    }
    Exchange(Pivot, Base + Next * ElementSize, ElementSize, Buffer);

    // Recursing only into the smaller side keeps the stack to log2(Count)
    // frames even for sorted input; the two sides are disjoint, so the
    // order they are sorted in does not change the result.
    UINTN Before = Next;
    UINTN After = Remaining - Next - 1;
    if (Before <= After) {
      QuickSortWorker(Base, Before, ElementSize, CompareFunction, Buffer);
      Base += (Next + 1) * ElementSize;
      Remaining = After;
    } else {
      QuickSortWorker(Base + (Next + 1) * ElementSize, After, ElementSize, CompareFunction, Buffer);
      Remaining = Before;
    }
  }
}

VOID EFIAPI PerformQuickSort(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                             IN SORT_COMPARE CompareFunction) {
  ASSERT(BufferToSort != NULL);
  ASSERT(CompareFunction != NULL);

  VOID *Buffer = AllocateZeroPool(ElementSize);
  if (Buffer != NULL) {
    QuickSortWorker(BufferToSort, Count, ElementSize, CompareFunction, Buffer);
    FreePool(Buffer);
    return;
  }

  // Out of pool: small elements still get sorted, larger ones are left as
  // they are and the failure is reported.
  if (ElementSize <= kStackScratchSize) {
    UINT64 Scratch[kStackScratchSize / sizeof(UINT64)];
    QuickSortWorker(BufferToSort, Count, ElementSize, CompareFunction, Scratch);
    return;
  }
  DEBUG((DEBUG_ERROR, "PerformQuickSort: no scratch element of %Lu bytes, array left unsorted\n", (UINT64)ElementSize));
}
