// The 8-bit encoding wrapper: the shell writes and reads UCS-2 text, the
// wrapped file holds 8-bit bytes.
#include "FileHandleWrappers.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Protocol/SimpleTextIn.h>

namespace {

// Puts a file handle in front of another one and converts text on the way through: reads widen
// 8-bit bytes to CHAR16, writes narrow them back. CreateAsciiFile builds the record and fills its
// function table; each call then recovers the record from the handle and goes on to the wrapped
// file. Calls other than Read and Write are forwarded unconverted, so positions and sizes in them
// count the wrapped file's bytes. Close and Delete also free the record, so the handle must not be
// used after either.
constexpr UINT64 ASCII_FILE_SIGNATURE = 0x656C694641637341ULL;  // "AscAFile"

// File comes first, so the handle given to callers and the pool allocation have the same address.
// The record holds Wrapped until Close or Delete ends both.
struct ASCII_FILE {
  EFI_FILE_PROTOCOL File;
  UINT64 Signature;
  BOOLEAN Unicode;  // TRUE: pass everything through
  EFI_FILE_PROTOCOL *Wrapped;
};
static_assert(OFFSET_OF(ASCII_FILE, File) == 0, "the handle is the record");

ASCII_FILE *AsciiFileOf(EFI_FILE_PROTOCOL *This) {
  return Zel::SignedRecord<&ASCII_FILE::File>(This, ASCII_FILE_SIGNATURE);
}

EFI_FILE_PROTOCOL *WrappedOf(EFI_FILE_PROTOCOL *This) {
  return AsciiFileOf(This)->Wrapped;
}

// The new handle comes straight from the wrapped file and is not put in a wrapper here.
EFI_STATUS EFIAPI AsciiFileOpen(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle, IN CHAR16 *FileName,
                                IN UINT64 OpenMode, IN UINT64 Attributes) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->Open(Wrapped, NewHandle, FileName, OpenMode, Attributes);
}

// Close and Delete end the wrapped file, so the wrapper goes with it.
EFI_STATUS EndWrapped(EFI_FILE_PROTOCOL *This, EFI_FILE_CLOSE EFI_FILE_PROTOCOL::*End) {
  ASCII_FILE *Ascii = AsciiFileOf(This);
  EFI_STATUS Status = (Ascii->Wrapped->*End)(Ascii->Wrapped);
  // The signature is cleared before the memory is released, so a stale handle no longer carries a
  // matching one. The record is freed even when Status is an error, so a failed call must not be
  // repeated on this handle.
  Ascii->Signature = 0;
  FreePool(Ascii);
  return Status;
}

EFI_STATUS EFIAPI AsciiFileClose(IN EFI_FILE_PROTOCOL *This) {
  return EndWrapped(This, &EFI_FILE_PROTOCOL::Close);
}

EFI_STATUS EFIAPI AsciiFileDelete(IN EFI_FILE_PROTOCOL *This) {
  return EndWrapped(This, &EFI_FILE_PROTOCOL::Delete);
}

// In 8-bit mode the position moves by one for each character, so a read that fills 10 bytes of the
// caller's buffer advances it by 5.
EFI_STATUS EFIAPI AsciiFileGetPosition(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->GetPosition(Wrapped, Position);
}

EFI_STATUS EFIAPI AsciiFileSetPosition(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->SetPosition(Wrapped, Position);
}

// The file size reported is that of the wrapped file. For 8-bit text a caller needs twice as many
// bytes to hold the content as CHAR16.
EFI_STATUS EFIAPI AsciiFileGetInfo(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType, IN OUT UINTN *BufferSize,
                                   OUT VOID *Buffer) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->GetInfo(Wrapped, InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI AsciiFileSetInfo(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType, IN UINTN BufferSize,
                                   IN VOID *Buffer) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->SetInfo(Wrapped, InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI AsciiFileFlush(IN EFI_FILE_PROTOCOL *This) {
  EFI_FILE_PROTOCOL *Wrapped = WrappedOf(This);
  return Wrapped->Flush(Wrapped);
}

}  // namespace

// Destination needs room for MaxCharacters + 1, as the terminator is added after the last
// character. Only the low 8 bits of each character are kept. With MaxCharacters 0 Source is never
// read, so it may then be null.
UINTN InternalNarrowText(OUT CHAR8 *Destination, IN CONST CHAR16 *Source, IN UINTN MaxCharacters) {
  UINTN Length = 0;
  while (Length < MaxCharacters && Source[Length] != CHAR_NULL) {
    Destination[Length] = (CHAR8)Source[Length];
    Length++;
  }
  Destination[Length] = '\0';
  return Length;
}

// Sizes are in bytes of CHAR16 on the caller's side and in characters on the file's side. A
// 10-byte buffer asks the file for 5 bytes; if 3 arrive, 6 bytes are returned. An odd size is
// rounded down to whole characters.
EFI_STATUS EFIAPI AsciiFileRead(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ASCII_FILE *Ascii = AsciiFileOf(This);
  if (Ascii->Unicode) {
    return Ascii->Wrapped->Read(Ascii->Wrapped, BufferSize, Buffer);
  }
  // The upper bound keeps the additions for the terminator below from overflowing. A null buffer
  // is accepted when the size is 0.
  if ((Buffer == NULL && *BufferSize != 0) || *BufferSize > MAX_UINTN - 2 * sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = *BufferSize / sizeof(CHAR16);
  // The extra zeroed byte ends the string for %a, even when the file fills all of Size.
  CHAR8 *Bytes = (CHAR8 *)AllocateZeroPool(Size + 1);
  CHAR16 *Wide = (CHAR16 *)AllocateZeroPool(*BufferSize + sizeof(CHAR16));
  // This status stands if either allocation fails, since the read is then skipped.
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Bytes != NULL && Wide != NULL) {
    Status = Ascii->Wrapped->Read(Ascii->Wrapped, &Size, Bytes);
    if (!EFI_ERROR(Status)) {
      // A NUL among the bytes stops the widening short: that is binary
      // data, which has no UCS-2 text form.
      UINTN Produced = UnicodeSPrint(Wide, *BufferSize + sizeof(CHAR16), u"%a", Bytes);
      // For the bytes a, b, NUL, c Size is 4 but only 2 characters are produced, so the read is
      // refused and the caller's buffer stays untouched.
      if (Produced == Size) {
        // The terminator stays behind in Wide, because the caller's buffer may be exactly full.
        CopyMem(Buffer, Wide, Size * sizeof(CHAR16));
        *BufferSize = Size * sizeof(CHAR16);
      } else {
        Status = EFI_UNSUPPORTED;
      }
    } else if (Status == EFI_BUFFER_TOO_SMALL) {
      // The wrapped file counted bytes; the caller needs room for as many
      // characters.
      *BufferSize = Size * sizeof(CHAR16);
    }
  }
  // Each buffer is checked on its own, as one allocation can fail while the other succeeds.
  if (Bytes != NULL) {
    FreePool(Bytes);
  }
  if (Wide != NULL) {
    FreePool(Wide);
  }
  return Status;
}

EFI_STATUS EFIAPI AsciiFileWrite(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer) {
  if (This == NULL || BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ASCII_FILE *Ascii = AsciiFileOf(This);
  if (Ascii->Unicode) {
    return Ascii->Wrapped->Write(Ascii->Wrapped, BufferSize, Buffer);
  }
  // A null buffer counts as no characters, which also keeps the narrowing from reading through it.
  UINTN Characters = Buffer == NULL ? 0 : *BufferSize / sizeof(CHAR16);
  CHAR8 *Bytes = (CHAR8 *)AllocateZeroPool(Characters + 1);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The text ends at its NUL or at the caller's size, whichever is first.
  UINTN Length = InternalNarrowText(Bytes, (CONST CHAR16 *)Buffer, Characters);
  // Length leaves out the terminator, so no NUL reaches the file: 12 bytes holding "hello" and its
  // NUL are written as 5 bytes.
  EFI_STATUS Status = Ascii->Wrapped->Write(Ascii->Wrapped, &Length, Bytes);
  FreePool(Bytes);
  return Status;
}

// Unicode is fixed for the life of the handle. On a null result Wrapped has not been touched and
// is still the caller's to close; on success closing the wrapper closes it too.
EFI_FILE_PROTOCOL *CreateAsciiFile(IN EFI_FILE_PROTOCOL *Wrapped, IN BOOLEAN Unicode) {
  if (Wrapped == NULL) {
    return NULL;
  }
  ASCII_FILE *Ascii = (ASCII_FILE *)AllocateZeroPool(sizeof(ASCII_FILE));
  if (Ascii == NULL) {
    return NULL;
  }
  // The wrapper has no members of the later revision, so it never claims
  // more than the first one even when the wrapped file does.
  UINT64 Revision = Wrapped->Revision < EFI_FILE_PROTOCOL_REVISION ? Wrapped->Revision : EFI_FILE_PROTOCOL_REVISION;
  // The initializer goes by position, so the functions must keep the order of the protocol's
  // members. The four nulls at the end are the members of the later revision.
  Ascii->File = {Revision,
                 AsciiFileOpen,
                 AsciiFileClose,
                 AsciiFileDelete,
                 AsciiFileRead,
                 AsciiFileWrite,
                 AsciiFileGetPosition,
                 AsciiFileSetPosition,
                 AsciiFileGetInfo,
                 AsciiFileSetInfo,
                 AsciiFileFlush,
                 NULL,
                 NULL,
                 NULL,
                 NULL};
  Ascii->Signature = ASCII_FILE_SIGNATURE;
  Ascii->Unicode = Unicode;
  Ascii->Wrapped = Wrapped;
  return &Ascii->File;
}
