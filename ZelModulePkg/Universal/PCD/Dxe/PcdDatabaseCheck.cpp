// Checks a PCD database image before the driver trusts it. The decoding
// routines index the tables with the image's own counts and offsets and do
// not check them again, so everything they can reach is checked here once:
// every table, record and name lies inside the database, and no value that
// a write can change overlaps any of them (a write must not be able to
// rewrite an offset that a later read follows).
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

enum class Pass { MarkStructure, CheckValues };

// Byte ranges inside a database: the initialised image (ImageSize bytes)
// and the memory it spans with its zero-filled tail (MemorySize bytes),
// with one bit per byte of memory that the decoding reads as structure.
struct DatabaseBounds {
  CONST UINT8 *Image;
  UINT64 ImageSize;
  UINT64 MemorySize;
  UINT32 StringTable;
  UINT8 *StructureBits;
  Pass Stage;
  BOOLEAN Overlap;

  BOOLEAN InImage(UINT64 Offset, UINT64 Size) const { return Offset <= ImageSize && Size <= ImageSize - Offset; }
  BOOLEAN InMemory(UINT64 Offset, UINT64 Size) const { return Offset <= MemorySize && Size <= MemorySize - Offset; }
  UINT32 Read32(UINT64 Offset) const { return ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Image + Offset)); }
  UINT16 Read16(UINT64 Offset) const { return ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Image + Offset)); }
  UINT64 Read64(UINT64 Offset) const { return ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Image + Offset)); }

  // A range inside the image that the decoding reads (callers checked it).
  VOID Structure(UINT64 Offset, UINT64 Size) {
    if (Stage != Pass::MarkStructure) {
      return;
    }
    for (UINT64 Byte = Offset; Byte < Offset + Size; Byte++) {
      StructureBits[Byte / 8] |= static_cast<UINT8>(1u << (Byte % 8));
    }
  }
  // A range inside memory that writes change (callers checked it).
  VOID Value(UINT64 Offset, UINT64 Size) {
    if (Stage != Pass::CheckValues) {
      return;
    }
    for (UINT64 Byte = Offset; Byte < Offset + Size && !Overlap; Byte++) {
      Overlap = (StructureBits[Byte / 8] & (1u << (Byte % 8))) != 0;
    }
  }

  // A NUL-terminated string of Unit-byte characters at a string-table
  // offset, wholly inside the initialised image (names never change).
  BOOLEAN HoldsString(UINT64 Index, UINTN Unit) {
    UINT64 Start = StringTable + Index;
    if (Unit == 2 && (Start % 2) != 0) {
      return FALSE;
    }
    for (UINT64 Offset = Start; InImage(Offset, Unit); Offset += Unit) {
      if (Unit == 1 ? Image[Offset] == 0 : Read16(Offset) == 0) {
        Structure(Start, Offset + Unit - Start);
        return TRUE;
      }
    }
    return FALSE;
  }
};

// A SKU-id table (u64 count, then the ids) inside the image; SKU 0 among
// them when NeedsDefault, so that SKU resolution always finds an element.
BOOLEAN CheckSkuIdTable(DatabaseBounds &Db, UINT64 Offset, BOOLEAN NeedsDefault, UINT64 *Count) {
  if (!Db.InImage(Offset, 8)) {
    return FALSE;
  }
  *Count = Db.Read64(Offset);
  if (*Count == 0 || *Count > 0xFFFF || !Db.InImage(Offset + 8, *Count * 8)) {
    return FALSE;
  }
  Db.Structure(Offset, 8 + *Count * 8);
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

// One element (a value, or the storage record leading to it) of a value
// of Size bytes.
BOOLEAN CheckElement(DatabaseBounds &Db, UINT32 Kind, UINT64 Offset, UINT64 Size, UINT16 GuidCount) {
  switch (Kind) {
    case PCD_STORAGE_DATA:
      if (!Db.InMemory(Offset, Size)) {
        return FALSE;
      }
      Db.Value(Offset, Size);
      return TRUE;
    case PCD_STORAGE_VPD:
      if (!Db.InImage(Offset, sizeof(PCD_VPD_ENTRY))) {
        return FALSE;
      }
      Db.Structure(Offset, sizeof(PCD_VPD_ENTRY));
      return TRUE;
    case PCD_STORAGE_STRING: {
      if (!Db.InImage(Offset, sizeof(PCD_STRING_ENTRY))) {
        return FALSE;
      }
      UINT64 Value = Db.StringTable + UINT64{Db.Read32(Offset)};
      if (!Db.InMemory(Value, Size)) {
        return FALSE;
      }
      Db.Structure(Offset, sizeof(PCD_STRING_ENTRY));
      Db.Value(Value, Size);
      return TRUE;
    }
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
      Db.Structure(Offset, sizeof(Entry));
      UINT64 Default = Entry.DefaultOffset;
      if (Kind == PCD_STORAGE_HII_STRING_DEFAULT) {
        if (!Db.InImage(Default, 4)) {
          return FALSE;
        }
        Db.Structure(Default, 4);
        Default = Db.StringTable + UINT64{Db.Read32(Default)};
      }
      if (!Db.InMemory(Default, Size)) {
        return FALSE;
      }
      Db.Value(Default, Size);  // a read copies the variable's bytes over it
      return TRUE;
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
BOOLEAN CheckToken(DatabaseBounds &Db, CONST PCD_DATABASE_HEADER &Header, UINT32 Descriptor, UINT64 *SizeCursor) {
  UINT32 Datum = PcdDatumSize(Descriptor);
  UINT32 Kind = PcdStorageKind(Descriptor);
  UINT64 Offset = Descriptor & PCD_TOKEN_OFFSET_MASK;
  if (Datum != 0 && Datum != 1 && Datum != 2 && Datum != 4 && Datum != 8) {
    return FALSE;
  }
  if ((Descriptor & PCD_DATUM_BOOLEAN_BIT) != 0 && Datum != 1) {
    return FALSE;
  }
  // A string-table value is a pointer value: its writes keep a current size.
  if (Kind == PCD_STORAGE_STRING && Datum != 0) {
    return FALSE;
  }
  BOOLEAN SkuEnabled = (Descriptor & PCD_SKU_ENABLED_BIT) != 0;
  UINT64 ValuesOffset = Offset;
  UINT64 SkuCount = 1;
  if (SkuEnabled) {
    if (!Db.InImage(Offset, sizeof(PCD_SKU_HEAD))) {
      return FALSE;
    }
    Db.Structure(Offset, sizeof(PCD_SKU_HEAD));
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
    // The current sizes change with writes, but they bound every read of
    // the value: no other value may overlap them.
    Db.Structure(Entries, Run * 2);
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

// The tables the header locates, then every token and name; in the second
// pass the same walk checks the values against what the first one marked.
BOOLEAN CheckTables(DatabaseBounds &Db, CONST PCD_DATABASE_HEADER &Header, UINT32 TokenBase) {
  Db.Structure(0, OFFSET_OF(PCD_DATABASE_HEADER, CurrentSkuId));
  Db.Structure(OFFSET_OF(PCD_DATABASE_HEADER, ZeroFillSize),
               sizeof(PCD_DATABASE_HEADER) - OFFSET_OF(PCD_DATABASE_HEADER, ZeroFillSize));
  Db.Structure(Header.LocalTokenTableOffset, UINT64{Header.LocalTokenCount} * 4);
  Db.Structure(Header.ExMapTableOffset, UINT64{Header.ExTokenCount} * sizeof(PCD_EX_MAP_ENTRY));
  Db.Structure(Header.GuidTableOffset, UINT64{Header.GuidTableCount} * sizeof(EFI_GUID));
  UINT64 SkuCount = 0;
  if (!CheckSkuIdTable(Db, Header.SkuIdTableOffset, FALSE, &SkuCount)) {
    return FALSE;
  }
  // A GUID is found by its value, so each one appears once.
  CONST auto *Guids = reinterpret_cast<CONST EFI_GUID *>(Db.Image + Header.GuidTableOffset);
  for (UINT32 Index = 1; Index < Header.GuidTableCount; Index++) {
    if (ScanGuid(Guids, Index * sizeof(EFI_GUID), &Guids[Index]) != NULL) {
      return FALSE;
    }
  }

  UINT64 SizeCursor = 0;
  for (UINT32 Index = 0; Index < Header.LocalTokenCount; Index++) {
    if (!CheckToken(Db, Header, Db.Read32(Header.LocalTokenTableOffset + UINT64{Index} * 4), &SizeCursor)) {
      return FALSE;
    }
  }

  // Every row leads to one of this database's ex tokens and a GUID it holds,
  // under a number other than 0 (which starts an enumeration) that no other
  // row of its space has (an enumeration would go round for ever).
  UINT32 FirstEx = TokenBase + (Header.LocalTokenCount - Header.ExTokenCount) + 1;
  CONST auto *Rows = reinterpret_cast<CONST PCD_EX_MAP_ENTRY *>(Db.Image + Header.ExMapTableOffset);
  for (UINT32 Row = 0; Row < Header.ExTokenCount; Row++) {
    CONST PCD_EX_MAP_ENTRY &Entry = Rows[Row];
    if (Entry.TokenNumber < FirstEx || Entry.TokenNumber > TokenBase + Header.LocalTokenCount ||
        Entry.ExGuidIndex >= Header.GuidTableCount || Entry.ExTokenNumber == 0) {
      return FALSE;
    }
    for (UINT32 Earlier = 0; Earlier < Row; Earlier++) {
      if (Rows[Earlier].ExTokenNumber == Entry.ExTokenNumber && Rows[Earlier].ExGuidIndex == Entry.ExGuidIndex) {
        return FALSE;
      }
    }
  }

  if (Header.NameTableOffset != 0) {
    if (!Db.InImage(Header.NameTableOffset, UINT64{Header.LocalTokenCount} * sizeof(PCD_NAME_ENTRY))) {
      return FALSE;
    }
    Db.Structure(Header.NameTableOffset, UINT64{Header.LocalTokenCount} * sizeof(PCD_NAME_ENTRY));
    for (UINT32 Index = 0; Index < Header.LocalTokenCount; Index++) {
      UINT64 Entry = Header.NameTableOffset + UINT64{Index} * sizeof(PCD_NAME_ENTRY);
      if (!Db.HoldsString(Db.Read32(Entry), 1) || !Db.HoldsString(Db.Read32(Entry + 4), 1)) {
        return FALSE;
      }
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
  // A token number is 16 bits wide in the ex map; the GUIDs are handed out
  // in place, so they keep the alignment of a GUID.
  if (UINT64{TokenBase} + Header.LocalTokenCount > 0xFFFF || Header.ExTokenCount > Header.LocalTokenCount ||
      Header.StringTableOffset > Header.Length || Header.GuidTableOffset % 4 != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  DatabaseBounds Db = {static_cast<CONST UINT8 *>(Image),
                       Header.Length,
                       UINT64{Header.Length} + Header.ZeroFillSize,
                       Header.StringTableOffset,
                       NULL,
                       Pass::MarkStructure,
                       FALSE};
  if (!Db.InImage(Header.LocalTokenTableOffset, UINT64{Header.LocalTokenCount} * 4) ||
      !Db.InImage(Header.ExMapTableOffset, UINT64{Header.ExTokenCount} * sizeof(PCD_EX_MAP_ENTRY)) ||
      !Db.InImage(Header.GuidTableOffset, UINT64{Header.GuidTableCount} * sizeof(EFI_GUID))) {
    return EFI_VOLUME_CORRUPTED;
  }
  Zel::PoolPtr<UINT8> Bits(static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Db.MemorySize / 8 + 1))));
  if (!Bits) {
    return EFI_OUT_OF_RESOURCES;
  }
  Db.StructureBits = Bits.Get();
  if (!CheckTables(Db, Header, TokenBase)) {
    return EFI_VOLUME_CORRUPTED;
  }
  Db.Stage = Pass::CheckValues;
  if (!CheckTables(Db, Header, TokenBase) || Db.Overlap) {
    return EFI_VOLUME_CORRUPTED;
  }
  *MemorySize = static_cast<UINTN>(Db.MemorySize);
  return EFI_SUCCESS;
}
