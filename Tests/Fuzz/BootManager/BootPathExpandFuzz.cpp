// Any device path a load option may hold (it passed the option reader's
// check), expanded on the machine: short forms, the "HDDP" cache and the
// file reads must neither fault nor return a file without a full path.
#include "../../../ZelModulePkg/Library/UefiBootManagerLib/InternalBm.h"

#include <HostPkg/FuzzMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Input(Data, Data + Size);
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Input.data());
  if (Size < END_DEVICE_PATH_LENGTH || !IsDevicePathValid(Path, Size)) {
    return 0;
  }
  EFI_DEVICE_PATH_PROTOCOL *FullPath = nullptr;
  UINTN FileSize = 0;
  VOID *File = BmGetLoadOptionBuffer(Path, &FullPath, &FileSize);
  Host::FuzzCheck((File == nullptr) == (FullPath == nullptr));
  if (File != nullptr) {
    FreePool(File);
    FreePool(FullPath);
  }
  return 0;
}
