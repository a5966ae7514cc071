// Checks a PCD database image before the driver trusts it. The decoding
// routines index the tables with the image's own counts and offsets and do
// not check them again, so everything they can reach is checked here once.
#include "PcdDatabase.h"

namespace {

// Byte ranges inside a database: the initialised image (ImageSize bytes)
// and the memory it spans with its zero-filled tail (MemorySize bytes).
struct DatabaseBounds {
  CONST UINT8 *Image;
  UINT64 ImageSize;
  UINT64 MemorySize;
  UINT32 StringTable;

  BOOLEAN InImage(UINT64 Offset, UINT64 Size) const { return Offset <= ImageSize && Size <= ImageSize - Offset; }
  BOOLEAN InMemory(UINT64 Offset, UINT64 Size) const { return Offset <= MemorySize && Size <= MemorySize - Offset; }
  UINT32 Read32(UINT64 Offset) const { return ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Image + Offset)); }
  UINT16 Read16(UINT64 Offset) const { return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Image + Offset)); }
  UINT64 Read64(UINT64 Offset) const { return ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Image + Offset)); }

  // A NUL-terminated string of Unit-byte characters at a string-table
  // offset, wholly inside the initialised image (names never change).
  BOOLEAN HoldsString(UINT64 Index, UINTN Unit) const {
    UINT64 Offset = StringTable + Index;
    if (Unit == 2 && (Offset % 2) != 0) {
      return FALSE;
    }
    for (; InImage(Offset, Unit); Offset += Unit) {
      if (Unit == 1 ? Image[Offset] == 0 : Read16(Offset) == 0) {
        return TRUE;
      }
    }
    return FALSE;
  }
};

// A SKU-id table (u64 count, then the ids) inside memory; SKU 0 among them
// when NeedsDefault, so that SKU resolution always finds an element.
BOOLEAN CheckSkuIdTable(CONST DatabaseBounds &Db, UINT64 Offset, BOOLEAN NeedsDefault, UINT64 *Count) {
  if (!Db.InImage(Offset, 8)) {
    return FALSE;
  }
  *Count = Db.Read64(Offset);
  if (*Count == 0 || *Count > 0xFFFF || !Db.InImage(Offset + 8, *Count * 8)) {
    return FALSE;
  }
  if (!NeedsDefault) {
    return TRUE;
  }
  for (UINT64 Index = 0; Index < *Count; Index++) {
    if (Db.Read64(Offset + 8 + Index * 8) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// One element (a value, or the storage record leading to it) of Size bytes.
BOOLEAN CheckElement(CONST DatabaseBounds &Db, UINT32 Kind, UINT64 Offset, UINT64 Size, UINT16 GuidCount) {
  switch (Kind) {
    case PCD_STORAGE_DATA:
      return Db.InMemory(Offset, Size);
    case PCD_STORAGE_VPD:
      return Db.InImage(Offset, sizeof(PCD_VPD_ENTRY));
    case PCD_STORAGE_STRING:
      return Db.InImage(Offset, sizeof(PCD_STRING_ENTRY)) &&
             Db.InMemory(Db.StringTable + UINT64{Db.Read32(Offset)}, Size);
    case PCD_STORAGE_HII:
    case PCD_STORAGE_HII_STRING_DEFAULT: {
      if (!Db.InImage(Offset, sizeof(PCD_HII_VARIABLE_ENTRY))) {
        return FALSE;
      }
      PCD_HII_VARIABLE_ENTRY Entry;
      CopyMem(&Entry, Db.Image + Offset, sizeof(Entry));
      if (Entry.GuidIndex >= GuidCount || !Db.HoldsString(Entry.NameIndex, 2)) {
        return FALSE;
      }
      if (Kind == PCD_STORAGE_HII) {
        return Db.InMemory(Entry.DefaultOffset, Size);
      }
      return Db.InImage(Entry.DefaultOffset, 4) &&
             Db.InMemory(Db.StringTable + UINT64{Db.Read32(Entry.DefaultOffset)}, Size);
    }
    default:
      return FALSE;
  }
}

UINT64 ElementSize(UINT32 Kind, UINT64 ValueSize) {
  switch (Kind) {
    case PCD_STORAGE_VPD:
      return sizeof(PCD_VPD_ENTRY);
    case PCD_STORAGE_STRING:
      return sizeof(PCD_STRING_ENTRY);
    case PCD_STORAGE_HII:
    case PCD_STORAGE_HII_STRING_DEFAULT:
      return sizeof(PCD_HII_VARIABLE_ENTRY);
    default:
      return ValueSize;
  }
}

// One token: its descriptor, its run of size-table entries (at *SizeCursor,
// advanced past it) and every element it can reach.
BOOLEAN CheckToken(CONST DatabaseBounds &Db, CONST PCD_DATABASE_HEADER &Header, UINT32 Descriptor, UINT64 *SizeCursor) {
  UINT32 Datum = PcdDatumSize(Descriptor);
  UINT32 Kind = PcdStorageKind(Descriptor);
  UINT64 Offset = Descriptor & PCD_TOKEN_OFFSET_MASK;
  if (Datum != 0 && Datum != 1 && Datum != 2 && Datum != 4 && Datum != 8) {
    return FALSE;
  }
  if ((Descriptor & PCD_DATUM_BOOLEAN_BIT) != 0 && Datum != 1) {
    return FALSE;
  }
  BOOLEAN SkuEnabled = (Descriptor & PCD_SKU_ENABLED_BIT) != 0;
  UINT64 ValuesOffset = Offset;
  UINT64 SkuCount = 1;
  if (SkuEnabled) {
    if (!Db.InImage(Offset, sizeof(PCD_SKU_HEAD))) {
      return FALSE;
    }
    ValuesOffset = Db.Read32(Offset);
    if (!CheckSkuIdTable(Db, Db.Read32(Offset + 4), TRUE, &SkuCount)) {
      return FALSE;
    }
  }
  UINT64 ValueSize = Datum;
  if (Datum == 0) {
    UINT64 Run = (Kind == PCD_STORAGE_VPD || !SkuEnabled) ? 2 : 1 + SkuCount;
    UINT64 Entries = Header.SizeTableOffset + *SizeCursor * 2;
    if (!Db.InImage(Entries, Run * 2)) {
      return FALSE;
    }
    ValueSize = Db.Read16(Entries);
    for (UINT64 Index = 1; Index < Run; Index++) {
      if (Db.Read16(Entries + Index * 2) > ValueSize) {
        return FALSE;
      }
    }
    *SizeCursor += Run;
  }
  UINT64 Element = ElementSize(Kind, ValueSize);
  for (UINT64 Index = 0; Index < SkuCount; Index++) {
    if (!CheckElement(Db, Kind, ValuesOffset + Index * Element, ValueSize, Header.GuidTableCount)) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

EFI_STATUS PcdCheckDatabase(IN CONST VOID *Image, IN UINTN ImageSize, IN UINT32 TokenBase, OUT UINTN *MemorySize) {
  if (Image == NULL || MemorySize == NULL || ImageSize < sizeof(PCD_DATABASE_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  PCD_DATABASE_HEADER Header;
  CopyMem(&Header, Image, sizeof(Header));
  if (Header.Version != PCD_DATABASE_VERSION) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  if (Header.Length < sizeof(PCD_DATABASE_HEADER) || Header.Length > ImageSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  DatabaseBounds Db = {static_cast<CONST UINT8 *>(Image), Header.Length, UINT64{Header.Length} + Header.ZeroFillSize,
                       Header.StringTableOffset};
  // A token number is 16 bits wide in the ex map.
  if (UINT64{TokenBase} + Header.LocalTokenCount > 0xFFFF || Header.ExTokenCount > Header.LocalTokenCount ||
      Header.StringTableOffset > Header.Length ||
      !Db.InImage(Header.LocalTokenTableOffset, UINT64{Header.LocalTokenCount} * 4) ||
      !Db.InImage(Header.ExMapTableOffset, UINT64{Header.ExTokenCount} * sizeof(PCD_EX_MAP_ENTRY)) ||
      !Db.InImage(Header.GuidTableOffset, UINT64{Header.GuidTableCount} * sizeof(EFI_GUID))) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64 SkuCount = 0;
  if (!CheckSkuIdTable(Db, Header.SkuIdTableOffset, FALSE, &SkuCount)) {
    return EFI_VOLUME_CORRUPTED;
  }

  UINT64 SizeCursor = 0;
  for (UINT32 Index = 0; Index < Header.LocalTokenCount; Index++) {
    if (!CheckToken(Db, Header, Db.Read32(Header.LocalTokenTableOffset + UINT64{Index} * 4), &SizeCursor)) {
      return EFI_VOLUME_CORRUPTED;
    }
  }

  // Every row leads to one of this database's ex tokens and a GUID it holds.
  UINT32 FirstEx = TokenBase + (Header.LocalTokenCount - Header.ExTokenCount) + 1;
  for (UINT32 Row = 0; Row < Header.ExTokenCount; Row++) {
    PCD_EX_MAP_ENTRY Entry;
    CopyMem(&Entry, Db.Image + Header.ExMapTableOffset + UINT64{Row} * sizeof(Entry), sizeof(Entry));
    if (Entry.TokenNumber < FirstEx || Entry.TokenNumber > TokenBase + Header.LocalTokenCount ||
        Entry.ExGuidIndex >= Header.GuidTableCount) {
      return EFI_VOLUME_CORRUPTED;
    }
  }

  if (Header.NameTableOffset != 0) {
    if (!Db.InImage(Header.NameTableOffset, UINT64{Header.LocalTokenCount} * sizeof(PCD_NAME_ENTRY))) {
      return EFI_VOLUME_CORRUPTED;
    }
    for (UINT32 Index = 0; Index < Header.LocalTokenCount; Index++) {
      UINT64 Entry = Header.NameTableOffset + UINT64{Index} * sizeof(PCD_NAME_ENTRY);
      if (!Db.HoldsString(Db.Read32(Entry), 1) || !Db.HoldsString(Db.Read32(Entry + 4), 1)) {
        return EFI_VOLUME_CORRUPTED;
      }
    }
  }
  *MemorySize = static_cast<UINTN>(Db.MemorySize);
  return EFI_SUCCESS;
}
