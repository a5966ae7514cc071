// PcdCheckDatabase on arbitrary bytes must never read past them, and a
// database it accepts must be safe for every service: each token is read
// (values in the vital-product-data region excepted: that region is the
// platform's), written back, described and enumerated, under every SKU.
#include <HostPkg/FuzzMachine.h>
#include <Library/MemoryAllocationLib.h>

#include "PcdDatabase.h"

#include <cstring>
#include <vector>

extern const UINT8 gPcdDxeDatabase[];
extern const UINTN gPcdDxeDatabaseSize;

namespace {

// Larger databases only make each run slow; the check itself saw them.
constexpr UINTN kLargestMemory = 1 << 20;

void EFIAPI CountCall(IN CONST EFI_GUID *Guid, IN UINTN Token, IN OUT VOID *Data, IN UINTN Size) {
  Host::FuzzCheck(Size == 0 || Data != nullptr);
}

void Describe(const EFI_GUID *Guid, UINTN Token) {
  EFI_PCD_INFO Info = {};
  if (DxePcdGetInfoEx(Guid, Token, &Info) == EFI_SUCCESS && Info.PcdName != nullptr) {
    Host::FuzzCheck(std::strlen(Info.PcdName) < kLargestMemory);
    FreePool(Info.PcdName);
  }
}

void ReadAndWriteBack(UINTN Token) {
  BOOLEAN PeiFlag = PcdIsPeiToken(Token);
  UINT32 Raw = PcdRawLocalToken(PeiFlag, PcdTableIndex(PeiFlag, Token));
  UINTN Size = DxePcdGetSize(Token);
  if ((Raw & PCD_STORAGE_VPD) != 0) {
    return;
  }
  auto *Value = static_cast<UINT8 *>(DxePcdGetPtr(Token));
  Host::FuzzCheck(Value != nullptr);
  std::vector<UINT8> Copy(Value, Value + Size);
  if (PcdIsHiiKind(PcdLocalTokenOf(PeiFlag, Token))) {
    // A write would leave a variable behind for later runs; build the
    // variable's image from the defaults instead, as a first write does.
    CONST PCD_HII_VARIABLE_ENTRY *Entry = PcdHiiEntryOf(PeiFlag, PcdLocalTokenOf(PeiFlag, Token));
    UINTN VariableSize = 0;
    PcdBuildHiiVariableDefault(PcdHiiVariableGuid(PeiFlag, Entry), PcdHiiVariableName(PeiFlag, Entry), &VariableSize,
                               nullptr);
    std::vector<UINT8> Image(VariableSize);
    PcdBuildHiiVariableDefault(PcdHiiVariableGuid(PeiFlag, Entry), PcdHiiVariableName(PeiFlag, Entry), &VariableSize,
                               Image.data());
    return;
  }
  DxePcdCallbackOnSet(nullptr, Token, CountCall);
  if (PcdDatumSize(Raw) == 0) {
    UINTN MaxSize = 0;
    PcdGetCurrentSize(Token - 1, &MaxSize);
    std::vector<UINT8> Full(MaxSize, 0x5A);
    UINTN WriteSize = MaxSize;
    Host::FuzzCheck(DxePcdSetPtr(Token, &WriteSize, Full.data()) == EFI_SUCCESS);
    WriteSize = Copy.size();
    Host::FuzzCheck(DxePcdSetPtr(Token, &WriteSize, Copy.data()) == EFI_SUCCESS);
  } else {
    Host::FuzzCheck(PcdWriteFixedValue(Token, Copy.data(), Size) == EFI_SUCCESS);
  }
  DxePcdCancelCallback(nullptr, Token, CountCall);
}

void Exercise() {
  CONST UINT8 *SkuIds = PcdDatabaseOf(FALSE) + PcdHeaderOf(FALSE)->SkuIdTableOffset;
  UINTN SkuCount = static_cast<UINTN>(PcdSkuIdAt(SkuIds, 0));
  for (UINTN Sku = 0; Sku <= SkuCount; Sku++) {
    DxePcdSetSku(Sku == SkuCount ? 0 : static_cast<UINTN>(PcdSkuIdAt(SkuIds, Sku + 1)));
    for (UINTN Token = 1; Token <= mPcd.PcdTotalTokenCount; Token++) {
      ReadAndWriteBack(Token);
      Describe(nullptr, Token);
    }
  }
  UINTN Token = 0;
  for (UINTN Steps = 0; DxePcdGetNextToken(nullptr, &Token) == EFI_SUCCESS; Steps++) {
    Host::FuzzCheck(Steps < mPcd.PcdTotalTokenCount);
  }
  const EFI_GUID *Space = nullptr;
  for (UINTN Spaces = 0; DxePcdGetNextTokenSpace(&Space) == EFI_SUCCESS; Spaces++) {
    Host::FuzzCheck(Spaces < mPcd.PcdTotalTokenCount);
    Describe(Space, 0);
    UINTN ExToken = 0;
    for (UINTN Steps = 0; DxePcdGetNextToken(Space, &ExToken) == EFI_SUCCESS; Steps++) {
      Host::FuzzCheck(Steps <= 2 * mPcd.PcdTotalTokenCount);
      Host::FuzzCheck(PcdMapExToken(Space, ExToken) != 0);
      Describe(Space, ExToken);
      DxePcdGetSizeEx(Space, ExToken);
    }
  }
}

// What the driver keeps for good is freed here, run after run.
void Release(VOID *EmptyPei) {
  FreePool(mPcd.DxeDb.Image);
  if (EmptyPei != nullptr) {
    FreePool(EmptyPei);
  }
  if (mPcd.TokenSpaceList != nullptr) {
    FreePool(mPcd.TokenSpaceList);
  }
  if (mPcd.CallbackFnTable != nullptr) {
    FreePool(mPcd.CallbackFnTable);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // An exact-size copy, so any read past the input is a sanitizer report.
  std::vector<UINT8> Input(Data, Data + Size);
  UINTN MemorySize = 0;
  if (PcdCheckDatabase(Input.data(), Size, 0, &MemorySize) != EFI_SUCCESS || MemorySize > kLargestMemory) {
    return 0;
  }
  Host::FuzzCheck(MemorySize >= sizeof(PCD_DATABASE_HEADER));

  // As the driver's own database (whose signature the driver requires).
  auto *Section = static_cast<PCD_DATABASE_HEADER *>(AllocateCopyPool(Size, Input.data()));
  Section->Signature = gPcdDxeDatabaseGuid;
  Host::FuzzCheck(PcdInstallDatabases(Section, Size, nullptr, 0) == EFI_SUCCESS);
  VOID *EmptyPei = mPcd.PeiDb.Image;
  Exercise();
  Release(EmptyPei);

  // As the earlier phase's database, in place, under the build's own.
  UINTN PeiSize = MemorySize > Size ? MemorySize : Size;
  auto *Pei = static_cast<UINT8 *>(AllocateZeroPool(PeiSize));
  std::memcpy(Pei, Input.data(), Size);
  Host::FuzzCheck(PcdInstallDatabases(AllocateCopyPool(gPcdDxeDatabaseSize, gPcdDxeDatabase), gPcdDxeDatabaseSize, Pei,
                                      PeiSize) == EFI_SUCCESS);
  Exercise();
  Release(nullptr);
  FreePool(Pei);
  Host::FuzzCheck(std::memcmp(Input.data(), Data, Size) == 0);
  return 0;
}
