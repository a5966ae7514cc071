// Rebuilding an open file's full path by climbing from it to the volume
// root, one ".." at a time, putting each level's name in front.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

#include "FileHandleLibInternal.h"

CHAR16 *EFIAPI InternalFileHandleStrPrependGrow(IN OUT CHAR16 **Destination, IN OUT UINTN *CurrentSize OPTIONAL,
                                                IN CONST CHAR16 *Source, IN UINTN Count) {
  if (Destination == NULL) {
    return NULL;
  }
  if (Source == NULL) {
    return *Destination;
  }
  UINTN StartSize = 0;
  if (*Destination != NULL) {
    ASSERT(CurrentSize != NULL);
    StartSize = StrSize(*Destination);
    ASSERT(CurrentSize == NULL || StartSize <= *CurrentSize);
  }
  if (Count == 0) {
    Count = StrSize(Source);
  }
  ASSERT(Count >= sizeof(CHAR16));

  CHAR16 *Grown;
  if (CurrentSize != NULL) {
    UINTN NewSize = *CurrentSize;
    while (NewSize < StartSize + Count) {
      NewSize += 2 * Count;
    }
    Grown = static_cast<CHAR16 *>(ReallocatePool(*CurrentSize, NewSize, *Destination));
    if (Grown == NULL) {
      // The caller's string stays where it was, still theirs to free.
      return NULL;
    }
    *CurrentSize = NewSize;
  } else {
    Grown = static_cast<CHAR16 *>(AllocateZeroPool(Count + sizeof(CHAR16)));
    if (Grown == NULL) {
      return NULL;
    }
  }
  *Destination = Grown;

  UINTN Prefix = Count - sizeof(CHAR16);
  CopyMem(reinterpret_cast<UINT8 *>(Grown) + Prefix, Grown, StrSize(Grown));
  CopyMem(Grown, Source, Prefix);
  return Grown;
}

EFI_STATUS EFIAPI FileHandleGetFileName(IN EFI_FILE_PROTOCOL *Handle, OUT CHAR16 **FullFileName) {
  if (Handle == NULL || FullFileName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FullFileName = NULL;

  CHAR16 Separator[] = u"\\";
  CHAR16 Self[] = u".";
  CHAR16 Up[] = u"..";
  CHAR16 *Name = NULL;
  UINTN Size = 0;
  // Every piece put in front must arrive: a lost one would be a wrong path
  // reported as success.
  auto Prepend = [&](CONST CHAR16 *Piece) { return InternalFileHandleStrPrependGrow(&Name, &Size, Piece, 0) != NULL; };

  EFI_FILE_PROTOCOL *Current = NULL;
  EFI_STATUS Status = Handle->Open(Handle, &Current, Self, EFI_FILE_MODE_READ, 0);
  if (Status == EFI_NOT_FOUND) {
    // A file object that cannot open itself stands at its own root.
    Current = NULL;
    Status = Prepend(Separator) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  } else if (!EFI_ERROR(Status)) {
    for (;;) {
      EFI_FILE_INFO *Info = FileHandleGetInfo(Current);
      if (Info == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // Only the volume root has an empty name.
      BOOLEAN AtRoot = Info->FileName[0] == u'\0';
      BOOLEAN Grown = Name != NULL || Prepend(Separator);
      if (Grown && !AtRoot) {
        Grown = Prepend(Info->FileName) && Prepend(Separator);
      }
      FreePool(Info);
      if (!Grown) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      if (AtRoot) {
        break;
      }
      EFI_FILE_PROTOCOL *Parent = NULL;
      Status = Current->Open(Current, &Parent, Up, EFI_FILE_MODE_READ, 0);
      if (EFI_ERROR(Status)) {
        break;
      }
      Current->Close(Current);
      Current = Parent;
    }
  } else {
    Current = NULL;
  }

  // The walk leaves a separator after every name; only a directory keeps it.
  if (!EFI_ERROR(Status) && Name != NULL) {
    UINTN Length = StrLen(Name);
    if (Length > 1 && Name[Length - 1] == u'\\' && FileHandleIsDirectory(Handle) == EFI_NOT_FOUND) {
      Name[Length - 1] = u'\0';
    }
  }
  if (Current != NULL) {
    Current->Close(Current);
  }
  if (EFI_ERROR(Status)) {
    if (Name != NULL) {
      FreePool(Name);
    }
    return Status;
  }
  *FullFileName = Name;
  return EFI_SUCCESS;
}
