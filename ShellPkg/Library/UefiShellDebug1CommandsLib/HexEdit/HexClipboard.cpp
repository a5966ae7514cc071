// The hex editor's clipboard: the bytes of the last cut, kept for any
// number of pastes and across opening another source.
#include "HexEdit.h"

HEX_CLIPBOARD mHexClipboard;

EFI_STATUS HexClipboardInit(VOID) {
  mHexClipboard = {};
  return EFI_SUCCESS;
}

EFI_STATUS HexClipboardCleanup(VOID) {
  if (mHexClipboard.Buffer != NULL) {
    FreePool(mHexClipboard.Buffer);
  }
  mHexClipboard = {};
  return EFI_SUCCESS;
}

EFI_STATUS HexClipboardSet(IN UINT8 *Buffer, IN UINTN Size) {
  if (mHexClipboard.Buffer != NULL && mHexClipboard.Buffer != Buffer) {
    FreePool(mHexClipboard.Buffer);
  }
  mHexClipboard.Buffer = Buffer;
  mHexClipboard.Size = Size;
  return EFI_SUCCESS;
}

UINTN HexClipboardGet(OUT UINT8 **Buffer) {
  *Buffer = mHexClipboard.Buffer;
  return mHexClipboard.Buffer == NULL ? 0 : mHexClipboard.Size;
}
