// The blob's header: byte order and the check that its blocks lie inside
// the blob, which every other reader relies on.
#include <Library/FdtLib.h>

namespace {

constexpr UINT32 kLargestTotalSize = 0x7FFFFFFFu;

// Offset lies after the header and no further than the end of the blob.
BOOLEAN OffsetInside(UINT32 HeaderSize, UINT32 TotalSize, UINT64 Offset) {
  return Offset >= HeaderSize && Offset <= TotalSize;
}

BOOLEAN BlockInside(UINT32 HeaderSize, UINT32 TotalSize, UINT32 Base, UINT32 Size) {
  return OffsetInside(HeaderSize, TotalSize, Base) && OffsetInside(HeaderSize, TotalSize, (UINT64)Base + Size);
}

}  // namespace

UINT32 EFIAPI FdtRead32(IN CONST VOID *At) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(At);
  return ((UINT32)Bytes[0] << 24) | ((UINT32)Bytes[1] << 16) | ((UINT32)Bytes[2] << 8) | Bytes[3];
}

UINT64 EFIAPI FdtRead64(IN CONST VOID *At) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(At);
  return ((UINT64)FdtRead32(Bytes) << 32) | FdtRead32(Bytes + 4);
}

// Version 2 added the boot CPU, 3 the strings size, 17 the structure size.
UINT32 EFIAPI FdtHeaderSize(IN UINT32 Version) {
  if (Version <= 1) {
    return OFFSET_OF(FDT_HEADER, BootCpuidPhys);
  }
  if (Version == 2) {
    return OFFSET_OF(FDT_HEADER, SizeDtStrings);
  }
  if (Version < 17) {
    return OFFSET_OF(FDT_HEADER, SizeDtStruct);
  }
  return sizeof(FDT_HEADER);
}

INTN EFIAPI FdtCheckHeader(IN CONST VOID *Blob) {
  if (FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, Magic)) != FDT_MAGIC) {
    return -FDT_ERR_BADMAGIC;
  }
  UINT32 Version = FdtVersion(Blob);
  UINT32 LastCompVersion = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, LastCompVersion));
  if (Version < FDT_FIRST_SUPPORTED_VERSION || LastCompVersion > FDT_LAST_SUPPORTED_VERSION ||
      Version < LastCompVersion) {
    return -FDT_ERR_BADVERSION;
  }
  UINT32 HeaderSize = FdtHeaderSize(Version);
  UINT32 TotalSize = FdtTotalSize(Blob);
  if (TotalSize < HeaderSize || TotalSize > kLargestTotalSize) {
    return -FDT_ERR_TRUNCATED;
  }
  if (!OffsetInside(HeaderSize, TotalSize, FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffMemRsvMap)))) {
    return -FDT_ERR_TRUNCATED;
  }
  UINT32 OffDtStruct = FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffDtStruct));
  // Before version 17 the structure block's size is not recorded.
  BOOLEAN StructInside = Version < 17 ? OffsetInside(HeaderSize, TotalSize, OffDtStruct)
                                      : BlockInside(HeaderSize, TotalSize, OffDtStruct,
                                                    FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, SizeDtStruct)));
  if (!StructInside) {
    return -FDT_ERR_TRUNCATED;
  }
  if (!BlockInside(HeaderSize, TotalSize, FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, OffDtStrings)),
                   FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, SizeDtStrings)))) {
    return -FDT_ERR_TRUNCATED;
  }
  return 0;
}
