// From a token number to its descriptor, its SKU's element, its sizes, its
// type and its name; from (token-space GUID, ex token number) to a token
// number. The databases passed PcdCheckDatabase, so the offsets and counts
// they hold are used as they are.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>

namespace {

// Decoding starts from a token's raw local token table entry, whose bits give the storage kind,
// the datum size and whether the token has SKUs, and whose offset leads to the value or to a SKU
// head. The head leads to a table of SKU ids, and the current SKU's position there picks both the
// value's element and a pointer token's size entry. Ex tokens are found through the GUID table and
// then the map rows. Only PcdSetCurrentSize writes to a database; the other functions read.
template <typename T>
T ReadAt(CONST UINT8 *Database, UINTN Offset) {
  return PcdRead<T>(Database + Offset);
}

PCD_SKU_HEAD SkuHeadOf(BOOLEAN PeiFlag, UINT32 LocalTokenNumber) {
  return ReadAt<PCD_SKU_HEAD>(PcdDatabaseOf(PeiFlag), LocalTokenNumber & PCD_TOKEN_OFFSET_MASK);
}

// The position of the current SKU in a SKU-id table, else of SKU 0, else
// the table's count.
UINTN CurrentSkuPosition(CONST UINT8 *SkuIdTable, BOOLEAN FallBackToDefault) {
  // The first UINT64 is the count and the ids follow it, hence Index + 1 below. For the table {2,
  // 0, 5}, SKU 5 gives position 1; SKU 7 gives position 0 with the fallback and 2, the count,
  // without it.
  UINTN Count = static_cast<UINTN>(PcdSkuIdAt(SkuIdTable, 0));
  UINT64 Wanted = PcdCurrentSkuId();
  for (UINTN Index = 0; Index < Count; Index++) {
    if (PcdSkuIdAt(SkuIdTable, Index + 1) == Wanted) {
      return Index;
    }
  }
  for (UINTN Index = 0; FallBackToDefault && Index < Count; Index++) {
    if (PcdSkuIdAt(SkuIdTable, Index + 1) == 0) {
      return Index;
    }
  }
  return Count;
}

// The size-table entry that holds a pointer token's current size.
UINT16 *CurrentSizeEntry(UINTN TokenIndex, UINT16 *MaxSize) {
  // TokenIndex counts from 0 while token numbers count from 1, so 1 is added back for
  // PcdTableIndex.
  BOOLEAN PeiFlag = TokenIndex < mPcd.PeiLocalTokenCount;
  UINT32 TableIndex = PcdTableIndex(PeiFlag, TokenIndex + 1);
  UINT32 Raw = PcdRawLocalToken(PeiFlag, TableIndex);
  ASSERT(PcdDatumSize(Raw) == 0);
  UINT8 *Database = PcdDatabaseOf(PeiFlag);
  auto *SizeTable = reinterpret_cast<UINT16 *>(Database + PcdHeaderOf(PeiFlag)->SizeTableOffset);
  // A token's run of entries is its maximum size followed by its current size, or by one current
  // size for each SKU in the order of its id table.
  UINT16 *Entries = SizeTable + PcdSizeTableIndex(TableIndex, PeiFlag);
  *MaxSize = PcdRead<UINT16>(Entries);
  // Vital product data has no changeable size; NULL tells the callers to use the maximum or to
  // refuse a write.
  if ((Raw & PCD_STORAGE_VPD) != 0) {
    return NULL;
  }
  if ((Raw & PCD_SKU_ENABLED_BIT) == 0) {
    return Entries + 1;
  }
  CONST UINT8 *SkuIdTable = PcdTokenSkuIdTable(TableIndex, PeiFlag);
  UINTN Position = CurrentSkuPosition(SkuIdTable, FALSE);
  // A SKU the token does not list comes back as the count, which would point past the run, so the
  // first current size is taken instead.
  return Entries + 1 + (Position < PcdSkuIdAt(SkuIdTable, 0) ? Position : 0);
}

}  // namespace

UINT64 PcdSkuIdAt(IN CONST UINT8 *SkuIdTable, IN UINTN Index) {
  return PcdRead<UINT64>(SkuIdTable + Index * sizeof(UINT64));
}

UINT32 PcdLocalTokenOf(IN BOOLEAN PeiFlag, IN UINTN TokenNumber) {
  UINT32 TableIndex = PcdTableIndex(PeiFlag, TokenNumber);
  UINT32 LocalTokenNumber = PcdRawLocalToken(PeiFlag, TableIndex);
  if ((LocalTokenNumber & PCD_SKU_ENABLED_BIT) == 0) {
    return LocalTokenNumber;
  }
  UINTN Size = PcdDatumSize(LocalTokenNumber);
  // A pointer token has datum size 0. The out parameter fills Size with the maximum size, and the
  // returned current size is dropped on purpose: elements of different SKUs lie a maximum size
  // apart, however short their present values are.
  if (Size == 0) {
    PcdGetCurrentSize(TokenNumber - 1, &Size);
  }
  return PcdResolveSkuToken(LocalTokenNumber & ~PCD_SKU_ENABLED_BIT, Size, PeiFlag);
}

UINT32 PcdResolveSkuToken(IN UINT32 LocalTokenNumber, IN UINTN Size, IN BOOLEAN PeiFlag) {
  ASSERT((LocalTokenNumber & PCD_SKU_ENABLED_BIT) == 0);
  PCD_SKU_HEAD Head = SkuHeadOf(PeiFlag, LocalTokenNumber);
  CONST UINT8 *Ids = PcdDatabaseOf(PeiFlag) + Head.SkuTableOffset;
  UINTN Index = CurrentSkuPosition(Ids, TRUE);
  ASSERT_REPORTING(Index < PcdSkuIdAt(Ids, 0), "Index < SkuIdTable[0]");
  // ValuesOffset is where the first SKU's element lies, and the stride depends on the storage
  // kind. For plain data with Values 0x100, Size 4 and Index 2 the result is 0x108. Only the
  // storage kind is put back beside the new offset, so the datum size and type must be taken from
  // the raw entry, not from this result.
  UINT32 Values = Head.ValuesOffset;
  switch (PcdStorageKind(LocalTokenNumber)) {
    case PCD_STORAGE_VPD:
      return static_cast<UINT32>(Values + sizeof(PCD_VPD_ENTRY) * Index) | PCD_STORAGE_VPD;
    case PCD_STORAGE_HII:
      return static_cast<UINT32>(Values + sizeof(PCD_HII_VARIABLE_ENTRY) * Index) | PCD_STORAGE_HII;
    case PCD_STORAGE_HII_STRING_DEFAULT:
      return static_cast<UINT32>(Values + sizeof(PCD_HII_VARIABLE_ENTRY) * Index) | PCD_STORAGE_HII_STRING_DEFAULT;
    case PCD_STORAGE_STRING:
      return static_cast<UINT32>(Values + sizeof(PCD_STRING_ENTRY) * Index) | PCD_STORAGE_STRING;
    case PCD_STORAGE_DATA:
      return static_cast<UINT32>(Values + Size * Index);
    default:
      ASSERT(FALSE);
      return 0;
  }
}

CONST UINT8 *PcdTokenSkuIdTable(IN UINT32 TableIndex, IN BOOLEAN PeiFlag) {
  UINT32 LocalTokenNumber = PcdRawLocalToken(PeiFlag, TableIndex);
  // Without the SKU bit the offset leads to the value itself, and reading a head there would give
  // a meaningless table offset.
  ASSERT((LocalTokenNumber & PCD_SKU_ENABLED_BIT) != 0);
  return PcdDatabaseOf(PeiFlag) + SkuHeadOf(PeiFlag, LocalTokenNumber).SkuTableOffset;
}

UINTN PcdSizeTableIndex(IN UINT32 TableIndex, IN BOOLEAN PeiFlag) {
  UINTN Index = 0;
  // The size table holds no index of its own, so a token's place is the sum of the runs before it.
  // After a 4-byte token (0 entries), a pointer without SKUs (2) and a pointer with three SKUs (1
  // + 3), the next pointer token starts at entry 6. These counts must agree with the layout
  // CurrentSizeEntry reads.
  for (UINT32 Earlier = 0; Earlier < TableIndex; Earlier++) {
    UINT32 LocalTokenNumber = PcdRawLocalToken(PeiFlag, Earlier);
    if (PcdDatumSize(LocalTokenNumber) != 0) {
      continue;
    }
    if ((LocalTokenNumber & PCD_STORAGE_VPD) != 0 || (LocalTokenNumber & PCD_SKU_ENABLED_BIT) == 0) {
      Index += 2;
    } else {
      Index += 1 + static_cast<UINTN>(PcdSkuIdAt(PcdTokenSkuIdTable(Earlier, PeiFlag), 0));
    }
  }
  return Index;
}

UINTN PcdGetCurrentSize(IN UINTN TokenIndex, OUT UINTN *MaxSize) {
  UINT16 Maximum = 0;
  UINT16 *Current = CurrentSizeEntry(TokenIndex, &Maximum);
  *MaxSize = Maximum;
  return Current == NULL ? Maximum : PcdRead<UINT16>(Current);
}

BOOLEAN PcdSetCurrentSize(IN UINTN TokenIndex, IN OUT UINTN *CurrentSize) {
  UINT16 Maximum = 0;
  UINT16 *Current = CurrentSizeEntry(TokenIndex, &Maximum);
  if (Current == NULL) {
    ASSERT(FALSE);  // VPD values are never set
    return FALSE;
  }
  // An oversized request leaves the table alone and hands the maximum back: with a maximum of 16,
  // a request for 17 returns FALSE and sets *CurrentSize to 16.
  if (*CurrentSize > Maximum) {
    *CurrentSize = Maximum;
    return FALSE;
  }
  // The cast loses nothing, since the size is at most Maximum, itself a UINT16.
  WriteUnaligned16(Current, static_cast<UINT16>(*CurrentSize));
  return TRUE;
}

CONST EFI_GUID *ScanGuid(IN CONST VOID *Buffer, IN UINTN Length, IN CONST EFI_GUID *Guid) {
  ASSERT(Length % sizeof(EFI_GUID) == 0);
  CONST auto *Bytes = static_cast<CONST UINT8 *>(Buffer);
  // GUIDs are compared as two 64-bit halves, and the scan moves 16 bytes at a time, so a match can
  // only start on an entry boundary.
  UINT64 Low = PcdRead<UINT64>(Guid);
  UINT64 High = PcdRead<UINT64>(reinterpret_cast<CONST UINT8 *>(Guid) + 8);
  for (UINTN Offset = 0; Offset < Length; Offset += sizeof(EFI_GUID)) {
    if (PcdRead<UINT64>(Bytes + Offset) == Low && PcdRead<UINT64>(Bytes + Offset + 8) == High) {
      return reinterpret_cast<CONST EFI_GUID *>(Bytes + Offset);
    }
  }
  return NULL;
}

namespace {

// The token number of a database's row for (Guid, ExTokenNumber), 0 when it has none.
UINTN MapInDatabase(BOOLEAN PeiFlag, CONST EFI_GUID *Guid, UINTN ExTokenNumber) {
  CONST UINT8 *Database = PcdDatabaseOf(PeiFlag);
  CONST PCD_DATABASE_HEADER *Header = PcdHeaderOf(PeiFlag);
  CONST EFI_GUID *Match = ScanGuid(Database + Header->GuidTableOffset, Header->GuidTableCount * sizeof(EFI_GUID), Guid);
  if (Match == NULL) {
    return 0;
  }
  // Subtracting typed pointers gives the entry's index rather than a byte distance, which is what
  // the map rows store.
  UINTN GuidIndex = Match - reinterpret_cast<CONST EFI_GUID *>(Database + Header->GuidTableOffset);
  CONST auto *Rows = reinterpret_cast<CONST PCD_EX_MAP_ENTRY *>(Database + Header->ExMapTableOffset);
  for (UINTN Row = 0; Row < Header->ExTokenCount; Row++) {
    // Both parts must match, because two token spaces may use the same ex token number.
    if (Rows[Row].ExTokenNumber == ExTokenNumber && Rows[Row].ExGuidIndex == GuidIndex) {
      return Rows[Row].TokenNumber;
    }
  }
  return 0;
}

}  // namespace

UINTN PcdMapExToken(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  if (Guid == NULL) {
    return 0;
  }
  // The PEI database is searched first, so a pair present in both databases resolves to its PEI
  // token.
  if (!mPcd.PeiDatabaseEmpty) {
    UINTN TokenNumber = MapInDatabase(TRUE, Guid, ExTokenNumber);
    if (TokenNumber != 0) {
      return TokenNumber;
    }
  }
  // A pair no database holds maps to 0, which every caller refuses.
  return MapInDatabase(FALSE, Guid, ExTokenNumber);
}

EFI_PCD_TYPE PcdTypeOfToken(IN UINT32 LocalTokenNumber) {
  switch (PcdDatumSize(LocalTokenNumber)) {
    case 0:
      return EFI_PCD_TYPE_PTR;
    case 1:
      // BOOLEAN and UINT8 are both one byte wide, so only the boolean bit tells them apart.
      return (LocalTokenNumber & PCD_DATUM_BOOLEAN_BIT) != 0 ? EFI_PCD_TYPE_BOOL : EFI_PCD_TYPE_8;
    case 2:
      return EFI_PCD_TYPE_16;
    case 4:
      return EFI_PCD_TYPE_32;
    case 8:
      return EFI_PCD_TYPE_64;
    default:
      ASSERT(FALSE);
      return EFI_PCD_TYPE_8;
  }
}

CHAR8 *PcdBuildName(IN BOOLEAN OnlyTokenSpaceName, IN BOOLEAN PeiFlag, IN UINTN TokenNumber) {
  CONST UINT8 *Database = PcdDatabaseOf(PeiFlag);
  CONST PCD_DATABASE_HEADER *Header = PcdHeaderOf(PeiFlag);
  // A database built without names has no name table, and NULL reports that.
  if (Header->NameTableOffset == 0) {
    return NULL;
  }
  PCD_NAME_ENTRY Entry =
      ReadAt<PCD_NAME_ENTRY>(Database, Header->NameTableOffset + PcdTableIndex(PeiFlag, TokenNumber) * sizeof(Entry));
  CONST auto *SpaceName =
      reinterpret_cast<CONST CHAR8 *>(Database + Header->StringTableOffset + Entry.TokenSpaceNameIndex);
  CONST auto *PcdName = reinterpret_cast<CONST CHAR8 *>(Database + Header->StringTableOffset + Entry.PcdNameIndex);
  UINTN SpaceSize = AsciiStrSize(SpaceName);
  if (OnlyTokenSpaceName) {
    // Either form of the name is a fresh pool allocation that the caller must free.
    return static_cast<CHAR8 *>(AllocateCopyPool(SpaceSize, SpaceName));
  }
  // "<token space>.<name>": the space's terminator becomes the full stop.
  UINTN NameSize = AsciiStrSize(PcdName);
  // Both sizes include a terminator, which leaves exactly the room for the full stop: "gA" (3) and
  // "B" (2) need 5 bytes for "gA.B" and its end.
  auto *Name = static_cast<CHAR8 *>(AllocateZeroPool(SpaceSize + NameSize));
  ASSERT_NOT_NULL(Name);
  if (Name == NULL) {
    return NULL;
  }
  CopyMem(Name, SpaceName, SpaceSize - 1);
  Name[SpaceSize - 1] = '.';
  // NameSize includes the terminator, so this copy also ends the joined string.
  CopyMem(Name + SpaceSize, PcdName, NameSize);
  return Name;
}
