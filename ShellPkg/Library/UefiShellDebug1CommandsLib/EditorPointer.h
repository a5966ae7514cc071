// The pointer both full-screen editors use: found on the console-in handle
// or any other, its motion scaled to whole screen cells.
#pragma once

#include <Uefi.h>
#include <Protocol/SimplePointer.h>

#include "EditorBars.h"

// The console-in handle's simple pointer, else the first handle's that
// yields one, reset; NULL when the machine has none.
EFI_SIMPLE_POINTER_PROTOCOL *EditorFindPointer(VOID);

// Whole cells for Movement counts of a pointer of Resolution counts per
// millimetre over a screen of Cells cells (a screen is taken as 50 mm wide
// and high); the remainder below one cell stays in Accumulator for the next
// movement. A resolution of 0 drops the motion.
INT64 EditorMouseCells(IN INT32 Movement, IN UINT64 Resolution, IN UINTN Cells, IN OUT INT64 *Accumulator);

// Moves *Pointer, a cell of a screen of Screen cells, by Columns and Rows,
// kept on the screen, and returns the cell of the area from First to Last
// nearest to it: the editor's mouse cell. The pointer is kept apart from the
// mouse cell so that after being pushed past the area's edge it comes back
// from where it stands; a pointer that reports screen cells by first
// sweeping past the top left corner (a terminal's mouse) is then followed
// cell for cell.
EDITOR_POSITION EditorMovePointer(IN OUT EDITOR_POSITION *Pointer, IN INT64 Columns, IN INT64 Rows,
                                  IN CONST EDITOR_POSITION &Screen, IN CONST EDITOR_POSITION &First,
                                  IN CONST EDITOR_POSITION &Last);
