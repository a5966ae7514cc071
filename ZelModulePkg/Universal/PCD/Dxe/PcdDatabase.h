// The PCD driver's view of its two databases: the state derived from their
// headers when they are loaded, the decoding routines every service uses,
// and the workers behind the protocol members. Token numbers are 1-based
// and system-wide: the earlier phase's tokens first, then the driver's own.
#pragma once

#include <Uefi.h>
#include <Guid/PcdDatabase.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Pcd.h>
#include <Protocol/PcdInfo.h>
#include <Protocol/PiPcd.h>
#include <Protocol/PiPcdInfo.h>

// One loaded database: its image and how many bytes of memory it spans
// (the initialised image and its zero-filled tail).
struct PCD_LOADED_DATABASE {
  UINT8 *Image;
  UINTN MemorySize;
};

struct PCD_DRIVER_STATE {
  PCD_LOADED_DATABASE PeiDb;
  PCD_LOADED_DATABASE DxeDb;
  UINT32 PeiLocalTokenCount;
  UINT32 DxeLocalTokenCount;
  UINT32 PcdTotalTokenCount;
  UINT32 PeiNonExTokenCount;
  UINT32 DxeNonExTokenCount;
  UINT32 PeiExMapTableSize;
  UINT32 DxeExMapTableSize;
  UINT32 PeiGuidTableSize;
  UINT32 DxeGuidTableSize;
  BOOLEAN PeiExMapEmpty;
  BOOLEAN DxeExMapEmpty;
  BOOLEAN PeiDatabaseEmpty;
  CONST EFI_GUID **TokenSpaceList;
  UINTN TokenSpaceCount;
  LIST_ENTRY *CallbackFnTable;  // one list per token, index = token number - 1
};
extern PCD_DRIVER_STATE mPcd;

// The vital-product-data region starts here in this build.
constexpr UINT32 kPcdVpdBaseAddress = 0;

// --- Loading (PcdDatabaseCheck.cpp, PcdDatabaseBuild.cpp, PcdDatabaseLoad.cpp, PcdOwnSection.cpp) ---

// Checks that a database image of ImageSize bytes can be used as it says:
// every table, record, value and name lies inside the memory it will span
// (returned in MemorySize), every ex-map row addresses one of its own ex
// tokens (numbered after TokenBase earlier tokens), and every SKU-enabled
// token has a SKU 0 element. The decoding routines rely on it.
EFI_STATUS PcdCheckDatabase(IN CONST VOID *Image, IN UINTN ImageSize, IN UINT32 TokenBase, OUT UINTN *MemorySize);

EFI_STATUS PcdBuildDatabase(VOID);
VOID *PcdLoadDxeDatabase(OUT UINTN *Size);

// Reading sections (PcdOwnSection.cpp). The section arrives in a pool
// buffer the caller frees; a failed read for a TE image is tried once more
// for a PE32 one.
EFI_HANDLE ImageHandleToFvHandle(IN EFI_HANDLE ImageHandle);
EFI_STATUS ReadSectionFromFv(IN EFI_HANDLE FvHandle, IN CONST EFI_GUID *NameGuid, IN UINT8 SectionType,
                             IN UINTN SectionInstance, OUT VOID **Buffer, OUT UINTN *Size);
EFI_STATUS ReadOwnFileSection(IN UINT8 SectionType, IN UINTN SectionInstance, OUT VOID **Buffer, OUT UINTN *Size);
// Sets up the state from the driver's database section (a pool buffer that
// is taken over) and the earlier phase's database (used in place; NULL when
// there is none). A database that fails PcdCheckDatabase, or two that hold
// the same (token space, ex number) pair, are an assertion and an error:
// then nothing is set up.
EFI_STATUS PcdInstallDatabases(IN VOID *DxeSection, IN UINTN DxeSectionSize, IN VOID *PeiDatabase OPTIONAL,
                               IN UINTN PeiDatabaseSize);

// --- Decoding (PcdTokenDecode.cpp) ---

// A field of a database at any alignment. Every read of a value goes through
// these, so they are inlined fixed-size copies rather than library calls.
template <typename T>
inline T PcdRead(CONST VOID *Field) {
  T Value;
  __builtin_memcpy(&Value, Field, sizeof(T));
  return Value;
}

inline BOOLEAN PcdIsPeiToken(UINTN TokenNumber) {
  return TokenNumber <= mPcd.PeiLocalTokenCount;
}
inline BOOLEAN PcdIsValidToken(UINTN TokenNumber) {
  return TokenNumber >= 1 && TokenNumber <= mPcd.PcdTotalTokenCount;
}
inline BOOLEAN PcdIsPlainToken(UINTN TokenNumber) {
  return TokenNumber <= mPcd.PeiNonExTokenCount ||
         (TokenNumber > mPcd.PeiLocalTokenCount && TokenNumber <= mPcd.PeiLocalTokenCount + mPcd.DxeNonExTokenCount);
}
inline UINT8 *PcdDatabaseOf(BOOLEAN PeiFlag) {
  return PeiFlag ? mPcd.PeiDb.Image : mPcd.DxeDb.Image;
}
inline PCD_DATABASE_HEADER *PcdHeaderOf(BOOLEAN PeiFlag) {
  return reinterpret_cast<PCD_DATABASE_HEADER *>(PcdDatabaseOf(PeiFlag));
}
inline UINT32 PcdTableIndex(BOOLEAN PeiFlag, UINTN TokenNumber) {
  return static_cast<UINT32>(PeiFlag ? TokenNumber - 1 : TokenNumber - 1 - mPcd.PeiLocalTokenCount);
}
inline UINT32 PcdStorageKind(UINT32 LocalTokenNumber) {
  return LocalTokenNumber & PCD_STORAGE_MASK & ~PCD_SKU_ENABLED_BIT;
}
inline BOOLEAN PcdIsHiiKind(UINT32 LocalTokenNumber) {
  return (LocalTokenNumber & PCD_STORAGE_HII) != 0;
}
inline UINT32 PcdDatumSize(UINT32 LocalTokenNumber) {
  return (LocalTokenNumber & PCD_DATUM_MASK) >> PCD_DATUM_SHIFT;
}
inline UINT64 PcdCurrentSkuId(VOID) {
  return PcdHeaderOf(FALSE)->CurrentSkuId;
}

// The local token table's entry, before resolving SKUs; every value access
// reads it, so it is inline.
inline UINT32 PcdRawLocalToken(IN BOOLEAN PeiFlag, IN UINT32 TableIndex) {
  return PcdRead<UINT32>(PcdDatabaseOf(PeiFlag) + PcdHeaderOf(PeiFlag)->LocalTokenTableOffset + UINTN{TableIndex} * 4);
}
UINT32 PcdLocalTokenOf(IN BOOLEAN PeiFlag, IN UINTN TokenNumber);
UINT32 PcdResolveSkuToken(IN UINT32 LocalTokenNumber, IN UINTN Size, IN BOOLEAN PeiFlag);
CONST UINT8 *PcdTokenSkuIdTable(IN UINT32 TableIndex, IN BOOLEAN PeiFlag);
UINTN PcdSizeTableIndex(IN UINT32 TableIndex, IN BOOLEAN PeiFlag);
UINTN PcdGetCurrentSize(IN UINTN TokenIndex, OUT UINTN *MaxSize);
BOOLEAN PcdSetCurrentSize(IN UINTN TokenIndex, IN OUT UINTN *CurrentSize);
UINTN PcdMapExToken(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
EFI_PCD_TYPE PcdTypeOfToken(IN UINT32 LocalTokenNumber);
CHAR8 *PcdBuildName(IN BOOLEAN OnlyTokenSpaceName, IN BOOLEAN PeiFlag, IN UINTN TokenNumber);
CONST EFI_GUID *ScanGuid(IN CONST VOID *Buffer, IN UINTN Length, IN CONST EFI_GUID *Guid);
UINT64 PcdSkuIdAt(IN CONST UINT8 *SkuIdTable, IN UINTN Index);  // Index 0 is the count

// --- Values (PcdValueAccess.cpp, PcdHiiVariable.cpp) ---

VOID *PcdReadValue(IN UINTN TokenNumber, IN UINTN GetSize);
VOID *PcdExReadValue(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINTN GetSize);
EFI_STATUS PcdWriteValue(IN UINTN TokenNumber, IN VOID *Data, IN OUT UINTN *Size, IN BOOLEAN PtrType);
EFI_STATUS PcdWriteFixedValue(IN UINTN TokenNumber, IN VOID *Data, IN UINTN Size);
EFI_STATUS PcdExWriteValue(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid, IN VOID *Data, IN OUT UINTN *Size,
                           IN BOOLEAN PtrType);
EFI_STATUS PcdExWriteFixedValue(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid, IN VOID *Data, IN UINTN Size);

EFI_STATUS PcdReadHiiVariable(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, OUT VOID **Data, OUT UINTN *Size);
EFI_STATUS PcdWriteHiiVariable(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, IN UINT32 Attributes,
                               IN CONST VOID *Data, IN UINTN DataSize, IN UINTN Offset);
VOID PcdBuildHiiVariableDefault(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, OUT UINTN *Size,
                                OUT VOID *Data OPTIONAL);

// The variable entry a variable-backed descriptor leads to, and what it names.
CONST PCD_HII_VARIABLE_ENTRY *PcdHiiEntryOf(IN BOOLEAN PeiFlag, IN UINT32 LocalTokenNumber);
CONST CHAR16 *PcdHiiVariableName(IN BOOLEAN PeiFlag, IN CONST PCD_HII_VARIABLE_ENTRY *Entry);
CONST EFI_GUID *PcdHiiVariableGuid(IN BOOLEAN PeiFlag, IN CONST PCD_HII_VARIABLE_ENTRY *Entry);
UINT8 *PcdHiiDefault(IN BOOLEAN PeiFlag, IN UINT32 LocalTokenNumber, IN CONST PCD_HII_VARIABLE_ENTRY *Entry);

// --- Callbacks (PcdCallbacks.cpp) ---

VOID PcdInvokeCallbacks(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber, IN VOID *Data,
                        IN UINTN Size);

// --- The database lock ---

// Held for every read and write of a value (variable calls included) and
// around changes of the callback lists; not recursive.
class PcdDatabaseLock {
 public:
  PcdDatabaseLock() {
    ASSERT(!mHeld);
    mHeld = TRUE;
  }
  PcdDatabaseLock(const PcdDatabaseLock &) = delete;
  PcdDatabaseLock &operator=(const PcdDatabaseLock &) = delete;
  ~PcdDatabaseLock() { mHeld = FALSE; }

 private:
  static inline BOOLEAN mHeld = FALSE;
  Zel::TplGuard mTpl{TPL_NOTIFY};  // raised before the body runs, restored after the destructor's
};

// --- Protocol members (PcdGetSet.cpp, PcdCallbacks.cpp, PcdInfo.cpp) ---

VOID EFIAPI DxePcdSetSku(IN UINTN SkuId);
UINTN EFIAPI DxePcdGetSku(VOID);
UINT8 EFIAPI DxePcdGet8(IN UINTN TokenNumber);
UINT16 EFIAPI DxePcdGet16(IN UINTN TokenNumber);
UINT32 EFIAPI DxePcdGet32(IN UINTN TokenNumber);
UINT64 EFIAPI DxePcdGet64(IN UINTN TokenNumber);
VOID *EFIAPI DxePcdGetPtr(IN UINTN TokenNumber);
BOOLEAN EFIAPI DxePcdGetBool(IN UINTN TokenNumber);
UINTN EFIAPI DxePcdGetSize(IN UINTN TokenNumber);
UINT8 EFIAPI DxePcdGet8Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
UINT16 EFIAPI DxePcdGet16Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
UINT32 EFIAPI DxePcdGet32Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
UINT64 EFIAPI DxePcdGet64Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
VOID *EFIAPI DxePcdGetPtrEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
BOOLEAN EFIAPI DxePcdGetBoolEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
UINTN EFIAPI DxePcdGetSizeEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber);
EFI_STATUS EFIAPI DxePcdSet8(IN UINTN TokenNumber, IN UINT8 Value);
EFI_STATUS EFIAPI DxePcdSet16(IN UINTN TokenNumber, IN UINT16 Value);
EFI_STATUS EFIAPI DxePcdSet32(IN UINTN TokenNumber, IN UINT32 Value);
EFI_STATUS EFIAPI DxePcdSet64(IN UINTN TokenNumber, IN UINT64 Value);
EFI_STATUS EFIAPI DxePcdSetPtr(IN UINTN TokenNumber, IN OUT UINTN *SizeOfBuffer, IN VOID *Buffer);
EFI_STATUS EFIAPI DxePcdSetBool(IN UINTN TokenNumber, IN BOOLEAN Value);
EFI_STATUS EFIAPI DxePcdSet8Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT8 Value);
EFI_STATUS EFIAPI DxePcdSet16Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT16 Value);
EFI_STATUS EFIAPI DxePcdSet32Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT32 Value);
EFI_STATUS EFIAPI DxePcdSet64Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT64 Value);
EFI_STATUS EFIAPI DxePcdSetPtrEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN OUT UINTN *SizeOfBuffer,
                                 IN VOID *Buffer);
EFI_STATUS EFIAPI DxePcdSetBoolEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN BOOLEAN Value);
EFI_STATUS EFIAPI DxePcdCallbackOnSet(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                      IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
EFI_STATUS EFIAPI DxePcdCancelCallback(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                       IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
EFI_STATUS EFIAPI DxePcdGetNextToken(IN CONST EFI_GUID *Guid OPTIONAL, IN OUT UINTN *TokenNumber);
EFI_STATUS EFIAPI DxePcdGetNextTokenSpace(IN OUT CONST EFI_GUID **Guid);
EFI_STATUS EFIAPI DxePcdGetInfo(IN UINTN TokenNumber, OUT EFI_PCD_INFO *PcdInfo);
EFI_STATUS EFIAPI DxePcdGetInfoEx(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, OUT EFI_PCD_INFO *PcdInfo);

// The four protocol instances (PcdProtocols.cpp).
extern PCD_PROTOCOL mPcdInstance;
extern EFI_PCD_PROTOCOL mEfiPcdInstance;
extern GET_PCD_INFO_PROTOCOL mPcdInfoInstance;
extern EFI_GET_PCD_INFO_PROTOCOL mEfiPcdInfoInstance;
