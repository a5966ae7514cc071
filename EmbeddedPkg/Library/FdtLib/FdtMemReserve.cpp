// The memory reservation block: 16-byte entries of address and size, the
// list ended by an entry of size zero.
#include <Library/FdtLib.h>

namespace {

// Entry Index, or NULL when it does not lie wholly inside TotalSize.
CONST UINT8 *ReserveEntry(CONST VOID *Blob, UINT64 Index) {
  UINT64 Start = (UINT64)FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffMemRsvMap)) + Index * sizeof(FDT_RESERVE_ENTRY);
  if (Start + sizeof(FDT_RESERVE_ENTRY) > FdtTotalSize(Blob)) {
    return NULL;
  }
  return static_cast<CONST UINT8 *>(Blob) + Start;
}

// The light check every reader of a finished or unfinished blob makes.
INTN ProbeHeader(CONST VOID *Blob) {
  UINT32 Magic = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, Magic));
  if (Magic == FDT_MAGIC) {
    if (FdtVersion(Blob) < FDT_FIRST_SUPPORTED_VERSION ||
        FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, LastCompVersion)) > FDT_LAST_SUPPORTED_VERSION) {
      return -FDT_ERR_BADVERSION;
    }
  } else if (Magic == FDT_SW_MAGIC) {
    if (FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, SizeDtStruct)) == 0) {
      return -FDT_ERR_BADSTATE;
    }
  } else {
    return -FDT_ERR_BADMAGIC;
  }
  return FdtTotalSize(Blob) < 0x7FFFFFFFu ? 0 : -FDT_ERR_TRUNCATED;
}

}  // namespace

INTN EFIAPI FdtNumMemRsv(IN CONST VOID *Blob) {
  for (UINT64 Index = 0;; Index++) {
    CONST UINT8 *Entry = ReserveEntry(Blob, Index);
    if (Entry == NULL) {
      return -FDT_ERR_TRUNCATED;
    }
    if (FdtRead64(Entry + OFFSET_OF(FDT_RESERVE_ENTRY, Size)) == 0) {
      return (INTN)Index;
    }
  }
}

INTN EFIAPI FdtGetMemRsv(IN CONST VOID *Blob, IN INTN Index, OUT UINT64 *Address, OUT UINT64 *Size) {
  INTN Status = ProbeHeader(Blob);
  if (Status != 0) {
    return Status;
  }
  CONST UINT8 *Entry = Index >= 0 ? ReserveEntry(Blob, (UINT64)Index) : NULL;
  if (Entry == NULL) {
    return -FDT_ERR_BADOFFSET;
  }
  *Address = FdtRead64(Entry + OFFSET_OF(FDT_RESERVE_ENTRY, Address));
  *Size = FdtRead64(Entry + OFFSET_OF(FDT_RESERVE_ENTRY, Size));
  return 0;
}
