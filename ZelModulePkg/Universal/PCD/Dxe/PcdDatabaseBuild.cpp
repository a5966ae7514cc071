// Sets the driver's state up from its two databases: a private pool copy
// of its own database (values are written into it, the zero-filled tail
// included) and the earlier phase's database, used where it lies.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>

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

}  // namespace

VOID PcdInstallDatabases(IN VOID *DxeSection, IN UINTN DxeSectionSize, IN VOID *PeiDatabase OPTIONAL,
                         IN UINTN PeiDatabaseSize) {
  mPcd = {};
  ASSERT_NOT_NULL(DxeSection);
  if (PeiDatabase != NULL) {
    EFI_STATUS Status = PcdCheckDatabase(PeiDatabase, PeiDatabaseSize, 0, &mPcd.PeiDb.MemorySize);
    ASSERT_EFI_ERROR(Status);
    // Used in place: the hand-off block holds its zero-filled tail too.
    ASSERT(mPcd.PeiDb.MemorySize <= PeiDatabaseSize);
    mPcd.PeiDb.Image = static_cast<UINT8 *>(PeiDatabase);
  } else {
    mPcd.PeiDb.Image = static_cast<UINT8 *>(EmptyDatabase());
    mPcd.PeiDb.MemorySize = sizeof(PCD_DATABASE_HEADER);
  }
  auto *PeiHeader = PcdHeaderOf(TRUE);
  mPcd.PeiLocalTokenCount = PeiHeader->LocalTokenCount;

  ASSERT(CompareGuid(&static_cast<PCD_DATABASE_HEADER *>(DxeSection)->Signature, &gPcdDxeDatabaseGuid));
  UINTN MemorySize = 0;
  EFI_STATUS Status = PcdCheckDatabase(DxeSection, DxeSectionSize, mPcd.PeiLocalTokenCount, &MemorySize);
  ASSERT_EFI_ERROR(Status);
  auto *Copy = static_cast<UINT8 *>(AllocateZeroPool(MemorySize));
  ASSERT_NOT_NULL(Copy);
  CopyMem(Copy, DxeSection, static_cast<PCD_DATABASE_HEADER *>(DxeSection)->Length);
  FreePool(DxeSection);
  mPcd.DxeDb = {Copy, MemorySize};
  auto *DxeHeader = PcdHeaderOf(FALSE);
  if (PeiDatabase != NULL) {
    DxeHeader->CurrentSkuId = PeiHeader->CurrentSkuId;
  }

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

  mPcd.TokenSpaceCount = UINTN{PeiHeader->ExTokenCount} + DxeHeader->ExTokenCount;
  // Databases without ex tokens (or without tokens) need no list.
  if (mPcd.TokenSpaceCount != 0) {
    mPcd.TokenSpaceList = static_cast<CONST EFI_GUID **>(AllocateZeroPool(mPcd.TokenSpaceCount * sizeof(EFI_GUID *)));
    ASSERT_NOT_NULL(mPcd.TokenSpaceList);
  }
  if (mPcd.PcdTotalTokenCount != 0) {
    mPcd.CallbackFnTable = static_cast<LIST_ENTRY *>(AllocateZeroPool(mPcd.PcdTotalTokenCount * sizeof(LIST_ENTRY)));
    ASSERT_NOT_NULL(mPcd.CallbackFnTable);
  }
  for (UINT32 Index = 0; Index < mPcd.PcdTotalTokenCount; Index++) {
    InitializeListHead(&mPcd.CallbackFnTable[Index]);
  }
}
