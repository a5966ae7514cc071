// The growing texts of consistent names and the two encodings of their
// serial pieces: numbers and hex text, alternately in letters and digits.
#include "ConsistMapping.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

namespace {

// This counts bytes, as UnicodeVSPrint expects, so one call can add at most 2047 characters and a
// terminator.
constexpr UINTN kScratchBytes = 4096;

}  // namespace

// Formats into a scratch buffer first, then joins the result to Str. Len counts bytes and includes
// the terminator; a NULL Str->Str marks a text not yet begun. If an allocation fails, Str keeps
// its old text and length.
EFI_STATUS ZelConsistMap::CatPrint(IN OUT CONSIST_MAP_TEXT *Str, IN CONST CHAR16 *Format, ...) {
  ASSERT(Str != NULL);
  CHAR16 *Scratch = static_cast<CHAR16 *>(AllocateZeroPool(kScratchBytes));
  if (Scratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  VA_LIST Marker;
  VA_START(Marker, Format);
  UnicodeVSPrint(Scratch, kScratchBytes, Format, Marker);
  VA_END(Marker);

  UINTN Added = StrSize(Scratch);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Str->Str == NULL) {
    Str->Str = static_cast<CHAR16 *>(AllocateCopyPool(Added, Scratch));
    if (Str->Str == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Str->Len = Added;
    }
  } else {
    // Both sizes include a terminator and the joined text needs one: "ab" (6 bytes) and "c" (4
    // bytes) make "abc" (8 bytes).
    UINTN NewLen = Str->Len + Added - sizeof(CHAR16);
    CHAR16 *Grown = static_cast<CHAR16 *>(ReallocatePool(Str->Len, NewLen, Str->Str));
    if (Grown == NULL) {
      // ReallocatePool leaves the old buffer alone when it fails.
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      // The copy starts on the old terminator, at byte 4 for "ab", and brings its own.
      CopyMem(reinterpret_cast<UINT8 *>(Grown) + Str->Len - sizeof(CHAR16), Scratch, Added);
      Str->Str = Grown;
      Str->Len = NewLen;
    }
  }
  FreePool(Scratch);
  return Status;
}

// Fills the array from its end, because the remainders come out lowest digit first. The digits run
// from a to y: 27 gives "bc", and 0 still gives "a" since the loop body runs once.
EFI_STATUS ConsistMapAppendLetters(IN OUT CONSIST_MAP_TEXT *Str, IN UINT64 Number) {
  // Base 25 needs at most 14 letters for 64 bits.
  CHAR16 Letters[16];
  UINTN Index = 15;
  Letters[Index] = 0;
  do {
    Letters[--Index] = static_cast<CHAR16>(u'a' + Number % 25);
    Number /= 25;
  } while (Number != 0);
  return ConsistMapCatPrint(Str, u"%s", &Letters[Index]);
}

// The encoding flips only after a successful append, so a failed piece leaves the alternation
// where it was.
EFI_STATUS ConsistMapAppendNumber(IN OUT CONSIST_MAP_ITEM *MappingItem, IN UINT64 Number) {
  ASSERT(MappingItem != NULL);
  EFI_STATUS Status;
  if (MappingItem->Digital) {
    Status = ConsistMapCatPrint(&MappingItem->Serial, u"%ld", static_cast<INT64>(Number));
  } else {
    Status = ConsistMapAppendLetters(&MappingItem->Serial, Number);
  }
  if (!EFI_ERROR(Status)) {
    MappingItem->Digital = !MappingItem->Digital;
  }
  return Status;
}

// Characters that are not hex digits are skipped. "1A-f" becomes "bkp" in letters or "161015" in
// digits. The encoding flips once for the whole string, even an empty one; a failure keeps the
// pieces already added and does not flip it.
EFI_STATUS ConsistMapAppendString(IN OUT CONSIST_MAP_ITEM *MappingItem, IN CONST CHAR16 *Str) {
  ASSERT(Str != NULL && MappingItem != NULL);
  for (; *Str != 0; Str++) {
    INTN Value = HexCharValue(*Str);
    if (Value < 0) {
      continue;
    }
    EFI_STATUS Status;
    if (!MappingItem->Digital) {
      Status = ConsistMapCatPrint(&MappingItem->Serial, u"%c", static_cast<UINTN>(u'a' + Value));
    } else if (Value == 1) {
      // A lone 1 would be ambiguous with the 1 that starts 10..15.
      Status = ConsistMapCatPrint(&MappingItem->Serial, u"16");
    } else if (Value >= 10) {
      Status = ConsistMapCatPrint(&MappingItem->Serial, u"%d", static_cast<INT32>(Value));
    } else {
      Status = ConsistMapCatPrint(&MappingItem->Serial, u"%c", static_cast<UINTN>(*Str));
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  MappingItem->Digital = !MappingItem->Digital;
  return EFI_SUCCESS;
}

EFI_STATUS ConsistMapAppendGuid(IN OUT CONSIST_MAP_ITEM *MappingItem, IN CONST EFI_GUID *Guid) {
  ASSERT(Guid != NULL && MappingItem != NULL);
  CHAR16 Buffer[64];
  // The dashes that %g prints are dropped by the append, which leaves the 32 hex digits.
  UnicodeSPrint(Buffer, sizeof(Buffer), u"%g", Guid);
  return ConsistMapAppendString(MappingItem, Buffer);
}
