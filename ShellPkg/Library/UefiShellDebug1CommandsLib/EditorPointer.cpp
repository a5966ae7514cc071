// The pointer both full-screen editors use, and its motion in screen cells.
#include "EditorPointer.h"

#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Resolutions beyond this are taken as this, so the arithmetic below stays
// far from the limits of 64 bits.
constexpr UINT64 kMostResolution = 1ULL << 32;

UINTN Clamp(INT64 Value, UINTN Least, UINTN Most) {
  if (Value < static_cast<INT64>(Least)) {
    return Least;
  }
  return Value > static_cast<INT64>(Most) ? Most : static_cast<UINTN>(Value);
}

// Motion from before the editor started is not the user's aim in it, and a
// pointer that reports screen cells learns to report them afresh.
EFI_SIMPLE_POINTER_PROTOCOL *Reset(EFI_SIMPLE_POINTER_PROTOCOL *Pointer) {
  Pointer->Reset(Pointer, FALSE);
  return Pointer;
}

}  // namespace

EFI_SIMPLE_POINTER_PROTOCOL *EditorFindPointer(VOID) {
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                     reinterpret_cast<VOID **>(&Pointer))) &&
      Pointer != NULL) {
    return Reset(Pointer);
  }
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSimplePointerProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : Handles) {
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid, reinterpret_cast<VOID **>(&Pointer))) &&
        Pointer != NULL) {
      return Reset(Pointer);
    }
  }
  return NULL;
}

INT64 EditorMouseCells(IN INT32 Movement, IN UINT64 Resolution, IN UINTN Cells, IN OUT INT64 *Accumulator) {
  if (Resolution == 0 || Cells == 0) {
    return 0;
  }
  CONST INT64 Unit = static_cast<INT64>((Resolution > kMostResolution ? kMostResolution : Resolution) * 50);
  CONST INT64 Sum = *Accumulator + Movement;
  CONST INT64 Scaled = Sum * static_cast<INT64>(Cells);
  // The remainder stays below one cell, so the accumulator never grows.
  *Accumulator = (Scaled % Unit) / static_cast<INT64>(Cells);
  return Scaled / Unit;
}

EDITOR_POSITION EditorMovePointer(IN OUT EDITOR_POSITION *Pointer, IN INT64 Columns, IN INT64 Rows,
                                  IN CONST EDITOR_POSITION &Screen, IN CONST EDITOR_POSITION &First,
                                  IN CONST EDITOR_POSITION &Last) {
  // A screen's cells and one report's whole cells are far inside 63 bits.
  Pointer->Column = Clamp(static_cast<INT64>(Pointer->Column) + Columns, 1, Screen.Column);
  Pointer->Row = Clamp(static_cast<INT64>(Pointer->Row) + Rows, 1, Screen.Row);
  return {Clamp(static_cast<INT64>(Pointer->Row), First.Row, Last.Row),
          Clamp(static_cast<INT64>(Pointer->Column), First.Column, Last.Column)};
}
