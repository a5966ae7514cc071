// A console variable's value as an operating system might write it: what
// the check accepts is walked instance by instance, as connect walks it,
// and every instance is a well-formed path inside the value; nothing
// outside the value is read.
#include <HostPkg/FuzzMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "DataChecks.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> Value(Data, Data + Size);
  if (!Driver1DevicePathIsWellFormed(Value.data(), Value.size())) {
    return 0;
  }
  EFI_DEVICE_PATH_PROTOCOL *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value.data());
  size_t Instances = 0;
  while (Cursor != nullptr) {
    UINTN InstanceSize = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance(&Cursor, &InstanceSize);
    Host::FuzzCheck(Instance != nullptr);
    Host::FuzzCheck(InstanceSize <= Value.size());
    Host::FuzzCheck(Driver1DevicePathIsWellFormed(Instance, GetDevicePathSize(Instance)));
    FreePool(Instance);
    // Every instance holds at least its end node.
    Host::FuzzCheck(++Instances <= Value.size() / 4);
  }
  return 0;
}
