// Search-and-replace copies and growing pool strings, the building blocks of
// the colour escapes and of the shell's variable replacement.
#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellLib.h>

EFI_STATUS EFIAPI ShellReplaceAllInCopy(IN CONST CHAR16 *SourceString, IN OUT CHAR16 *NewString, IN UINTN NewSize,
                                        IN CONST CHAR16 *FindTarget, IN CONST CHAR16 *ReplaceWith,
                                        IN CONST BOOLEAN SkipPreCarrot, IN CONST BOOLEAN ParameterReplacing) {
  if (SourceString == nullptr || NewString == nullptr || FindTarget == nullptr || ReplaceWith == nullptr ||
      *FindTarget == 0 || *SourceString == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Replace;
  if (ParameterReplacing && StrStr(ReplaceWith, u" ") != nullptr) {
    UINTN Size = StrSize(ReplaceWith) + 2 * sizeof(CHAR16);
    Replace = static_cast<CHAR16 *>(AllocateZeroPool(Size));
    if (Replace != nullptr) {
      UnicodeSPrint(Replace, Size, u"\"%s\"", ReplaceWith);
    }
  } else {
    Replace = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(ReplaceWith), ReplaceWith));
  }
  if (Replace == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(NewString, NewSize);
  UINTN FindLength = StrLen(FindTarget);
  UINTN ReplaceSize = StrLen(Replace) * sizeof(CHAR16);
  UINTN Length = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (CONST CHAR16 *Walk = SourceString; *Walk != 0;) {
    BOOLEAN Escaped = SkipPreCarrot && Walk != SourceString && Walk[-1] == u'^';
    // The first character decides most places without a comparison that
    // would measure the whole rest of the text.
    if (!Escaped && *Walk == *FindTarget && StrnCmp(Walk, FindTarget, FindLength) == 0) {
      if ((Length + 1) * sizeof(CHAR16) + ReplaceSize > NewSize) {
        Status = EFI_BUFFER_TOO_SMALL;
        break;
      }
      CopyMem(NewString + Length, Replace, ReplaceSize);
      Length += ReplaceSize / sizeof(CHAR16);
      Walk += FindLength;
    } else {
      if ((Length + 2) * sizeof(CHAR16) > NewSize) {
        Status = EFI_BUFFER_TOO_SMALL;
        break;
      }
      NewString[Length++] = *Walk++;
    }
  }
  FreePool(Replace);
  return Status;
}

CHAR16 *EFIAPI ShellStrAppendGrow(IN OUT CHAR16 **Destination, IN OUT UINTN *CurrentSize, IN CONST CHAR16 *Source,
                                  IN UINTN Count) {
  ASSERT(Destination != nullptr);
  if (Source == nullptr) {
    return *Destination;
  }
  if (CurrentSize != nullptr && *CurrentSize == 0) {
    *Destination = nullptr;
  }
  UINTN DestinationStartSize = 0;
  if (*Destination != nullptr) {
    ASSERT(CurrentSize != 0);
    DestinationStartSize = StrSize(*Destination);
    ASSERT(DestinationStartSize <= *CurrentSize);
  }
  if (Count == 0) {
    Count = StrLen(Source);
  }
  if (CurrentSize != nullptr) {
    UINTN NewSize = *CurrentSize;
    UINTN Needed = (DestinationStartSize == 0 ? sizeof(CHAR16) : DestinationStartSize) + Count * sizeof(CHAR16);
    if (NewSize < Needed) {
      // An empty Source still needs room for the terminator, and a step of
      // zero would never get there.
      UINTN Step = 4 * Count;
      if (Step == 0) {
        NewSize = Needed;
      }
      while (NewSize < Needed) {
        NewSize += Step;
      }
      CHAR16 *Grown = static_cast<CHAR16 *>(ReallocatePool(*CurrentSize, NewSize, *Destination));
      if (Grown == nullptr) {
        return nullptr;
      }
      *Destination = Grown;
      *CurrentSize = NewSize;
    }
  } else {
    *Destination = static_cast<CHAR16 *>(AllocateZeroPool((Count + 1) * sizeof(CHAR16)));
    if (*Destination == nullptr) {
      return nullptr;
    }
  }
  UINTN Capacity = CurrentSize != nullptr ? *CurrentSize / sizeof(CHAR16) : Count + 1;
  StrnCatS(*Destination, Capacity, Source, Count);
  return *Destination;
}
