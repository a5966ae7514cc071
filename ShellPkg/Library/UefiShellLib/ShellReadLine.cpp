// One line of a file in either encoding: UCS-2 when the file starts with the
// 0xFEFF tag (a pipe's memory file always does), 8-bit text otherwise.
#include <Uefi.h>

#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

EFI_STATUS EFIAPI ShellFileHandleReadLine(IN SHELL_FILE_HANDLE Handle, IN OUT CHAR16 *Buffer, IN OUT UINTN *Size,
                                          IN BOOLEAN Truncate, IN OUT BOOLEAN *Ascii) {
  if (Handle == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Buffer != nullptr) {
    if (*Size >= sizeof(CHAR16)) {
      Buffer[0] = 0;
    }
  } else {
    ASSERT(*Size == 0);
  }
  UINT64 Start = 0;
  EFI_STATUS Status = gShellProtocol->GetFilePosition(Handle, &Start);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Start == 0) {
    CHAR16 Tag = 0;
    UINTN TagSize = sizeof(Tag);
    Status = gShellProtocol->ReadFile(Handle, &TagSize, &Tag);
    ASSERT_EFI_ERROR(Status);
    // A file shorter than the tag is 8-bit text; only two bytes read can be
    // the tag.
    if (!EFI_ERROR(Status) && TagSize == sizeof(Tag) && Tag == 0xFEFF) {
      *Ascii = FALSE;
    } else {
      *Ascii = TRUE;
      gShellProtocol->SetFilePosition(Handle, 0);
    }
  }

  UINTN Count = 0;
  Status = EFI_SUCCESS;
  while (TRUE) {
    CHAR16 Char = 0;
    UINTN CharSize = *Ascii ? 1 : sizeof(CHAR16);
    UINTN ReadSize = CharSize;
    EFI_STATUS ReadStatus = gShellProtocol->ReadFile(Handle, &ReadSize, &Char);
    if (EFI_ERROR(ReadStatus)) {
      Status = ReadStatus;
      break;
    }
    // A lone byte at the end of a UCS-2 file is no character.
    if (ReadSize < CharSize) {
      Status = EFI_END_OF_FILE;
      break;
    }
    if (Char == u'\n') {
      break;
    }
    if (Buffer != nullptr && (Count + 2) * sizeof(CHAR16) <= *Size) {
      Buffer[Count] = Char;
      Buffer[Count + 1] = 0;
    }
    Count++;
  }

  if (*Size < (Count + 1) * sizeof(CHAR16)) {
    *Size = (Count + 1) * sizeof(CHAR16);
    if (!Truncate) {
      gShellProtocol->SetFilePosition(Handle, Start);
    } else {
      DEBUG((DEBUG_WARN, "The line was truncated in ShellFileHandleReadLine"));
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer != nullptr) {
    for (UINTN Length = Count; Length > 0 && Buffer[Length - 1] == u'\r'; Length--) {
      Buffer[Length - 1] = 0;
    }
  }
  return Status;
}

CHAR16 *EFIAPI ShellReadLineAlloc(IN SHELL_FILE_HANDLE Handle, IN OUT BOOLEAN *Ascii) {
  UINTN Size = 0;
  CHAR16 *Line = nullptr;
  EFI_STATUS Status = ShellFileHandleReadLine(Handle, Line, &Size, FALSE, Ascii);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Line = static_cast<CHAR16 *>(AllocateZeroPool(Size));
    if (Line == nullptr) {
      return nullptr;
    }
    Status = ShellFileHandleReadLine(Handle, Line, &Size, FALSE, Ascii);
  }
  if (Status == EFI_END_OF_FILE && Line != nullptr && *Line != 0) {
    Status = EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    if (Line != nullptr) {
      FreePool(Line);
    }
    return nullptr;
  }
  return Line;
}
