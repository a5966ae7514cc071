// Handle lists by protocol, and the growing byte buffer the child lists use.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiHandleParsingLibInternal.h"

// Collects handles into pool arrays that the caller frees. The locate functions ask for the size
// first, allocate room for one extra NULL handle as the end mark, then fetch; the version for
// several protocols also removes duplicates. The append function serves lists whose final size is
// not known beforehand: it counts in bytes and adds no end mark.
VOID *EFIAPI HandleParsingAppendHandles(IN OUT VOID **DestinationBuffer, IN OUT UINTN *DestinationSize OPTIONAL,
                                        IN VOID *SourceBuffer, IN UINTN SourceSize) {
  ASSERT_NOT_NULL(DestinationBuffer);
  if (SourceSize == 0 || SourceBuffer == NULL) {
    return *DestinationBuffer;
  }
  UINTN OldSize = DestinationSize != NULL ? *DestinationSize : 0;
  UINTN NewSize = OldSize + SourceSize;
  // With 16 bytes held and 8 to add, the buffer becomes 24 bytes and the new data goes in at
  // offset 16.
  VOID *Grown = OldSize == 0 ? AllocateZeroPool(NewSize) : ReallocatePool(OldSize, NewSize, *DestinationBuffer);
  if (Grown == NULL) {
    // The old buffer stays where it was, still the caller's.
    return NULL;
  }
  CopyMem((UINT8 *)Grown + OldSize, SourceBuffer, SourceSize);
  *DestinationBuffer = Grown;
  if (DestinationSize != NULL) {
    *DestinationSize = NewSize;
  }
  return Grown;
}

EFI_HANDLE *EFIAPI HandleParsingLocateHandles(IN CONST EFI_GUID *ProtocolGuid OPTIONAL) {
  EFI_LOCATE_SEARCH_TYPE Search = ProtocolGuid != NULL ? ByProtocol : AllHandles;
  EFI_GUID *Protocol = (EFI_GUID *)ProtocolGuid;
  UINTN Size = 0;
  EFI_STATUS Status = gBS->LocateHandle(Search, Protocol, NULL, &Size, NULL);
  // With no buffer offered, any other status means there are no handles to fetch.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // One more zeroed slot ends the array.
  EFI_HANDLE *Handles = (EFI_HANDLE *)AllocateZeroPool(Size + sizeof(EFI_HANDLE));
  if (Handles == NULL) {
    return NULL;
  }
  Status = gBS->LocateHandle(Search, Protocol, NULL, &Size, Handles);
  if (EFI_ERROR(Status)) {
    FreePool(Handles);
    return NULL;
  }
  return Handles;
}

EFI_HANDLE *EFIAPI HandleParsingLocateHandlesForProtocols(IN CONST EFI_GUID **ProtocolGuids) {
  ASSERT_NOT_NULL(ProtocolGuids);
  UINTN Total = sizeof(EFI_HANDLE);
  for (const EFI_GUID **Guid = ProtocolGuids; *Guid != NULL; Guid++) {
    UINTN Size = 0;
    if (gBS->LocateHandle(ByProtocol, (EFI_GUID *)*Guid, NULL, &Size, NULL) == EFI_BUFFER_TOO_SMALL) {
      Total += Size;
    }
  }
  // Only the end slot was counted, so no protocol has a handle.
  if (Total == sizeof(EFI_HANDLE)) {
    return NULL;
  }
  EFI_HANDLE *Handles = (EFI_HANDLE *)AllocateZeroPool(Total);
  if (Handles == NULL) {
    return NULL;
  }

  // The last slot stays NULL: it is never offered to LocateHandle.
  UINTN Used = 0;
  for (const EFI_GUID **Guid = ProtocolGuids; *Guid != NULL; Guid++) {
    // The room left before the end slot. With 8-byte handles and two protocols on 2 and 3 handles,
    // Total is 48, and the second call is offered 48 - 8 - 16 = 24 bytes.
    UINTN Size = Total - sizeof(EFI_HANDLE) - Used;
    if (!EFI_ERROR(
            gBS->LocateHandle(ByProtocol, (EFI_GUID *)*Guid, NULL, &Size, (EFI_HANDLE *)((UINT8 *)Handles + Used)))) {
      Used += Size;
    }
  }

  UINTN Count = Used / sizeof(EFI_HANDLE);
  for (UINTN First = 0; First < Count; First++) {
    UINTN Later = First + 1;
    while (Later < Count) {
      if (Handles[Later] == Handles[First]) {
        // Moves the end mark along with the rest: A B A C NULL becomes A B C NULL NULL. Later
        // stays put, because an unchecked handle has moved into its place.
        CopyMem(&Handles[Later], &Handles[Later + 1], (Count - Later) * sizeof(EFI_HANDLE));
        Count--;
      } else {
        Later++;
      }
    }
  }
  return Handles;
}
