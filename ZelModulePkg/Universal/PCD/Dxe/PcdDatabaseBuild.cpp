// Sets the driver's state up from its two databases: a private pool copy
// of its own database (values are written into it, the zero-filled tail
// included) and the earlier phase's database, used where it lies.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

PCD_DRIVER_STATE mPcd;

namespace {

// An earlier-phase database with no tokens, for a boot without one.
VOID *EmptyDatabase(VOID) {
  auto *Header = static_cast<PCD_DATABASE_HEADER *>(AllocateZeroPool(sizeof(PCD_DATABASE_HEADER)));
  ASSERT_NOT_NULL(Header);
  if (Header != NULL) {
    Header->Version = PCD_DATABASE_VERSION;
    Header->Length = sizeof(PCD_DATABASE_HEADER);
  }
  return Header;
}

// The earlier phase's database, checked and used in place (the hand-off
// block holds its zero-filled tail too), or an empty one.
EFI_STATUS LoadPeiDatabase(VOID *PeiDatabase, UINTN PeiDatabaseSize) {
  if (PeiDatabase == NULL) {
    mPcd.PeiDb = {static_cast<UINT8 *>(EmptyDatabase()), sizeof(PCD_DATABASE_HEADER)};
    return mPcd.PeiDb.Image != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  UINTN MemorySize = 0;
  EFI_STATUS Status = PcdCheckDatabase(PeiDatabase, PeiDatabaseSize, 0, &MemorySize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (MemorySize > PeiDatabaseSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  mPcd.PeiDb = {static_cast<UINT8 *>(PeiDatabase), MemorySize};
  return EFI_SUCCESS;
}

// The driver's database, checked and copied into pool memory that spans
// its zero-filled tail.
EFI_STATUS LoadDxeDatabase(CONST UINT8 *Section, UINTN SectionSize) {
  if (SectionSize < sizeof(PCD_DATABASE_HEADER) ||
      !CompareGuid(&reinterpret_cast<CONST PCD_DATABASE_HEADER *>(Section)->Signature, &gPcdDxeDatabaseGuid)) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN MemorySize = 0;
  EFI_STATUS Status = PcdCheckDatabase(Section, SectionSize, mPcd.PeiLocalTokenCount, &MemorySize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Copy = static_cast<UINT8 *>(AllocateZeroPool(MemorySize));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Section, reinterpret_cast<CONST PCD_DATABASE_HEADER *>(Section)->Length);
  mPcd.DxeDb = {Copy, MemorySize};
  return EFI_SUCCESS;
}

// A (token space, ex number) pair of the driver's database that the earlier
// phase's also holds would be found there only, and would make the walk of
// that space go round for ever.
BOOLEAN ExPairsAreDistinct(VOID) {
  CONST PCD_DATABASE_HEADER *Header = PcdHeaderOf(FALSE);
  CONST auto *Rows = reinterpret_cast<CONST PCD_EX_MAP_ENTRY *>(mPcd.DxeDb.Image + Header->ExMapTableOffset);
  CONST auto *Guids = reinterpret_cast<CONST EFI_GUID *>(mPcd.DxeDb.Image + Header->GuidTableOffset);
  for (UINTN Row = 0; Row < Header->ExTokenCount; Row++) {
    if (PcdMapExToken(&Guids[Rows[Row].ExGuidIndex], Rows[Row].ExTokenNumber) != Rows[Row].TokenNumber) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS SetUpState(VOID) {
  PCD_DATABASE_HEADER *PeiHeader = PcdHeaderOf(TRUE);
  PCD_DATABASE_HEADER *DxeHeader = PcdHeaderOf(FALSE);
  mPcd.DxeLocalTokenCount = DxeHeader->LocalTokenCount;
  mPcd.PcdTotalTokenCount = mPcd.PeiLocalTokenCount + mPcd.DxeLocalTokenCount;
  mPcd.PeiNonExTokenCount = PeiHeader->LocalTokenCount - PeiHeader->ExTokenCount;
  mPcd.DxeNonExTokenCount = DxeHeader->LocalTokenCount - DxeHeader->ExTokenCount;
  mPcd.PeiExMapTableSize = PeiHeader->ExTokenCount * sizeof(PCD_EX_MAP_ENTRY);
  mPcd.DxeExMapTableSize = DxeHeader->ExTokenCount * sizeof(PCD_EX_MAP_ENTRY);
  mPcd.PeiGuidTableSize = PeiHeader->GuidTableCount * sizeof(EFI_GUID);
  mPcd.DxeGuidTableSize = DxeHeader->GuidTableCount * sizeof(EFI_GUID);
  mPcd.PeiExMapEmpty = PeiHeader->ExTokenCount == 0;
  mPcd.DxeExMapEmpty = DxeHeader->ExTokenCount == 0;
  mPcd.PeiDatabaseEmpty = mPcd.PeiLocalTokenCount == 0;
  if (!ExPairsAreDistinct()) {
    return EFI_VOLUME_CORRUPTED;
  }

  // Databases without ex tokens (or without tokens) need no list.
  mPcd.TokenSpaceCount = UINTN{PeiHeader->ExTokenCount} + DxeHeader->ExTokenCount;
  if (mPcd.TokenSpaceCount != 0) {
    mPcd.TokenSpaceList = static_cast<CONST EFI_GUID **>(AllocateZeroPool(mPcd.TokenSpaceCount * sizeof(EFI_GUID *)));
    if (mPcd.TokenSpaceList == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (mPcd.PcdTotalTokenCount != 0) {
    mPcd.CallbackFnTable = static_cast<LIST_ENTRY *>(AllocateZeroPool(mPcd.PcdTotalTokenCount * sizeof(LIST_ENTRY)));
    if (mPcd.CallbackFnTable == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINT32 Index = 0; Index < mPcd.PcdTotalTokenCount; Index++) {
      InitializeListHead(&mPcd.CallbackFnTable[Index]);
    }
  }
  return EFI_SUCCESS;
}

// Undoes a set-up that failed half-way; the earlier phase's database is not ours.
VOID ReleaseState(VOID *PeiDatabase) {
  if (PeiDatabase == NULL && mPcd.PeiDb.Image != NULL) {
    FreePool(mPcd.PeiDb.Image);
  }
  VOID *Owned[] = {mPcd.DxeDb.Image, mPcd.TokenSpaceList, mPcd.CallbackFnTable};
  for (VOID *Buffer : Owned) {
    if (Buffer != NULL) {
      FreePool(Buffer);
    }
  }
  mPcd = {};
}

}  // namespace

EFI_STATUS PcdInstallDatabases(IN VOID *DxeSection, IN UINTN DxeSectionSize, IN VOID *PeiDatabase OPTIONAL,
                               IN UINTN PeiDatabaseSize) {
  mPcd = {};
  Zel::PoolPtr<UINT8> Section(static_cast<UINT8 *>(DxeSection));
  ASSERT_NOT_NULL(DxeSection);
  EFI_STATUS Status = Section ? LoadPeiDatabase(PeiDatabase, PeiDatabaseSize) : EFI_NOT_FOUND;
  if (!EFI_ERROR(Status)) {
    mPcd.PeiLocalTokenCount = PcdHeaderOf(TRUE)->LocalTokenCount;
    Status = LoadDxeDatabase(Section.Get(), DxeSectionSize);
  }
  if (!EFI_ERROR(Status)) {
    if (PeiDatabase != NULL) {
      PcdHeaderOf(FALSE)->CurrentSkuId = PcdHeaderOf(TRUE)->CurrentSkuId;
    }
    Status = SetUpState();
  }
  // The driver cannot run on a database it cannot read.
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    ReleaseState(PeiDatabase);
  }
  return Status;
}
