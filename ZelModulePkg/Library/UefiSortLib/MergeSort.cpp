// The stable sort: a bottom-up merge sort that merges runs back and forth
// between the array and one scratch array of the same size. It costs
// Count log Count comparisons whatever the input; two neighbouring runs
// already in order cost one comparison, so sorted input costs about Count.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SortLib.h>

namespace {

UINTN Smaller(UINTN First, UINTN Second) {
  return First < Second ? First : Second;
}

// Merges the sorted runs [Start, Middle) and [Middle, End) of From into the
// same places of To; of two equal elements the left run's comes first.
VOID MergeRuns(CONST UINT8 *From, UINT8 *To, UINTN Start, UINTN Middle, UINTN End, UINTN ElementSize,
               SORT_COMPARE CompareFunction) {
  if (Middle == End || CompareFunction(From + (Middle - 1) * ElementSize, From + Middle * ElementSize) <= 0) {
    CopyMem(To + Start * ElementSize, From + Start * ElementSize, (End - Start) * ElementSize);
    return;
  }
  UINTN Left = Start;
  UINTN Right = Middle;
  UINTN Out = Start;
  while (Left < Middle && Right < End) {
    CONST UINT8 *Next = CompareFunction(From + Right * ElementSize, From + Left * ElementSize) < 0
                            ? From + Right++ * ElementSize
                            : From + Left++ * ElementSize;
    CopyMem(To + Out++ * ElementSize, Next, ElementSize);
  }
  CopyMem(To + Out * ElementSize, From + Left * ElementSize, (Middle - Left) * ElementSize);
  Out += Middle - Left;
  CopyMem(To + Out * ElementSize, From + Right * ElementSize, (End - Right) * ElementSize);
}

}  // namespace

EFI_STATUS EFIAPI PerformStableSort(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                                    IN SORT_COMPARE CompareFunction) {
  ASSERT_NOT_NULL(BufferToSort);
  ASSERT_NOT_NULL(CompareFunction);
  if (Count < 2 || ElementSize == 0) {
    return EFI_SUCCESS;
  }
  if (Count > MAX_UINTN / ElementSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Scratch = (UINT8 *)AllocatePool(Count * ElementSize);
  if (Scratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *From = (UINT8 *)BufferToSort;
  UINT8 *To = Scratch;
  for (UINTN Width = 1; Width < Count; Width = Width < Count - Width ? 2 * Width : Count) {
    for (UINTN Start = 0; Start < Count;) {
      UINTN Middle = Start + Smaller(Width, Count - Start);
      UINTN End = Middle + Smaller(Width, Count - Middle);
      MergeRuns(From, To, Start, Middle, End, ElementSize, CompareFunction);
      Start = End;
    }
    UINT8 *Sorted = To;
    To = From;
    From = Sorted;
  }
  if (From != BufferToSort) {
    CopyMem(BufferToSort, From, Count * ElementSize);
  }
  FreePool(Scratch);
  return EFI_SUCCESS;
}
