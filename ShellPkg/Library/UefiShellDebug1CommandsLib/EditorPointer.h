// The pointer both full-screen editors use: found on the console-in handle
// or any other, its motion scaled to whole screen cells.
#pragma once

#include <Uefi.h>
#include <Protocol/SimplePointer.h>

// The console-in handle's simple pointer, else the first handle's that
// yields one; NULL when the machine has none.
EFI_SIMPLE_POINTER_PROTOCOL *EditorFindPointer(VOID);

// Whole cells for Movement counts of a pointer of Resolution counts per
// millimetre over a screen of Cells cells (a screen is taken as 50 mm wide
// and high); the remainder below one cell stays in Accumulator for the next
// movement. A resolution of 0 drops the motion.
INT64 EditorMouseCells(IN INT32 Movement, IN UINT64 Resolution, IN UINTN Cells, IN OUT INT64 *Accumulator);
