// The pointer both full-screen editors use, and its motion in screen cells.
#include "EditorPointer.h"

#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Resolutions beyond this are taken as this, so the arithmetic below stays
// far from the limits of 64 bits.
constexpr UINT64 kMostResolution = 1ULL << 32;

}  // namespace

EFI_SIMPLE_POINTER_PROTOCOL *EditorFindPointer(VOID) {
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                     reinterpret_cast<VOID **>(&Pointer))) &&
      Pointer != NULL) {
    return Pointer;
  }
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSimplePointerProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : Handles) {
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid, reinterpret_cast<VOID **>(&Pointer))) &&
        Pointer != NULL) {
      return Pointer;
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
