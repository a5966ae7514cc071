// Memory files: a growable buffer with a position, carrying a pipe's output
// from the left command to the right one.
#include "FileHandleWrappers.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace {

constexpr UINT64 MEMORY_FILE_SIGNATURE = 0x656C69466D654D5AULL;  // "ZMemFile"
constexpr UINTN kGrowthSlack = 1024;
constexpr CHAR16 kByteOrderTag = 0xFEFF;

struct MEMORY_FILE {
  EFI_FILE_PROTOCOL File;
  UINT64 Signature;
  VOID *Buffer;
  UINT64 Position;    // of the next read or write, in bytes
  UINT64 BufferSize;  // capacity of Buffer
  BOOLEAN Unicode;    // UCS-2 text; otherwise text is kept narrowed to 8-bit
  UINT64 DataSize;    // end of the data
};
static_assert(OFFSET_OF(MEMORY_FILE, File) == 0, "the handle is the record");

MEMORY_FILE *MemFileOf(EFI_FILE_PROTOCOL *This) {
  return Zel::SignedRecord<&MEMORY_FILE::File>(This, MEMORY_FILE_SIGNATURE);
}

// Makes room for Needed bytes at the position; the buffer grows by Needed
// plus some slack so that a stream of small writes reallocates rarely.
EFI_STATUS MakeRoom(MEMORY_FILE *Mem, UINTN Needed) {
  if (Mem->Position + Needed <= Mem->BufferSize) {
    return EFI_SUCCESS;
  }
  UINT64 NewSize = Mem->BufferSize + Needed + kGrowthSlack;
  if (NewSize < Mem->Position + Needed) {
    NewSize = Mem->Position + Needed + kGrowthSlack;
  }
  if (NewSize > MAX_UINTN) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Grown = ReallocatePool((UINTN)Mem->BufferSize, (UINTN)NewSize, Mem->Buffer);
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Mem->Buffer = Grown;
  Mem->BufferSize = NewSize;
  return EFI_SUCCESS;
}

EFI_STATUS WriteUnicode(MEMORY_FILE *Mem, UINTN Size, CONST VOID *Data) {
  EFI_STATUS Status = MakeRoom(Mem, Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem((UINT8 *)Mem->Buffer + Mem->Position, Data, Size);
  Mem->Position += Size;
  Mem->DataSize = Mem->Position;
  return EFI_SUCCESS;
}

// Stores the text narrowed to 8-bit, followed by a NUL that the next write
// overwrites. The position moves by the characters actually stored, so it
// never runs ahead of the data (or past the buffer) when the caller's text
// ends before its size.
EFI_STATUS WriteNarrowed(MEMORY_FILE *Mem, UINTN Size, CONST CHAR16 *Text) {
  if (Size < sizeof(CHAR16)) {
    return EFI_SUCCESS;
  }
  UINTN Characters = Size / sizeof(CHAR16);
  CHAR8 *Narrow = (CHAR8 *)AllocateZeroPool(Characters + 1);
  if (Narrow == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = InternalNarrowText(Narrow, Text, Characters);
  EFI_STATUS Status = MakeRoom(Mem, Length + 1);
  if (!EFI_ERROR(Status)) {
    CopyMem((UINT8 *)Mem->Buffer + Mem->Position, Narrow, Length + 1);
    Mem->Position += Length;
    Mem->DataSize = Mem->Position;
  }
  FreePool(Narrow);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI MemFileWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  if (This == NULL || BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_FILE *Mem = MemFileOf(This);
  if (*BufferSize == 0) {
    return EFI_SUCCESS;
  }
  return Mem->Unicode ? WriteUnicode(Mem, *BufferSize, Buffer) : WriteNarrowed(Mem, *BufferSize, (CHAR16 *)Buffer);
}

EFI_STATUS EFIAPI MemFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_FILE *Mem = MemFileOf(This);
  UINT64 Left = Mem->Position < Mem->DataSize ? Mem->DataSize - Mem->Position : 0;
  UINTN Count = *BufferSize < Left ? *BufferSize : (UINTN)Left;
  if (Count != 0) {
    if (Buffer == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(Buffer, (UINT8 *)Mem->Buffer + Mem->Position, Count);
    Mem->Position += Count;
  }
  *BufferSize = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemFileSetPosition(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position) {
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_FILE *Mem = MemFileOf(This);
  if (Position > Mem->DataSize) {
    return EFI_INVALID_PARAMETER;
  }
  Mem->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemFileGetPosition(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position) {
  if (This == NULL || Position == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Position = MemFileOf(This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemFileClose(IN EFI_FILE_PROTOCOL *This) {
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_FILE *Mem = MemFileOf(This);
  if (Mem->Buffer != NULL) {
    FreePool(Mem->Buffer);
  }
  Mem->Signature = 0;
  FreePool(Mem);
  return EFI_SUCCESS;
}

EFI_FILE_PROTOCOL *CreateMemFile(IN BOOLEAN Unicode) {
  MEMORY_FILE *Mem = (MEMORY_FILE *)AllocateZeroPool(sizeof(MEMORY_FILE));
  if (Mem == NULL) {
    return NULL;
  }
  Mem->File = NonFileMembers(MemFileClose, FileInterfaceNopGeneric, MemFileRead, MemFileWrite, MemFileGetPosition,
                             MemFileSetPosition);
  Mem->Signature = MEMORY_FILE_SIGNATURE;
  Mem->Unicode = Unicode;
  if (Unicode) {
    // The tag lets the reader tell UCS-2 text; the data proper starts
    // after it, and a reader sees it only after repositioning to 0.
    Mem->Buffer = AllocateCopyPool(sizeof(kByteOrderTag), &kByteOrderTag);
    if (Mem->Buffer == NULL) {
      FreePool(Mem);
      return NULL;
    }
    Mem->BufferSize = sizeof(kByteOrderTag);
    Mem->Position = sizeof(kByteOrderTag);
  }
  return &Mem->File;
}
