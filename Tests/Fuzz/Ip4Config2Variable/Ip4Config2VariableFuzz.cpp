// The stored-settings reader on arbitrary variables: it reads nothing
// outside the variable, takes a variable only when its checksum folds to
// 0xFFFF, never touches the interface information, and leaves every item
// it fills with exactly the bytes a record inside the variable gives it
// (the last record of its type wins).
#include "Ip4Impl.h"

#include <HostPkg/TestMachine.h>
#include <Library/DpcServiceLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

UINT32 Le(const std::vector<UINT8> &Bytes, size_t At, size_t Width) {
  UINT32 Value = 0;
  for (size_t Index = 0; Index < Width; Index++) {
    Value |= static_cast<UINT32>(Bytes[At + Index]) << (8 * Index);
  }
  return Value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // An exact-size copy, so that a read past the variable is caught.
  std::vector<UINT8> Variable(Data, Data + Size);
  IP4_CONFIG2_INSTANCE Instance{};
  Ip4Config2InitDataItems(&Instance);
  const EFI_STATUS Status = Ip4Config2LoadVariable(&Instance, Variable.data(), Variable.size());
  Check(Status == EFI_SUCCESS || Status == EFI_NOT_FOUND);
  if (Status == EFI_SUCCESS) {
    Check(Size >= 4 && NetblockChecksum(Variable.data(), static_cast<UINT32>(Size)) == 0xFFFF);
    // The record each item must hold: the last one inside the variable
    // that fits the item.
    const UINT32 Count = Le(Variable, 2, 2);
    Check(4 + 12 * static_cast<size_t>(Count) <= Size);
    std::vector<const UINT8 *> Expected(Ip4Config2DataTypeMaximum, nullptr);
    std::vector<UINT32> ExpectedSize(Ip4Config2DataTypeMaximum, 0);
    for (UINT32 Index = 0; Index < Count; Index++) {
      const size_t At = 4 + 12 * Index;
      const UINT32 Offset = Le(Variable, At, 2);
      const UINT32 Length = Le(Variable, At + 4, 4);
      const UINT32 Type = Le(Variable, At + 8, 4);
      if (Type >= Ip4Config2DataTypeMaximum || Type == Ip4Config2DataTypeInterfaceInfo || Offset > Size ||
          Length > Size - Offset || Length == 0) {
        continue;
      }
      if (Instance.DataItem[Type].SizeFixed && Length != Instance.DataItem[Type].DataSize) {
        continue;
      }
      Expected[Type] = Variable.data() + Offset;
      ExpectedSize[Type] = Length;
    }
    for (UINT32 Type = 0; Type < Ip4Config2DataTypeMaximum; Type++) {
      const IP4_CONFIG2_DATA_ITEM &Item = Instance.DataItem[Type];
      if (Expected[Type] == nullptr) {
        continue;
      }
      Check(Item.Status == EFI_SUCCESS && Item.DataSize == ExpectedSize[Type]);
      Check(std::memcmp(Item.Data, Expected[Type], ExpectedSize[Type]) == 0);
    }
  }
  const EFI_IP4_CONFIG2_INTERFACE_INFO Untouched{};
  Check(std::memcmp(&Instance.InterfaceInfo, &Untouched, sizeof(Untouched)) == 0);
  for (IP4_CONFIG2_DATA_ITEM &Item : Instance.DataItem) {
    if (!Item.SizeFixed && Item.Data != nullptr) {
      FreePool(Item.Data);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  auto *Machine = new Host::TestMachine();
  // The driver's libraries look for the deferred procedure protocol.
  EFI_HANDLE Dpc = nullptr;
  Check(Machine->BootServices()->InstallMultipleProtocolInterfaces(&Dpc, &gEfiDpcProtocolGuid, &gZelDpcService,
                                                                   nullptr) == EFI_SUCCESS);
  RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
  return 0;
}
