// The console streams and the null file as file objects, and the members
// every non-file object of the shell shares.
#include "FileHandleWrappers.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

namespace {

constexpr CHAR16 kByteOrderTag = 0xFEFF;

// Characters passed to the console per call when the caller's text is not
// terminated within its size.
constexpr UINTN kChunkCharacters = 128;

// Prints at most *BufferSize bytes of Buffer on Out: the text ends at its
// first NUL or at the size, whichever comes first, so that a text without a
// terminator inside the buffer is never read past its end.
EFI_STATUS WriteBounded(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, CONST UINTN *BufferSize, CONST VOID *Buffer,
                        BOOLEAN SkipTag) {
  if (BufferSize == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Out == NULL) {
    return EFI_DEVICE_ERROR;
  }
  CONST CHAR16 *Text = (CONST CHAR16 *)Buffer;
  UINTN Count = *BufferSize / sizeof(CHAR16);
  if (SkipTag && Count > 0 && Text[0] == kByteOrderTag) {
    Text++;
    Count--;
  }
  UINTN Length = 0;
  while (Length < Count && Text[Length] != CHAR_NULL) {
    Length++;
  }
  if (Length < Count) {
    // Terminated inside the buffer: the console gets the caller's text.
    return Out->OutputString(Out, const_cast<CHAR16 *>(Text));
  }
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16 Chunk[kChunkCharacters + 1];
  for (UINTN Done = 0; Done < Length;) {
    UINTN Take = Length - Done < kChunkCharacters ? Length - Done : kChunkCharacters;
    CopyMem(Chunk, Text + Done, Take * sizeof(CHAR16));
    Chunk[Take] = CHAR_NULL;
    Status = Out->OutputString(Out, Chunk);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Done += Take;
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI FileInterfaceOpenNotFound(IN EFI_FILE_PROTOCOL *, OUT EFI_FILE_PROTOCOL **, IN CHAR16 *, IN UINT64,
                                            IN UINT64) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FileInterfaceNopGeneric(IN EFI_FILE_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileInterfaceNopGetPosition(IN EFI_FILE_PROTOCOL *, OUT UINT64 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceNopSetPosition(IN EFI_FILE_PROTOCOL *, IN UINT64) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceNopGetInfo(IN EFI_FILE_PROTOCOL *, IN EFI_GUID *, IN OUT UINTN *, OUT VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceNopSetInfo(IN EFI_FILE_PROTOCOL *, IN EFI_GUID *, IN UINTN, IN VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceReadUnsupported(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *, OUT VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceWriteUnsupported(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *, IN VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileInterfaceStdOutWrite(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  if (ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  return WriteBounded(gST->ConOut, BufferSize, Buffer, TRUE);
}

EFI_STATUS EFIAPI FileInterfaceStdErrWrite(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  return WriteBounded(gST->StdErr, BufferSize, Buffer, FALSE);
}

EFI_STATUS EFIAPI FileInterfaceNulRead(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *BufferSize, OUT VOID *) {
  if (BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *BufferSize = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileInterfaceNulWrite(IN EFI_FILE_PROTOCOL *, IN OUT UINTN *, IN VOID *) {
  return EFI_SUCCESS;
}

// The console streams live for the whole run: closing or deleting one does
// nothing.
constinit EFI_FILE_PROTOCOL gStdInFile = NonFileMembers(FileInterfaceNopGeneric, FileInterfaceNopGeneric,
                                                        FileInterfaceStdInRead, FileInterfaceWriteUnsupported);
constinit EFI_FILE_PROTOCOL gStdOutFile = NonFileMembers(FileInterfaceNopGeneric, FileInterfaceNopGeneric,
                                                         FileInterfaceReadUnsupported, FileInterfaceStdOutWrite);
constinit EFI_FILE_PROTOCOL gStdErrFile = NonFileMembers(FileInterfaceNopGeneric, FileInterfaceNopGeneric,
                                                         FileInterfaceReadUnsupported, FileInterfaceStdErrWrite);
constinit EFI_FILE_PROTOCOL gNulFile =
    NonFileMembers(FileInterfaceNopGeneric, FileInterfaceNopGeneric, FileInterfaceNulRead, FileInterfaceNulWrite);
