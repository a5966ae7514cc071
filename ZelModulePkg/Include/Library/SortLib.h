// In-place quick and stable sorts of arrays, and the comparators the
// system sorts and compares with.
#pragma once

#include <Uefi.h>

// Negative, 0 or positive as the element at Buffer1 sorts before, with or
// after the element at Buffer2.
typedef INTN(EFIAPI *SORT_COMPARE)(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2);

// Sorts Count elements of ElementSize bytes in place. Not stable.
VOID EFIAPI PerformQuickSort(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                             IN SORT_COMPARE CompareFunction);

// The sort itself; Buffer is scratch space for one element.
VOID EFIAPI QuickSortWorker(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                            IN SORT_COMPARE CompareFunction, IN VOID *Buffer);

// Sorts Count elements of ElementSize bytes in place, equal elements in the
// order they had, with Count log Count comparisons at most even on sorted
// input. Needs pool for a copy of the array: EFI_OUT_OF_RESOURCES leaves
// the array as it was.
EFI_STATUS EFIAPI PerformStableSort(IN OUT VOID *BufferToSort, IN CONST UINTN Count, IN CONST UINTN ElementSize,
                                    IN SORT_COMPARE CompareFunction);

// Elements are EFI_DEVICE_PATH_PROTOCOL pointers, compared by their text
// form without regard to case; NULL sorts first.
INTN EFIAPI DevicePathCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2);

// Elements are CHAR16 string pointers: without regard to case (through
// Unicode collation), and exactly (StrCmp).
INTN EFIAPI StringNoCaseCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2);
INTN EFIAPI StringCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2);
